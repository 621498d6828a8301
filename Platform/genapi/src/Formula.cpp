#include "Formula.h"

#include <GCBase/GCException.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace GenApi::impl {

using Op = Formula::Op;
using Term = Formula::Term;

namespace {

// Parentheses and unary operators may nest this deep, and a formula's tree may be this deep;
// both bound the recursion of parser and evaluator.
constexpr int kMaxNesting = 100;
constexpr int kMaxTreeDepth = 1000;
// The tree levels of all formulas being evaluated at once (a formula reading nodes computed by
// other formulas); real descriptions stay far below, and the stack holds it comfortably.
constexpr int kMaxEvaluationDepth = 4000;

[[noreturn]] void SyntaxError(std::string_view text, size_t position, const std::string& what) {
  throw GenICam::PropertyException(
      "formula '" + std::string(text) + "': " + what + " at position " + std::to_string(position),
      __FILE__, __LINE__);
}

struct Function {
  const char* name;
  Op op;
  int arguments;
};

constexpr Function kFunctions[] = {
    {"ABS", Op::Abs, 1},     {"SGN", Op::Sgn, 1},     {"NEG", Op::Neg, 1},
    {"SQRT", Op::Sqrt, 1},   {"EXP", Op::Exp, 1},     {"LN", Op::Ln, 1},
    {"LG", Op::Lg, 1},       {"SIN", Op::Sin, 1},     {"COS", Op::Cos, 1},
    {"TAN", Op::Tan, 1},     {"ASIN", Op::Asin, 1},   {"ACOS", Op::Acos, 1},
    {"ATAN", Op::Atan, 1},   {"CEIL", Op::Ceil, 1},   {"FLOOR", Op::Floor, 1},
    {"TRUNC", Op::Trunc, 1}, {"ROUND", Op::Round, 1},
};

// Binary operators by precedence level, lowest first (the conditional is below them all).
struct Binary {
  const char* symbol;
  Op op;
};
const std::vector<std::vector<Binary>> kLevels = {
    {{"||", Op::Or}},
    {{"&&", Op::And}},
    {{"|", Op::BitOr}},
    {{"^", Op::BitXor}},
    {{"&", Op::BitAnd}},
    {{"==", Op::Equal}, {"=", Op::Equal}, {"<>", Op::NotEqual}, {"!=", Op::NotEqual}},
    {{"<=", Op::LessEqual}, {">=", Op::GreaterEqual}, {"<", Op::Less}, {">", Op::Greater}},
    {{"<<", Op::ShiftLeft}, {">>", Op::ShiftRight}},
    {{"+", Op::Add}, {"-", Op::Subtract}},
    {{"*", Op::Multiply}, {"/", Op::Divide}, {"%", Op::Remainder}},
};

int64_t ToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

class FormulaParser {
 public:
  FormulaParser(std::string_view text, FormulaVariables& variables)
      : text_(text), variables_(variables) {}

  Formula Parse() {
    Formula formula;
    formula_ = &formula;
    formula.root_ = ParseConditional();
    SkipBlanks();
    if (position_ < text_.size()) SyntaxError(text_, position_, "unexpected text");
    formula.depth_ = depths_[static_cast<size_t>(formula.root_)];
    return formula;
  }

