// <Float>: a floating-point feature whose value is stored, linked or indexed, with limits.
#pragma once

#include "FloatFeature.h"
#include "ValueSource.h"

namespace GenApi::impl {

// Four ValueSources hold the value and its optional limits and increment. Reads and writes go
// straight to the value source.
class Float final : public FloatFeature<Node> {
 public:
  using FloatFeature<Node>::FloatFeature;

  double ReadFloat(bool ignoreCache) override { return value_.Read(*this, ignoreCache); }
  void WriteFloat(double value) override;
  double FloatMinimum() override;
  double FloatMaximum() override;
  double FloatIncrement() override;

 protected:
  // An increment exists only when <Inc> or <pInc> was given.
  bool HasIncrement() override { return increment_.IsSet(); }
  bool ConfigureProperty(const PropertyDescription& property) override;
  void CheckConfiguration() override { value_.Require(*this, "<Value> or <pValue>"); }
  // The node's access is that of its value source.
  EAccessMode BaseAccessMode() const override { return value_.Access(const_cast<Float&>(*this)); }

 private:
  ValueSource<double> value_;
  ValueSource<double> minimum_;
  ValueSource<double> maximum_;
  ValueSource<double> increment_;
};

}  // namespace GenApi::impl
