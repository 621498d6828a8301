// The staged applet over the staged grabcore, kelrt and HAL stand-ins: creation and its
// failures, the exports as grabcore calls them, routing by id down to grabcore's inner handle
// and to the design registers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StandInApplet.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"
#include "kelrt_sim_control.h"
#include "vexa/templates/platform/ThreadId.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace applet_test {
namespace {

// Length kelrt must see when the image comes from memory rather than from a file.
constexpr std::uint32_t kImageSize = 14267141;
// Board type passed to kelrt when the image is opened as a file.
constexpr std::int32_t kBoardType = 2915;

// Every captured log text begins with this prefix of the calling thread's id.
std::string ThreadPrefix() {
  return "thread-id=" + std::to_string(vexa::templates::platform::CurrentThreadId()) + "|";
}

// Asks for the count with a null buffer, then reads. The result is trimmed to the smaller of the
// two counts, so a log that shrank between the calls leaves no empty entries.
std::vector<GrabcoreSimCall> GrabcoreLog() {
  std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(GrabcoreSimReadLog(nullptr, 0)));
  const std::int32_t count =
      GrabcoreSimReadLog(calls.data(), static_cast<std::int32_t>(calls.size()));
  calls.resize(static_cast<std::size_t>(count) < calls.size() ? static_cast<std::size_t>(count)
                                                              : calls.size());
  return calls;
}

// Reads at most 8 open records; a test that expects more would not see them.
std::vector<KelSimOpenRecord> OpenLog() {
  std::vector<KelSimOpenRecord> opens(8);
  const std::int32_t count = KelSimReadOpenLog(opens.data(), 8);
  opens.resize(static_cast<std::size_t>(count < 8 ? count : 8));
  return opens;
}

// Changes the current directory for a scope.
class CurrentDirectory {
 public:
  // Falls back to "/" when the current directory cannot be read. A failed chdir is only reported,
  // so the test goes on in the old directory.
  explicit CurrentDirectory(const std::string& path) {
    char buffer[4096];
    previous_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
    EXPECT_EQ(0, chdir(path.c_str()));
  }
  ~CurrentDirectory() { EXPECT_EQ(0, chdir(previous_.c_str())); }

 private:
  std::string previous_;
};

class AppletOnStandIns : public ::testing::Test {
 protected:
  AppletOnStandIns()
      : applet_(LoadStagedApplet()),
        capture_(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so") {}

  // Clears any failure left armed by an earlier row, and counts the designs open now so TearDown
  // can check that this test closed all it opened.
  void SetUp() override {
    ASSERT_NE(nullptr, applet_);
    GrabcoreSimReset();
    KelSimFailNextOpens(0);
    KelSimClearOpenLog();
    designsBefore_ = KelSimOpenDesignCount();
  }

  // Both switches are removed here, so a test that sets one and then fails does not leak it into
  // the next.
  void TearDown() override {
    unsetenv("__VEXA_FORCE_EXTERNAL_KEL");
    unsetenv("VEXA_ENABLE_DRA");
    GrabcoreSimReset();
    EXPECT_EQ(designsBefore_, KelSimOpenDesignCount()) << "a design stays open";
  }

  // Board 0 opened without applet; its board context goes to the applet's Std_entry.
  AppletObject* createOnBoard(std::int32_t* status, std::int32_t flags = 1) {
    record_ = Fg_Init(nullptr, 0);
    EXPECT_NE(nullptr, record_);
    context_ = GrabcoreSimBoardContext(record_);
    EXPECT_NE(nullptr, context_);
    GrabcoreSimClearLog();
    KelSimClearOpenLog();
    capture_.Clear();
    return applet_->Std_entry(context_, status, flags);
  }

  // The applet object is freed before the board it was created on. The applet's free sets the word
  // to null, which HandleExportsAnswerAsTheirTable checks.
  void freeAll(AppletObject** word) {
    if (*word != nullptr) {
      EXPECT_EQ(0, applet_->Fg_FreeGrabber(word));
    }
    if (record_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(record_));
    }
    record_ = nullptr;
  }

