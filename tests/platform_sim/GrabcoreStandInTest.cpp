// The frame-grabber library stand-in as an applet's host, loaded from an installation tree of
// the test's own as applications load it: board contexts, applets loaded for Fg_Init, inner
// handles serving a design's operators, and the control interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StandInLibraries.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"
#include "kelrt_sim_control.h"
#include "outside/AppletExports.h"
#include "outside/BoardRecord.h"
#include "outside/BoardTypes.h"
#include "outside/GrabcoreEntries.h"
#include "outside/KelrtEntries.h"
#include "vexa_hw/vexa_hw.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

namespace {

// The design the test board runs and the applet's image: registers and operators of each kind.
constexpr char kBoardDesign[] =
    "design board\n"
    "register Plain 0x100 width=32\n";
// The image gives each operator kind one case with known limits. Count is a 12-bit value with min
// 1 and init 5, so 1 to 4095 are accepted and 0 and 4096 are refused. Big starts above 32 bits.
// Signed is kept to -10..10 and Rate to 0.5..2.5. Status is read-only with init 7. Its Narrow
// register at 0x200 is not in the board design, which only has Plain at 0x100.
constexpr char kImage[] =
    "design image\n"
    "register Narrow 0x200 width=12\n"
    "register Wide 0x208 width=64 dir=r\n"
    "operator Device1_Process0_Count uint12 min=1 init=5\n"
    "operator Device1_Process0_Big uint64 init=0x100000000\n"
    "operator Device1_Process0_Signed int32 min=-10 max=10\n"
    "operator Device1_Process0_Signed64 int64\n"
    "operator Device1_Process0_Rate double min=0.5 max=2.5 init=1.5\n"
    "operator Device1_Process0_Name text init=Inject\n"
    "operator Device1_Process0_Status uint32 access=r init=7\n";

using platform_sim_test::Bind;

// The tree's libraries, loaded once for the whole test program: the board file must be known
// before the HAL reads it.
struct Tree : platform_sim_test::StandInLibraries {
  // The staged installation tree that every library below is loaded from. It lives as long as the
  // Tree object, which is never deleted.
  vexa_test::InstallTree tree;
  // Handle of the staged hardware library, opened RTLD_LOCAL only after Load has staged the board
  // file. The API_BIND entries for VexaRegisterWrite and the other hw functions are bound from it.
  void* hw = nullptr;

