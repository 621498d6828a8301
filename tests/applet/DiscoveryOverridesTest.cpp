// The start-up discovery against the staged grabcore stand-in, whose design operators are
// overridden to make design variants; the applet's code is the internal archive (its object is
// inspected), grabcore and kelrt are the staged libraries, reached with dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AppletExportDeclarations.h"
#include "FgFkWrapperImpl.h"
#include "grabcore_sim_control.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {
namespace {

using vexa::wrapper::FgFkWrapper;
using vexa::wrapper::FgFkWrapperImpl;

// The staged grabcore stand-in, loaded as the library the applet finds in the process.
struct Grabcore {
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the library's symbols out of
  // later lookups in the process. Any function not found leaves its pointer null, which complete()
  // reports.
  Grabcore() {
    module = dlopen((vexa_test::StageDir() + "/bin/libgrabcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    init = reinterpret_cast<Fg_Struct* (*)(const char*, std::uint32_t)>(dlsym(module, "Fg_Init"));
    freeRecord = reinterpret_cast<std::int32_t (*)(Fg_Struct*)>(dlsym(module, "Fg_FreeGrabber"));
    boardContext =
        reinterpret_cast<void* (*)(Fg_Struct*)>(dlsym(module, "GrabcoreSimBoardContext"));
    override = reinterpret_cast<std::int32_t (*)(const char*, const char*)>(
        dlsym(module, "GrabcoreSimOverrideOperator"));
    reset = reinterpret_cast<void (*)()>(dlsym(module, "GrabcoreSimReset"));
    readLog = reinterpret_cast<std::int32_t (*)(GrabcoreSimCall*, std::int32_t)>(
        dlsym(module, "GrabcoreSimReadLog"));
  }
  // True only when all six function pointers were found; module itself is not checked.
  bool complete() const {
    return init && freeRecord && boardContext && override && reset && readLog;
  }

  void* module;
  Fg_Struct* (*init)(const char*, std::uint32_t);
  std::int32_t (*freeRecord)(Fg_Struct*);
  void* (*boardContext)(Fg_Struct*);
  std::int32_t (*override)(const char*, const char*);
  void (*reset)();
  std::int32_t (*readLog)(GrabcoreSimCall*, std::int32_t);
};

// One discovery variant: the operator texts to override, and what the applet object should then
// report.
struct VariantCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> overrides;
  // How many debug entries discovery should keep.
  std::int32_t debugEntries;
  std::int32_t firstCode;  // record 0's output-format code (0: not read)
  bool triggerCleared;
};

class DiscoveryOverrides : public ::testing::TestWithParam<VariantCase> {
 protected:
  // The library is a function-local static, loaded once for the whole process and never closed.
  // reset() clears earlier tests' overrides and log before a new record is made.
  void SetUp() override {
    static Grabcore loaded;
    grabcore_ = &loaded;
    ASSERT_TRUE(grabcore_->complete());
    grabcore_->reset();
    record_ = grabcore_->init(nullptr, 0);
    ASSERT_NE(nullptr, record_);
  }
  // The applet object, built from the record's board context, is freed before the record; reset()
  // comes between the two.
  void TearDown() override {
    if (word_ != nullptr) {
      // This is the applet's exported Fg_FreeGrabber, taking the object's address, not grabcore's
      // function of the same name.
      EXPECT_EQ(0, Fg_FreeGrabber(&word_));
    }
    grabcore_->reset();
    if (record_ != nullptr) {
      EXPECT_EQ(0, grabcore_->freeRecord(record_));
    }
  }

  // The status starts at -1 so a status Std_entry never sets fails the check. The returned object
  // is read as an FgFkWrapper and then viewed as its implementation, to reach the discovery
  // accessors.
  const FgFkWrapperImpl& create() {
    std::int32_t status = -1;
    word_ = Std_entry(grabcore_->boardContext(record_), &status, 1);
    EXPECT_EQ(0, status);
    return *static_cast<const FgFkWrapperImpl*>(reinterpret_cast<FgFkWrapper*>(word_));
  }

  // Two passes over the log: a null buffer asks for the count, and a second call fills the vector.
  // Only set calls are kept, in log order, as their value texts.
  std::vector<std::string> writes() const {
    std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(grabcore_->readLog(nullptr, 0)));
    grabcore_->readLog(calls.data(), static_cast<std::int32_t>(calls.size()));
    std::vector<std::string> values;
    for (const GrabcoreSimCall& call : calls) {
      if (std::strcmp(call.function, "Fg_setParameterWithType") == 0) values.push_back(call.value);
    }
    return values;
  }

