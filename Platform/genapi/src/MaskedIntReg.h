// <MaskedIntReg> (and each <StructEntry> of a <StructReg>): a bit field of a register given
// by <LSB> and <MSB> or by <Bit>. Bit numbers count from the least significant bit of a
// little-endian register and from the most significant bit of a big-endian one.
#pragma once

#include "IntReg.h"

namespace GenApi::impl {

class MaskedIntReg final : public IntReg {
 public:
  using IntReg::IntReg;

  int64_t ReadInteger(bool ignoreCache) override;
  void WriteInteger(int64_t value) override;
  int64_t IntegerMinimum() override;
  int64_t IntegerMaximum() override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void CheckConfiguration() override;

 private:
  struct Field {
    unsigned shift;  // position of the field's lowest bit in the register value
    unsigned bits;
  };
  Field FieldOf(size_t length) const;

  int64_t lsb_ = -1;
  int64_t msb_ = -1;
};

}  // namespace GenApi::impl
