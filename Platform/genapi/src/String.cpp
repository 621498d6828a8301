/*
 * Implements String's IString and IValue methods: each locks the node, checks access and goes
 * through ReadText or WriteText, which read or write the value source.
 */
#include "String.h"

#include "IntegerFeature.h"

#include <limits>

namespace GenApi::impl {

void String::SetValue(const gcstring& Value, bool Verify) {
  auto lock = Lock();
  CheckWritable();
  WriteText(Value.str());
  if (Verify) CheckErrorIndicator();
}

gcstring String::GetValue(bool, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  return ReadText(IgnoreCache);
}

int64_t String::GetMaxLength() {
  auto lock = Lock();
  // A linked text node supplies its own maximum, queried inside a Descent; a constant text, or a
  // link to a node without IString, has no limit.
  if (auto* linked = dynamic_cast<IString*>(value_.CurrentLink(*this))) {
    Descent descent(*value_.CurrentLink(*this));
    return linked->GetMaxLength();
  }
  return std::numeric_limits<int64_t>::max();
}

gcstring String::ToString(bool Verify, bool IgnoreCache) {
  return GetValue(Verify, IgnoreCache);
}

void String::FromString(const gcstring& ValueStr, bool Verify) {
  SetValue(ValueStr, Verify);
}

bool String::IsValueCacheValid() const {
  auto lock = Lock();
  return TerminalCachesValid(*this);
}

}  // namespace GenApi::impl