  // The order matters. The hardware library and the probe applet are staged, and the board design
  // file is written, before Load gets the board file text that names that design. Only after Load
  // does the constructor open libvexa_hw.so.
  Tree() {
    // Staged under lib/ so that the dlopen at the end of the constructor finds it at tree.Lib().
    tree.StageFromBuild("lib/libvexa_hw.so");
    tree.CopyInto(std::string(VEXA_PROBE_APPLET), "Hardware Applets/libProbe.so");
    // WriteFile returns the path of the written design, and that path is spliced into the board
    // file's design line.
    const std::string design = tree.WriteFile("board.design", kBoardDesign);
    // The board file declares exactly one board, index 0, of type TB-1200-CL-Full and running
    // kBoardDesign. Board indices 1 and 3, used by later tests, are beyond it.
    Load(tree, "[board]\ntype = TB-1200-CL-Full\nmodules = none\ndesign = " + design + "\n");
    // The kel runtime library is copied into the applet folder as libNoEntry.so. It is the
    // "NoEntry" applet that AppletsThatCannotBeCreatedLeaveNoRecord expects to fail with
    // FG_SIM_NO_APPLET_ENTRY.
    tree.CopyInto(tree.Bin() + "/libkelrt.so", "Hardware Applets/libNoEntry.so");
    hw = dlopen((tree.Lib() + "/libvexa_hw.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
};

// A function-local static is built on the first call, which is the first Api construction, so the
// tree and libraries are made once per test program. The pointer is never deleted, so no
// destructor unloads the libraries at exit.
Tree& Libraries() {
  static Tree* tree = new Tree;
  return *tree;
}

// The functions a test calls, bound from the tree's libraries.
struct Api {
// Each entry of the grabcore entry list becomes a function-pointer member named like the export.
// Bind fills it from the loaded grabcore library each time an Api is constructed, so every fixture
// binds afresh. The trailing macro arguments are ignored here.
#define API_SLOT(group, result, name, parameters, arguments, answer, ...) \
  result(*name) parameters = Bind<result(*) parameters>(Libraries().grabcore, #name);
  VEXA_GRABCORE_ENTRIES(API_SLOT)
#undef API_SLOT
#define API_KELRT_SLOT(group, result, name, parameters, arguments, answer) \
  result(*name) parameters = Bind<result(*) parameters>(Libraries().kelrt, #name);
  VEXA_KELRT_ENTRIES(API_KELRT_SLOT)
#undef API_KELRT_SLOT
#define API_BIND(library, name) decltype(&::name) name = Bind<decltype(&::name)>(library, #name);
  API_BIND(Libraries().grabcore, GrabcoreSimBoardContext)
  API_BIND(Libraries().grabcore, GrabcoreSimReadLog)
  API_BIND(Libraries().grabcore, GrabcoreSimFailNextInit)
  API_BIND(Libraries().grabcore, GrabcoreSimFailOperator)
  API_BIND(Libraries().grabcore, GrabcoreSimSetUnknownPathAnswer)
  API_BIND(Libraries().grabcore, GrabcoreSimOverrideOperator)
  API_BIND(Libraries().grabcore, GrabcoreSimReset)
  API_BIND(Libraries().kelrt, KelSimOpenDesignCount)
  API_BIND(Libraries().hal, VexaSimReadAccessLog)
  API_BIND(Libraries().hal, VexaSimClearAccessLog)
  API_BIND(Libraries().hw, VexaRegisterWrite)
  API_BIND(Libraries().hw, VexaRegisterRead)
  API_BIND(Libraries().hw, VexaGetBoardInfoInt)
  API_BIND(Libraries().hw, VexaConfigureFpga)
#undef API_BIND
};

class GrabcoreStandIn : public ::testing::Test {
 protected:
  // dlerror() gives the loader's reason if the grabcore library did not load.
  void SetUp() override {
    ASSERT_NE(nullptr, Libraries().grabcore) << dlerror();
    // GrabcoreSimReset clears state that a previous test left in the shared, process-wide
    // libraries. That state includes the call log, which the tests count from zero.
    api_.GrabcoreSimReset();
    // Cleared so that a failing applet row of an earlier test cannot make this test's Fg_Init
    // calls fail.
    unsetenv("PROBE_APPLET_FAIL");
    // The baseline for the leak check in TearDown: KelSimOpenDesignCount must come back to this
    // value.
    openDesigns_ = api_.KelSimOpenDesignCount();
  }
  // Every design a test loads must be unloaded by its end, whether through the test body or a
  // derived fixture's TearDown.
  void TearDown() override { EXPECT_EQ(openDesigns_, api_.KelSimOpenDesignCount()); }

  // The log is read in two calls. A null buffer with size 0 returns how many calls are logged, and
  // the second call fills a vector of that size. The entries come oldest first.
  std::vector<GrabcoreSimCall> Log() {
    std::vector<GrabcoreSimCall> calls(static_cast<size_t>(api_.GrabcoreSimReadLog(nullptr, 0)));
    api_.GrabcoreSimReadLog(calls.data(), static_cast<int32_t>(calls.size()));
    return calls;
  }

  // A probe-applet function, by name.
  template <typename Function>
  Function Probe(const char* name) {
    // With RTLD_NOLOAD this only finds the probe applet if grabcore has already loaded it, for
    // example through Fg_InitEx("Probe", ...). Otherwise the handle is null and Probe returns a
    // null function.
    void* probe =
        dlopen((Libraries().tree.Applets() + "/libProbe.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    return probe == nullptr ? nullptr : Bind<Function>(probe, name);
  }

  // Bound anew for each test instance. Its construction is what first builds the Libraries() tree.
  Api api_;
  // The count of open designs seen in SetUp.
  int32_t openDesigns_ = 0;
};

// A plain board record with the applet's image opened and its inner handle made.
class InnerHandle : public GrabcoreStandIn {
 protected:
  // Every InnerHandle test starts with a plain record on board 0, that record's board context and
  // kImage loaded as a design. The inner handle itself is only made when a test calls MakeInner.
  void SetUp() override {
    GrabcoreStandIn::SetUp();
    // A null applet name gives a plain record that has a board but no applet.
    record_ = api_.Fg_Init(nullptr, 0);
    ASSERT_NE(nullptr, record_);
    context_ = static_cast<BoardContext*>(api_.GrabcoreSimBoardContext(record_));
    // sizeof kImage counts the terminating NUL of the literal along with its text.
    image_ = api_.KelLoadDesignFromBuffer(kImage, sizeof kImage, 1);
    ASSERT_NE(nullptr, image_);
  }
  // Resources are released in reverse: inner handle, then image, then record. The base check runs
  // last, so the image must already be unloaded for the open-design count to match.
  void TearDown() override {
    if (inner_ != nullptr) {
      // Only a handle that is still live is freed here. Tests that free it themselves set inner_
      // back to null first.
      EXPECT_EQ(0, api_.Fg_FreeGrabber(inner_));
    }
    EXPECT_EQ(0, api_.KelUnloadKelFile(image_));
    EXPECT_EQ(0, api_.Fg_FreeGrabber(record_));
    GrabcoreStandIn::TearDown();
  }
  // The result is stored even when it is null, so TearDown skips the free after a failed init.
  // Flags 1 is the value the log rows expect for Fg_InitHandleSlaveAware.
  Fg_Struct* MakeInner() {
    inner_ = api_.Fg_InitHandleSlaveAware("Probe.kel", context_, image_, 1);
    return inner_;
  }
  // Looks operator paths up on the current inner handle. Before MakeInner succeeds, that handle is
  // null.
  int32_t Id(const char* path) { return api_.Fg_getParameterIdByName(inner_, path); }

  // The record from Fg_Init, its context and the loaded image are owned by the fixture and
  // released in TearDown.
  Fg_Struct* record_ = nullptr;
  BoardContext* context_ = nullptr;
  KelDesign* image_ = nullptr;
  Fg_Struct* inner_ = nullptr;
};

// An applet record passes every call straight to the applet's export of the same name, with the
// handle pointing at the applet's object. Nothing of it reaches the inner-handle log.
TEST_F(GrabcoreStandIn, AppletRecordsForwardEveryCallToTheApplet) {
  // Board 0, with flags 5. The test checks that the flags reach the applet's Std_entry.
  Fg_Struct* record = api_.Fg_InitEx("Probe", 0, 5);
  ASSERT_NE(nullptr, record);
  // After a successful init, the last error read without a record is 0.
  EXPECT_EQ(0, api_.Fg_getLastErrorNumber(nullptr));
  // Std_entry got the record's board context and the flags; the object sits in a word whose
  // address every export gets.
  auto* object = Probe<AppletObject* (*)()>("ProbeLastObject")();
  EXPECT_EQ(api_.GrabcoreSimBoardContext(record),
            Probe<void* (*)(AppletObject*)>("ProbeObjectContext")(object));
  EXPECT_EQ(5, Probe<int32_t (*)(AppletObject*)>("ProbeObjectFlags")(object));

  // Probe hooks that report which export was called last and which handle it got.
  auto lastExport = Probe<const char* (*)()>("ProbeLastExport");
  auto lastHandle = Probe<AppletGrabberHandle (*)()>("ProbeLastHandle");
  int32_t value = 3;
  uint64_t size = 0;
  // Each row pairs an export name with a captureless lambda, which converts to the plain function
  // pointer in call. Calls that return a name or a pointer are mapped to 4242 only when they get a
  // non-null name or the pointer 0x4240. This way every row is checked against the same number.
  struct Row {
    const char* name;
    int64_t (*call)(Api&, Fg_Struct*, void*, uint64_t*);
  };
  // clang-format off
  const Row kRows[] = {
    {"Fg_setParameterWithType", [](Api& a, Fg_Struct* r, void* v, uint64_t*) -> int64_t { return a.Fg_setParameterWithType(r, 1, v, 0, 2); }},
    {"Fg_getParameterWithType", [](Api& a, Fg_Struct* r, void* v, uint64_t*) -> int64_t { return a.Fg_getParameterWithType(r, 1, v, 0, 2); }},
    {"Fg_freeParameterStringWithType", [](Api& a, Fg_Struct* r, void* v, uint64_t*) -> int64_t { return a.Fg_freeParameterStringWithType(r, 1, v, 0, 22); }},
    {"Fg_getParameterIdByName", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getParameterIdByName(r, "FG_WIDTH"); }},
    {"Fg_getParameterName", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getParameterName(r, 0) != nullptr ? 4242 : 0; }},
    {"Fg_getParameterId", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getParameterId(r, 0); }},
    {"Fg_getNrOfParameter", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getNrOfParameter(r); }},
    {"Fg_getParameterInfo", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return reinterpret_cast<intptr_t>(a.Fg_getParameterInfo(r, 0)) == 0x4240 ? 4242 : 0; }},
    {"Fg_getParameterInfoXML", [](Api& a, Fg_Struct* r, void*, uint64_t* s) -> int64_t { return a.Fg_getParameterInfoXML(r, 0, nullptr, s); }},
    {"Fg_saveConfig", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_saveConfig(r, "x.mcf"); }},
    {"Fg_loadConfig", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_loadConfig(r, "x.mcf"); }},
    {"Fg_getAppletId", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getAppletId(r, "Probe"); }},
    {"Fg_getEventMask", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return static_cast<int64_t>(a.Fg_getEventMask(r, "E")); }},
    {"Fg_getEventName", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getEventName(r, 1) != nullptr ? 4242 : 0; }},
    {"Fg_AcquireEx", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_AcquireEx(r, 0, 1, 0, nullptr); }},
    {"Fg_stopAcquireEx", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_stopAcquireEx(r, 0, nullptr, 0); }},
    {"Fg_getLastPicNumberEx", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getLastPicNumberEx(r, 0, nullptr); }},
    {"Fg_getLastPicNumberBlockingEx", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getLastPicNumberBlockingEx(r, 1, 0, 1, nullptr); }},
    {"Fg_getStatusEx", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getStatusEx(r, 1, 0, 0, nullptr); }},
    {"Fg_getLastErrorNumber", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_getLastErrorNumber(r); }},
    {"Fg_AllocShading", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return reinterpret_cast<intptr_t>(a.Fg_AllocShading(r, 1, 0)) == 0x4240 ? 4242 : 0; }},
    {"Fg_FreeShading", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Fg_FreeShading(r, nullptr); }},
    {"Shad_GetAccess", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_GetAccess(r, nullptr); }},
    {"Shad_FreeAccess", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_FreeAccess(r, nullptr); }},
    {"Shad_GetMaxLine", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_GetMaxLine(r, nullptr); }},
    {"Shad_SetSubValueLine", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_SetSubValueLine(r, nullptr, 1, 0, 1.0f); }},
    {"Shad_SetMultValueLine", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_SetMultValueLine(r, nullptr, 1, 0, 1.0f); }},
    {"Shad_SetFixedPatternNoiseLine", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_SetFixedPatternNoiseLine(r, nullptr, 1, 0, 1); }},
    {"Shad_WriteActLine", [](Api& a, Fg_Struct* r, void*, uint64_t*) -> int64_t { return a.Shad_WriteActLine(r, nullptr, 1); }},
  };
  // clang-format on
  for (const Row& row : kRows) {
    // In each row, the answer, the export reached and the handle word are all checked.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(4242, row.call(api_, record, &value, &size));
    EXPECT_STREQ(row.name, lastExport());
    // This is an ASSERT, so a null handle stops the test before the dereference on the next line.
    ASSERT_NE(nullptr, lastHandle());
    // The handle each export gets is the address of the word holding the object that Std_entry
    // made. Dereferencing it must give that object.
    EXPECT_EQ(object, *lastHandle());
  }
  // The log only records calls made on inner handles.
  EXPECT_EQ(0u, Log().size());  // nothing reached an inner handle

  // The applet frees its object first, and its result is the answer.
  EXPECT_EQ(4242, api_.Fg_FreeGrabber(record));
  // Freeing an applet record still ends in the applet's own Fg_FreeGrabber.
  EXPECT_STREQ("Fg_FreeGrabber", lastExport());
  // A second free of the same record finds it no longer open.
  EXPECT_EQ(-2, api_.Fg_FreeGrabber(record));
}

