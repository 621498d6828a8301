// The formula language evaluated by IntSwissKnife (64-bit integer arithmetic) and SwissKnife
// (double arithmetic) nodes, case by case against values computed by hand.
#include "GenApiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GenApi;
using genapi_test::Describe;
using genapi_test::MemoryPort;

namespace {

// Variables every formula may use: A = 7, B = -3, F = 2.5, Z = 0, the variables named like
// functions SIN = 4 and E = 10, and the enumeration M (current entry Two = 2).
const char* kVariables =
    "<pVariable Name='A'>A</pVariable><pVariable Name='B'>B</pVariable>"
    "<pVariable Name='F'>F</pVariable><pVariable Name='Z'>Z</pVariable>"
    "<pVariable Name='SIN'>Four</pVariable><pVariable Name='E'>Ten</pVariable>"
    "<pVariable Name='M'>M</pVariable>";

const char* kVariableNodes =
    "<Integer Name='A'><Value>7</Value><Min>-10</Min><Max>100</Max><Inc>1</Inc></Integer>"
    "<Integer Name='B'><Value>-3</Value></Integer>"
    "<Float Name='F'><Value>2.5</Value></Float>"
    "<Integer Name='Z'><Value>0</Value></Integer>"
    "<Integer Name='Four'><Value>4</Value></Integer>"
    "<Integer Name='Ten'><Value>10</Value></Integer>"
    "<Enumeration Name='M'><EnumEntry Name='One'><Value>1</Value></EnumEntry>"
    "<EnumEntry Name='Two'><Value>2</Value></EnumEntry><Value>2</Value></Enumeration>";

std::string Escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else if (c == '&')
      escaped += "&amp;";
    else
      escaped += c;
  }
  return escaped;
}

CNodeMapRef LoadFormula(const char* kind, const std::string& formula, MemoryPort& port) {
  return genapi_test::Load(
      Describe(std::string(kVariableNodes) + "<" + kind + " Name='K'>" + kVariables + "<Formula>" +
               Escape(formula) + "</Formula></" + kind + ">"),
      port);
}

int64_t Integer(const std::string& formula) {
  MemoryPort port;
  CNodeMapRef map = LoadFormula("IntSwissKnife", formula, port);
  return CIntegerPtr(map._GetNode("K"))->GetValue();
}

double Real(const std::string& formula) {
  MemoryPort port;
  CNodeMapRef map = LoadFormula("SwissKnife", formula, port);
  return CFloatPtr(map._GetNode("K"))->GetValue();
}

