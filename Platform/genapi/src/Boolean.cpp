/*
 * Implements the on/off feature by translating between bool and two configured integers held in a
 * value source. Properties from the description set OnValue, OffValue and the source. SetValue and
 * GetValue take the node lock and check access before touching the source. ToString and FromString
 * go through them, so they get the same locking and checks. A stored integer equal to neither
 * value raises OutOfRangeException.
 */
#include "Boolean.h"

#include "IntegerFeature.h"

namespace GenApi::impl {

bool Boolean::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "OnValue") {
    onValue_ = ParseInteger(property);
  } else if (property.name == "OffValue") {
    offValue_ = ParseInteger(property);
  } else {
    // Any other property goes to the value source as Value or pValue. Its return tells whether the
    // property was taken.
    return value_.Configure(*this, property, "Value", "pValue", Role::ReadingWriting);
  }
  return true;
}

bool Boolean::Read(bool ignoreCache) {
  const int64_t value = value_.Read(*this, ignoreCache);
  // On is tested first. If OnValue equals OffValue, say both 1, a read of 1 yields true.
  if (value == onValue_) return true;
  if (value == offValue_) return false;
  throw GenICam::OutOfRangeException("Node '" + Name() + "': value " + std::to_string(value) +
                                         " is neither the on value " + std::to_string(onValue_) +
                                         " nor the off value " + std::to_string(offValue_),
                                     __FILE__, __LINE__);
}

void Boolean::Write(bool value) {
  value_.Write(*this, value ? onValue_ : offValue_);
}

void Boolean::SetValue(bool Value, bool Verify) {
  auto lock = Lock();
  CheckWritable();
  Write(Value);
  // Access is always checked; Verify adds only the error-indicator check after the write.
  if (Verify) CheckErrorIndicator();
}

bool Boolean::GetValue(bool, bool IgnoreCache) const {
  auto lock = Lock();
  CheckReadable();
  // Read is not const, so constness is cast away here while the lock is held.
  return const_cast<Boolean*>(this)->Read(IgnoreCache);
}

gcstring Boolean::ToString(bool Verify, bool IgnoreCache) {
  // GetValue ignores its Verify argument. With OnValue 5, a stored 5 gives "1".
  return GetValue(Verify, IgnoreCache) ? "1" : "0";
}

void Boolean::FromString(const gcstring& ValueStr, bool Verify) {
  const std::string& text = ValueStr.str();
  // Only these exact spellings are accepted. Text with spaces or "yes" raises
  // InvalidArgumentException.
  if (text == "1" || text == "true" || text == "True" || text == "TRUE")
    SetValue(true, Verify);
  else if (text == "0" || text == "false" || text == "False" || text == "FALSE")
    SetValue(false, Verify);
  else
    throw GenICam::InvalidArgumentException(
        "Node '" + Name() + "': '" + text + "' is not a boolean value", __FILE__, __LINE__);
}

bool Boolean::IsValueCacheValid() const {
  auto lock = Lock();
  return TerminalCachesValid(*this);
}

}  // namespace GenApi::impl