 private:
  void SkipBlanks() {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_])))
      ++position_;
  }

  bool Accept(std::string_view symbol) {
    SkipBlanks();
    if (text_.substr(position_, symbol.size()) != symbol) return false;
    // Do not take "<" out of "<<", "*" out of "**", "|" out of "||" and the like.
    const std::string_view rest = text_.substr(position_ + symbol.size());
    if (symbol.size() == 1 && !rest.empty()) {
      const char next = rest.front();
      const char c = symbol.front();
      if ((c == '*' && next == '*') || (c == '<' && (next == '<' || next == '=' || next == '>')) ||
          (c == '>' && (next == '>' || next == '=')) || (c == '|' && next == '|') ||
          (c == '&' && next == '&') || (c == '=' && next == '=') || (c == '!' && next == '='))
        return false;
    }
    position_ += symbol.size();
    return true;
  }

  void Expect(std::string_view symbol) {
    if (!Accept(symbol)) SyntaxError(text_, position_, "'" + std::string(symbol) + "' expected");
  }

  int Add(Term term) {
    int depth = 1;
    for (int operand : term.operand)
      if (operand >= 0) depth = std::max(depth, depths_[static_cast<size_t>(operand)] + 1);
    if (depth > kMaxTreeDepth) SyntaxError(text_, position_, "formula too deeply nested");
    formula_->terms_.push_back(term);
    depths_.push_back(depth);
    return static_cast<int>(formula_->terms_.size() - 1);
  }

  int Make(Op op, int a = -1, int b = -1, int c = -1) {
    Term term{op};
    term.operand[0] = a;
    term.operand[1] = b;
    term.operand[2] = c;
    return Add(term);
  }

  struct NestingGuard {
    explicit NestingGuard(FormulaParser& parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxNesting)
        SyntaxError(parser_.text_, parser_.position_, "formula too deeply nested");
    }
    ~NestingGuard() { --parser_.nesting_; }
    FormulaParser& parser_;
  };

  // A chain c1 ? t1 : c2 ? t2 : ... : e is read in a loop, so that long chains (one branch per
  // pixel format, say) do not nest the parser.
  int ParseConditional() {
    NestingGuard guard(*this);
    std::vector<std::pair<int, int>> branches;  // condition, value when true
    int last = ParseLevel(0);
    while (Accept("?")) {
      const int whenTrue = ParseConditional();
      Expect(":");
      branches.emplace_back(last, whenTrue);
      last = ParseLevel(0);
    }
    for (auto branch = branches.rbegin(); branch != branches.rend(); ++branch)
      last = Make(Op::Conditional, branch->first, branch->second, last);
    return last;
  }

  int ParseLevel(size_t level) {
    if (level == kLevels.size()) return ParseUnary();
    int left = ParseLevel(level + 1);
    for (;;) {
      const Binary* match = nullptr;
      for (const Binary& candidate : kLevels[level])
        if (Accept(candidate.symbol)) {
          match = &candidate;
          break;
        }
      if (!match) return left;
      left = Make(match->op, left, ParseLevel(level + 1));
    }
  }

  int ParseUnary() {
    NestingGuard guard(*this);
    if (Accept("-")) return Make(Op::Negate, ParseUnary());
    if (Accept("+")) return Make(Op::Plus, ParseUnary());
    if (Accept("~")) return Make(Op::BitNot, ParseUnary());
    if (Accept("!")) return Make(Op::Not, ParseUnary());
    return ParsePower();
  }

  int ParsePower() {
    const int base = ParsePrimary();
    if (!Accept("**")) return base;
    return Make(Op::Power, base, ParseUnary());
  }

  int ParsePrimary() {
    SkipBlanks();
    if (position_ >= text_.size()) SyntaxError(text_, position_, "unexpected end of formula");
    const char c = text_[position_];
    if (c == '(') {
      ++position_;
      const int inner = ParseConditional();
      Expect(")");
      return inner;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return ParseNumber();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return ParseName();
    SyntaxError(text_, position_, std::string("unexpected character '") + c + "'");
  }

  int ParseNumber() {
    const size_t start = position_;
    Term term{Op::Number};
    if (text_.size() - position_ > 2 && text_[position_] == '0' &&
        (text_[position_ + 1] == 'x' || text_[position_ + 1] == 'X')) {
      position_ += 2;
      uint64_t value = 0;
      const auto [end, error] =
          std::from_chars(text_.data() + position_, text_.data() + text_.size(), value, 16);
      if (error != std::errc()) SyntaxError(text_, start, "bad hexadecimal number");
      position_ = static_cast<size_t>(end - text_.data());
      term.integer = static_cast<int64_t>(value);
      term.real = static_cast<double>(value);
      return Add(term);
    }
    size_t end = position_;
    bool isReal = false;
    while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    if (end < text_.size() && text_[end] == '.') {
      isReal = true;
      ++end;
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      size_t exponent = end + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
      if (exponent < text_.size() && std::isdigit(static_cast<unsigned char>(text_[exponent]))) {
        isReal = true;
        end = exponent;
        while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
      }
    }
    const char* first = text_.data() + position_;
    const char* last = text_.data() + end;
    double real = 0;
    if (std::from_chars(first, last, real).ec != std::errc())
      SyntaxError(text_, start, "bad number");
    term.real = real;
    uint64_t integer = 0;
    if (!isReal && std::from_chars(first, last, integer).ec == std::errc())
      term.integer = static_cast<int64_t>(integer);
    else
      term.integer = ToInteger(real);
    position_ = end;
    return Add(term);
  }

  int ParseName() {
    const size_t start = position_;
    size_t end = position_;
    while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) ||
                                  text_[end] == '_' || text_[end] == '.'))
      ++end;
    const std::string_view name = text_.substr(start, end - start);
    position_ = end;
    SkipBlanks();
    const bool call = position_ < text_.size() && text_[position_] == '(';
    if (call) {
      for (const Function& function : kFunctions)
        if (name == function.name) return ParseCall(function);
    }
    const int variable = variables_.Find(name);
    if (variable >= 0) {
      Term term{Op::Variable};
      term.integer = variable;
      return Add(term);
    }
    if (name == "E") return Make(Op::ConstE);
    if (name == "PI") return Make(Op::ConstPi);
    SyntaxError(text_, start, "unknown name '" + std::string(name) + "'");
  }

  int ParseCall(const Function& function) {
    Expect("(");
    const int first = ParseConditional();
    if (function.op == Op::Round && Accept(",")) {
      const int digits = ParseConditional();
      Expect(")");
      return Make(Op::Round2, first, digits);
    }
    Expect(")");
    return Make(function.op, first);
  }

  std::string_view text_;
  FormulaVariables& variables_;
  Formula* formula_ = nullptr;
  std::vector<int> depths_;
  size_t position_ = 0;
  int nesting_ = 0;
};

