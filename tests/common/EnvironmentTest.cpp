#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "vexa/templates/platform/Environment.h"

namespace {

namespace platform = vexa::templates::platform;

constexpr const char* kName = "VEXA_COMMON_ENVIRONMENT_TEST";

// The values are checked through the C library as well: the process environment itself is
// what child processes and other libraries see.
TEST(Environment, SetReplaceAndUnsetReachTheProcessEnvironment) {
  std::string value;
  ASSERT_TRUE(platform::UnsetEnvironmentText(kName));
  EXPECT_FALSE(platform::GetEnvironmentText(kName, &value));

  ASSERT_TRUE(platform::SetEnvironmentText(kName, "first"));
  ASSERT_NE(nullptr, ::getenv(kName));
  EXPECT_STREQ("first", ::getenv(kName));

  ASSERT_TRUE(platform::SetEnvironmentText(kName, "second value"));
  ASSERT_TRUE(platform::GetEnvironmentText(kName, &value));
  EXPECT_EQ("second value", value);

  // Set but empty is not the same as unset.
  ASSERT_TRUE(platform::SetEnvironmentText(kName, ""));
  value = "stale";
  ASSERT_TRUE(platform::GetEnvironmentText(kName, &value));
  EXPECT_EQ("", value);

  ASSERT_TRUE(platform::UnsetEnvironmentText(kName));
  EXPECT_EQ(nullptr, ::getenv(kName));
  EXPECT_FALSE(platform::GetEnvironmentText(kName, &value));
  EXPECT_TRUE(platform::UnsetEnvironmentText(kName));
}

TEST(Environment, InvalidNamesAreRefused) {
  for (const char* name : {"", "VEXA=NAME"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::SetEnvironmentText(name, "x"));
    EXPECT_FALSE(platform::UnsetEnvironmentText(name));
  }
  EXPECT_EQ(nullptr, ::getenv("VEXA"));
}

}  // namespace