  std::vector<std::string> records(std::uint32_t level) const {
    return capture_.Texts("vexa.wrapper.Grabmono", level);
  }

  const StandInApplet* applet_;
  vexa_test::LogCapture capture_;
  std::int32_t designsBefore_ = 0;
  Fg_Struct* record_ = nullptr;
  void* context_ = nullptr;
};

// arrange runs inside the temporary folder, which is the current directory; a recordLevel of 0
// skips the log check.
struct FailureCase {
  const char* name;
  std::function<void(const std::string& folder)> arrange;
  std::int32_t status;
  std::uint32_t recordLevel;  // 0: no record expected
  const char* record;
};

class CreationFailure : public AppletOnStandIns,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CreationFailure, LeavesNothingOpen) {
  const FailureCase& c = GetParam();
  vexa_test::TemporaryFolder folder;
  // The folder is empty, so a relative lookup of Grabmono.kel finds nothing there.
  CurrentDirectory inFolder(folder.Path());
  record_ = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, record_);
  c.arrange(folder.Path());
  std::int32_t status = 0;
  capture_.Clear();
  AppletObject* object = applet_->Std_entry(GrabcoreSimBoardContext(record_), &status, 1);
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(c.status, status);
  if (c.recordLevel != 0) {
    EXPECT_EQ(std::vector<std::string>{ThreadPrefix() + c.record}, records(c.recordLevel));
  }
  EXPECT_EQ(0, Fg_FreeGrabber(record_));
  record_ = nullptr;
}

