// <IntSwissKnife>: a read-only integer computed by a formula in 64-bit integer arithmetic.
#pragma once

#include "FormulaScope.h"
#include "IntegerFeature.h"

namespace GenApi::impl {

class IntSwissKnife final : public IntegerFeature<Node> {
 public:
  IntSwissKnife(NodeMap& map, const NodeDescription& description)
      : IntegerFeature<Node>(map, description), scope_(*this) {}

  int64_t ReadInteger(bool ignoreCache) override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void CheckConfiguration() override;
  EAccessMode BaseAccessMode() const override { return RO; }

 private:
  FormulaScope scope_;
  PropertyDescription formulaText_;
  Formula formula_;
};

}  // namespace GenApi::impl
