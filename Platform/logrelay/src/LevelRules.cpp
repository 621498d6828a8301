/*
 * Holds logger-name thresholds parsed from a comma-separated "pattern=level" list or set one by
 * one, and answers a name's threshold. An exact name comes first, then the longest '*'-ended
 * prefix, then kLevelDefault. Parsing adds to the map: a later item or call for the same pattern
 * overwrites it.
 */
#include "LevelRules.h"

#include <cstdlib>
#include <sstream>

namespace logrelay {
namespace {

// Strips spaces and tabs at both ends; an all-blank string gives empty, which Parse then rejects.
std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

void LevelRules::Parse(const std::string& text) {
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string pattern = Trim(item.substr(0, equals));
    const std::string level = Trim(item.substr(equals + 1));
    char* end = nullptr;
    const unsigned long value = std::strtoul(level.c_str(), &end, 10);
    // Items such as "=3", "a=", "a=x", "a=8" and "a=-1" are skipped; "-1" parses to a huge value
    // above kLevelOff. " a = 3 " is accepted.
    if (pattern.empty() || level.empty() || *end != '\0' || value > kLevelOff) continue;
    rules_[pattern] = static_cast<std::uint32_t>(value);
  }
}

std::uint32_t LevelRules::LevelOf(const std::string& name) const {
  const auto exact = rules_.find(name);
  if (exact != rules_.end()) return exact->second;
  std::size_t bestLength = 0;
  std::uint32_t level = kLevelDefault;
  bool matched = false;
  // "*" has a prefix of length 0 and matches every name. For "a.b.c", the rules "a.*" (prefix 2)
  // and "a.b.*" (prefix 4) both match, and the longer one wins.
  for (const auto& [pattern, patternLevel] : rules_) {
    if (pattern.empty() || pattern.back() != '*') continue;
    const std::size_t prefixLength = pattern.size() - 1;
    if (name.compare(0, prefixLength, pattern, 0, prefixLength) == 0 &&
        (!matched || prefixLength > bestLength)) {
      matched = true;
      bestLength = prefixLength;
      level = patternLevel;
    }
  }
  return level;
}

}  // namespace logrelay
