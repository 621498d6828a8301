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

// Parentheses, function arguments and ?: branches may nest this deep, and a formula's tree may
// be this deep. Real descriptions stay far below (a conditional of 54 alternatives nests 54
// levels); parser and evaluator keep their work on the heap, so the bounds only refuse
// hostile files.
constexpr int kMaxNesting = 2000;
constexpr int kMaxTreeDepth = 2000;
// The tree levels of all formulas being evaluated at once (a formula reading nodes computed by
// other formulas, each of which is evaluated on the native stack); real descriptions stay far
// below.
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

// An operator-precedence parser with explicit stacks: how deeply a formula nests costs heap,
// not native stack.
class FormulaParser {
 public:
  FormulaParser(std::string_view text, FormulaVariables& variables)
      : text_(text), variables_(variables) {}

  Formula Parse() {
    Formula formula;
    formula_ = &formula;
    Open(GroupKind::Whole);
    bool operandNext = true;
    for (;;) {
      if (operandNext) {
        operandNext = !ReadOperand();
        continue;
      }
      if (ReadOperator()) {
        operandNext = true;
        continue;
      }
      // The expression of the innermost group ends here.
      const int value = Close(groups_.back());
      Group group = std::move(groups_.back());
      groups_.pop_back();
      switch (group.kind) {
        case GroupKind::Whole:
          SkipBlanks();
          if (position_ < text_.size()) SyntaxError(text_, position_, "unexpected text");
          formula.root_ = value;
          formula.depth_ = depths_[static_cast<size_t>(value)];
          return formula;
        case GroupKind::Parenthesis:
          Expect(")");
          operands_.push_back(value);
          break;
        case GroupKind::Argument:
          if (group.function->op == Op::Round && group.firstArgument < 0 && Accept(",")) {
            Open(GroupKind::Argument, group.function, value);
            operandNext = true;
            break;
          }
          Expect(")");
          operands_.push_back(group.firstArgument >= 0
                                  ? Make(Op::Round2, group.firstArgument, value)
                                  : Make(group.function->op, value));
          break;
        case GroupKind::WhenTrue:
          Expect(":");
          groups_.back().branches.emplace_back(group.condition, value);
          operandNext = true;
          break;
      }
    }
  }

 private:
  // What opened a group, and so what must end it: the end of the text, ")", ")" or "," of a
  // function call, or ":" of a conditional.
  enum class GroupKind { Whole, Parenthesis, Argument, WhenTrue };

  // One conditional expression being read: c1 ? t1 : c2 ? t2 : ... : e. The branches read so
  // far, and where its operators start on the shared stack.
  struct Group {
    GroupKind kind;
    const Function* function = nullptr;         // Argument: the function called
    int firstArgument = -1;                     // Argument: the value before ROUND's comma
    int condition = -1;                         // WhenTrue: the condition the branch belongs to
    std::vector<std::pair<int, int>> branches;  // condition, value when true
    size_t operatorBase = 0;
  };

  // An operator waiting for its right operand. Binary operators take their level (see
  // kLevels) as precedence; prefix operators bind tighter, and "**" tighter still.
  struct PendingOperator {
    Op op;
    int precedence;
    bool prefix;
  };
  static constexpr int kPrefixPrecedence = 10;
  static constexpr int kPowerPrecedence = 11;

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

  void Open(GroupKind kind, const Function* function = nullptr, int firstArgument = -1,
            int condition = -1) {
    if (groups_.size() >= static_cast<size_t>(kMaxNesting))
      SyntaxError(text_, position_, "formula too deeply nested");
    Group& group = groups_.emplace_back();
    group.kind = kind;
    group.function = function;
    group.firstArgument = firstArgument;
    group.condition = condition;
    group.operatorBase = operators_.size();
  }

  // Applies the innermost group's pending operators that bind at least as tightly as
  // `precedence` (all of them for -1).
  void Reduce(int precedence) {
    const size_t base = groups_.back().operatorBase;
    while (operators_.size() > base && operators_.back().precedence >= precedence) {
      const PendingOperator pending = operators_.back();
      operators_.pop_back();
      const int right = operands_.back();
      operands_.pop_back();
      if (pending.prefix) {
        operands_.push_back(Make(pending.op, right));
      } else {
        const int left = operands_.back();
        operands_.back() = Make(pending.op, left, right);
      }
    }
  }

