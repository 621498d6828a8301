// The node descriptions the XML reader produces and the node model consumes: the reader knows
// XML, the model knows GenICam semantics, and this is all they share. Names and texts are views
// into the parsed file, which the description owns; nodes copy what they keep.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace GenApi::impl {

// One simple element inside a node element, such as <pValue>Width</pValue> or
// <pIndex Offset="4">Selector</pIndex>.
struct PropertyDescription {
  std::string_view name;  // element name without name-space prefix
  std::string_view text;  // text content, white space trimmed at both ends
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  uint32_t line = 0;

  // The value of an attribute, or nullptr when the element has none of that name.
  const std::string_view* Attribute(std::string_view attributeName) const {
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
  std::string_view kind;  // element name without name-space prefix
  std::string_view name;  // the Name attribute
  std::string_view nameSpace;
  uint32_t line = 0;
  std::vector<PropertyDescription> properties;
  std::vector<NodeDescription> children;
};

// A whole description file. Moving it keeps the views valid; it is not copied.
struct Description {
  Description() = default;
  Description(Description&&) = default;
  Description& operator=(Description&&) = default;
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  std::vector<NodeDescription> nodes;
  std::vector<char> file;         // the parsed text, which names and texts view
  std::deque<std::string> texts;  // texts joined from several pieces of the file
};

}  // namespace GenApi::impl
