/*
 * Float's value, limits and increment come from their ValueSources. Each property is offered in
 * turn to value, min, max and inc, and then to FloatFeature's display properties. Writes are
 * range-checked before they reach the value source.
 */
#include "Float.h"

namespace GenApi::impl {

bool Float::ConfigureProperty(const PropertyDescription& property) {
  return value_.Configure(*this, property, "Value", "pValue", Role::ReadingWriting, true) ||
         minimum_.Configure(*this, property, "Min", "pMin", Role::Reading) ||
         maximum_.Configure(*this, property, "Max", "pMax", Role::Reading) ||
         increment_.Configure(*this, property, "Inc", "pInc", Role::Reading) ||
         FloatFeature<Node>::ConfigureProperty(property);
}

void Float::WriteFloat(double value) {
  CheckRange(value);
  value_.Write(*this, value);
}

// Limits not given in the node come from the node its value is linked to.
double Float::FloatMinimum() {
  if (minimum_.IsSet()) return minimum_.Read(*this, false);
  Node* link = value_.CurrentLink(*this);
  // A stored value has no link, so the unbounded base limits apply.
  if (!link) return FloatFeature<Node>::FloatMinimum();
  Descent descent(*link);
  return link->FloatMinimum();
}

double Float::FloatMaximum() {
  if (maximum_.IsSet()) return maximum_.Read(*this, false);
  Node* link = value_.CurrentLink(*this);
  if (!link) return FloatFeature<Node>::FloatMaximum();
  Descent descent(*link);
  return link->FloatMaximum();
}

double Float::FloatIncrement() {
  // Without <Inc> or <pInc> the increment is 0, and HasIncrement reports false.
  return increment_.IsSet() ? increment_.Read(*this, false) : 0;
}

}  // namespace GenApi::impl
