#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace logrelay {

// The threshold that nothing passes.
constexpr std::uint32_t kLevelOff = 7;
// The threshold of a name that no rule matches: errors (5) and outside failures (6) are written.
constexpr std::uint32_t kLevelDefault = 5;

// Level thresholds per logger name: exact names, and prefixes written with a trailing '*'
// ("vexa.genicam.*", or "*" for every name). An exact name wins over prefixes, a longer
// prefix over a shorter one; a name that no rule matches gets kLevelDefault.
class LevelRules {
 public:
  // Parses "name=level,prefix*=level,..." (blanks around items are allowed). Malformed items
  // are skipped.
  void Parse(const std::string& text);

  void Set(const std::string& pattern, std::uint32_t level) { rules_[pattern] = level; }
  std::uint32_t LevelOf(const std::string& name) const;

 private:
  std::map<std::string, std::uint32_t> rules_;
};

}  // namespace logrelay
