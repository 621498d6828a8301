// <Integer>: an integer feature whose value is stored, linked or indexed, with limits.
#pragma once

#include "IntegerFeature.h"
#include "ValueSource.h"

namespace GenApi::impl {

// Reads and writes go to the value source; minimum, maximum and increment each use their own
// source when one was configured, otherwise the linked value node or Node's defaults.
class Integer final : public IntegerFeature<Node> {
 public:
  using IntegerFeature<Node>::IntegerFeature;

  int64_t ReadInteger(bool ignoreCache) override { return value_.Read(*this, ignoreCache); }
  void WriteInteger(int64_t value) override;
  int64_t IntegerMinimum() override;
  int64_t IntegerMaximum() override;
  int64_t IntegerIncrement() override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void CheckConfiguration() override { value_.Require(*this, "<Value> or <pValue>"); }
  // The cast is needed because BaseAccessMode is const while Access takes the node by non-const
  // reference.
  EAccessMode BaseAccessMode() const override { return value_.Access(const_cast<Integer&>(*this)); }

 private:
  ValueSource<int64_t> value_;
  // Minimum, maximum and increment are only ever read, never written.
  ValueSource<int64_t> minimum_;
  ValueSource<int64_t> maximum_;
  ValueSource<int64_t> increment_;
};

}  // namespace GenApi::impl
