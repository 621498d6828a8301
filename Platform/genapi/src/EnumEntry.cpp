#include "EnumEntry.h"

namespace GenApi::impl {
namespace {

NodeDescription Renamed(const NodeDescription& description, const std::string& enumeration) {
  NodeDescription renamed;
  renamed.kind = description.kind;
  renamed.name = "EnumEntry_" + enumeration + "_" + description.name;
  renamed.nameSpace = description.nameSpace;
  renamed.line = description.line;
  return renamed;
}

}  // namespace

EnumEntry::EnumEntry(NodeMap& map, const NodeDescription& description,
                     const std::string& enumeration)
    : Node(map, Renamed(description, enumeration)), symbolic_(description.name) {}

bool EnumEntry::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "Value") {
    value_ = ParseInteger(property);
    hasValue_ = true;
  } else if (property.name == "NumericValue") {
    numericValue_ = ParseFloat(property);
    hasNumericValue_ = true;
  } else if (property.name == "Symbolic") {
    symbolic_ = property.text;
  } else if (property.name == "IsSelfClearing") {
    selfClearing_ = property.text == "Yes";
  } else {
    return false;
  }
  return true;
}

void EnumEntry::CheckConfiguration() {
  if (!hasValue_) FailProperty("has no <Value>", Line());
  if (!hasNumericValue_) numericValue_ = static_cast<double>(value_);
}

gcstring EnumEntry::ToString(bool, bool) {
  return symbolic_;
}

void EnumEntry::FromString(const gcstring&, bool) {
  throw GenICam::AccessException("Node '" + Name() + "' is an enumeration entry and read only",
                                 __FILE__, __LINE__);
}

}  // namespace GenApi::impl
