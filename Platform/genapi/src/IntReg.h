// <IntReg>: an integer of 1 to 8 bytes in device memory.
#pragma once

#include "IntegerFeature.h"
#include "RegisterNode.h"

namespace GenApi::impl {

class IntReg : public IntegerFeature<RegisterNode> {
 public:
  using IntegerFeature<RegisterNode>::IntegerFeature;

  int64_t ReadInteger(bool ignoreCache) override;
  void WriteInteger(int64_t value) override;
  int64_t IntegerMinimum() override;
  int64_t IntegerMaximum() override;

 protected:
  bool IsSigned() const { return sign_ == Signed; }
  // The register's length, checked to be one that holds an integer.
  size_t IntegerLength();
  // Limits of a field of `bits` bits (1 to 64) with the register's sign.
  int64_t FieldMinimum(unsigned bits) const;
  int64_t FieldMaximum(unsigned bits) const;
};

}  // namespace GenApi::impl
