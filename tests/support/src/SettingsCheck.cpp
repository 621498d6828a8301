// Linked into every test program (vexa_test): before the first test runs, a program started
// without the settings ctest gives it (started by hand, say) names every one it lacks and how
// to get them, instead of failing its cases on paths such as "/bin/liblogrelay-dispatcher.so"
// or on waits that ctest's settings shorten. Listing the tests (--gtest_list_tests) needs no
// settings. What ctest gives each program comes from its test's properties
// (vexa_write_test_settings in cmake/VexaTargets.cmake), so the check and ctest agree.
#include "vexa_test/SettingsCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vexa_test/FreshProcessVariable.h"
#include "vexa_test/ProgramSettings.h"

namespace vexa_test {
namespace {

// The ':'-separated items of a value, empty ones left out.
std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// The items of `part` that `value` (null: unset) does not hold, ':'-separated.
std::string LackingItems(const char* value, const char* part) {
  const std::vector<std::string> present = Items(value != nullptr ? value : "");
  std::string lacking;
  for (const std::string& item : Items(part)) {
    if (std::find(present.begin(), present.end(), item) != present.end()) continue;
    lacking += (lacking.empty() ? "" : ":") + item;
  }
  return lacking;
}

// The settings missing in this process, as the message names them, ", "-separated: a variable
// that ctest sets whole by its name, one that ctest adds parts to with the items it lacks
// ("ASAN_OPTIONS (intercept_tls_get_addr=0)").
std::string MissingSettings(const ProgramSetting* settings) {
  std::vector<std::pair<std::string, std::string>> missing;  // variable, the items it lacks
  for (const ProgramSetting* setting = settings; setting->variable != nullptr; ++setting) {
    const char* value = std::getenv(setting->variable);
    std::string lacking;
    if (setting->part == nullptr) {
      if (value != nullptr) continue;
    } else {
      lacking = LackingItems(value, setting->part);
      if (lacking.empty()) continue;
    }
    const auto named = std::find_if(missing.begin(), missing.end(), [&](const auto& entry) {
      return entry.first == setting->variable;
    });
    if (named == missing.end()) {
      missing.emplace_back(setting->variable, lacking);
    } else {
      named->second += (named->second.empty() ? "" : ":") + lacking;
    }
  }
  std::string text;
  for (const auto& [variable, lacking] : missing) {
    text += (text.empty() ? "" : ", ") + variable;
    if (!lacking.empty()) text += " (" + lacking + ")";
  }
  return text;
}

class SettingsCheck : public ::testing::Environment {
 public:
  void SetUp() override { vexa_test_require_settings(); }
};

[[maybe_unused]] const ::testing::Environment* const kSettingsCheck =
    ::testing::AddGlobalTestEnvironment(new SettingsCheck);

}  // namespace
}  // namespace vexa_test

void vexa_test_require_settings(void) {
  using vexa_test::kProgramSettings;
  if (std::getenv(vexa_test::kFreshProcessVariable) != nullptr) return;
  const std::string missing = vexa_test::MissingSettings(kProgramSettings.settings);
  if (missing.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr,
               "%s: not set: %s. A test program runs with the settings ctest gives it: run it "
               "with\n  ctest --test-dir '%s' -R '^%s$' --output-on-failure\nor set them in "
               "the shell first:\n  eval \"$('%s/tools/test-env' '%s' %s)\"\n",
               kProgramSettings.program, missing.c_str(), kProgramSettings.buildFolder,
               kProgramSettings.program, kProgramSettings.sourceFolder,
               kProgramSettings.buildFolder, kProgramSettings.program);
  // Nothing has run, so nothing is left to tidy or check at exit; the leak check at exit is
  // what a missing ASAN_OPTIONS may make fail.
  std::_Exit(2);
}
