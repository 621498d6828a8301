// The staged installation tree holds what an installation holds, and nothing that only tests
// use.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vexa_test/InstallTree.h"

namespace {

namespace fs = std::filesystem;

TEST(StagedTreeTest, HoldsNoTestOnlyLibrary) {
  ASSERT_TRUE(fs::is_directory(vexa_test::StageDir()));
  std::vector<std::string> testLibraries;
  for (const auto& entry : fs::recursive_directory_iterator(vexa_test::StageDir())) {
    if (entry.path().filename().string().rfind("libvexa_test_", 0) == 0) {
      testLibraries.push_back(fs::relative(entry.path(), vexa_test::StageDir()).string());
    }
  }
  EXPECT_EQ(std::vector<std::string>{}, testLibraries);
}

}  // namespace