// Creation fails with kelrt's refusal and with an external image missing from the folder, both
// giving -100. A failed init gives its own code, -77, and one level-5 record naming the call and
// the image.
INSTANTIATE_TEST_SUITE_P(
    Rows, CreationFailure,
    ::testing::Values(
        FailureCase{"KelrtRefusesTheImage", [](const std::string&) { KelSimFailNextOpens(1); },
                    -100, 0, ""},
        FailureCase{"ExternalImageMissing",
                    [](const std::string&) { setenv("__VEXA_FORCE_EXTERNAL_KEL", "", 1); }, -100, 0,
                    ""},
        FailureCase{"InitFailsWithLastError",
                    [](const std::string&) { GrabcoreSimFailNextInit(-77); }, -77, 5,
                    "error calling 'Fg_InitHandleSlaveAware' (kelName = 'Grabmono.kel')"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(AppletOnStandIns, ExternalImageIsTheFileOnlyWithTheSwitch) {
  vexa_test::TemporaryFolder folder;
  vexa_test::CopyFile(
      std::string(std::getenv("VEXA_BINARY_DIR")) + "/Applets/Grabmono/Grabmono.kel",
      folder / "Grabmono.kel");
  CurrentDirectory inFolder(folder.Path());
  for (const bool withSwitch : {true, false}) {
    SCOPED_TRACE(withSwitch ? "with the switch" : "without the switch");
    if (withSwitch) {
      // Even the value "0" selects the file: the switch counts by being set.
      setenv("__VEXA_FORCE_EXTERNAL_KEL", "0", 1);
    } else {
      unsetenv("__VEXA_FORCE_EXTERNAL_KEL");
    }
    std::int32_t status = -1;
    AppletObject* object = createOnBoard(&status);
    EXPECT_EQ(0, status);
    const std::vector<KelSimOpenRecord> opens = OpenLog();
    ASSERT_EQ(1u, opens.size());
    if (withSwitch) {
      // The file is opened by the relative name, with the board type; from memory only the length
      // is given.
      EXPECT_EQ(KEL_SIM_OPEN_FILE, opens[0].source);
      EXPECT_STREQ("Grabmono.kel", opens[0].path);
      EXPECT_EQ(kBoardType, opens[0].boardType);
    } else {
      EXPECT_EQ(KEL_SIM_OPEN_MEMORY, opens[0].source);
      EXPECT_EQ(kImageSize, opens[0].length);
    }
    EXPECT_EQ(1u, opens[0].flags);
    freeAll(&object);
  }
}

TEST_F(AppletOnStandIns, InitWithoutHandleOrLastErrorGivesAnObjectThatAnswersMissing) {
  GrabcoreSimFailNextInit(0);
  std::int32_t status = -1;
  AppletObject* object = createOnBoard(&status);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(0, status);
  // Without an inner handle each export answers -12, and the getter of parameter info answers
  // null.
  EXPECT_EQ(-12, applet_->Fg_getAppletId(&object, "Grabmono"));
  EXPECT_EQ(-12, applet_->Fg_AcquireEx(&object, 0, 1, 0, nullptr));
  EXPECT_EQ(-12, applet_->Fg_getLastPicNumberEx(&object, 0, nullptr));
  EXPECT_EQ(-12, applet_->Fg_getLastErrorNumber(&object));
  std::uint32_t value = 0;
  EXPECT_EQ(-12, applet_->Fg_getParameterWithType(&object, 2000001, &value, 0, 2));
  EXPECT_EQ(-12, applet_->Fg_setParameterWithType(&object, 2000001, &value, 0, 2));
  EXPECT_EQ(nullptr, applet_->Fg_getParameterInfo(&object, 0));
  // 110 level-4 records in all come from the creation and the refused calls above.
  EXPECT_EQ(110u, records(4).size());
  for (const GrabcoreSimCall& call : GrabcoreLog()) {
    if (std::strncmp(call.function, "Fg_Init", 7) == 0) continue;
    // Apart from the init calls, nothing here reaches grabcore with a null handle.
    EXPECT_NE(nullptr, call.handle) << call.function << " reached grabcore with a null handle";
  }
  freeAll(&object);
}

TEST_F(AppletOnStandIns, OperatorIdsReachGrabcoreThroughTheRecord) {
  Fg_Struct* record = Fg_Init("Grabmono", 0);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0, Fg_getLastErrorNumber(record));
  GrabcoreSimClearLog();
  std::uint32_t value = 0x101;
  EXPECT_EQ(0, Fg_setParameterWithType(record, 2000001, &value, 0, 2));
  std::vector<GrabcoreSimCall> calls = GrabcoreLog();
  ASSERT_FALSE(calls.empty());
  const GrabcoreSimCall& set = calls.back();
  EXPECT_STREQ("Fg_setParameterWithType", set.function);
  // The applet's id 2000001 reaches grabcore as operator id 1, with dma 0 and type 2 unchanged,
  // and the value logged as decimal text: 0x101 = 257.
  EXPECT_EQ(1, set.id);
  EXPECT_EQ(0u, set.dma);
  EXPECT_EQ(2, set.type);
  EXPECT_STREQ("257", set.value);

  // A refusal of grabcore comes back as result and last error.
  GrabcoreSimFailOperator(calls.back().path, -7777, 1);
  EXPECT_EQ(-7777, Fg_getParameterWithType(record, 2000001, &value, 0, 2));
  EXPECT_EQ(-7777, Fg_getLastErrorNumber(record));
  // A value grabcore refuses: beyond the operator's width.
  const std::uint32_t tooWide = 0x10000;
  EXPECT_GT(0, Fg_setParameterWithType(record, 2000001, &tooWide, 0, 2));
  // The refused write left the operator at 0x101, and the successful read sets the last error back
  // to 0.
  EXPECT_EQ(0, Fg_getParameterWithType(record, 2000001, &value, 0, 2));
  EXPECT_EQ(0x101u, value);
  EXPECT_EQ(0, Fg_getLastErrorNumber(record));

  GrabcoreSimClearLog();
  char text[16] = "x";
  Fg_freeParameterStringWithType(record, 2000001, text, 0, 22);
  calls = GrabcoreLog();
  ASSERT_FALSE(calls.empty());
  EXPECT_STREQ("Fg_freeParameterStringWithType", calls.back().function);
  // Freeing a string goes to grabcore under operator id 1 as well.
  EXPECT_EQ(0, std::strncmp(calls.back().value, "id=1 ", 5)) << calls.back().value;
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

TEST_F(AppletOnStandIns, HandleExportsAnswerAsTheirTable) {
  std::int32_t status = -1;
  AppletObject* object = createOnBoard(&status);
  ASSERT_NE(nullptr, object);
  std::uint32_t value = 0;
  // Expected results per export: type 6 on the free is refused with -2078; Shad_GetMaxLine gives
  // -2130 and also sets it as the last error; Fg_AllocShading gives null and a last error of -1.
  // Fg_getAppletId succeeds and clears the last error.
  EXPECT_EQ(-2078, applet_->Fg_freeParameterStringWithType(&object, 2000001, &value, 0, 6));
  EXPECT_EQ(-2130, applet_->Shad_GetMaxLine(&object, nullptr, nullptr, nullptr));
  EXPECT_EQ(-2130, applet_->Fg_getLastErrorNumber(&object));
  EXPECT_EQ(nullptr, applet_->Fg_AllocShading(&object, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, applet_->Fg_getLastErrorNumber(&object));
  EXPECT_EQ(0, applet_->Fg_getAppletId(&object, "Grabmono"));
  EXPECT_EQ(0, applet_->Fg_getLastErrorNumber(&object));
  // A frame count of 2^33 reaches grabcore intact as 8589934592, past 32 bits.
  EXPECT_EQ(0, applet_->Fg_AcquireEx(&object, 0, std::int64_t{1} << 33, 0, nullptr));
  std::vector<GrabcoreSimCall> calls = GrabcoreLog();
  ASSERT_FALSE(calls.empty());
  EXPECT_STREQ("Fg_AcquireEx", calls.back().function);
  EXPECT_NE(nullptr, std::strstr(calls.back().value, "8589934592"));
  EXPECT_NE(nullptr, applet_->Fg_getParameterInfo(&object, 0));
  EXPECT_EQ(nullptr, applet_->Fg_getParameterInfo(&object, 1));
  freeAll(&object);
  EXPECT_EQ(nullptr, object);
  // Once the word is null, the exports answer -2001 and the name getter gives null.
  EXPECT_EQ(-2001, applet_->Fg_getLastErrorNumber(&object));
  EXPECT_EQ(-2001, applet_->Fg_getParameterWithType(&object, 2000001, &value, 0, 2));
  EXPECT_EQ(nullptr, applet_->Fg_getEventName(&object, 1));
}

// Design registers of the Grabmono design reached by id.
constexpr std::int32_t kImageWidthId = 1000000 + 0x8010;    // 32 bits
constexpr std::int32_t kFrameCounterId = 1000000 + 0x8018;  // 32 bits, read-only, 0x600D
constexpr std::int32_t kTimestampId = 1000000 + 0x8028;     // 64 bits, 0x0123456789ABCDEF

// Reads up to 4096 accesses of board 0; a negative count gives an empty log.
std::vector<VexaSimAccess> AccessLog() {
  std::vector<VexaSimAccess> log(4096);
  const std::int32_t count =
      VexaSimReadAccessLog(0, log.data(), static_cast<std::uint32_t>(log.size()));
  log.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return log;
}

TEST_F(AppletOnStandIns, DirectRegisterAccessGoesThroughTheBoardContext) {
  setenv("VEXA_ENABLE_DRA", "On", 1);
  Fg_Struct* record = Fg_Init("Grabmono", 0);
  ASSERT_NE(nullptr, record);
  VexaSimClearAccessLog(0);
  const std::uint32_t width = 2048;
  // With the switch on, a register id becomes one write at address id − 1000000.
  EXPECT_EQ(0, Fg_setParameterWithType(record, kImageWidthId, &width, 0, 2));
  std::vector<VexaSimAccess> log = AccessLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(VEXA_SIM_WRITE, log[0].kind);
  EXPECT_EQ(0x8010u, log[0].address);
  EXPECT_EQ(2048u, log[0].value);

  std::uint32_t narrow[2] = {0xCAFEF00D, 0xCAFEF00D};
  EXPECT_EQ(0, Fg_getParameterWithType(record, kFrameCounterId, narrow, 0, 2));
  EXPECT_EQ(0x600Du, narrow[0]);
  EXPECT_EQ(0xCAFEF00Du, narrow[1]) << "a 32-bit register stores 4 bytes";
  std::uint64_t wide = 0;
  EXPECT_EQ(0, Fg_getParameterWithType(record, kFrameCounterId, &wide, 0, 3));
  EXPECT_EQ(0x600Du, wide) << "zero-extended into a 64-bit integer";
  EXPECT_EQ(0, Fg_getParameterWithType(record, kTimestampId, &wide, 0, 4));
  EXPECT_EQ(0x0123456789ABCDEFull, wide);

  // The register's width and the type code's must agree: a 64-bit register through 4 bytes
  // would be read or written beyond them; a 32-bit register takes a 64-bit integer whose value
  // fits. No register is touched by a refused call.
  VexaSimClearAccessLog(0);
  narrow[0] = narrow[1] = 0xCAFEF00D;
  // A 64-bit register read or written with type 2 or 1 is refused with -2070, as is a 32-bit
  // register read with type 5. The buffer keeps its pattern and the access log stays empty.
  EXPECT_EQ(-2070, Fg_getParameterWithType(record, kTimestampId, narrow, 0, 2));
  EXPECT_EQ(0xCAFEF00Du, narrow[0]);
  EXPECT_EQ(0xCAFEF00Du, narrow[1]);
  EXPECT_EQ(-2070, Fg_setParameterWithType(record, kTimestampId, narrow, 0, 1));
  EXPECT_EQ(-2070, Fg_getParameterWithType(record, kFrameCounterId, &wide, 0, 5));
  wide = std::uint64_t{1} << 32;
  // 2^32 does not fit the 32-bit register, so the write is refused with -6000, the same code the
  // simulator's setters give.
  EXPECT_EQ(-6000, Fg_setParameterWithType(record, kImageWidthId, &wide, 0, 4));
  EXPECT_TRUE(AccessLog().empty());
  wide = 1024;
  EXPECT_EQ(0, Fg_setParameterWithType(record, kImageWidthId, &wide, 0, 3));
  log = AccessLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(1024u, log[0].value);

  VexaSimClearAccessLog(0);
  // A null buffer is refused with -2070 before any register is touched, and that code also becomes
  // the last error.
  EXPECT_EQ(-2070, Fg_getParameterWithType(record, kTimestampId, nullptr, 0, 2));
  EXPECT_EQ(-2070, Fg_getLastErrorNumber(record));
  EXPECT_TRUE(AccessLog().empty());
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

TEST_F(AppletOnStandIns, WithoutTheSwitchRegisterIdsAreApplicationParameters) {
  Fg_Struct* record = Fg_Init("Grabmono", 0);
  ASSERT_NE(nullptr, record);
  VexaSimClearAccessLog(0);
  std::uint32_t value = 0;
  // Without the switch, which TearDown always removes, the register's id is refused as an unknown
  // parameter with -2070 and no register access takes place.
  EXPECT_EQ(-2070, Fg_getParameterWithType(record, kFrameCounterId, &value, 0, 2));
  EXPECT_TRUE(AccessLog().empty());
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

}  // namespace
}  // namespace applet_test
