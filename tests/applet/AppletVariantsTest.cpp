// The staged applet over builds of the grabcore stand-in that lack groups of exports, as other
// frame-grabber library versions do. Each variant is installed as <tree>/bin/libgrabcore.so of
// an installation tree of the test's own and runs in a fresh process, so that the applet finds
// exactly that library in the process.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grabcore_sim_control.h"
#include "kelrt_sim_control.h"
#include "outside/AppletExports.h"
#include "vexa/templates/platform/ThreadId.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/ModuleSymbol.h"
#include "vexa_test/Subprocess.h"

namespace {

// What the applet sees of one variant: the creation's status and object, grabcore's log and
// the applet's records.
struct Creation {
  // Starts at -1, so a check that finds 0 shows that Std_entry wrote it.
  std::int32_t status = -1;
  // Created by the applet's Std_entry; CreateInTree frees it after the check through the applet's
  // own Fg_FreeGrabber, but only when it is not null.
  AppletObject* object = nullptr;
  // grabcore's calls from just before Std_entry until it returns, since the log is cleared right
  // before the call.
  std::vector<GrabcoreSimCall> calls;
  // Only records of the logger vexa.wrapper.Grabmono are kept; records of other loggers are
  // dropped.
  std::vector<vexa_test::CapturedRecord> records;
  // The dlopen handle of the tree's applet, through which Std_entry and Fg_FreeGrabber are looked
  // up.
  void* applet = nullptr;
};

using vexa_test::ModuleSymbol;

// In the fresh process: opens board 0 through the tree's grabcore, calls the tree's applet's
// Std_entry as grabcore does, checks the object, frees everything and checks that kelrt's
// count of open designs returns.
void CreateInTree(const std::string& root, const std::function<void(Creation&)>& check) {
  // Both libraries are opened by full path inside the tree with RTLD_LOCAL, and their symbols are
  // looked up through these handles.
  void* grabcore = dlopen((root + "/bin/libgrabcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* kelrt = dlopen((root + "/bin/libkelrt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, grabcore) << dlerror();
  ASSERT_NE(nullptr, kelrt) << dlerror();
  // Attached to the tree's dispatcher before the applet is loaded, so records written during the
  // creation are collected.
  vexa_test::LogCapture capture(root + "/bin/liblogrelay-dispatcher.so");
  auto init = ModuleSymbol<void* (*)(const char*, std::uint32_t)>(grabcore, "Fg_Init");
  auto freeRecord = ModuleSymbol<std::int32_t (*)(void*)>(grabcore, "Fg_FreeGrabber");
  auto context = ModuleSymbol<void* (*)(void*)>(grabcore, "GrabcoreSimBoardContext");
  auto readLog = ModuleSymbol<std::int32_t (*)(GrabcoreSimCall*, std::int32_t)>(
      grabcore, "GrabcoreSimReadLog");
  auto clearLog = ModuleSymbol<void (*)()>(grabcore, "GrabcoreSimClearLog");
  auto openDesigns = ModuleSymbol<std::int32_t (*)()>(kelrt, "KelSimOpenDesignCount");
  void* record = init(nullptr, 0);
  ASSERT_NE(nullptr, record);
  // Taken after the board is open and before the applet exists, so the final comparison covers
  // only what creation and free leave open, a failed creation included.
  const std::int32_t designsBefore = openDesigns();

  Creation creation;
  creation.applet =
      dlopen((root + "/Hardware Applets/libGrabmono.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, creation.applet) << dlerror();
  auto stdEntry = ModuleSymbol<AppletObject* (*)(void*, std::int32_t*, std::int32_t)>(
      creation.applet, "Std_entry");
  clearLog();
  creation.object = stdEntry(context(record), &creation.status, 1);
  // Two-step read: a null buffer with size 0 returns the number of logged calls, then the sized
  // vector is filled.
  creation.calls.resize(static_cast<std::size_t>(readLog(nullptr, 0)));
  readLog(creation.calls.data(), static_cast<std::int32_t>(creation.calls.size()));
  for (const vexa_test::CapturedRecord& record : capture.Records()) {
    if (record.loggerName == "vexa.wrapper.Grabmono") creation.records.push_back(record);
  }
  // Runs on the thread that called Std_entry, so ThreadRecordOf in a check sees the same thread id
  // as the logged record.
  check(creation);
  if (creation.object != nullptr) {
    auto appletFree =
        ModuleSymbol<std::int32_t (*)(AppletObject**)>(creation.applet, "Fg_FreeGrabber");
    EXPECT_EQ(0, appletFree(&creation.object));
  }
  EXPECT_EQ(designsBefore, openDesigns());
  EXPECT_EQ(0, freeRecord(record));
}

// Builds the expected record text; thread id 4242 and message m give "thread-id=4242|m", so it
// must run on the thread that logged.
std::string ThreadRecordOf(const std::string& message) {
  return "thread-id=" + std::to_string(vexa::templates::platform::CurrentThreadId()) + "|" +
         message;
}

// Counts logged calls whose function name matches exactly by strcmp; 0 means the function was not
// called during creation.
std::size_t CountOf(const Creation& creation, const char* function) {
  std::size_t count = 0;
  for (const GrabcoreSimCall& call : creation.calls) {
    if (std::strcmp(call.function, function) == 0) ++count;
  }
  return count;
}

// variant names the directory under grabcore_variants and the test name's suffix; check runs on
// the Creation inside the fresh process.
struct VariantCase {
  const char* variant;
  std::function<void(Creation&)> check;
};

class GrabcoreVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(GrabcoreVariant, MeetsTheApplet) {
  const VariantCase& c = GetParam();
  vexa_test::InstallTree tree;
  const std::string stage = vexa_test::StageDir();
  // Only libgrabcore.so comes from the variant's build; every other file is staged from the
  // regular build.
  tree.CopyInto(std::string(std::getenv("VEXA_BINARY_DIR")) + "/grabcore_variants/" + c.variant +
                    "/libgrabcore.so",
                "bin/libgrabcore.so");
  for (const char* file : {"bin/libkelrt.so", "bin/libvexa_hal.so", "bin/liblogrelay-dispatcher.so",
                           "lib/libvexa_hw.so", "Hardware Applets/libGrabmono.so"}) {
    tree.StageFromBuild(file);
  }
  DIR* designs = opendir((stage + "/bin/designs").c_str());
  ASSERT_NE(nullptr, designs);
  // Stages every design file, skipping names that start with a dot, which covers "." and "..".
  while (const dirent* entry = readdir(designs)) {
    if (entry->d_name[0] != '.') tree.StageFromBuild(std::string("bin/designs/") + entry->d_name);
  }
  closedir(designs);
  const std::string root = tree.Root();
  // root is copied into the lambda while c stays a reference to the parameter, which outlives the
  // call.
  EXPECT_TRUE(vexa_test::RunInFreshProcess([root, &c] { CreateInTree(root, c.check); }));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, GrabcoreVariant,
    ::testing::Values(VariantCase{"no_inner_init",
                                  [](Creation& creation) {
                                    EXPECT_EQ(nullptr, creation.object);
                                    // With both init exports missing, creation yields no object,
                                    // status -2031 and exactly one wrapper record at level 6
                                    // naming both functions.
                                    EXPECT_EQ(-2031, creation.status);
                                    ASSERT_EQ(1u, creation.records.size());
                                    EXPECT_EQ(6u, creation.records[0].level);
                                    EXPECT_EQ(ThreadRecordOf(
                                                  "cannot resolve function 'Fg_InitHandle' and/or "
                                                  "'Fg_InitHandleSlaveAware'"),
                                              creation.records[0].text);
                                  }},
                      VariantCase{"init_handle_only",
                                  [](Creation& creation) {
                                    EXPECT_NE(nullptr, creation.object);
                                    EXPECT_EQ(0, creation.status);
                                    ASSERT_FALSE(creation.calls.empty());
                                    // The first logged call is Fg_InitHandle on the design file
                                    // Grabmono.kel, and the slave-aware form is not called at all.
                                    EXPECT_STREQ("Fg_InitHandle", creation.calls[0].function);
                                    EXPECT_STREQ("Grabmono.kel", creation.calls[0].path);
                                    EXPECT_EQ(0u, CountOf(creation, "Fg_InitHandleSlaveAware"));
                                  }},
                      VariantCase{"no_shading_no_older",
                                  [](Creation& creation) {
                                    EXPECT_NE(nullptr, creation.object);
                                    EXPECT_EQ(0, creation.status);
                                    // Creation succeeds and the wrapper logs nothing about the
                                    // missing exports.
                                    EXPECT_TRUE(creation.records.empty());
                                  }},
                      VariantCase{"no_id_by_name",
                                  [](Creation& creation) {
                                    EXPECT_NE(nullptr, creation.object);
                                    std::size_t unresolved = 0;
                                    for (const vexa_test::CapturedRecord& record :
                                         creation.records) {
                                      if (record.level == 4) ++unresolved;
                                    }
                                    // Without Fg_getParameterIdByName, exactly 110 level-4 wrapper
                                    // records are expected, and the export is not called.
                                    EXPECT_EQ(110u, unresolved);
                                    EXPECT_EQ(0u, CountOf(creation, "Fg_getParameterIdByName"));
                                  }},
                      VariantCase{"no_with_type",
                                  [](Creation& creation) {
                                    // Operator accesses answer as missing entries; creation
                                    // still succeeds and nothing typed reaches grabcore.
                                    EXPECT_NE(nullptr, creation.object);
                                    EXPECT_EQ(0, creation.status);
                                    EXPECT_EQ(0u, CountOf(creation, "Fg_getParameterWithType"));
                                    EXPECT_EQ(0u, CountOf(creation, "Fg_setParameterWithType"));
                                  }}),
    [](const ::testing::TestParamInfo<VariantCase>& info) {
      // Test names end in the variant, such as MeetsTheApplet/no_with_type.
      return std::string(info.param.variant);
    });

}  // namespace
