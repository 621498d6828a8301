// <SwissKnife> and <IntSwissKnife>: read-only features computed by a formula, in double or in
// 64-bit integer arithmetic.
#pragma once

#include "FloatFeature.h"
#include "FormulaScope.h"
#include "IntegerFeature.h"

namespace GenApi::impl {

// The formula, its variables and the configuration both kinds share; `Feature` is the value
// interface (FloatFeature<Node> or IntegerFeature<Node>).
template <class Feature>
class FormulaFeature : public Feature {
 public:
  FormulaFeature(NodeMap& map, const NodeDescription& description)
      : Feature(map, description), scope_(*this) {}

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override {
    if (property.name == "Formula") {
      formulaText_ = property;
      return true;
    }
    return scope_.Configure(property) || Feature::ConfigureProperty(property);
  }
  void CheckConfiguration() override {
    if (formulaText_.name.empty()) this->FailProperty("has no <Formula>", this->Line());
    formula_ = scope_.Parse(formulaText_);
  }
  EAccessMode BaseAccessMode() const override { return RO; }

  FormulaScope scope_;
  Formula formula_;

 private:
  // The formula element, viewing the description: used while the node is configured only.
  PropertyDescription formulaText_;
};

class SwissKnife final : public FormulaFeature<FloatFeature<Node>> {
 public:
  using FormulaFeature::FormulaFeature;

  double ReadFloat(bool ignoreCache) override {
    return formula_.EvaluateFloat(scope_, ignoreCache);
  }
};

class IntSwissKnife final : public FormulaFeature<IntegerFeature<Node>> {
 public:
  using FormulaFeature::FormulaFeature;

  int64_t ReadInteger(bool ignoreCache) override {
    return formula_.EvaluateInteger(scope_, ignoreCache);
  }
};

}  // namespace GenApi::impl
