// The node descriptions the XML reader produces and the node model consumes: the reader knows
// XML, the model knows GenICam semantics, and this is all they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace GenApi::impl {

// One simple element inside a node element, such as <pValue>Width</pValue> or
// <pIndex Offset="4">Selector</pIndex>.
struct PropertyDescription {
  std::string name;  // element name without name-space prefix
  std::string text;  // text content, white space trimmed at both ends
  std::vector<std::pair<std::string, std::string>> attributes;
  uint32_t line = 0;

  // The value of an attribute, or nullptr when the element has none of that name.
  const std::string* Attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes)
      if (key == attributeName) return &value;
    return nullptr;
  }
};

// One node element (Integer, IntReg, ...), or a node nested inside one (EnumEntry,
// StructEntry, an IntSwissKnife giving part of a register address). A nested node that has a
// name is a node of its own in Description::nodes; among the enclosing node's children it
// stays as a reference holding kind, name and line only.
struct NodeDescription {
  std::string kind;  // element name without name-space prefix
  std::string name;  // the Name attribute
  std::string nameSpace;
  uint32_t line = 0;
  std::vector<PropertyDescription> properties;
  std::vector<NodeDescription> children;
};

// A whole description file.
struct Description {
  std::vector<NodeDescription> nodes;
};

}  // namespace GenApi::impl
