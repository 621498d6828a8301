/*
 * Float register. The register's bytes are read with the configured endianness and reinterpreted
 * bit for bit as a float or a double. A register length of 4 selects float and 8 selects double;
 * any other length throws on every access.
 */
#include "FloatReg.h"

#include <cstring>
#include <limits>

namespace GenApi::impl {

size_t FloatReg::FloatLength() {
  const int64_t length = Length();
  if (length != 4 && length != 8)
    throw GenICam::OutOfRangeException("Node '" + Name() + "': a float register of " +
                                           std::to_string(length) + " bytes is not supported",
                                       __FILE__, __LINE__);
  return static_cast<size_t>(length);
}

double FloatReg::FloatMaximum() {
  // The maximum follows the register width, so CheckRange keeps writes to a 4-byte register within
  // float's largest value.
  return FloatLength() == 4 ? std::numeric_limits<float>::max()
                            : std::numeric_limits<double>::max();
}

double FloatReg::ReadFloat(bool ignoreCache) {
  const size_t length = FloatLength();
  const uint64_t bits = static_cast<uint64_t>(
      BytesToInteger(ReadBytes(ignoreCache).data(), length, endianess_, false));
  if (length == 4) {
    // Only the low 32 bits hold a 4-byte float's pattern.
    const uint32_t narrow = static_cast<uint32_t>(bits);
    float value;
    std::memcpy(&value, &narrow, sizeof value);
    return value;
  }
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void FloatReg::WriteFloat(double value) {
  CheckRange(value);
  const size_t length = FloatLength();
  uint64_t bits = 0;
  if (length == 4) {
    // Narrowing to float can lose precision, so reading the value back may not give exactly what
    // was written.
    const float narrow = static_cast<float>(value);
    uint32_t narrowBits;
    std::memcpy(&narrowBits, &narrow, sizeof narrowBits);
    bits = narrowBits;
  } else {
    std::memcpy(&bits, &value, sizeof bits);
  }
  std::vector<uint8_t> bytes(length);
  // The bit pattern passes through int64_t only to reuse IntegerToBytes; the bits themselves are
  // unchanged.
  IntegerToBytes(static_cast<int64_t>(bits), bytes.data(), length, endianess_);
  WriteBytes(bytes);
}

}  // namespace GenApi::impl
