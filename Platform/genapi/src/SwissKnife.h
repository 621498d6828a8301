// <SwissKnife>: a read-only float computed by a formula in double arithmetic.
#pragma once

#include "FloatFeature.h"
#include "FormulaScope.h"

namespace GenApi::impl {

class SwissKnife final : public FloatFeature<Node> {
 public:
  SwissKnife(NodeMap& map, const NodeDescription& description)
      : FloatFeature<Node>(map, description), scope_(*this) {}

  double ReadFloat(bool ignoreCache) override;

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
