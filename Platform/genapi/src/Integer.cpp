/*
 * Takes an Integer's value and limits from a fixed element or a p-link each, and asks the linked
 * value node for any limit the node does not give itself.
 */
#include "Integer.h"

namespace GenApi::impl {

bool Integer::ConfigureProperty(const PropertyDescription& property) {
  // Each ValueSource claims its own element pair, such as <Min> or <pMin>; the chain stops at the
  // first one that takes the property, and only the value source is given the reading-and-writing
  // role.
  return value_.Configure(*this, property, "Value", "pValue", Role::ReadingWriting, true) ||
         minimum_.Configure(*this, property, "Min", "pMin", Role::Reading) ||
         maximum_.Configure(*this, property, "Max", "pMax", Role::Reading) ||
         increment_.Configure(*this, property, "Inc", "pInc", Role::Reading) ||
         IntegerFeature<Node>::ConfigureProperty(property);
}

void Integer::WriteInteger(int64_t value) {
  // CheckRange also runs here, so a value that reaches WriteInteger without passing through
  // SetValue is still checked.
  CheckRange(value);
  value_.Write(*this, value);
}

// Limits not given in the node come from the node its value is linked to.
int64_t Integer::IntegerMinimum() {
  if (minimum_.IsSet()) return minimum_.Read(*this, false);
  Node* link = value_.CurrentLink(*this);
  if (!link) return Node::IntegerMinimum();
  // Descent counts this step into the link and raises once chains nest too deeply, so a cyclic
  // description fails instead of recursing without end.
  Descent descent(*link);
  return link->IntegerMinimum();
}

int64_t Integer::IntegerMaximum() {
  if (maximum_.IsSet()) return maximum_.Read(*this, false);
  Node* link = value_.CurrentLink(*this);
  if (!link) return Node::IntegerMaximum();
  Descent descent(*link);
  return link->IntegerMaximum();
}

int64_t Integer::IntegerIncrement() {
  if (increment_.IsSet()) return increment_.Read(*this, false);
  Node* link = value_.CurrentLink(*this);
  // With neither <Inc> nor a link, every integer is a valid step.
  if (!link) return 1;
  Descent descent(*link);
  return link->IntegerIncrement();
}

}  // namespace GenApi::impl
