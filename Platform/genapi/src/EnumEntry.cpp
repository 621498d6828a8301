/*
 * Configures an enumeration entry from its element. Value is required. NumericValue defaults to
 * Value when absent. Symbolic overrides the entry name, and IsSelfClearing holds only for the
 * exact text "Yes". The string form is the symbolic name, and a string write always throws because
 * entries are read-only.
 */
#include "EnumEntry.h"

namespace GenApi::impl {
EnumEntry::EnumEntry(NodeMap& map, const NodeDescription& description,
                     const std::string& enumeration)
    : Node(map, description, "EnumEntry_" + enumeration + "_" + std::string(description.name)),
      symbolic_(description.name) {}

bool EnumEntry::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "Value") {
    value_ = ParseInteger(property);
    hasValue_ = true;
  } else if (property.name == "NumericValue") {
    // Stored as a double; when no NumericValue element appears, the integer value is converted
    // instead.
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
