// The inspect settings store: inspect.conf reading, keys by section, letter case.
#include <gtest/gtest.h>

#include "AppletModule.h"
#include "ModuleSettings.h"
#include "vexa_test/InstallTree.h"

namespace {

using vexa::wrapper::InspectSettings;

// One inspect.conf case: the file text, a key in "section::name" form, and whether and with what
// value the store should answer it. The name field becomes the test name through the lambda of the
// instantiation.
struct LoadCase {
  const char* name;
  const char* file;
  const char* key;
  bool found;
  const char* value;
};

class InspectConfFile : public ::testing::TestWithParam<LoadCase> {};

// Each case loads with sections on and letter case kept. Every expected miss pairs found=false
// with an empty value, so Get answers an empty string for a key it lacks.
TEST_P(InspectConfFile, StoresWhatTheAppletReads) {
  const LoadCase& c = GetParam();
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "inspect.conf", c.file);
  InspectSettings settings(true, true);
  ASSERT_TRUE(settings.Load(folder / "inspect.conf", true, true));
  // The flag starts as the opposite of the expected answer, so the check fails unless Get writes
  // it.
  bool found = !c.found;
  EXPECT_EQ(c.value, settings.Get(c.key, &found));
  EXPECT_EQ(c.found, found);
}

// Traced cases: "On  # select" loses the comment and the surrounding blanks. "a = b = c" splits at
// the first '=' into "a" and "b = c". Lines before any section, or after "[]", are dropped. "[A =
// 1" is skipped outside a section but stored as key "[A" inside one. With case kept, "KEY" misses
// "Key".
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectConfFile,
    ::testing::Values(
        LoadCase{"EntryWithComment", "[Grabmono]\n  Device1_Process0_X =  On  # select\n",
                 "Grabmono::Device1_Process0_X", true, "On"},
        LoadCase{"EntryBeforeFirstSection", "A = 1\n[Grabmono]\n", "::A", false, ""},
        LoadCase{"EmptyBracketsSetNoSection", "[]\nA = 1\n", "::A", false, ""},
        LoadCase{"OpenBracketOutsideSectionSkipped", "[A = 1\n", "::[A", false, ""},
        LoadCase{"OpenBracketInsideSectionIsEntry", "[S]\n[A = 1\n", "S::[A", true, "1"},
        LoadCase{"SectionNameTrimmed", "[  Grabmono \t]\nx=2\n", "Grabmono::x", true, "2"},
        LoadCase{"LineWithoutEqualsSkipped", "[S]\nnothing here\n", "S::nothing here", false, ""},
        LoadCase{"SplitAtFirstEquals", "[S]\na = b = c\n", "S::a", true, "b = c"},
        LoadCase{"CrLfLines", "[S]\r\nk=v\r\n", "S::k", true, "v"},
        LoadCase{"KeysKeepTheirCase", "[S]\nKey=1\n", "S::KEY", false, ""}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A failed Load answers false and keeps what Set stored, even though its second argument is false.
TEST(InspectSettings, UnreadableFileChangesNothing) {
  InspectSettings settings(true, true);
  settings.Set("S::a", "1");
  EXPECT_FALSE(settings.Load("/nonexistent/inspect.conf", false, true));
  EXPECT_EQ("1", settings.Get("S::a"));
}

// The third Load argument decides overwriting: with false, "a" stays "old". The second decides
// keeping: with false, "b", which the file lacks, is gone after a successful load.
TEST(InspectSettings, OverwriteAndKeepExisting) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "inspect.conf", "[S]\na=new\n");
  InspectSettings settings(true, true);
  settings.Set("S::a", "old");
  settings.Set("S::b", "kept");
  ASSERT_TRUE(settings.Load(folder / "inspect.conf", true, false));
  EXPECT_EQ("old", settings.Get("S::a"));
  ASSERT_TRUE(settings.Load(folder / "inspect.conf", true, true));
  EXPECT_EQ("new", settings.Get("S::a"));
  ASSERT_TRUE(settings.Load(folder / "inspect.conf", false, true));
  bool found = true;
  settings.Get("S::b", &found);
  EXPECT_FALSE(found);
}

// Without kept case, section and name match in any case, and KeysOfSection lists names upper-cased
// ("x" is listed as "X").
TEST(InspectSettings, WithoutKeepCaseKeysMatchInAnyCase) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "inspect.conf", "[Grab]\nx = 1\n");
  InspectSettings settings(true, false);
  ASSERT_TRUE(settings.Load(folder / "inspect.conf", true, true));
  for (const char* key : {"GRAB::X", "grab::x", "Grab::X"}) EXPECT_EQ("1", settings.Get(key));
  EXPECT_EQ(std::set<std::string>{"X"}, settings.KeysOfSection("grab"));
}

// Only an exact section name matches, so "Grabmono::c" is not listed under "Grab". A store built
// with sections off lists nothing, even for keys Set gave it.
TEST(InspectSettings, KeysOfSectionMatchesTheWholeSection) {
  InspectSettings settings(true, true);
  settings.Set("Grab::a", "1");
  settings.Set("Grab::b", "1");
  settings.Set("Grabmono::c", "1");
  EXPECT_EQ((std::set<std::string>{"a", "b"}), settings.KeysOfSection("Grab"));
  EXPECT_TRUE(settings.KeysOfSection("Empty").empty());
  InspectSettings flat(false, true);
  flat.Set("Grab::a", "1");
  EXPECT_TRUE(flat.KeysOfSection("Grab").empty());
}

// Keys that are empty, lack "::", or have an empty side are not stored. "" is only set, never
// looked up.
TEST(InspectSettings, SetIgnoresKeysWithoutSectionAndName) {
  InspectSettings settings(true, true);
  for (const char* key : {"", "::a", "a::", "plain"}) settings.Set(key, "x");
  for (const char* key : {"::a", "a::", "plain"}) {
    bool found = true;
    settings.Get(key, &found);
    EXPECT_FALSE(found) << key;
  }
}

}  // namespace

namespace {

struct ModulePathCase {
  std::string path;
  bool split;
  const char* folder;
  const char* name;
};

// Expected splits: the folder before the last slash, and the name with a leading "lib" and a
// trailing ".so" removed. Inner dots stay ("x.y"), and a name without either affix still splits. A
// split fails, leaving both outputs empty, for an empty name ("lib.so"), an empty folder, no slash
// at all, or a folder of 1100 characters.
TEST(AppletModulePath, GivesTheSectionUsersWrite) {
  const ModulePathCase cases[] = {
      {"/opt/vexa/Hardware Applets/libGrabmono.so", true, "/opt/vexa/Hardware Applets", "Grabmono"},
      {"/tmp/tree/Hardware Applets/Grabmono.so", true, "/tmp/tree/Hardware Applets", "Grabmono"},
      {"/a/libx.y.so", true, "/a", "x.y"},
      {"/a/Grabmono", true, "/a", "Grabmono"},
      {"/a/lib.so", false, "", ""},
      {"/libGrabmono.so", false, "", ""},
      {"libGrabmono.so", false, "", ""},
      {"/" + std::string(1100, 'd') + "/libGrabmono.so", false, "", ""},
  };
  // Each expectation streams the path, so a failure names its case.
  for (const ModulePathCase& c : cases) {
    std::string folder;
    std::string name;
    EXPECT_EQ(c.split, vexa::wrapper::SplitAppletModulePath(c.path, &folder, &name)) << c.path;
    EXPECT_EQ(c.folder, folder) << c.path;
    EXPECT_EQ(c.name, name) << c.path;
  }
}

}  // namespace