Formula Formula::Parse(std::string_view text, FormulaVariables& variables) {
  return FormulaParser(text, variables).Parse();
}

namespace {

// Integer operations wrap on overflow, as 64-bit two's complement arithmetic does.
int64_t Wrap(uint64_t value) {
  return static_cast<int64_t>(value);
}

int64_t IntegerPower(int64_t base, int64_t exponent) {
  if (exponent < 0) {
    if (base == 1) return 1;
    if (base == -1) return (exponent % 2 == 0) ? 1 : -1;
    if (base == 0)
      throw GenICam::RuntimeException("formula: zero to a negative power", __FILE__, __LINE__);
    return 0;
  }
  uint64_t result = 1;
  uint64_t factor = static_cast<uint64_t>(base);
  for (uint64_t e = static_cast<uint64_t>(exponent); e; e >>= 1) {
    if (e & 1) result *= factor;
    factor *= factor;
  }
  return Wrap(result);
}

int64_t ShiftLeft(int64_t value, int64_t count) {
  if (count < 0 || count >= 64) return 0;
  return Wrap(static_cast<uint64_t>(value) << count);
}

int64_t ShiftRight(int64_t value, int64_t count) {
  if (count < 0) return 0;
  if (count >= 64) return value < 0 ? -1 : 0;
  return value >> count;
}

[[noreturn]] void DivisionByZero() {
  throw GenICam::RuntimeException("formula: division by zero", __FILE__, __LINE__);
}

double Round(double value, double digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// Functions that are computed in double in either arithmetic.
double RealFunction(Op op, double x) {
  switch (op) {
    case Op::Sqrt:
      return std::sqrt(x);
    case Op::Exp:
      return std::exp(x);
    case Op::Ln:
      return std::log(x);
    case Op::Lg:
      return std::log10(x);
    case Op::Sin:
      return std::sin(x);
    case Op::Cos:
      return std::cos(x);
    case Op::Tan:
      return std::tan(x);
    case Op::Asin:
      return std::asin(x);
    case Op::Acos:
      return std::acos(x);
    case Op::Atan:
      return std::atan(x);
    case Op::Ceil:
      return std::ceil(x);
    case Op::Floor:
      return std::floor(x);
    case Op::Trunc:
      return std::trunc(x);
    case Op::Round:
      return std::round(x);
    default:
      return x;
  }
}

int64_t IntegerOperation(Op op, int64_t a, int64_t b) {
  switch (op) {
    case Op::BitOr:
      return a | b;
    case Op::BitXor:
      return a ^ b;
    case Op::BitAnd:
      return a & b;
    case Op::ShiftLeft:
      return ShiftLeft(a, b);
    case Op::ShiftRight:
      return ShiftRight(a, b);
    case Op::Add:
      return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    case Op::Subtract:
      return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    case Op::Multiply:
      return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
    case Op::Divide:
      if (b == 0) DivisionByZero();
      if (b == -1) return Wrap(0 - static_cast<uint64_t>(a));
      return a / b;
    case Op::Remainder:
      if (b == 0) DivisionByZero();
      if (b == -1) return 0;
      return a % b;
    case Op::Power:
      return IntegerPower(a, b);
    default:
      return 0;
  }
}

template <class T>
class Evaluator {
 public:
  Evaluator(const Formula& formula, FormulaVariables& variables, bool ignoreCache)
      : terms_(formula.Terms()), variables_(variables), ignoreCache_(ignoreCache) {}

  T Evaluate(int index) {
    const Term& term = terms_[static_cast<size_t>(index)];
    const auto operand = [&](int i) { return Evaluate(term.operand[i]); };
    switch (term.op) {
      case Op::Number:
        return Literal(term);
      case Op::Variable:
        return Variable(static_cast<int>(term.integer));
      case Op::Conditional:
        return operand(0) != 0 ? operand(1) : operand(2);
      case Op::Or:
        return (operand(0) != 0 || operand(1) != 0) ? 1 : 0;
      case Op::And:
        return (operand(0) != 0 && operand(1) != 0) ? 1 : 0;
      case Op::Equal:
        return operand(0) == operand(1) ? 1 : 0;
      case Op::NotEqual:
        return operand(0) != operand(1) ? 1 : 0;
      case Op::Less:
        return operand(0) < operand(1) ? 1 : 0;
      case Op::Greater:
        return operand(0) > operand(1) ? 1 : 0;
      case Op::LessEqual:
        return operand(0) <= operand(1) ? 1 : 0;
      case Op::GreaterEqual:
        return operand(0) >= operand(1) ? 1 : 0;
      case Op::Not:
        return operand(0) == 0 ? 1 : 0;
      case Op::Plus:
        return operand(0);
      case Op::ConstE:
        return Constant(M_E);
      case Op::ConstPi:
        return Constant(M_PI);
      default:
        return Arithmetic(term);
    }
  }

 private:
  T Literal(const Term& term) const;
  T Variable(int index);
  T Constant(double value) const;
  T Arithmetic(const Term& term);

  const std::vector<Term>& terms_;
  FormulaVariables& variables_;
  bool ignoreCache_;
};

template <>
int64_t Evaluator<int64_t>::Literal(const Term& term) const {
  return term.integer;
}
template <>
double Evaluator<double>::Literal(const Term& term) const {
  return term.real;
}
template <>
int64_t Evaluator<int64_t>::Variable(int index) {
  return variables_.IntegerValue(index, ignoreCache_);
}
template <>
double Evaluator<double>::Variable(int index) {
  return variables_.FloatValue(index, ignoreCache_);
}
template <>
int64_t Evaluator<int64_t>::Constant(double value) const {
  return ToInteger(value);
}
template <>
double Evaluator<double>::Constant(double value) const {
  return value;
}

template <>
int64_t Evaluator<int64_t>::Arithmetic(const Term& term) {
  const int64_t a = Evaluate(term.operand[0]);
  switch (term.op) {
    case Op::Negate:
    case Op::Neg:
      return Wrap(0 - static_cast<uint64_t>(a));
    case Op::BitNot:
      return ~a;
    case Op::Abs:
      return a < 0 ? Wrap(0 - static_cast<uint64_t>(a)) : a;
    case Op::Sgn:
      return (a > 0) - (a < 0);
    case Op::Ceil:
    case Op::Floor:
    case Op::Trunc:
    case Op::Round:
      return a;
    case Op::Round2:
      Evaluate(term.operand[1]);
      return a;
    default:
      break;
  }
  if (term.operand[1] < 0) return ToInteger(RealFunction(term.op, static_cast<double>(a)));
  return IntegerOperation(term.op, a, Evaluate(term.operand[1]));
}

template <>
double Evaluator<double>::Arithmetic(const Term& term) {
  const double a = Evaluate(term.operand[0]);
  switch (term.op) {
    case Op::Negate:
    case Op::Neg:
      return -a;
    case Op::BitNot:
      return static_cast<double>(~ToInteger(a));
    case Op::Abs:
      return std::fabs(a);
    case Op::Sgn:
      return (a > 0) - (a < 0);
    case Op::Round2:
      return Round(a, Evaluate(term.operand[1]));
    default:
      break;
  }
  if (term.operand[1] < 0) return RealFunction(term.op, a);
  const double b = Evaluate(term.operand[1]);
  switch (term.op) {
    case Op::Add:
      return a + b;
    case Op::Subtract:
      return a - b;
    case Op::Multiply:
      return a * b;
    case Op::Divide:
      return a / b;
    case Op::Remainder:
      return std::fmod(a, b);
    case Op::Power:
      return std::pow(a, b);
    default:
      return static_cast<double>(IntegerOperation(term.op, ToInteger(a), ToInteger(b)));
  }
}

}  // namespace

template <class T>
T Formula::Evaluate(FormulaVariables& variables, bool ignoreCache) const {
  int& depth = variables.EvaluationDepth();
  if (depth + depth_ > kMaxEvaluationDepth)
    throw GenICam::LogicalErrorException("formulas nested too deeply (is the description cyclic?)",
                                         __FILE__, __LINE__);
  depth += depth_;
  struct Release {
    int& depth;
    int levels;
    ~Release() { depth -= levels; }
  } release{depth, depth_};
  return Evaluator<T>(*this, variables, ignoreCache).Evaluate(root_);
}

int64_t Formula::EvaluateInteger(FormulaVariables& variables, bool ignoreCache) const {
  return Evaluate<int64_t>(variables, ignoreCache);
}

double Formula::EvaluateFloat(FormulaVariables& variables, bool ignoreCache) const {
  return Evaluate<double>(variables, ignoreCache);
}

}  // namespace GenApi::impl
