// Helpers shared by the value kinds.
#include "IntegerFeature.h"
#include "NodeMap.h"

#include <charconv>
#include <cstdio>

namespace GenApi::impl {

// Maps <Representation> text by exact, case-sensitive match. Unknown text is reported through
// FailProperty with the element's line.
ERepresentation ParseRepresentation(const Node& node, const PropertyDescription& property) {
  static const std::pair<const char*, ERepresentation> kNames[] = {
      {"Linear", Linear},         {"Logarithmic", Logarithmic}, {"Boolean", Boolean},
      {"PureNumber", PureNumber}, {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address},
      {"MACAddress", MACAddress}};
  for (const auto& [name, value] : kNames)
    if (property.text == name) return value;
  node.FailProperty("<Representation> '" + std::string(property.text) + "' is unknown",
                    property.line);
}

// HexNumber gives lowercase hex with 0x. IPV4Address uses the low 32 bits and MACAddress the low
// 48, and any higher bits are dropped. Other representations give signed decimal. For example,
// 0xC0A80001 as IPV4Address gives 192.168.0.1.
std::string IntegerToText(int64_t value, ERepresentation representation) {
  // The cast to unsigned makes the shifts and %llx work on a negative value's two's-complement
  // bits.
  const auto bits = static_cast<unsigned long long>(value);
  char text[32];
  switch (representation) {
    case HexNumber:
      std::snprintf(text, sizeof text, "0x%llx", bits);
      return text;
    case IPV4Address:
      std::snprintf(text, sizeof text, "%llu.%llu.%llu.%llu", bits >> 24 & 0xFF, bits >> 16 & 0xFF,
                    bits >> 8 & 0xFF, bits & 0xFF);
      return text;
    case MACAddress:
      std::snprintf(text, sizeof text, "%02llx:%02llx:%02llx:%02llx:%02llx:%02llx",
                    bits >> 40 & 0xFF, bits >> 32 & 0xFF, bits >> 24 & 0xFF, bits >> 16 & 0xFF,
                    bits >> 8 & 0xFF, bits & 0xFF);
      return text;
    default:
      return std::to_string(value);
  }
}

bool IntegerFromAddressText(const std::string& text, ERepresentation representation,
                            int64_t& value) {
  const bool ipv4 = representation == IPV4Address;
  if (!ipv4 && representation != MACAddress) return false;
  const int parts = ipv4 ? 4 : 6;
  const int base = ipv4 ? 10 : 16;
  const char separator = ipv4 ? '.' : ':';
  const char* position = text.data();
  const char* end = text.data() + text.size();
  uint64_t result = 0;
  for (int part = 0; part < parts; ++part) {
    // A separator is required before each part except the first; the post-increment consumes it.
    if (part > 0 && (position == end || *position++ != separator)) return false;
    unsigned byte = 0;
    const auto [next, error] = std::from_chars(position, end, byte, base);
    if (error != std::errc() || next == position || next - position > 3 || byte > 0xFF)
      return false;
    result = result << 8 | byte;
    position = next;
  }
  // Trailing characters after the last part reject the whole text.
  if (position != end) return false;
  value = static_cast<int64_t>(result);
  return true;
}

bool TerminalCachesValid(const Node& node) {
  std::vector<Node*> terminals;
  node.Map().Related(const_cast<Node&>(node), true, terminals);
  // A node with no terminals counts as not cached.
  if (terminals.empty()) return false;
  for (const Node* terminal : terminals)
    if (!terminal->CacheIsValid()) return false;
  return true;
}

}  // namespace GenApi::impl