// Each way an applet can fail leaves no record and sets the library's last error. The failed
// attempts do not keep board 0 from opening.
TEST_F(GrabcoreStandIn, AppletsThatCannotBeCreatedLeaveNoRecord) {
  struct Row {
    const char* applet;
    const char* failure;  // PROBE_APPLET_FAIL, or null
    // The last error expected on the null record after the failed Fg_Init.
    int32_t lastError;
  };
  // The rows cover a missing applet file, a file without the applet entry, and the probe refusing
  // with -77 (passed through as is). The last row has the probe refusing with 0, which is still
  // reported as the nonzero FG_SIM_APPLET_NOT_CREATED.
  const Row kRows[] = {
      {"Absent", nullptr, FG_SIM_NO_APPLET_FILE},
      {"NoEntry", nullptr, FG_SIM_NO_APPLET_ENTRY},
      {"Probe", "-77", -77},
      {"Probe", "0", FG_SIM_APPLET_NOT_CREATED},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.applet);
    // The variable is read when the applet is created, so it must be set before Fg_Init.
    if (row.failure != nullptr) setenv("PROBE_APPLET_FAIL", row.failure, 1);
    EXPECT_EQ(nullptr, api_.Fg_Init(row.applet, 0));
    EXPECT_EQ(row.lastError, api_.Fg_getLastErrorNumber(nullptr));
    // Cleared after each row so the next row, and later tests, create the probe normally.
    unsetenv("PROBE_APPLET_FAIL");
  }
  // A plain record on a board that does not exist, and an applet on it.
  EXPECT_EQ(nullptr, api_.Fg_Init("Probe", 3));
  // Board 3 is beyond the single board of the board file.
  EXPECT_EQ(FG_SIM_BOARD_NOT_OPENED, api_.Fg_getLastErrorNumber(nullptr));
  // The board is free again.
  Fg_Struct* record = api_.Fg_Init(nullptr, 0);
  // A plain record on board 0 must open after all the failed attempts.
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0, api_.Fg_FreeGrabber(record));
}