  Grabcore* grabcore_ = nullptr;
  Fg_Struct* record_ = nullptr;
  AppletObject* word_ = nullptr;
};

TEST_P(DiscoveryOverrides, FindsWhatTheDesignSays) {
  const VariantCase& c = GetParam();
  // Overrides must be in place before create(), because discovery reads the design when the object
  // is made.
  for (const auto& [path, value] : c.overrides) {
    ASSERT_EQ(0, grabcore_->override(path.c_str(), value.c_str())) << path;
  }
  const FgFkWrapperImpl& object = create();
  ASSERT_NE(nullptr, word_);
  EXPECT_EQ(c.debugEntries, object.debugEntryCount());
  EXPECT_EQ(c.firstCode, object.outputFormat(0).code);
  EXPECT_EQ(
      c.triggerCleared ? (std::vector<std::string>{"1", "1", "0"}) : std::vector<std::string>{},
      writes());
}

// 300 characters, used as a debug name in LongName and as a debug path in LongPath.
const std::string kLong(300, 'x');

// Each case's name becomes its test-name suffix. For example, InputsCut says nine inputs and still
// expects two debug entries and record 0's code 3, but no set writes.
INSTANTIATE_TEST_SUITE_P(
    Variants, DiscoveryOverrides,
    ::testing::Values(
        VariantCase{"Design", {}, 2, 3, true},
        VariantCase{"NoDebugEntries", {{"Device1_Process0_Debug_Entries", "0"}}, 0, 3, true},
        VariantCase{"UnknownType", {{"Device1_Process0_Debug_Type0", "Monitor"}}, 0, 0, false},
        VariantCase{"EntriesBeyondSixteen", {{"Device1_Process0_Debug_Entries", "~"}}, 2, 0, false},
        VariantCase{"EntriesNotADigit", {{"Device1_Process0_Debug_Entries", "-"}}, 0, 3, true},
        VariantCase{"InputsCut",
                    {{"Device1_Process0_OutputFormat_FG_FORMAT_NoOfInputs", "9"}},
                    2,
                    3,
                    false},
        VariantCase{"LongName", {{"Device1_Process0_Debug_Name1", kLong}}, 1, 0, false},
        VariantCase{"LongPath", {{"Device1_Process0_Debug_Path0", kLong}}, 0, 0, false}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

// A 48-bit RGBX input 0 yields twin records: 0 with code 412, 5 in group 1 and 10 in group 2.
// Input 1, flagged 0, is disabled and has trash-enable id 0, while input 0 gets a positive one.
TEST_F(DiscoveryOverrides, RgbxInputsHaveTwinsAndDisabledInputsNoTrashEnable) {
  ASSERT_EQ(0, grabcore_->override("Device1_Process0_OutputFormat_FG_FORMAT_Input0", "FG_RGBX48"));
  ASSERT_EQ(0, grabcore_->override("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag1", "0"));
  const FgFkWrapperImpl& object = create();
  ASSERT_NE(nullptr, word_);
  EXPECT_EQ(16, object.maxBitDepth());
  EXPECT_EQ(412, object.outputFormat(0).code);
  EXPECT_EQ(12, object.outputFormat(0).bits);
  EXPECT_TRUE(object.outputFormat(0).enabled);
  EXPECT_GT(object.outputFormat(0).trashEnableId, 0);
  EXPECT_EQ(7, object.outputFormat(5).code);
  EXPECT_EQ(12, object.outputFormat(5).bits);
  EXPECT_EQ(1, object.outputFormat(5).group);
  EXPECT_EQ(22, object.outputFormat(10).code);
  EXPECT_EQ(2, object.outputFormat(10).group);
  EXPECT_EQ(1, object.outputFormat(1).code);
  EXPECT_FALSE(object.outputFormat(1).enabled);
  EXPECT_EQ(0, object.outputFormat(1).trashEnableId);
  EXPECT_STREQ("CameraInject", object.debugEntry(0).name);
  EXPECT_STREQ("Debug_OutputMonitor", object.debugEntry(1).path);
  EXPECT_EQ(1, object.debugEntry(1).type);
}

}  // namespace
}  // namespace applet_test
