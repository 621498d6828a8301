// The two formulas of a converter: <FormulaFrom> turns the linked node's value (TO) into the
// feature's value, <FormulaTo> turns a feature value (FROM) into the linked node's value.
// <Slope> tells how the linked node's limits map onto the feature's.
#pragma once

#include "FormulaScope.h"
#include "ValueSource.h"

#include <utility>

namespace GenApi::impl {

class Conversion {
 public:
  explicit Conversion(Node& owner) : owner_(owner), scope_(owner) {}

  bool Configure(const PropertyDescription& property);
  void Parse();
  EAccessMode Access() const { return value_.Access(owner_); }

  // Value in the feature's terms, computed from the linked node; integer or double arithmetic.
  template <class T>
  T Read(bool ignoreCache);
  // Writes a feature value to the linked node.
  template <class T>
  void Write(T value);
  // The linked node's limits in the feature's terms, ordered; unbounded when they cannot be
  // converted (for example a division by zero at a limit).
  template <class T>
  std::pair<T, T> Limits(T unboundedMinimum, T unboundedMaximum);

 private:
  template <class T>
  T Evaluate(const Formula& formula, T input, bool ignoreCache);

  Node& owner_;
  FormulaScope scope_;
  ValueSource<double> value_;
  // The formula elements, viewing the description: used while the node is configured only.
  PropertyDescription toText_;
  PropertyDescription fromText_;
  Formula to_;
  Formula from_;
  ESlope slope_ = Automatic;
};

}  // namespace GenApi::impl
