/*
 * Routes the converter's integer writes and limits through its Conversion member, checking a
 * written value against the converter's own limits before it is converted.
 */
#include "IntConverter.h"

namespace GenApi::impl {

void IntConverter::WriteInteger(int64_t value) {
  CheckRange(value);
  conversion_.Write<int64_t>(value);
}

int64_t IntConverter::IntegerMinimum() {
  // Both limits come from one Limits call given Node's full 64-bit range; first is the minimum and
  // second the maximum.
  return conversion_.Limits<int64_t>(Node::IntegerMinimum(), Node::IntegerMaximum()).first;
}

int64_t IntConverter::IntegerMaximum() {
  return conversion_.Limits<int64_t>(Node::IntegerMinimum(), Node::IntegerMaximum()).second;
}

}  // namespace GenApi::impl
