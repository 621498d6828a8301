// Compiled into every test program (vexa_test): before the first test runs, a program started
// without the settings ctest gives it (started by hand, say) names those it lacks and how to
// get them, instead of failing its cases on paths such as "/bin/liblogrelay-dispatcher.so".
// Listing the tests (--gtest_list_tests) needs no settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The settings every test program gets from ctest (vexa_test in cmake/VexaTargets.cmake).
constexpr const char* kSettings[] = {"VEXA_STAGE_DIR", "VEXA_TEST_LIBRARY_DIR", "VEXA_SOURCE_DIR",
                                     "VEXA_BINARY_DIR"};

class SettingsCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string missing;
    for (const char* name : kSettings) {
      if (std::getenv(name) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (missing.empty()) return;
    std::fprintf(stderr,
                 "%s: not set: %s. A test program runs with the settings ctest gives it: run it "
                 "with\n  ctest --test-dir '%s' -R '^%s$' --output-on-failure\nor set them in "
                 "the shell first:\n  eval \"$('%s/tools/test-env' '%s' %s)\"\n",
                 VEXA_TEST_NAME, missing.c_str(), VEXA_TEST_BUILD_DIR, VEXA_TEST_NAME,
                 VEXA_TEST_SOURCE_DIR, VEXA_TEST_BUILD_DIR, VEXA_TEST_NAME);
    std::exit(2);
  }
};

[[maybe_unused]] const ::testing::Environment* const kSettingsCheck =
    ::testing::AddGlobalTestEnvironment(new SettingsCheck);

}  // namespace
