/*
 * Tests how an installation directory is found and how libraries are opened from it.
 * FindInstallDirFromModulePath walks up a module's path to the parent of the nearest marker
 * folder, and copies of a probe library report that directory for their own path. Without a marker
 * folder, the probe falls back to VEXADIR5_64, then VEXADIR5. DynamicLibrary forms lib<name>.so
 * under bin and refuses an overlong path. Tests that change the environment or working directory
 * run in fresh processes, so each starts with nothing cached.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ProbeLibrary.h"
#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa/templates/platform/InstallDir.h"
#include "vexa/templates/platform/PathLimits.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using namespace vexa::templates::platform;

struct WalkCase {
  const char* modulePath;
  const char* expected;  // null: no marker folder on the path
};

class WalkUpTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkUpTest, FindsTheParentOfTheNearestMarkerFolder) {
  // The preset shows whether a failed search leaves the output as it was.
  std::string directory = "untouched";
  const bool found = FindInstallDirFromModulePath(GetParam().modulePath, &directory);
  if (GetParam().expected == nullptr) {
    EXPECT_FALSE(found);
    EXPECT_EQ("untouched", directory);
  } else {
    EXPECT_TRUE(found);
    EXPECT_EQ(GetParam().expected, directory);
  }
}

// "/A/lib/b/lib" yields "/A/lib/b" because the nearest marker wins. Doubled slashes are skipped. A
// marker directly under the root gives "", not "/". "library" is not a marker, and a path with no
// folder finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Paths, WalkUpTest,
    ::testing::Values(WalkCase{"/opt/inst/bin/libx.so", "/opt/inst"},
                      WalkCase{"/A/bin/x64/libx.so", "/A"}, WalkCase{"/A/BIN/libx.so", "/A"},
                      WalkCase{"/A/Hardware Applets/libx.so", "/A"},
                      WalkCase{"/A/lib64/Release/libx.so", "/A"}, WalkCase{"/A/dll/libx.so", "/A"},
                      WalkCase{"/A/lib/b/lib/libx.so", "/A/lib/b"},
                      WalkCase{"/A//lib//libx.so", "/A"}, WalkCase{"/bin/libx.so", ""},
                      WalkCase{"/A/library/libx.so", nullptr}, WalkCase{"/libx.so", nullptr},
                      WalkCase{"libx.so", nullptr}, WalkCase{"", nullptr}));

TEST(InstallDirTest, LibraryFindsItsTreeFromItsOwnPath) {
  const vexa_test::InstallTree tree;
  for (const char* folder :
       {"lib", "lib/x64", "bin", "BIN", "dll", "Hardware Applets", "lib64/Release"}) {
    // Each folder gets its own copy of the probe, and every copy must report the same tree root.
    EXPECT_EQ(tree.Root(), std::string(LoadProbeCopy(tree, folder).InstallDir())) << folder;
  }
}

// A library loaded by a path relative to the working directory finds the tree's absolute path,
// and keeps it after the working directory changes.
TEST(InstallDirTest, LibraryLoadedByARelativePathFindsTheAbsoluteTree) {
  const vexa_test::InstallTree tree;
  vexa_test::CopyFile(vexa_test::TestLibraryDir() + "/libvexa_test_probe_a.so",
                      tree.Lib() + "/libprobe_relative.so");
  for (const char* relative : {"lib/libprobe_relative.so", "./lib/libprobe_relative.so"}) {
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          // The lambda captures nothing, so the tree and the relative path reach it through the
          // environment.
          const std::string root = std::getenv("PROBE_TREE");
          ASSERT_EQ(0, chdir(root.c_str()));
          const ProbeLibrary probe(std::getenv("PROBE_RELATIVE"));
          ASSERT_NE(nullptr, probe.InstallDir());
          EXPECT_EQ(root, probe.InstallDir());
          // After leaving the tree, the answer must stay the absolute root found before, not be
          // worked out again against "/".
          ASSERT_EQ(0, chdir("/"));
          EXPECT_EQ(root, probe.InstallDir());
        },
        {{{"PROBE_TREE", tree.Root()}, {"PROBE_RELATIVE", relative}}, {}}))
        << relative;
  }
}

// Loads a copy of the probe library from a folder tree without marker folders, so that its
// installation directory can only come from the environment.
ProbeLibrary LoadProbeOutsideAnyTree(const vexa_test::TemporaryFolder& folder) {
  const std::string copy = folder / "libprobe.so";
  vexa_test::CopyFile(vexa_test::TestLibraryDir() + "/libvexa_test_probe_a.so", copy);
  return ProbeLibrary(copy);
}

TEST(InstallDirTest, NotFoundIsRetriedAtTheNextCallAndFoundIsCached) {
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        const vexa_test::TemporaryFolder folder("vexa-plain");
        const ProbeLibrary probe = LoadProbeOutsideAnyTree(folder);
        EXPECT_EQ(nullptr, probe.InstallDir());
        // The trailing "//" is dropped, so the expected value is the plain folder path.
        setenv("VEXADIR5", (folder.Path() + "//").c_str(), 1);
        ASSERT_NE(nullptr, probe.InstallDir()) << "a failed search is repeated";
        EXPECT_EQ(folder.Path(), probe.InstallDir());
        // Once a directory was found, changing the variable changes nothing.
        setenv("VEXADIR5", "/elsewhere", 1);
        EXPECT_EQ(folder.Path(), probe.InstallDir()) << "a found directory is cached";
      },
      {{}, {"VEXADIR5_64", "VEXADIR5"}}));
}

TEST(InstallDirTest, EnvironmentFallbackPrefersVexadir5_64ThenVexadir5) {
  struct Case {
    std::string vexadir5_64, vexadir5, expected;
  };
  // An empty VEXADIR5_64 and an over-long one (1100 letters) both fall through to VEXADIR5.
  // Trailing slashes are dropped, but "///" still gives "/".
  const Case cases[] = {{"/inst/a", "/inst/b", "/inst/a"},
                        {"", "/inst/b//", "/inst/b"},
                        {std::string(1100, 'x'), "/inst/b", "/inst/b"},
                        {"///", "", "/"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          const vexa_test::TemporaryFolder folder("vexa-plain");
          const ProbeLibrary probe = LoadProbeOutsideAnyTree(folder);
          ASSERT_NE(nullptr, probe.InstallDir());
          EXPECT_EQ(std::string(std::getenv("PROBE_EXPECTED")), probe.InstallDir());
        },
        {{{"PROBE_EXPECTED", c.expected}, {"VEXADIR5_64", c.vexadir5_64}, {"VEXADIR5", c.vexadir5}},
         {}}))
        << c.expected;
  }
}

TEST(DynamicLibraryTest, FileNameAndPathForming) {
  EXPECT_EQ("liblogrelay-dispatcher.so", MakeLibraryFileName("logrelay-dispatcher"));
  std::string path = "untouched";
  EXPECT_TRUE(FormLibraryPath("/inst", "bin", "x", &path));
  EXPECT_EQ("/inst/bin/libx.so", path);
  // A name too long for the path limit fails and leaves the earlier result in place.
  EXPECT_FALSE(FormLibraryPath("/inst", "bin", std::string(1100, 'x'), &path));
  EXPECT_EQ("/inst/bin/libx.so", path);
}

TEST(DynamicLibraryTest, MissingLibraryLoadsNothing) {
  const vexa_test::InstallTree tree;
  EXPECT_EQ(nullptr, DynamicLibrary::OpenInBinDir("no-such-library", tree.Root().c_str()));
  // With RTLD_NOLOAD, dlopen returns null only if no library of that path is loaded, so the failed
  // open left nothing behind.
  EXPECT_EQ(nullptr,
            dlopen((tree.Bin() + "/libno-such-library.so").c_str(), RTLD_NOLOAD | RTLD_NOW));
  DynamicLibrary library((tree.Bin() + "/libno-such-library.so").c_str(), false, true);
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_NE(0u, library.GetLastError());
  EXPECT_NE("", library.GetErrorText());
  EXPECT_EQ(nullptr, library.GetSymbol("anything"));
}

TEST(DynamicLibraryTest, OpensFromBinAndFindsDataSymbols) {
  const vexa_test::InstallTree tree;
  tree.StageFromBuild("bin/liblogrelay-dispatcher.so");
  const auto library = DynamicLibrary::OpenInBinDir("logrelay-dispatcher", tree.Root().c_str());
  ASSERT_NE(nullptr, library);
  EXPECT_EQ(0u, library->GetLastError());
  EXPECT_NE(nullptr, library->GetSymbol("logrelay_dispatcher_descriptor"));
}

// A path longer than the limit must fail, never be cut: here the cut path would name another
// library that exists.
TEST(DynamicLibraryTest, OverlongPathFailsInsteadOfLoadingATruncatedOne) {
  const vexa_test::InstallTree tree;
  std::string directory = tree.Root();
  // Make <directory>/bin/libvictim.so end exactly at the limit, with a last folder of 1 to 31
  // letters, whatever the length of the tree's own path.
  const std::size_t fixedPart = std::string("/bin/libvictim.so").size();
  // With L the limit, the loop ends with the directory between L-49 and L-19 characters long. The
  // last folder then gets L-18-size letters: 1 when the size is L-19, 31 when it is L-49.
  while (directory.size() + 31 + 2 <= kMaxPathLength - fixedPart) {
    directory += "/" + std::string(30, 'd');
  }
  directory += "/" + std::string(kMaxPathLength - fixedPart - directory.size() - 1, 'e');
  const std::string victim = directory + "/bin/libvictim.so";
  ASSERT_EQ(kMaxPathLength, victim.size());
  vexa_test::CopyFile(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so", victim);

  EXPECT_NE(nullptr, DynamicLibrary::OpenInBinDir("victim", directory.c_str()));
  // The formed path "…/bin/libvictim.soXXXX.so" is past the limit, and cut back to the limit it
  // would read "…/bin/libvictim.so", the library that exists. So null here shows the path was
  // refused, not cut.
  EXPECT_EQ(nullptr, DynamicLibrary::OpenInBinDir("victim.soXXXX", directory.c_str()));
}

}  // namespace
