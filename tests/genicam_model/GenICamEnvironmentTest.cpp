// The GenICam engine's environment around node-map creation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "model/GenICamManager.h"

namespace {

using vexa::genicam::GenICamEnvironmentScope;
using vexa::genicam::GenICamManager;

std::optional<std::string> Get(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void Set(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

constexpr const char* kNames[] = {
    "GENICAM_ROOT",      "GENICAM_CACHE_V3_1",      "GENICAM_LOG_CONFIG_V3_1",     "PATH",
    "VEXA_GENICAM_ROOT", "VEXA_GENICAM_CACHE_V3_1", "VEXA_GENICAM_LOG_CONFIG_V3_1"};

// Keeps the process environment of the test as it found it.
class GenICamEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < std::size(kNames); ++i) saved_[i] = Get(kNames[i]);
    // The test program lies in no installation.
    ASSERT_EQ(GenICamManager::GetInstallDirectory(), "");
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) Set(kNames[i], saved_[i]);
  }

 private:
  std::optional<std::string> saved_[std::size(kNames)];
};

// The caller's values come back; what the apply added stays for the engine to read later.
TEST_F(GenICamEnvironment, RestorePutsBackExistingValuesAndKeepsTheAddedOnes) {
  setenv("GENICAM_ROOT", "/user/root", 1);
  unsetenv("GENICAM_CACHE_V3_1");
  setenv("GENICAM_LOG_CONFIG_V3_1", "", 1);
  setenv("VEXA_GENICAM_ROOT", "/inst/genicam", 1);
  setenv("VEXA_GENICAM_CACHE_V3_1", "/my/cache", 1);
  setenv("PATH", "/usr/bin:/bin", 1);
  {
    GenICamEnvironmentScope scope;
    EXPECT_EQ(Get("GENICAM_ROOT"), "/inst/genicam");
    EXPECT_EQ(Get("GENICAM_CACHE_V3_1"), "/my/cache");
    EXPECT_EQ(Get("GENICAM_LOG_CONFIG_V3_1"), "/genicam/log/config/VexaLogging.properties");
    EXPECT_EQ(Get("PATH"), "/inst/genicam/bin/Linux64_x64:/usr/bin:/bin");
    {
      // A nested apply (a load inside a connect) keeps the outer caller's values.
      GenICamEnvironmentScope inner;
      EXPECT_EQ(Get("PATH"), "/inst/genicam/bin/Linux64_x64:/usr/bin:/bin");
    }
    EXPECT_EQ(Get("GENICAM_ROOT"), "/inst/genicam");
  }
  EXPECT_EQ(Get("GENICAM_ROOT"), "/user/root");
  EXPECT_EQ(Get("GENICAM_CACHE_V3_1"), "/my/cache");
  EXPECT_EQ(Get("GENICAM_LOG_CONFIG_V3_1"), "");
  EXPECT_EQ(Get("PATH"), "/inst/genicam/bin/Linux64_x64:/usr/bin:/bin");

  // A later build finds the binary folder in front and leaves PATH alone; the cache variable,
  // now set, is saved and put back like the others.
  setenv("GENICAM_CACHE_V3_1", "/later/cache", 1);
  {
    GenICamEnvironmentScope scope;
    EXPECT_EQ(Get("GENICAM_CACHE_V3_1"), "/my/cache");
  }
  EXPECT_EQ(Get("GENICAM_CACHE_V3_1"), "/later/cache");
  EXPECT_EQ(Get("PATH"), "/inst/genicam/bin/Linux64_x64:/usr/bin:/bin");
}

TEST_F(GenICamEnvironment, DefaultsWithoutInstallationKeepPathClean) {
  for (const char* name : kNames) unsetenv(name);
  setenv("PATH", "/usr/bin", 1);
  {
    GenICamEnvironmentScope scope;
    EXPECT_EQ(Get("GENICAM_ROOT"), "/genicam");
    EXPECT_EQ(Get("GENICAM_CACHE_V3_1"), GenICamManager::GetCacheDirectory());
    EXPECT_EQ(GenICamManager::GetCacheDirectory(), "/var/tmp/GenICam/xml/cache");
    // No folder at the top of the file system goes in front of PATH.
    EXPECT_EQ(Get("PATH"), "/usr/bin");
  }
  EXPECT_EQ(Get("GENICAM_ROOT"), "/genicam");
  EXPECT_EQ(Get("GENICAM_LOG_CONFIG_V3_1"), "/genicam/log/config/VexaLogging.properties");
  EXPECT_EQ(Get("PATH"), "/usr/bin");
}

TEST_F(GenICamEnvironment, PathThatAlreadyStartsWithTheBinaryFolderIsKept) {
  setenv("VEXA_GENICAM_ROOT", "/r", 1);
  setenv("PATH", "/r/bin/Linux64_x64:/usr/bin", 1);
  GenICamManager::SetGenICamEnvironment(true);
  EXPECT_EQ(Get("PATH"), "/r/bin/Linux64_x64:/usr/bin");
  GenICamManager::SetGenICamEnvironment(false);
  // A restore without an apply on this thread changes nothing.
  setenv("GENICAM_ROOT", "/after", 1);
  GenICamManager::SetGenICamEnvironment(false);
  EXPECT_EQ(Get("GENICAM_ROOT"), "/after");
}

}  // namespace
