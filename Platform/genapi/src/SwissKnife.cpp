/*
 * The Formula property is held until configuration is checked and then parsed in the node's scope;
 * other properties go to the scope's variables or the float feature.
 */
#include "SwissKnife.h"

namespace GenApi::impl {

bool SwissKnife::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "Formula") {
    formulaText_ = property;
    return true;
  }
  return scope_.Configure(property) || FloatFeature<Node>::ConfigureProperty(property);
}

void SwissKnife::CheckConfiguration() {
  if (formulaText_.name.empty()) FailProperty("has no <Formula>", Line());
  formula_ = scope_.Parse(formulaText_);
}

double SwissKnife::ReadFloat(bool ignoreCache) {
  return formula_.EvaluateFloat(scope_, ignoreCache);
}

}  // namespace GenApi::impl
