/*
 * Reads and writes a bit field inside an integer register. The field's bit numbers become a shift
 * and a width within the register value; reads extract the field and sign-extend it when signed,
 * and writes merge it into the register's current contents so other bits keep their values. Limits
 * follow from the field width, not the register length.
 */
#include "MaskedIntReg.h"

#include <algorithm>

namespace GenApi::impl {

bool MaskedIntReg::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "LSB") {
    lsb_ = ParseInteger(property);
  } else if (property.name == "MSB") {
    msb_ = ParseInteger(property);
  } else if (property.name == "Bit") {
    lsb_ = msb_ = ParseInteger(property);
  } else {
    return IntReg::ConfigureProperty(property);
  }
  // The check runs after each element, since <Bit> sets both bounds; -1 passes because it is the
  // unset marker.
  if (lsb_ < -1 || lsb_ > 63 || msb_ < -1 || msb_ > 63)
    FailProperty("<" + std::string(property.name) + "> is outside 0 to 63", property.line);
  return true;
}

void MaskedIntReg::CheckConfiguration() {
  IntReg::CheckConfiguration();
  // A bound still at -1 means neither <Bit> nor both <LSB> and <MSB> were given.
  if (lsb_ < 0 || msb_ < 0) FailProperty("needs <LSB> and <MSB>, or <Bit>", Line());
}

MaskedIntReg::Field MaskedIntReg::FieldOf(size_t length) const {
  const int64_t width = static_cast<int64_t>(8 * length);
  const auto position = [&](int64_t bit) {
    // In a big-endian register bit 0 is the most significant: with 4 bytes, width 32, bit 0 maps
    // to position 31 and bit 31 to position 0.
    return endianess_ == BigEndian ? width - 1 - bit : bit;
  };
  // Taking min and max lets LSB and MSB come in either order after the big-endian mapping reverses
  // them.
  const int64_t low = std::min(position(lsb_), position(msb_));
  const int64_t high = std::max(position(lsb_), position(msb_));
  if (low < 0 || high >= width)
    throw GenICam::OutOfRangeException("Node '" + Name() + "': bit field lies outside the " +
                                           std::to_string(length) + "-byte register",
                                       __FILE__, __LINE__);
  // Example: little-endian, LSB 4, MSB 7 gives shift 4 and 4 bits; big-endian 4 bytes with LSB 31,
  // MSB 24 gives positions 0 and 7, so shift 0 and 8 bits.
  return {static_cast<unsigned>(low), static_cast<unsigned>(high - low + 1)};
}

int64_t MaskedIntReg::ReadInteger(bool ignoreCache) {
  const size_t length = IntegerLength();
  const Field field = FieldOf(length);
  // The register is read unsigned so the right shift below brings in zeros, not copies of the sign
  // bit.
  const uint64_t word = static_cast<uint64_t>(
      BytesToInteger(ReadBytes(ignoreCache).data(), length, endianess_, false));
  uint64_t value = word >> field.shift;
  if (field.bits < 64) {
    value &= (uint64_t{1} << field.bits) - 1;
    // Sign extension: a signed 4-bit field holding 0b1010 has bit 3 set, so all bits above it are
    // filled and the result is -6.
    if (IsSigned() && (value >> (field.bits - 1)) & 1) value |= ~uint64_t{0} << field.bits;
  }
  return static_cast<int64_t>(value);
}

void MaskedIntReg::WriteInteger(int64_t value) {
  CheckRange(value);
  const size_t length = IntegerLength();
  const Field field = FieldOf(length);
  // For shift 4 and 4 bits the mask is 0xF0; a 64-bit field uses all ones, since shifting by 64 is
  // undefined.
  const uint64_t mask = (field.bits < 64 ? (uint64_t{1} << field.bits) - 1 : ~uint64_t{0})
                        << field.shift;
  // Read-modify-write: the current bytes, from the cache when allowed, supply the bits outside the
  // field.
  std::vector<uint8_t> bytes = ReadBytes(false);
  uint64_t word = static_cast<uint64_t>(BytesToInteger(bytes.data(), length, endianess_, false));
  // Masking the shifted value drops the sign-extension bits of a negative value so they cannot
  // spill into neighbouring bits.
  word = (word & ~mask) | ((static_cast<uint64_t>(value) << field.shift) & mask);
  IntegerToBytes(static_cast<int64_t>(word), bytes.data(), length, endianess_);
  WriteBytes(bytes);
}

int64_t MaskedIntReg::IntegerMinimum() {
  return FieldMinimum(FieldOf(IntegerLength()).bits);
}

int64_t MaskedIntReg::IntegerMaximum() {
  return FieldMaximum(FieldOf(IntegerLength()).bits);
}

}  // namespace GenApi::impl
