// A stand-in absent from the installation: the stubs answer their missing-library results;
// installed later, it is bound at the next call without a restart. Each case runs in a fresh
// process, so that nothing is bound or cached yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bindings/GrabcoreBinding.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "outside/BoardRecord.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using namespace vexa::genicam::bindings;

void InstallStandIns(const std::string& root) {
  for (const char* file : {"libvexa_hal.so", "libkelrt.so", "libgrabcore.so"}) {
    vexa_test::CopyFile(vexa_test::StageDir() + "/bin/" + file, root + "/bin/" + file);
  }
}

TEST(LateInstall, StubsAnswerMissingThenBindOnceInstalled) {
  vexa_test::InstallTree tree;
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        const std::string root = std::getenv("VEXADIR5_64");
        EXPECT_EQ(-2130, BindHalLibrary());
        EXPECT_EQ(-1, BindKelrtLibrary());
        EXPECT_EQ(-2130, BindGrabcoreLibrary(nullptr));
        EXPECT_EQ(-5, BindGrabcoreLibraryFromDir(nullptr));
        uint64_t value = 7;
        EXPECT_EQ(-2130, VHalRegisterRead(nullptr, 0x10, &value));
        EXPECT_EQ(7u, value);
        EXPECT_EQ(nullptr, VHalInitDevice(0, nullptr));
        EXPECT_EQ(-114, KelGetDesignTyp(nullptr));
        EXPECT_EQ(0, KelGetRegisterByName(nullptr, "AACamPortConfig"));
        EXPECT_EQ(nullptr, Fg_InitTrampoline(0));
        EXPECT_EQ(-2130, Fg_FreeGrabber(nullptr));

        InstallStandIns(root);
        EXPECT_EQ(1, VHalGetDeviceCount());
        Fg_Struct* record = Fg_InitTrampoline(0);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(0u, VHalGetBoardIndex(vexa::outside::BoardRecordDevice(record), 0));
        EXPECT_EQ(-1, KelGetDesignTyp(nullptr));  // bound now: the runtime itself answers
        EXPECT_EQ(0, Fg_FreeGrabber(record));
      },
      {{{"VEXADIR5_64", tree.Root()}}, {"VEXADIR5"}}));
}

TEST(LateInstall, LibraryInitialisationWithADirectoryBindsFromThere) {
  vexa_test::InstallTree tree;
  InstallStandIns(tree.Root());
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        // No installation directory: nothing to bind from until the application names one.
        EXPECT_EQ(-2130, Fg_InitLibraries(nullptr));
        EXPECT_EQ(nullptr, Fg_getSWVersion());
        EXPECT_EQ(0, Fg_InitLibraries(std::getenv("VEXA_TEST_TREE")));
        EXPECT_STREQ("5.0-sim", Fg_getSWVersion());
      },
      {{{"VEXA_TEST_TREE", tree.Root()}}, {"VEXADIR5_64", "VEXADIR5"}}));
}

TEST(LateInstall, LibraryPathTooLongFailsTheLoadInsteadOfBeingCut) {
  // An installation whose directory fits the path limit, but whose library paths do not.
  vexa_test::TemporaryFolder folder;
  std::string root = folder.Path();
  while (root.size() < 1010)
    root += "/" + std::string(std::min<size_t>(200, 1009 - root.size()), 'd');
  InstallStandIns(root);
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        EXPECT_EQ(-2130, BindHalLibrary());
        EXPECT_EQ(-1, BindKelrtLibrary());
        EXPECT_EQ(-2130, BindGrabcoreLibrary(nullptr));
        EXPECT_EQ(-2130, VHalGetDeviceCount());
      },
      {{{"VEXADIR5_64", root}}, {"VEXADIR5"}}));
}

}  // namespace