// Every call with a status result: on a record that is not open (null, or freed) it answers -2,
// on an open record without an applet -2130.
TEST_F(GrabcoreStandIn, RecordsNotOpenAnswerMinusTwoAndRecordsWithoutAnAppletMinus2130) {
  using Call = std::function<int64_t(Fg_Struct*)>;
  // The text buffer and its size are passed to the XML call, so size starts at the buffer's 16
  // bytes.
  char text[16] = {};
  uint64_t size = sizeof text;
  uint32_t value = 0;
  // Every status-returning call, each wrapped so it can run on any record.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"Fg_setParameterWithType",
       [&](Fg_Struct* r) { return api_.Fg_setParameterWithType(r, 1, &value, 0, 2); }},
      {"Fg_getParameterWithType",
       [&](Fg_Struct* r) { return api_.Fg_getParameterWithType(r, 1, &value, 0, 2); }},
      {"Fg_freeParameterStringWithType",
       [&](Fg_Struct* r) { return api_.Fg_freeParameterStringWithType(r, 1, text, 0, 22); }},
      {"Fg_getParameterIdByName",
       [&](Fg_Struct* r) { return api_.Fg_getParameterIdByName(r, "x"); }},
      {"Fg_getParameterId", [&](Fg_Struct* r) { return api_.Fg_getParameterId(r, 0); }},
      {"Fg_getNrOfParameter", [&](Fg_Struct* r) { return api_.Fg_getNrOfParameter(r); }},
      {"Fg_getParameterInfoXML",
       [&](Fg_Struct* r) { return api_.Fg_getParameterInfoXML(r, 0, text, &size); }},
      {"Fg_saveConfig", [&](Fg_Struct* r) { return api_.Fg_saveConfig(r, "x.mcf"); }},
      {"Fg_loadConfig", [&](Fg_Struct* r) { return api_.Fg_loadConfig(r, "x.mcf"); }},
      {"Fg_getAppletId", [&](Fg_Struct* r) { return api_.Fg_getAppletId(r, "Probe"); }},
      {"Fg_AcquireEx", [&](Fg_Struct* r) { return api_.Fg_AcquireEx(r, 0, 1, 0, nullptr); }},
      {"Fg_stopAcquireEx", [&](Fg_Struct* r) { return api_.Fg_stopAcquireEx(r, 0, nullptr, 0); }},
      {"Fg_getLastPicNumberEx",
       [&](Fg_Struct* r) { return api_.Fg_getLastPicNumberEx(r, 0, nullptr); }},
      {"Fg_getLastPicNumberBlockingEx",
       [&](Fg_Struct* r) { return api_.Fg_getLastPicNumberBlockingEx(r, 1, 0, 0, nullptr); }},
      {"Fg_getStatusEx", [&](Fg_Struct* r) { return api_.Fg_getStatusEx(r, 0, 0, 0, nullptr); }},
      {"Fg_FreeShading", [&](Fg_Struct* r) { return api_.Fg_FreeShading(r, nullptr); }},
      {"Shad_GetAccess", [&](Fg_Struct* r) { return api_.Shad_GetAccess(r, nullptr); }},
      {"Shad_SetSubValueLine",
       [&](Fg_Struct* r) { return api_.Shad_SetSubValueLine(r, nullptr, 0, 0, 1.0f); }},
      {"Shad_WriteActLine", [&](Fg_Struct* r) { return api_.Shad_WriteActLine(r, nullptr, 0); }},
  };
  // An open record without an applet. Calls on it answer -2130.
  Fg_Struct* plain = api_.Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, plain);
  // This record is opened and freed at once, so its pointer stays as a stale handle that must
  // answer as not open.
  Fg_Struct* freed = api_.Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, freed);
  // An ASSERT, so the freed handle is known to be freed before the loop uses it.
  ASSERT_EQ(0, api_.Fg_FreeGrabber(freed));
  // Each call is made three times: on null, on the freed record and on the plain record.
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN, call(nullptr));
    EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN, call(freed));
    EXPECT_EQ(-2130, call(plain));
  }
  // The last error read on the freed record reports not open as well.
  EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN, api_.Fg_getLastErrorNumber(freed));
  EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN, api_.Fg_FreeGrabber(nullptr));
  // Only the plain record is still open and needs freeing.
  EXPECT_EQ(0, api_.Fg_FreeGrabber(plain));
}

// A program that runs on the stand-in for long does not grow its log without bound: the log
// keeps the newest 65,536 calls, oldest first.
TEST_F(GrabcoreStandIn, TheLogKeepsTheNewestCallsOnly) {
  // 65,536 entries are kept and 65,539 calls are made. The three oldest calls, p0 to p2, are
  // dropped, so the first kept entry is p3 and the last is p65538.
  constexpr int kKept = 1 << 16;
  constexpr int kCalls = kKept + 3;
  for (int call = 0; call < kCalls; ++call) {
    // Calls on a null handle are logged too, with the path each one asked for.
    api_.Fg_getParameterIdByName(nullptr, ("p" + std::to_string(call)).c_str());
  }
  const std::vector<GrabcoreSimCall> log = Log();
  // An ASSERT, so front() and back() below are never taken on an empty log.
  ASSERT_EQ(static_cast<size_t>(kKept), log.size());
  EXPECT_STREQ("p3", log.front().path);
  EXPECT_EQ("p" + std::to_string(kCalls - 1), log.back().path);
}

