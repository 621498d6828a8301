/*
 * Checks how PropertyFile reads rt.conf-style text. A table of grammar cases drives one
 * parameterized test, which parses each text and then looks up keys that must be found with a
 * given value and keys that must not be found. Two plain tests cover loading files from disk,
 * where a later load keeps or replaces what is held, and a setup that keeps key case and has no
 * sections.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/templates/platform/PropertyFile.h"
#include "vexa_test/InstallTree.h"

namespace {

using vexa::templates::platform::PropertyFile;

struct GrammarCase {
  const char* title;
  const char* text;
  std::vector<std::pair<const char*, const char*>> present;  // key looked up, value expected
  std::vector<const char*> absent;
};

class PropertyFileGrammarTest : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(PropertyFileGrammarTest, ParsesLikeRtConf) {
  PropertyFile file(true, false);
  file.Parse(GetParam().text, true);
  for (const auto& [key, value] : GetParam().present) {
    bool found = false;
    EXPECT_EQ(value, file.Find(key, &found)) << key;
    EXPECT_TRUE(found) << key;
  }
  for (const char* key : GetParam().absent) {
    // found starts at the opposite of the expected result, so a Find that never writes it fails
    // the check.
    bool found = true;
    EXPECT_EQ("", file.Find(key, &found)) << key;
    EXPECT_FALSE(found) << key;
  }
}

// In the (true, false) setup, lookups are SECTION::KEY with case ignored. Lines before the first
// section are dropped, and so are text after # and lines without =. A line such as "[]" is
// ignored, while "[ ]" opens a nameless section whose keys are lost until the next section starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyFileGrammarTest,
    ::testing::Values(
        GrammarCase{"LinesBeforeFirstSection", "a=1\n[S]\nb=2\n", {{"S::B", "2"}}, {"::A", "A"}},
        GrammarCase{"CommentCutsValue", "[S]\nName = a#b\n# x=1\n", {{"s::name", "a"}}, {"S::X"}},
        GrammarCase{"SpacedSectionAndIndentedKey",
                    "[ cxp ]\n   waitafterpowerup=100\r\n",
                    {{"CXP::WaitAfterPowerup", "100"}},
                    {}},
        GrammarCase{"SecondEqualsStaysInValue", "[S]\nk = a=b = c \n", {{"S::K", "a=b = c"}}, {}},
        GrammarCase{"LaterDuplicateWins", "[S]\nk=1\nK=2\n", {{"S::K", "2"}}, {}},
        GrammarCase{"ByteOrderMarkHidesFirstSection",
                    "\xEF\xBB\xBF[A]\nk=1\n[B]\nk=2\n",
                    {{"B::K", "2"}},
                    {"A::K"}},
        GrammarCase{"EmptySectionIgnoresKeysUntilNext",
                    "[A]\n[ ]\nk=1\n[B]\nk=2\n",
                    {{"B::K", "2"}},
                    {"A::K", "::K"}},
        GrammarCase{"ShortBracketLineIgnored", "[A]\n[]\nk=1\n", {{"A::K", "1"}}, {}},
        GrammarCase{"EmptyValueKept", "[A]\nk =\n", {{"A::K", ""}}, {}},
        GrammarCase{"UnclosedBracketIsKeyLine", "[A]\n[x=1\n", {{"A::[X", "1"}}, {}},
        GrammarCase{"LineWithoutEqualsIgnored", "[A]\njust text\n", {}, {"A::JUST TEXT"}}),
    [](const auto& info) { return std::string(info.param.title); });

// Load returns false for a missing file. When the second argument is false, entries already held
// are dropped, so S::B vanishes. The third argument decides whether a key already held is
// replaced: false keeps S::A at 1 and true sets it to 2.
TEST(PropertyFileTest, LoadReportsMissingFileAndHonoursKeepAndOverwrite) {
  vexa_test::TemporaryFolder folder;
  PropertyFile file(true, false);
  EXPECT_FALSE(file.Load(folder / "missing.conf", true, true));

  vexa_test::WriteTextFile(folder / "one.conf", "[S]\na=1\nb=1\n");
  vexa_test::WriteTextFile(folder / "two.conf", "[S]\na=2\n");
  ASSERT_TRUE(file.Load(folder / "one.conf", true, true));
  ASSERT_TRUE(file.Load(folder / "two.conf", true, false));
  EXPECT_EQ("1", file.Find("S::A"));
  ASSERT_TRUE(file.Load(folder / "two.conf", true, true));
  EXPECT_EQ("2", file.Find("S::A"));
  EXPECT_EQ("1", file.Find("S::B"));
  ASSERT_TRUE(file.Load(folder / "two.conf", false, true));
  EXPECT_EQ("", file.Find("S::B"));
}

// Without sections a key is the whole name. With case kept, "Key" and "key" are two entries, and
// the later one does not replace the earlier.
TEST(PropertyFileTest, CaseSensitiveFileWithoutSections) {
  PropertyFile file(false, true);
  file.Parse("Key = v\nkey = w\n", true);
  EXPECT_EQ("v", file.Find("Key"));
  EXPECT_EQ("w", file.Find("key"));
}

}  // namespace