  // The value of a group whose expression has ended: its operators applied, and its chain of
  // conditionals built from the last alternative backwards.
  int Close(const Group& group) {
    Reduce(-1);
    int last = operands_.back();
    operands_.pop_back();
    for (auto branch = group.branches.rbegin(); branch != group.branches.rend(); ++branch)
      last = Make(Op::Conditional, branch->first, branch->second, last);
    return last;
  }

  // Reads prefix operators and one primary. False when the primary opened a group (a
  // parenthesis or a function call) whose expression is read next.
  bool ReadOperand() {
    for (;;) {
      Op prefix;
      if (Accept("-"))
        prefix = Op::Negate;
      else if (Accept("+"))
        prefix = Op::Plus;
      else if (Accept("~"))
        prefix = Op::BitNot;
      else if (Accept("!"))
        prefix = Op::Not;
      else
        break;
      operators_.push_back({prefix, kPrefixPrecedence, true});
    }
    SkipBlanks();
    if (position_ >= text_.size()) SyntaxError(text_, position_, "unexpected end of formula");
    const char c = text_[position_];
    if (c == '(') {
      ++position_;
      Open(GroupKind::Parenthesis);
      return false;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      operands_.push_back(ParseNumber());
      return true;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return ReadName();
    SyntaxError(text_, position_, std::string("unexpected character '") + c + "'");
  }

  // Reads a binary operator, or the "?" of a conditional. False when neither follows.
  bool ReadOperator() {
    if (Accept("**")) {
      // Right associative: nothing pending binds tighter.
      operators_.push_back({Op::Power, kPowerPrecedence, false});
      return true;
    }
    for (size_t level = 0; level < kLevels.size(); ++level)
      for (const Binary& candidate : kLevels[level])
        if (Accept(candidate.symbol)) {
          const int precedence = static_cast<int>(level);
          Reduce(precedence);
          operators_.push_back({candidate.op, precedence, false});
          return true;
        }
    if (Accept("?")) {
      Reduce(-1);
      const int condition = operands_.back();
      operands_.pop_back();
      Open(GroupKind::WhenTrue, nullptr, -1, condition);
      return true;
    }
    return false;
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

  // A variable or constant (true), or a function call, whose argument is read next (false).
  bool ReadName() {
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
        if (name == function.name) {
          Expect("(");
          Open(GroupKind::Argument, &function);
          return false;
        }
    }
    const int variable = variables_.Find(name);
    if (variable >= 0) {
      Term term{Op::Variable};
      term.integer = variable;
      operands_.push_back(Add(term));
    } else if (name == "E") {
      operands_.push_back(Make(Op::ConstE));
    } else if (name == "PI") {
      operands_.push_back(Make(Op::ConstPi));
    } else {
      SyntaxError(text_, start, "unknown name '" + std::string(name) + "'");
    }
    return true;
  }

  std::string_view text_;
  FormulaVariables& variables_;
  Formula* formula_ = nullptr;
  std::vector<int> depths_;
  std::vector<Group> groups_;
  std::vector<PendingOperator> operators_;
  std::vector<int> operands_;  // terms
  size_t position_ = 0;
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

// A term waiting for the values of its operands; `stage` counts the operands asked for.
struct Frame {
  int term;
  int stage;
};

// The evaluation stacks of one thread. Nested evaluations (a formula reading a node computed
// by another formula) work above the entries of the evaluations they are nested in and leave
// the stacks as they found them, also when they fail.
template <class T>
struct EvaluationStacks {
  std::vector<Frame> frames;
  std::vector<T> values;
};

template <class T>
EvaluationStacks<T>& ThreadStacks() {
  thread_local EvaluationStacks<T> stacks;
  return stacks;
}

// Evaluates a term tree in post-order with explicit stacks, so that the depth of a formula
// costs no native stack. Conditionals, "&&" and "||" evaluate only the operands that decide
// their value.
template <class T>
class Evaluator {
 public:
  Evaluator(const Formula& formula, FormulaVariables& variables, bool ignoreCache)
      : terms_(formula.Terms()), variables_(variables), ignoreCache_(ignoreCache) {}

  T Evaluate(int root) {
    EvaluationStacks<T>& stacks = ThreadStacks<T>();
    const size_t frameBase = stacks.frames.size();
    const size_t valueBase = stacks.values.size();
    struct Restore {
      EvaluationStacks<T>& stacks;
      size_t frames;
      size_t values;
      ~Restore() {
        stacks.frames.resize(frames);
        stacks.values.resize(values);
      }
    } restore{stacks, frameBase, valueBase};
    stacks.frames.push_back({root, 0});
    while (stacks.frames.size() > frameBase) {
      Frame& frame = stacks.frames.back();
      const Term& term = terms_[static_cast<size_t>(frame.term)];
      const int next = Step(term, frame.stage++, stacks.values);
      if (next >= 0)
        stacks.frames.push_back({next, 0});
      else
        stacks.frames.pop_back();
    }
    return stacks.values.back();
  }

 private:
  // Advances `term` by one stage: the operand to evaluate next, or -1 once the term's value
  // is pushed onto `values`.
  int Step(const Term& term, int stage, std::vector<T>& values) {
    const auto pop = [&values] {
      const T value = values.back();
      values.pop_back();
      return value;
    };
    switch (term.op) {
      case Op::Number:
        values.push_back(Literal(term));
        return -1;
      case Op::Variable:
        values.push_back(Variable(static_cast<int>(term.integer)));
        return -1;
      case Op::ConstE:
        values.push_back(Constant(M_E));
        return -1;
      case Op::ConstPi:
        values.push_back(Constant(M_PI));
        return -1;
      case Op::Conditional:
        if (stage == 0) return term.operand[0];
        if (stage == 1) return pop() != 0 ? term.operand[1] : term.operand[2];
        return -1;  // the chosen branch's value is the conditional's
      case Op::Or:
      case Op::And: {
        if (stage == 0) return term.operand[0];
        const bool value = pop() != 0;
        // A true left operand decides "||", a false one "&&"; else the right operand does.
        if (stage == 1 && value != (term.op == Op::Or)) return term.operand[1];
        values.push_back(value ? 1 : 0);
        return -1;
      }
      default:
        if (stage < 2 && term.operand[stage] >= 0) return term.operand[stage];
        const T b = term.operand[1] >= 0 ? pop() : T{};
        const T a = pop();
        values.push_back(Compute(term, a, b));
        return -1;
    }
  }

  T Literal(const Term& term) const;
  T Variable(int index);
  T Constant(double value) const;
  // The value of an operator term from its operands' values (b unused for one operand).
  T Compute(const Term& term, T a, T b) const;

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

// Comparisons and logical negation, alike in both arithmetics; false for other operators.
template <class T>
bool Compare(Op op, T a, T b, T& result) {
  bool value;
  switch (op) {
    case Op::Equal:
      value = a == b;
      break;
    case Op::NotEqual:
      value = a != b;
      break;
    case Op::Less:
      value = a < b;
      break;
    case Op::Greater:
      value = a > b;
      break;
    case Op::LessEqual:
      value = a <= b;
      break;
    case Op::GreaterEqual:
      value = a >= b;
      break;
    case Op::Not:
      value = a == 0;
      break;
    default:
      return false;
  }
  result = value ? 1 : 0;
  return true;
}

template <>
int64_t Evaluator<int64_t>::Compute(const Term& term, int64_t a, int64_t b) const {
  int64_t compared;
  if (Compare(term.op, a, b, compared)) return compared;
  switch (term.op) {
    case Op::Plus:
      return a;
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
    case Op::Round2:
      return a;
    default:
      break;
  }
  if (term.operand[1] < 0) return ToInteger(RealFunction(term.op, static_cast<double>(a)));
  return IntegerOperation(term.op, a, b);
}

template <>
double Evaluator<double>::Compute(const Term& term, double a, double b) const {
  double compared;
  if (Compare(term.op, a, b, compared)) return compared;
  switch (term.op) {
    case Op::Plus:
      return a;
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
      return Round(a, b);
    default:
      break;
  }
  if (term.operand[1] < 0) return RealFunction(term.op, a);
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
