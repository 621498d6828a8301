// <IntConverter>: an integer feature computed from another node by <FormulaFrom> and written
// back through <FormulaTo>, in 64-bit integer arithmetic.
#pragma once

#include "Conversion.h"
#include "IntegerFeature.h"

namespace GenApi::impl {

class IntConverter final : public IntegerFeature<Node> {
 public:
  IntConverter(NodeMap& map, const NodeDescription& description)
      : IntegerFeature<Node>(map, description), conversion_(*this) {}

  int64_t ReadInteger(bool ignoreCache) override { return conversion_.Read<int64_t>(ignoreCache); }
  void WriteInteger(int64_t value) override;
  int64_t IntegerMinimum() override;
  int64_t IntegerMaximum() override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override {
    return conversion_.Configure(property) || IntegerFeature<Node>::ConfigureProperty(property);
  }
  void CheckConfiguration() override { conversion_.Parse(); }
  EAccessMode BaseAccessMode() const override { return conversion_.Access(); }

 private:
  Conversion conversion_;
};

}  // namespace GenApi::impl
