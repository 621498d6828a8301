// <Converter>: a float feature computed from another node by <FormulaFrom> and written back
// through <FormulaTo>, in double arithmetic.
#pragma once

#include "Conversion.h"
#include "FloatFeature.h"

namespace GenApi::impl {

class Converter final : public FloatFeature<Node> {
 public:
  Converter(NodeMap& map, const NodeDescription& description)
      : FloatFeature<Node>(map, description), conversion_(*this) {}

  double ReadFloat(bool ignoreCache) override { return conversion_.Read<double>(ignoreCache); }
  void WriteFloat(double value) override;
  double FloatMinimum() override;
  double FloatMaximum() override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override {
    return conversion_.Configure(property) || FloatFeature<Node>::ConfigureProperty(property);
  }
  void CheckConfiguration() override { conversion_.Parse(); }
  EAccessMode BaseAccessMode() const override { return conversion_.Access(); }

 private:
  Conversion conversion_;
};

}  // namespace GenApi::impl