// The texts of the library's own codes and of the codes its applets answer, through the three
// description functions.
TEST_F(GrabcoreStandIn, DescribesItsOwnCodesAndItsAppletsCodes) {
  struct Row {
    int32_t code;
    const char* text;
  };
  // The rows cover the library's own codes, applet codes such as -2076, -5000 and -6000, and codes
  // it does not know. Both -7777 and the positive 1 give "Unknown Error.".
  for (const Row& row :
       {Row{0, "No error"}, Row{FG_SIM_RECORD_NOT_OPEN, "Record not open"},
        Row{FG_SIM_BOARD_NOT_OPENED, "Board cannot be opened"},
        Row{FG_SIM_APPLET_WRONG_BOARD, "Applet built for another board type"},
        Row{-2130, "Not supported"}, Row{-2076, "Invalid configuration file name"},
        Row{-5000, "Configuration file not read"}, Row{-6000, "Value out of range"},
        Row{-7777, "Unknown Error."}, Row{1, "Unknown Error."}}) {
    SCOPED_TRACE(row.code);
    // getErrorDescription and Fg_getErrorDescription with a null record must give the same text
    // for each code.
    EXPECT_STREQ(row.text, api_.getErrorDescription(row.code));
    EXPECT_STREQ(row.text, api_.Fg_getErrorDescription(nullptr, row.code));
  }
  // A failed init on the nonexistent board 3 sets the last error, and the description reads it
  // through a null record.
  EXPECT_EQ(nullptr, api_.Fg_Init("Probe", 3));
  EXPECT_STREQ("Board cannot be opened", api_.Fg_getLastErrorDescription(nullptr));
  Fg_Struct* record = api_.Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, record);
  // A freshly opened record has no error yet.
  EXPECT_STREQ("No error", api_.Fg_getLastErrorDescription(record));
  EXPECT_EQ(0, api_.Fg_FreeGrabber(record));
  // Once the record is freed, asking for its last error describes the not-open state.
  EXPECT_STREQ("Record not open", api_.Fg_getLastErrorDescription(record));
}

// Fg_getBoardType: the type of a board of the board file; -101 for an index beyond its boards,
// not a type of 0.
TEST_F(GrabcoreStandIn, BoardTypeOfABoardAndOfAnIndexBeyondTheBoards) {
  // Index 0 is the one board in the board file, declared as TB-1200-CL-Full.
  EXPECT_EQ(static_cast<int32_t>(vexa::boards::kBoardTb1200ClFull), api_.Fg_getBoardType(0));
  // Index 1 is past the only board.
  EXPECT_EQ(FG_SIM_BOARD_NOT_OPENED, api_.Fg_getBoardType(1));
}

// The board context reaches the design registers of the design the record runs through the
// HAL, and the board information; the other services stay empty.
TEST_F(InnerHandle, BoardContextServesRegistersAndBoardInformation) {
  ASSERT_NE(nullptr, context_);
  // Clears board 0's access log, so that the count read back below holds only this test's
  // accesses.
  api_.VexaSimClearAccessLog(0);
  // Plain at 0x100 is a 32-bit register of the board's own design.
  EXPECT_EQ(0, api_.VexaRegisterWrite(context_, 0x100, 0xABCD));
  uint64_t value = 0;
  EXPECT_EQ(0, api_.VexaRegisterRead(context_, 0x100, &value));
  EXPECT_EQ(0xABCDu, value);
  // Registers of the image are no registers of the board's design until the image runs.
  EXPECT_EQ(FG_SIM_UNKNOWN_REGISTER, api_.VexaRegisterWrite(context_, 0x200, 1));
  EXPECT_EQ(FG_SIM_UNKNOWN_REGISTER, api_.VexaRegisterRead(context_, 0, &value));
  // Addresses are matched whole. An address whose low bits equal Plain's but that has the top bit
  // set is still unknown.
  EXPECT_EQ(FG_SIM_UNKNOWN_REGISTER, api_.VexaRegisterRead(context_, 0x80000100u, &value));
  VexaSimAccess log[8];
  // Only the two accepted accesses are in the log. The three refused ones are not.
  ASSERT_EQ(2, api_.VexaSimReadAccessLog(0, log, 8));
  EXPECT_EQ(VEXA_SIM_WRITE, log[0].kind);
  EXPECT_EQ(0x100u, log[0].address);
  EXPECT_EQ(0xABCDu, log[0].value);

  EXPECT_EQ(static_cast<int32_t>(vexa::boards::kBoardTb1200ClFull),
            api_.VexaGetBoardInfoInt(context_, "board/type", 0, 0, 0, 0));
  // The only board has index 0, both as board index and as driver index.
  EXPECT_EQ(0, api_.VexaGetBoardInfoInt(context_, "board/index", 0, 0, 0, 0));
  EXPECT_EQ(0, api_.VexaGetBoardInfoInt(context_, "board/driverindex", 0, 0, 0, 0));
  // Configuring the FPGA through the context is not served.
  EXPECT_EQ(-2130, api_.VexaConfigureFpga(context_, 0, 0, 0, 0, 0));

  // With the inner handle the image is the record's design: its registers, for the
  // camera-control library as for the applet.
  ASSERT_NE(nullptr, MakeInner());
  // While the inner handle lives, the record runs the image instead of the board design.
  EXPECT_EQ(image_, vexa::outside::BoardRecordDesign(record_));
  // 0xFFF is the largest value that fits Narrow's 12 bits.
  EXPECT_EQ(0, api_.VexaRegisterWrite(context_, 0x200, 0xFFF));
  // Plain belongs to the board design, which is no longer the record's design.
  EXPECT_EQ(FG_SIM_UNKNOWN_REGISTER, api_.VexaRegisterWrite(context_, 0x100, 1));
  EXPECT_EQ(0, api_.Fg_FreeGrabber(inner_));
  // Reset after the manual free so TearDown does not free the handle again.
  inner_ = nullptr;
  // Freeing the inner handle takes the image off the record, and Plain is reachable again.
  EXPECT_NE(image_, vexa::outside::BoardRecordDesign(record_));
  EXPECT_EQ(0, api_.VexaRegisterWrite(context_, 0x100, 1));
}

