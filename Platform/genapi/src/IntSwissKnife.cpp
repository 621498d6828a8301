/*
 * Holds the <Formula> element back until configuration ends, so the scope has taken every
 * variable, constant and expression before the formula is parsed; reads then evaluate the parsed
 * formula in that scope.
 */
#include "IntSwissKnife.h"

namespace GenApi::impl {

bool IntSwissKnife::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "Formula") {
    formulaText_ = property;
    return true;
  }
  return scope_.Configure(property) || IntegerFeature<Node>::ConfigureProperty(property);
}

void IntSwissKnife::CheckConfiguration() {
  // An empty name means no <Formula> element was ever stored.
  if (formulaText_.name.empty()) FailProperty("has no <Formula>", Line());
  formula_ = scope_.Parse(formulaText_);
}

int64_t IntSwissKnife::ReadInteger(bool ignoreCache) {
  return formula_.EvaluateInteger(scope_, ignoreCache);
}

}  // namespace GenApi::impl
