/*
 * Maps text onto register bytes: reading stops at the first zero byte and writing pads with zeros
 * to the full length. The IString methods lock and check access around these two.
 */
#include "StringReg.h"

#include <algorithm>

namespace GenApi::impl {

std::string StringReg::ReadText(bool ignoreCache) {
  const std::vector<uint8_t>& bytes = ReadBytes(ignoreCache);
  // With no zero byte the whole register is the text; e.g. {'a', 'b', 0, 'c'} reads as "ab".
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

void StringReg::WriteText(const std::string& value) {
  const size_t length = static_cast<size_t>(Length());
  // A text may fill the register exactly and then has no terminator; e.g. "abc" in a 5-byte
  // register is written as a, b, c, 0, 0.
  if (value.size() > length)
    throw GenICam::OutOfRangeException(
        "Node '" + Name() + "': a text of " + std::to_string(value.size()) +
            " bytes does not fit the " + std::to_string(length) + "-byte register",
        __FILE__, __LINE__);
  std::vector<uint8_t> bytes(value.begin(), value.end());
  bytes.resize(length, 0);
  WriteBytes(bytes);
}

void StringReg::SetValue(const gcstring& Value, bool Verify) {
  auto lock = Lock();
  CheckWritable();
  WriteText(Value.str());
  if (Verify) CheckErrorIndicator();
}

gcstring StringReg::GetValue(bool, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  return ReadText(IgnoreCache);
}

int64_t StringReg::GetMaxLength() {
  auto lock = Lock();
  return Length();
}

gcstring StringReg::ToString(bool Verify, bool IgnoreCache) {
  return GetValue(Verify, IgnoreCache);
}

void StringReg::FromString(const gcstring& ValueStr, bool Verify) {
  SetValue(ValueStr, Verify);
}

}  // namespace GenApi::impl