TEST_F(InnerHandle, InitsAreLoggedAndFailOnRequest) {
  // The next inner init fails with -77, and that code becomes the last error on the null record.
  api_.GrabcoreSimFailNextInit(-77);
  EXPECT_EQ(nullptr, MakeInner());
  EXPECT_EQ(-77, api_.Fg_getLastErrorNumber(nullptr));
  // A requested failure of 0 still makes the init return null, and it leaves the last error at 0.
  api_.GrabcoreSimFailNextInit(0);
  EXPECT_EQ(nullptr, MakeInner());
  EXPECT_EQ(0, api_.Fg_getLastErrorNumber(nullptr));
  // The address of a local int is neither a context the library handed out nor a loaded design. It
  // serves as the unknown context and the unknown image.
  int unknownContext = 0;
  EXPECT_EQ(nullptr, api_.Fg_InitHandle("Probe.kel", &unknownContext, image_));
  EXPECT_EQ(FG_SIM_UNKNOWN_BOARD_CONTEXT, api_.Fg_getLastErrorNumber(nullptr));
  EXPECT_EQ(nullptr, api_.Fg_InitHandle("Probe.kel", context_, &unknownContext));
  EXPECT_EQ(FG_SIM_DESIGN_NOT_LOADED, api_.Fg_getLastErrorNumber(nullptr));
  // A successful init clears the last error left by the failures.
  ASSERT_NE(nullptr, MakeInner());
  EXPECT_EQ(0, api_.Fg_getLastErrorNumber(nullptr));

  struct Row {
    const char* function;
    const void* context;
    const void* image;
    int32_t flags;
    int32_t result;
  };
  // One row per init call above, in the same order. SetUp's reset and the plain record's silence
  // leave exactly these five entries in the log.
  const Row kRows[] = {
      {"Fg_InitHandleSlaveAware", context_, image_, 1, -77},
      {"Fg_InitHandleSlaveAware", context_, image_, 1, 0},
      {"Fg_InitHandle", &unknownContext, image_, 0, FG_SIM_UNKNOWN_BOARD_CONTEXT},
      {"Fg_InitHandle", context_, &unknownContext, 0, FG_SIM_DESIGN_NOT_LOADED},
      {"Fg_InitHandleSlaveAware", context_, image_, 1, 0},
  };
  const std::vector<GrabcoreSimCall> log = Log();
  ASSERT_EQ(std::size(kRows), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(kRows[i].function, log[i].function);
    EXPECT_STREQ("Probe.kel", log[i].path);
    // Init calls log no handle, even the one that succeeded.
    EXPECT_EQ(nullptr, log[i].handle);
    EXPECT_EQ(kRows[i].context, log[i].context);
    EXPECT_EQ(kRows[i].image, log[i].image);
    EXPECT_EQ(kRows[i].flags, log[i].flags);
    EXPECT_EQ(kRows[i].result, log[i].result);
  }
}

// Operator ids come from the image: Count is its first operator and Status its seventh.
TEST_F(InnerHandle, OperatorsAreFoundByPathAndCheckedOnEveryAccess) {
  ASSERT_NE(nullptr, MakeInner());
  EXPECT_EQ(1, Id("Device1_Process0_Count"));
  EXPECT_EQ(7, Id("Device1_Process0_Status"));
  EXPECT_EQ(FG_SIM_UNKNOWN_PARAMETER, Id("Device1_Process0_Absent"));
  // A null path is treated like an unknown one.
  EXPECT_EQ(FG_SIM_UNKNOWN_PARAMETER, Id(nullptr));
  // This changes what unknown paths answer. The reset before the table loop puts it back and also
  // empties the log.
  api_.GrabcoreSimSetUnknownPathAnswer(0);
  EXPECT_EQ(0, Id("Device1_Process0_Absent"));

  struct Row {
    const char* path;
    bool write;
    int32_t type;
    const char* value;  // written (parsed for the type) or expected read, as the log shows it
    int32_t result;
  };
  // clang-format off
  const Row kRows[] = {
    {"Device1_Process0_Count", false, 2, "5", 0},
    {"Device1_Process0_Count", true, 2, "4095", 0},
    {"Device1_Process0_Count", false, 4, "4095", 0},
    {"Device1_Process0_Count", true, 2, "4096", FG_SIM_VALUE_OUT_OF_RANGE},  // beyond 12 bits
    {"Device1_Process0_Count", true, 2, "0", FG_SIM_VALUE_OUT_OF_RANGE},     // below min
    {"Device1_Process0_Count", true, 5, "", FG_SIM_TYPE_NOT_ACCEPTED},
    {"Device1_Process0_Count", true, 6, "", FG_SIM_TYPE_NOT_ACCEPTED},
    {"Device1_Process0_Count", false, 3, "4095", 0},
    {"Device1_Process0_Count", true, 1, "7", 0},
    {"Device1_Process0_Count", false, 1, "7", 0},
    {"Device1_Process0_Count", true, 3, "9", 0},
    {"Device1_Process0_Big", false, 4, "4294967296", 0},
    {"Device1_Process0_Big", false, 2, "", FG_SIM_VALUE_OUT_OF_RANGE},  // no 32-bit value
    {"Device1_Process0_Signed", true, 2, "-10", 0},
    {"Device1_Process0_Signed", false, 4, "-10", 0},
    {"Device1_Process0_Signed", true, 4, "11", FG_SIM_VALUE_OUT_OF_RANGE},
    {"Device1_Process0_Signed64", true, 4, "-9223372036854775808", 0},
    {"Device1_Process0_Signed64", false, 4, "-9223372036854775808", 0},
    {"Device1_Process0_Rate", false, 5, "1.5", 0},
    {"Device1_Process0_Rate", true, 5, "2.5", 0},
    {"Device1_Process0_Rate", true, 5, "2.5000001", FG_SIM_VALUE_OUT_OF_RANGE},
    {"Device1_Process0_Rate", true, 2, "", FG_SIM_TYPE_NOT_ACCEPTED},
    {"Device1_Process0_Name", false, 6, "Inject", 0},
    {"Device1_Process0_Name", true, 6, "InjectMonitor", 0},
    {"Device1_Process0_Name", false, 6, "InjectMonitor", 0},
    {"Device1_Process0_Name", false, 4, "", FG_SIM_TYPE_NOT_ACCEPTED},
    {"Device1_Process0_Status", true, 2, "8", FG_SIM_READ_ONLY},
    {"Device1_Process0_Status", false, 2, "7", 0},
  };
  // clang-format on
  api_.GrabcoreSimReset();
  // Writes parse the row's value into the buffer that fits its type. Reads fill that buffer, and
  // the logged value string is compared with the row on success. Count shows the ranges: 4095
  // passes, while 4096 (beyond 12 bits) and 0 (below min 1) are refused.
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.path) + (row.write ? " set " : " get ") + row.value);
    const int32_t id = Id(row.path);
    char buffer[VEXA_OPERATOR_TEXT_CAPACITY] = {};
    uint64_t integer = 0;
    double number = 0.0;
    // Type 6 uses the text buffer and type 5 the double. Types 1 to 4 share the 64-bit integer.
    void* value = row.type == 6   ? static_cast<void*>(buffer)
                  : row.type == 5 ? static_cast<void*>(&number)
                                  : static_cast<void*>(&integer);
    int32_t result;
    if (row.write) {
      // snprintf bounds the copy to the buffer and always ends it with a NUL.
      if (row.type == 6) std::snprintf(buffer, sizeof buffer, "%s", row.value);
      // Rate's limit at 2.5 is exact, so 2.5000001 parses to a double just above it.
      if (row.type == 5) number = std::strtod(row.value, nullptr);
      // Base 0 also accepts hex text. The int64 minimum fits strtoll exactly, and the cast to
      // uint64_t keeps its bits.
      if (row.type >= 1 && row.type <= 4)
        integer = static_cast<uint64_t>(std::strtoll(row.value, nullptr, 0));
      // Types 1 and 2 are cut to the low 32 bits, so for example -10 becomes 0xFFFFFFF6 before the
      // write.
      if (row.type <= 2) integer &= 0xFFFFFFFFu;
      // DMA 3 is passed here and checked in the log afterwards.
      result = api_.Fg_setParameterWithType(inner_, id, value, 3, row.type);
    } else {
      result = api_.Fg_getParameterWithType(inner_, id, value, 3, row.type);
    }
    EXPECT_EQ(row.result, result);
    // The last error follows every call, so a success resets it to 0.
    EXPECT_EQ(row.result, api_.Fg_getLastErrorNumber(inner_));
    // The newest entry is the get or set just made, because it comes after the Id look-up.
    const GrabcoreSimCall call = Log().back();
    EXPECT_STREQ(row.write ? "Fg_setParameterWithType" : "Fg_getParameterWithType", call.function);
    EXPECT_EQ(inner_, call.handle);
    EXPECT_STREQ(row.path, call.path);
    EXPECT_EQ(id, call.id);
    EXPECT_EQ(3u, call.dma);
    EXPECT_EQ(row.type, call.type);
    EXPECT_EQ(row.result, call.result);
    // The logged value is only checked on success. For reads it is the value the row expects to
    // read back.
    if (row.result == 0) {
      EXPECT_STREQ(row.value, call.value);
    }
    // A text read also writes the text into the caller's buffer.
    if (row.result == 0 && !row.write && row.type == 6) {
      EXPECT_STREQ(row.value, buffer);
    }
  }
  // A text that fills the capacity without its NUL is refused; unknown ids and null values too.
  std::vector<char> full(VEXA_OPERATOR_TEXT_CAPACITY, 'x');
  // A text of exactly the capacity has no room for its NUL, so the write is refused.
  EXPECT_EQ(FG_SIM_VALUE_OUT_OF_RANGE,
            api_.Fg_setParameterWithType(inner_, Id("Device1_Process0_Name"), full.data(), 0, 6));
  uint32_t word = 0;
  // 99 is not the id of any of the seven operators.
  EXPECT_EQ(FG_SIM_UNKNOWN_PARAMETER, api_.Fg_getParameterWithType(inner_, 99, &word, 0, 2));
  EXPECT_EQ(FG_SIM_NULL_VALUE,
            api_.Fg_getParameterWithType(inner_, Id("Device1_Process0_Count"), nullptr, 0, 2));
}