TEST(FormulaTest, IntegerArithmetic) {
  const struct {
    const char* formula;
    int64_t value;
  } cases[] = {
      {"A + B * 2", 1},
      {"(A + B) * 2", 8},
      {"A / 2", 3},
      {"B / 2", -1},  // truncation toward zero
      {"A % 4", 3},
      {"B % 2", -1},
      {"2 ** 10", 1024},
      {"2 ** 3 ** 2", 512},  // right associative
      {"-2 ** 2", -4},
      {"1 << 40", int64_t{1} << 40},
      {"B >> 1", -2},  // arithmetic shift
      {"0xF0 | 0x0F", 255},
      {"0xFF & ~0x0F", 0xF0},
      {"6 ^ 3", 5},
      {"A > B", 1},
      {"A <= B", 0},
      {"A = 7", 1},
      {"A <> 7", 0},
      {"A >= 7 && B < 0", 1},
      {"Z || 0", 0},
      {"!Z", 1},
      {"Z ? 1 : A ? 2 : 3", 2},
      {"ABS(B)", 3},
      {"SGN(B) + SGN(Z) + SGN(A) * 3", 2},
      {"NEG(A)", -7},
      {"SQRT(A * A)", 7},
      {"F", 3},  // a float variable rounded to the nearest integer
      {"9223372036854775807 + 1", std::numeric_limits<int64_t>::min()},  // wraps
      {"0xFFFFFFFFFFFFFFFF", -1},
      {"SIN + 1", 5},     // a variable named like a function
      {"SIN(0) + 1", 1},  // ... which stays a function when called
      {"E * 2", 20},      // a variable named like a constant
      {"A.Max - A.Min + A.Inc", 111},
      {"M.Entry.One + M", 3},
      {"Z = 0 ? A : A / Z", 7},  // the untaken branch is not evaluated
      {"Z && A / Z", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Integer(c.formula), c.value) << c.formula;
}

TEST(FormulaTest, DoubleArithmeticAndFunctions) {
  const struct {
    const char* formula;
    double value;
  } cases[] = {
      {"A / 2", 3.5},
      {"F * 2", 5.0},
      {"1.5e2 + .5", 150.5},
      {"2 ** 0.5", std::sqrt(2.0)},
      {"PI", M_PI},
      {"E", 10.0},  // the variable wins over the constant
      {"LN(100) / LN(10)", 2.0},
      {"LG(1000)", 3.0},
      {"EXP(1)", M_E},
      {"SIN(PI / 2) + COS(0) + TAN(0)", 2.0},
      {"ASIN(1) + ACOS(1) + ATAN(1)", M_PI / 2 + M_PI / 4},
      {"TRUNC(-2.7) + FLOOR(-2.2) + CEIL(2.2)", -2.0 - 3.0 + 3.0},
      {"ROUND(2.5) + ROUND(-2.5)", 0.0},
      {"ROUND(3.14159, 2)", 3.14},
      {"A % 4 + 0.25", 3.25},
      {"B > 0 ? SQRT(B) : 1", 1.0},
      {"12 & 10", 8.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(Real(c.formula), c.value, 1e-12) << c.formula;
  EXPECT_TRUE(std::isinf(Real("1 / Z")));
}

TEST(FormulaTest, ConstantsAndExpressions) {
  MemoryPort port;
  CNodeMapRef map = genapi_test::Load(
      Describe(std::string(kVariableNodes) +
               "<SwissKnife Name='K'><pVariable Name='A'>A</pVariable>"
               "<Constant Name='C'>2.5</Constant><Expression Name='X'>A * C</Expression>"
               "<Expression Name='Y'>X + 1</Expression><Formula>Y * 2</Formula></SwissKnife>"),
      port);
  EXPECT_DOUBLE_EQ(CFloatPtr(map._GetNode("K"))->GetValue(), (7 * 2.5 + 1) * 2);
}

TEST(FormulaTest, RuntimeFaultsRaiseGenICamExceptions) {
  for (const char* formula : {"A / Z", "A % Z"}) {
    MemoryPort port;
    CNodeMapRef map = LoadFormula("IntSwissKnife", formula, port);
    EXPECT_THROW(CIntegerPtr(map._GetNode("K"))->GetValue(), GenICam::RuntimeException) << formula;
  }
}

TEST(FormulaTest, MalformedFormulasAreRefusedAtLoad) {
  for (const char* formula : {"A +", "(A", "A )", "UNKNOWN + 1", "ABS(", "A ? B", "1 2", "A.Bogus",
                              "M.Entry.", "$", ""}) {
    MemoryPort port;
    try {
      LoadFormula("IntSwissKnife", formula, port);
      ADD_FAILURE() << "accepted: " << formula;
    } catch (const GenICam::GenericException& e) {
      EXPECT_NE(std::string(e.GetDescription()).find("Node 'K'"), std::string::npos) << e.what();
    }
  }
  // Nesting beyond what a description needs is refused instead of exhausting the stack.
  std::string deep(5000, '(');
  deep += "1" + std::string(5000, ')');
  MemoryPort port;
  EXPECT_THROW(LoadFormula("IntSwissKnife", deep, port), GenICam::GenericException);
  std::string longSum = "1";
  for (int i = 0; i < 5000; ++i) longSum += "+1";
  EXPECT_THROW(LoadFormula("IntSwissKnife", longSum, port), GenICam::GenericException);
}

// Alternatives nested in parentheses, one level per alternative, as transport-layer module
// descriptions write them (54 levels there), load and evaluate; so does nesting in the
// thousands, which the engine parses and evaluates without deep recursion.
TEST(FormulaTest, NestedAlternativesLoad) {
  const auto nested = [](int levels) {
    std::string formula;
    for (int i = 0; i < levels; ++i)
      formula += "(A = " + std::to_string(i) + ") ? " + std::to_string(i * 3) + " : (";
    return formula + "-1" + std::string(static_cast<size_t>(levels), ')');
  };
  for (int levels : {54, 1500}) {
    EXPECT_EQ(Integer(nested(levels)), 21) << levels;
    EXPECT_EQ(Real(nested(levels)), 21.0) << levels;
  }
  EXPECT_EQ(Integer("Z ? 1 : (Z ? 2 : (A ? (Z || A ? 3 : 4) : 5))"), 3);
}

// Descriptions that nest formulas deeply: long conditional chains, as tables of pixel formats
// have, evaluate; chains of expressions or formula nodes deeper than the stack allows, and
// expressions that refer to themselves, fail cleanly when evaluated.
TEST(FormulaTest, DeepNestingEvaluatesOrFailsCleanly) {
  std::string table = "A = 0 ? 0";
  for (int i = 1; i < 500; ++i)
    table += " : A = " + std::to_string(i) + " ? " + std::to_string(i * 3);
  EXPECT_EQ(Integer(table + " : -1"), 21);

  std::string expressions;
  for (int i = 0; i < 3000; ++i)
    expressions += "<Expression Name='E" + std::to_string(i) + "'>E" + std::to_string(i + 1) +
                   " + 1</Expression>";
  std::string knives;
  for (int i = 0; i < 20; ++i)
    knives += "<IntSwissKnife Name='N" + std::to_string(i) + "'><pVariable Name='X'>N" +
              std::to_string(i + 1) + "</pVariable><Formula>X" +
              [] {
                std::string sum;
                for (int t = 0; t < 400; ++t) sum += " + 1";
                return sum;
              }() +
              "</Formula></IntSwissKnife>";
  MemoryPort port;
  CNodeMapRef map = genapi_test::Load(
      Describe("<IntSwissKnife Name='Chain'>" + expressions +
               "<Expression Name='E3000'>1</Expression><Formula>E0</Formula></IntSwissKnife>" +
               knives + "<Integer Name='N20'><Value>0</Value></Integer>" +
               "<IntSwissKnife Name='Self'><Expression Name='X'>X + 1</Expression>"
               "<Formula>X</Formula></IntSwissKnife>"),
      port);
  for (const char* name : {"Chain", "N0", "Self"})
    EXPECT_THROW(CIntegerPtr(map._GetNode(name))->GetValue(), GenICam::LogicalErrorException)
        << name;
  EXPECT_EQ(CIntegerPtr(map._GetNode("N15"))->GetValue(), 5 * 400) << "shallower chains work";
}

}  // namespace
