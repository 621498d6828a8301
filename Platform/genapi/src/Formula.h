// The GenICam formula language: parsing once, evaluating many times in 64-bit integer or in
// double arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi::impl {

// The names a formula may use and their current values.
class FormulaVariables {
 public:
  virtual ~FormulaVariables() = default;
  // The index of a variable name such as "WIDTH" or "SEL.Max", or -1 when the name is unknown.
  virtual int Find(std::string_view name) = 0;
  virtual int64_t IntegerValue(int index, bool ignoreCache) = 0;
  virtual double FloatValue(int index, bool ignoreCache) = 0;
  // The depth of the formula evaluations under way, counted in formula tree levels and shared
  // by all formulas that may read one another (a node map's), so that formulas reading
  // formulas cannot exhaust the stack.
  virtual int& EvaluationDepth() = 0;
};

class Formula {
 public:
  Formula() = default;

  // Parses a formula. Variables are looked up in `variables` while parsing; a syntax error or
  // an unknown name raises GenICam::PropertyException with a message naming the fault.
  static Formula Parse(std::string_view text, FormulaVariables& variables);

  bool IsEmpty() const { return terms_.empty(); }

  // Evaluates with 64-bit integer arithmetic (wrapping on overflow). Division or remainder
  // by zero raises GenICam::RuntimeException; evaluations nested deeper than the bound
  // (see FormulaVariables::EvaluationDepth) raise GenICam::LogicalErrorException.
  int64_t EvaluateInteger(FormulaVariables& variables, bool ignoreCache) const;
  // Evaluates with double arithmetic; bit operations act on the values' integer parts.
  double EvaluateFloat(FormulaVariables& variables, bool ignoreCache) const;

  // The operations of a term; public for the evaluator's helper functions only.
  enum class Op : uint8_t {
    Number,
    Variable,
    Conditional,
    Or,
    And,
    BitOr,
    BitXor,
    BitAnd,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    ShiftLeft,
    ShiftRight,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    Power,
    Negate,
    Plus,
    BitNot,
    Not,
    Abs,
    Sgn,
    Neg,
    Sqrt,
    Exp,
    Ln,
    Lg,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Ceil,
    Floor,
    Trunc,
    Round,
    Round2,
    ConstE,
    ConstPi
  };

  struct Term {
    Op op;
    int64_t integer = 0;  // Number: the literal as integer; Variable: the variable index
    double real = 0;      // Number: the literal as double
    int operand[3] = {-1, -1, -1};
  };

  const std::vector<Term>& Terms() const { return terms_; }
  int Root() const { return root_; }

 private:
  friend class FormulaParser;
  template <class T>
  T Evaluate(FormulaVariables& variables, bool ignoreCache) const;

  std::vector<Term> terms_;
  int root_ = -1;
  int depth_ = 0;  // levels of the term tree
};

}  // namespace GenApi::impl