// Overrides are set before the inner handle is made, and the handle sees them. A null operator
// name answers -1.
TEST_F(InnerHandle, InjectedFailuresOverridesAndRecordedCalls) {
  api_.GrabcoreSimOverrideOperator("Device1_Process0_Count", "~");        // not a number: text
  api_.GrabcoreSimOverrideOperator("Device1_Process0_Rate", nullptr);     // removed
  api_.GrabcoreSimOverrideOperator("Device1_Process0_Added", "FG_GRAY");  // added as text
  api_.GrabcoreSimOverrideOperator("Device1_Process0_Signed", "-3");      // a value of the kind
  EXPECT_EQ(-1, api_.GrabcoreSimOverrideOperator(nullptr, "1"));
  ASSERT_NE(nullptr, MakeInner());
  char text[VEXA_OPERATOR_TEXT_CAPACITY];
  // An override that is not a number turns Count into a text operator, so reading it as type 6
  // succeeds.
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, Id("Device1_Process0_Count"), text, 0, 6));
  EXPECT_STREQ("~", text);
  EXPECT_EQ(FG_SIM_UNKNOWN_PARAMETER, Id("Device1_Process0_Rate"));
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, Id("Device1_Process0_Added"), text, 0, 6));
  EXPECT_STREQ("FG_GRAY", text);
  int64_t signedValue = 0;
  EXPECT_EQ(
      0, api_.Fg_getParameterWithType(inner_, Id("Device1_Process0_Signed"), &signedValue, 0, 4));
  EXPECT_EQ(-3, signedValue);

  // The next two accesses to Name fail with -55, whether they read or write. The third read
  // succeeds again.
  const int32_t id = Id("Device1_Process0_Name");
  api_.GrabcoreSimFailOperator("Device1_Process0_Name", -55, 2);
  EXPECT_EQ(-55, api_.Fg_getParameterWithType(inner_, id, text, 0, 6));
  EXPECT_EQ(-55, api_.Fg_setParameterWithType(inner_, id, "x", 0, 6));
  // The failed set leaves -55 as the handle's last error.
  EXPECT_EQ(-55, api_.Fg_getLastErrorNumber(inner_));
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, id, text, 0, 6));

  // Calls an inner handle records with their answers; shading it does not have.
  api_.GrabcoreSimReset();
  // DMA 1 is not served. The call is logged with its arguments spelled out as one string.
  EXPECT_EQ(FG_SIM_UNKNOWN_DMA, api_.Fg_AcquireEx(inner_, 1, 5, 2, nullptr));
  const std::string saved = Libraries().tree.Root() + "/debug.mcf";
  // The save is the applet's, and no applet runs on this board.
  EXPECT_EQ(FG_SIM_FILE_NOT_WRITTEN, api_.Fg_saveConfig(inner_, saved.c_str()));
  // No string was handed out, so freeing a null one is refused.
  EXPECT_EQ(FG_SIM_NOT_HANDED_OUT, api_.Fg_freeParameterStringWithType(inner_, 4, nullptr, 0, 22));
  // Shading calls are answered but not logged, which is why the log below has only four entries.
  EXPECT_EQ(nullptr, api_.Fg_AllocShading(inner_, 0, 0));
  EXPECT_EQ(-2130, api_.Shad_GetMaxLine(inner_, nullptr));
  // A call on a null handle shows in the log.
  EXPECT_EQ(-2, api_.Fg_getParameterIdByName(nullptr, "Device1_Process0_Name"));
  // The four logged calls are acquire, save, free-string and the look-up on a null handle, in that
  // order.
  const std::vector<GrabcoreSimCall> log = Log();
  ASSERT_EQ(4u, log.size());
  EXPECT_STREQ("Fg_AcquireEx", log[0].function);
  EXPECT_STREQ("dma=1 count=5 flags=2 memory=(nil)", log[0].value);
  EXPECT_EQ(FG_SIM_UNKNOWN_DMA, log[0].result);
  EXPECT_STREQ("Fg_saveConfig", log[1].function);
  // The save's file path is logged as its path.
  EXPECT_EQ(saved, log[1].path);
  EXPECT_STREQ("Fg_freeParameterStringWithType", log[2].function);
  EXPECT_STREQ("Fg_getParameterIdByName", log[3].function);
  EXPECT_EQ(nullptr, log[3].handle);
  // Plain records answer as a missing entry and log nothing.
  EXPECT_EQ(-2130, api_.Fg_getParameterIdByName(record_, "Device1_Process0_Name"));
  // The plain-record call left the count at four.
  EXPECT_EQ(4, api_.GrabcoreSimReadLog(nullptr, 0));
}

