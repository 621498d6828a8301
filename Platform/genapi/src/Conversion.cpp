/*
 * Evaluates a converter's two formulas against the node its pValue links to. Configure gathers the
 * formula texts, the slope and pValue, and hands any other property to the formula scope. Parse
 * must run after every property is configured: it checks that both formulas exist and compiles
 * them. Read, Write and Limits all go through Evaluate, which loads the input variable and picks
 * integer or double arithmetic by T.
 */
#include "Conversion.h"

#include <algorithm>
#include <cstdint>

namespace GenApi::impl {

bool Conversion::Configure(const PropertyDescription& property) {
  if (property.name == "FormulaTo") {
    toText_ = property;
  } else if (property.name == "FormulaFrom") {
    fromText_ = property;
  } else if (property.name == "Slope") {
    if (property.text == "Increasing")
      slope_ = Increasing;
    else if (property.text == "Decreasing")
      slope_ = Decreasing;
    else if (property.text == "Varying")
      slope_ = Varying;
    else if (property.text == "Automatic")
      slope_ = Automatic;
    else
      owner_.FailProperty("<Slope> '" + std::string(property.text) + "' is unknown", property.line);
  } else if (value_.Configure(owner_, property, "", "pValue", Role::ReadingWriting)) {
  } else {
    return scope_.Configure(property);
  }
  return true;
}

void Conversion::Parse() {
  if (toText_.name.empty() || fromText_.name.empty())
    owner_.FailProperty("needs <FormulaTo> and <FormulaFrom>", owner_.Line());
  value_.Require(owner_, "<pValue>");
  // Each DeclareInput must precede the Parse of the formula that uses that input name.
  scope_.DeclareInput("FROM");
  to_ = scope_.Parse(toText_);
  scope_.DeclareInput("TO");
  from_ = scope_.Parse(fromText_);
}

template <class T>
T Conversion::Evaluate(const Formula& formula, T input, bool ignoreCache) {
  if constexpr (std::is_same_v<T, int64_t>) {
    // Every formula input is set in both integer and double form, so either arithmetic can use it.
    scope_.SetInput(input, static_cast<double>(input));
    return formula.EvaluateInteger(scope_, ignoreCache);
  } else {
    // For double inputs the integer form comes from RoundToInteger.
    scope_.SetInput(RoundToInteger(input), input);
    return formula.EvaluateFloat(scope_, ignoreCache);
  }
}

template <class T>
T Conversion::Read(bool ignoreCache) {
  Node& linked = *value_.Link();
  const T raw = ReadLinked<T>(linked, ignoreCache);
  return Evaluate<T>(from_, raw, ignoreCache);
}

template <class T>
void Conversion::Write(T value) {
  WriteLinked(*value_.Link(), Evaluate<T>(to_, value, false));
}

template <class T>
std::pair<T, T> Conversion::Limits(T unboundedMinimum, T unboundedMaximum) {
  Node& linked = *value_.Link();
  try {
    Descent descent(linked);
    T low, high;
    if constexpr (std::is_same_v<T, int64_t>) {
      low = Evaluate<T>(from_, linked.IntegerMinimum(), false);
      high = Evaluate<T>(from_, linked.IntegerMaximum(), false);
    } else {
      low = Evaluate<T>(from_, linked.FloatMinimum(), false);
      high = Evaluate<T>(from_, linked.FloatMaximum(), false);
    }
    // Decreasing always swaps and Increasing never does. Varying and Automatic swap only when the
    // converted minimum exceeds the converted maximum. For example, FormulaFrom TO*-2 on linked
    // limits [0, 10] gives low 0 and high -20, which are swapped to [-20, 0].
    if (slope_ == Decreasing || (slope_ != Increasing && low > high)) std::swap(low, high);
    return {low, high};
  } catch (const GenICam::GenericException&) {
    return {unboundedMinimum, unboundedMaximum};
  }
}

template int64_t Conversion::Read<int64_t>(bool);
template double Conversion::Read<double>(bool);
template void Conversion::Write<int64_t>(int64_t);
template void Conversion::Write<double>(double);
template std::pair<int64_t, int64_t> Conversion::Limits<int64_t>(int64_t, int64_t);
template std::pair<double, double> Conversion::Limits<double>(double, double);

}  // namespace GenApi::impl
