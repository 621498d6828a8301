/*
 * Resolves the names a formula uses into definitions (links to nodes, constants, expressions and
 * an optional input) and supplies their values during evaluation. Configure records one definition
 * per property. Parse parses the main formula, then each expression its names pulled in. While
 * parsing, Formula::Parse calls Find, which returns an index into uses_; at evaluation,
 * IntegerValue and FloatValue take that index back to the definition.
 */
#include "FormulaScope.h"

#include "NodeMap.h"

#include <GCBase/GCException.h>

#include <charconv>

namespace GenApi::impl {

// Returns false, leaving the property unhandled, for any property other than pVariable, Constant
// or Expression.
bool FormulaScope::Configure(const PropertyDescription& property) {
  Kind kind;
  if (property.name == "pVariable")
    kind = Kind::Link;
  else if (property.name == "Constant")
    kind = Kind::Constant;
  else if (property.name == "Expression")
    kind = Kind::Expression;
  else
    return false;
  const std::string_view* name = property.Attribute("Name");
  if (!name || name->empty())
    owner_.FailProperty("<" + std::string(property.name) + "> has no Name", property.line);
  // FindDefinition also matches the input name, so a definition cannot reuse it either.
  if (FindDefinition(*name))
    owner_.FailProperty("the formula name '" + std::string(*name) + "' is defined twice",
                        property.line);
  Definition& definition = definitions_.emplace_back();
  definition.name = *name;
  definition.kind = kind;
  definition.line = property.line;
  definition.text = property.text;
  if (kind == Kind::Link) {
    owner_.AddLink(property, definition.link, Need::Number, Role::Reading);
  } else if (kind == Kind::Constant) {
    definition.real = owner_.ParseFloat(property);
    int64_t integer = 0;
    const char* end = property.text.data() + property.text.size();
    const auto parsed = std::from_chars(property.text.data(), end, integer);
    // A decimal integer such as "42" gives 42 directly; "2.5" stops from_chars at the dot, so the
    // integer is the rounded real; a hex text is reparsed below.
    definition.integer =
        parsed.ec == std::errc() && parsed.ptr == end ? integer : RoundToInteger(definition.real);
    if (property.text.rfind("0x", 0) == 0 || property.text.rfind("0X", 0) == 0)
      definition.integer = owner_.ParseInteger(property);
  }
  return true;
}

Formula FormulaScope::Parse(const PropertyDescription& formula) {
  Formula parsed = ParseText(formula.text, formula.line);
  // The expressions in use are parsed one after another rather than from within the parse of
  // the formula using them, so that a chain of expressions does not nest parsers.
  while (!unparsed_.empty()) {
    // Popped before parsing because parsing this expression may queue further expressions onto
    // unparsed_.
    Definition& expression = *unparsed_.back();
    unparsed_.pop_back();
    expression.formula = ParseText(expression.text, expression.line);
  }
  return parsed;
}

Formula FormulaScope::ParseText(std::string_view text, uint32_t line) {
  try {
    return Formula::Parse(text, *this);
  } catch (const GenICam::GenericException& error) {
    // Errors whose description starts with "Node '" propagate unchanged; any other error is
    // reported against the formula's line.
    if (std::string(error.GetDescription()).rfind("Node '", 0) == 0) throw;
    owner_.FailProperty(error.GetDescription(), line);
  }
}

FormulaScope::Definition* FormulaScope::FindDefinition(std::string_view name) {
  // The input is checked before the definitions, so it wins when its name is set.
  if (!inputName_.empty() && name == inputName_) return &input_;
  for (Definition& definition : definitions_)
    if (definition.name == name) return &definition;
  return nullptr;
}

int FormulaScope::Find(std::string_view name) {
  Definition* definition = FindDefinition(name);
  Member member = Member::Value;
  std::string entry;
  if (!definition) {
    // A dotted name is tried whole first; otherwise, as in "SEL.Max", the part before the first
    // dot must name a link, and the rest picks the member. "SEL.Entry.On" reads entry "On", while
    // a bare "SEL.Entry." is refused by the size check.
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return -1;
    definition = FindDefinition(name.substr(0, dot));
    if (!definition || definition->kind != Kind::Link) return -1;
    const std::string_view rest = name.substr(dot + 1);
    if (rest == "Value")
      member = Member::Value;
    else if (rest == "Min")
      member = Member::Min;
    else if (rest == "Max")
      member = Member::Max;
    else if (rest == "Inc")
      member = Member::Inc;
    else if (rest.rfind("Entry.", 0) == 0 && rest.size() > 6) {
      member = Member::Entry;
      entry = std::string(rest.substr(6));
    } else {
      return -1;
    }
  }
  // The queued flag keeps each expression in unparsed_ at most once, however often it is named.
  if (definition->kind == Kind::Expression && !definition->queued) {
    definition->queued = true;
    unparsed_.push_back(definition);
  }
  // Every lookup adds a new use, even for a repeated name, so indices count occurrences.
  uses_.push_back({definition, member, entry});
  return static_cast<int>(uses_.size() - 1);
}

template <class T>
T FormulaScope::Evaluate(int index, bool ignoreCache) {
  const Use& use = uses_[static_cast<size_t>(index)];
  Definition& definition = *use.definition;
  constexpr bool kInteger = std::is_same_v<T, int64_t>;
  switch (definition.kind) {
    case Kind::Input:
      if constexpr (kInteger)
        return inputInteger_;
      else
        return inputReal_;
    case Kind::Constant:
      if constexpr (kInteger)
        return definition.integer;
      else
        return definition.real;
    case Kind::Expression: {
      // Busy while its own evaluation runs, so reaching it again, directly or through other
      // expressions, is a cycle; Release clears the flag even when evaluation throws.
      if (definition.busy)
        throw GenICam::LogicalErrorException(
            "Node '" + owner_.Name() + "': expression '" + definition.name + "' refers to itself",
            __FILE__, __LINE__);
      definition.busy = true;
      struct Release {
        bool& flag;
        ~Release() { flag = false; }
      } release{definition.busy};
      if constexpr (kInteger)
        return definition.formula.EvaluateInteger(*this, ignoreCache);
      else
        return definition.formula.EvaluateFloat(*this, ignoreCache);
    }
    case Kind::Link:
      break;
  }
  Node& node = *definition.link;
  // Only Value reads go through ReadLinked; Min, Max, Inc and entry reads are made while a Descent
  // on the node exists.
  if (use.member == Member::Value) return ReadLinked<T>(node, ignoreCache);
  Descent descent(node);
  switch (use.member) {
    case Member::Min:
      if constexpr (kInteger)
        return node.IntegerMinimum();
      else
        return node.FloatMinimum();
    case Member::Max:
      if constexpr (kInteger)
        return node.IntegerMaximum();
      else
        return node.FloatMaximum();
    case Member::Inc:
      if constexpr (kInteger)
        return node.IntegerIncrement();
      else
        return node.FloatIncrement();
    default:
      return static_cast<T>(node.EntryValueForFormula(use.entry));
  }
}

int& FormulaScope::EvaluationDepth() {
  // The counter belongs to the node map, so formulas in different nodes reading one another share
  // a single depth bound.
  return owner_.Map().EvaluationDepth();
}

int64_t FormulaScope::IntegerValue(int index, bool ignoreCache) {
  return Evaluate<int64_t>(index, ignoreCache);
}

double FormulaScope::FloatValue(int index, bool ignoreCache) {
  return Evaluate<double>(index, ignoreCache);
}

}  // namespace GenApi::impl