// Operator look-ups, reads and writes and register accesses from several threads on one inner
// handle, with its last error and the log read meanwhile.
TEST_F(InnerHandle, ServesSeveralThreadsAtOnce) {
  // Four workers each make 200 rounds of operator reads and writes, look-ups and register accesses
  // on the same inner handle. Each call that fails counts one in the worker's own slot.
  ASSERT_NE(nullptr, MakeInner());
  const int32_t count = Id("Device1_Process0_Count");
  const int32_t name = Id("Device1_Process0_Name");
  std::vector<std::thread> threads;
  // Each worker writes only its own slot, and the vector is never resized while the threads run.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Captures by reference, with t copied so each thread keeps its own index.
    threads.emplace_back([&, t] {
      for (uint32_t i = 1; i <= 200; ++i) {
        uint32_t word = i;
        char text[VEXA_OPERATOR_TEXT_CAPACITY];
        uint64_t value = 0;
        failures[t] += api_.Fg_setParameterWithType(inner_, count, &word, 0, 2) != 0;
        failures[t] += api_.Fg_getParameterWithType(inner_, count, &word, 0, 2) != 0;
        failures[t] += api_.Fg_getParameterWithType(inner_, name, text, 0, 6) != 0;
        failures[t] += api_.Fg_getParameterIdByName(inner_, "Device1_Process0_Name") != name;
        // The values 1 to 200 fit Narrow's 12 bits, so every write should succeed.
        failures[t] += api_.VexaRegisterWrite(context_, 0x200, i) != 0;
        failures[t] += api_.VexaRegisterRead(context_, 0x200, &value) != 0;
      }
    });
  }
  // The main thread reads the last error and the log size while the workers run. The last error
  // stays 0 because no worker call is expected to fail.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(0, api_.Fg_getLastErrorNumber(inner_));
    EXPECT_GE(api_.GrabcoreSimReadLog(nullptr, 0), 0);
  }
  for (std::thread& thread : threads) thread.join();
  // All four counts must be zero.
  EXPECT_EQ(std::vector<int>(4, 0), failures);
}

// The test builds lack exactly their groups of exports (nm reads the libraries).
TEST(GrabcoreVariants, ExportExactlyTheirGroups) {
  // Runs nm on a library and keeps the text after the last space of each line, skipping names that
  // start with '_'. fgets keeps each newline, so the result has one name per line. If popen fails,
  // the loop is skipped and the list is empty.
  const auto exports = [](const std::string& library) {
    std::string names;
    const std::string command = "/usr/bin/nm -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
      const char* name = std::strrchr(line, ' ');
      if (name != nullptr && name[1] != '_') names += std::string(name + 1);
    }
    return names;  // one name per line
  };
  // The full build's export list is the reference each variant is measured against.
  const std::string full = exports(vexa_test::StageDir() + "/bin/libgrabcore.so");
  struct Row {
    const char* variant;
    std::vector<const char*> missing;
  };
  // Each variant names the exports its build leaves out.
  const Row kRows[] = {
      {"init_handle_only", {"Fg_InitHandleSlaveAware"}},
      {"no_inner_init", {"Fg_InitHandleSlaveAware", "Fg_InitHandle"}},
      {"no_shading_no_older",
       {"Fg_AllocShading", "Fg_FreeShading", "Shad_GetAccess", "Shad_FreeAccess", "Shad_GetMaxLine",
        "Shad_SetSubValueLine", "Shad_SetMultValueLine", "Shad_SetFixedPatternNoiseLine",
        "Shad_WriteActLine", "Fg_setParameter", "Fg_getParameter", "Fg_Acquire", "Fg_stopAcquire"}},
      {"no_id_by_name", {"Fg_getParameterIdByName"}},
      {"no_with_type", {"Fg_getParameterWithType", "Fg_setParameterWithType"}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.variant);
    // Each missing name is taken out of a copy of the full list, together with its newline. The
    // ASSERT fails when the full build does not export a listed name.
    std::string expected = full;
    for (const char* name : row.missing) {
      const std::string entry = std::string(name) + "\n";
      const size_t at = expected.find(entry);
      ASSERT_NE(std::string::npos, at) << name;
      expected.erase(at, entry.size());
    }
    // nm sorts its output by name, so a variant with exactly the remaining exports yields the same
    // text.
    EXPECT_EQ(expected,
              exports(std::string(VEXA_GRABCORE_VARIANTS) + "/" + row.variant + "/libgrabcore.so"));
  }
}

}  // namespace
