/*
 * Gathers a category's pFeature links and returns them as value interfaces. A category holds no
 * value: reading gives empty text, and writing raises AccessException.
 */
#include "Category.h"

namespace GenApi::impl {

bool Category::ConfigureProperty(const PropertyDescription& property) {
  if (property.name != "pFeature") return false;
  AddLinkToList(property, features_, Need::Any, Role::Feature);
  return true;
}

void Category::GetFeatures(FeatureList_t& Features) {
  auto lock = Lock();
  Features.clear();
  // Features without a value interface are skipped, so the list can be shorter than the links.
  for (Node* feature : features_)
    if (IValue* value = feature->AsValue()) Features.push_back(value);
}

gcstring Category::ToString(bool, bool) {
  auto lock = Lock();
  CheckReadable();
  return "";
}

void Category::FromString(const gcstring&, bool) {
  throw GenICam::AccessException("Node '" + Name() + "' is a category and holds no value", __FILE__,
                                 __LINE__);
}

}  // namespace GenApi::impl
