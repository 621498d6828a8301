// Helpers shared by the value kinds.
#include "IntegerFeature.h"
#include "NodeMap.h"

namespace GenApi::impl {

ERepresentation ParseRepresentation(const Node& node, const PropertyDescription& property) {
  static const std::pair<const char*, ERepresentation> kNames[] = {
      {"Linear", Linear},         {"Logarithmic", Logarithmic}, {"Boolean", Boolean},
      {"PureNumber", PureNumber}, {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address},
      {"MACAddress", MACAddress}};
  for (const auto& [name, value] : kNames)
    if (property.text == name) return value;
  node.FailProperty("<Representation> '" + property.text + "' is unknown", property.line);
}

bool TerminalCachesValid(const Node& node) {
  std::vector<Node*> terminals;
  node.Map().Related(const_cast<Node&>(node), true, terminals);
  if (terminals.empty()) return false;
  for (const Node* terminal : terminals)
    if (!terminal->CacheIsValid()) return false;
  return true;
}

}  // namespace GenApi::impl
