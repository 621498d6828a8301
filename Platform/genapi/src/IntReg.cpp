/*
 * Reads and writes a register's bytes as one integer of the register's length, byte order and
 * sign, and derives the integer limits from that length. Every access first goes through
 * IntegerLength, so a register too long for int64_t fails on read, write and limit queries alike.
 */
#include "IntReg.h"

#include <limits>

namespace GenApi::impl {

size_t IntReg::IntegerLength() {
  const int64_t length = Length();
  // More than 8 bytes cannot be held in int64_t, so such a register raises OutOfRangeException
  // rather than being truncated.
  if (length > 8)
    throw GenICam::OutOfRangeException("Node '" + Name() + "': an integer register of " +
                                           std::to_string(length) + " bytes is not supported",
                                       __FILE__, __LINE__);
  return static_cast<size_t>(length);
}

int64_t IntReg::FieldMinimum(unsigned bits) const {
  if (!IsSigned()) return 0;
  // The 64-bit case is taken apart because 1 << 63 would overflow int64_t; for 8 signed bits the
  // result is -(1 << 7) = -128.
  return bits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (bits - 1));
}

int64_t IntReg::FieldMaximum(unsigned bits) const {
  // An unsigned 64-bit field's true maximum exceeds int64_t, so it is capped at INT64_MAX;
  // unsigned 16 bits gives (1 << 16) - 1 = 65535, signed 16 bits gives 32767.
  if (bits >= 64 || (IsSigned() && bits == 64)) return std::numeric_limits<int64_t>::max();
  return IsSigned() ? (int64_t{1} << (bits - 1)) - 1
                    : static_cast<int64_t>((uint64_t{1} << bits) - 1);
}

int64_t IntReg::ReadInteger(bool ignoreCache) {
  const size_t length = IntegerLength();
  return BytesToInteger(ReadBytes(ignoreCache).data(), length, endianess_, IsSigned());
}

void IntReg::WriteInteger(int64_t value) {
  CheckRange(value);
  // The buffer is exactly the register's length, so IntegerToBytes writes only the low bytes of
  // the value in the register's byte order.
  std::vector<uint8_t> bytes(IntegerLength());
  IntegerToBytes(value, bytes.data(), bytes.size(), endianess_);
  WriteBytes(bytes);
}

int64_t IntReg::IntegerMinimum() {
  return FieldMinimum(static_cast<unsigned>(8 * IntegerLength()));
}

int64_t IntReg::IntegerMaximum() {
  return FieldMaximum(static_cast<unsigned>(8 * IntegerLength()));
}

}  // namespace GenApi::impl
