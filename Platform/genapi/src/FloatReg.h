// <FloatReg>: an IEEE 754 number of 4 or 8 bytes in device memory.
#pragma once

#include "FloatFeature.h"
#include "RegisterNode.h"

namespace GenApi::impl {

class FloatReg final : public FloatFeature<RegisterNode> {
 public:
  using FloatFeature<RegisterNode>::FloatFeature;

  double ReadFloat(bool ignoreCache) override;
  void WriteFloat(double value) override;
  // The range the register's format can hold.
  double FloatMinimum() override { return -FloatMaximum(); }
  double FloatMaximum() override;

 private:
  size_t FloatLength();
};

}  // namespace GenApi::impl
