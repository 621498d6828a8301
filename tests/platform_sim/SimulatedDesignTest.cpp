// The applet's simulated hardware design behind an inner handle of the frame-grabber library
// stand-in, driven as the applet drives it: operators through Fg_setParameterWithType and
// Fg_getParameterWithType, pictures through the acquisition calls, the board's CoaXPress port
// through the HAL, and what hardware tests inject through the control interface.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "StandInLibraries.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"
#include "outside/GrabcoreEntries.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"
#include "vexa_test/InstallTree.h"

namespace {

using platform_sim_test::Bind;

constexpr uint32_t kSerial = 0x00C0FFEE;

// An installation tree whose one board runs the applet's design with a camera on port 0.
struct Tree : platform_sim_test::StandInLibraries {
  vexa_test::InstallTree tree;
  std::string design;

  Tree() {
    tree.StageFromBuild("bin/designs/cxp12_x1.design");
    design = tree.StageFromBuild("bin/designs/grabmono.design");
    Load(tree, "[board]\ntype = TB-1200-CXP12-x1\nserial = " + std::to_string(kSerial) +
                   "\ndesign = " + design + "\ncxp.cameras = 1\n");
  }
};

Tree& Libraries() {
  static Tree* tree = new Tree;
  return *tree;
}

struct Api {
#define API_SLOT(group, result, name, parameters, arguments, answer, ...) \
  result(*name) parameters = Bind<result(*) parameters>(Libraries().grabcore, #name);
  VEXA_GRABCORE_ENTRIES(API_SLOT)
#undef API_SLOT
#define API_BIND(library, name) decltype(&::name) name = Bind<decltype(&::name)>(library, #name);
  API_BIND(Libraries().grabcore, GrabcoreSimBoardContext)
  API_BIND(Libraries().grabcore, GrabcoreSimInnerHandle)
  API_BIND(Libraries().grabcore, GrabcoreSimSetBufferFill)
  API_BIND(Libraries().grabcore, GrabcoreSimInjectInputPulses)
  API_BIND(Libraries().grabcore, GrabcoreSimMissCameraFrame)
  API_BIND(Libraries().grabcore, GrabcoreSimReadTriggerCounters)
  API_BIND(Libraries().grabcore, GrabcoreSimSimulatorTiming)
  API_BIND(Libraries().grabcore, GrabcoreSimReset)
#undef API_BIND
  KelDesign* (*KelLoadKelFileWithType)(const char*, int32_t) =
      Bind<KelDesign* (*)(const char*, int32_t)>(Libraries().kelrt, "KelLoadKelFileWithType");
  int32_t (*KelUnloadKelFile)(KelDesign*) = Bind<int32_t (*)(KelDesign*)>(Libraries().kelrt,
                                                                          "KelUnloadKelFile");
  int32_t (*VHalRegisterWrite)(VHalDevice*, uint32_t, uint64_t) =
      Bind<int32_t (*)(VHalDevice*, uint32_t, uint64_t)>(Libraries().hal, "VHalRegisterWrite");
};

const std::string kP0 = "Device1_Process0_";
const std::string kTrig = "Device1_Process1_Trigger_";

// The board opened without an applet, the applet's design image and its inner handle.
class SimulatedDesign : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, Libraries().grabcore) << dlerror();
    api_.GrabcoreSimReset();
    record_ = api_.Fg_Init(nullptr, 0);
    ASSERT_NE(nullptr, record_);
    // The applet's hardware image: the design with its include expanded.
    image_ = api_.KelLoadKelFileWithType(VEXA_GRABMONO_IMAGE, 0);
    ASSERT_NE(nullptr, image_);
    inner_ = api_.Fg_InitHandleSlaveAware("Grabmono.kel", api_.GrabcoreSimBoardContext(record_),
                                          image_, 0);
    ASSERT_NE(nullptr, inner_);
  }
  void TearDown() override {
    EXPECT_EQ(0, api_.Fg_FreeGrabber(inner_));
    EXPECT_EQ(0, api_.KelUnloadKelFile(image_));
    EXPECT_EQ(0, api_.Fg_FreeGrabber(record_));
  }

  int32_t Id(const std::string& path) {
    const int32_t id = api_.Fg_getParameterIdByName(inner_, path.c_str());
    EXPECT_GT(id, 0) << path;
    return id;
  }
  int32_t Set(const std::string& path, uint32_t value) {
    return api_.Fg_setParameterWithType(inner_, Id(path), &value, 0, 2);
  }
  void SetAll(std::initializer_list<std::pair<std::string, uint32_t>> writes) {
    for (const auto& [path, value] : writes) ASSERT_EQ(0, Set(path, value)) << path;
  }
  uint32_t Get(const std::string& path) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, Id(path), &value, 0, 2)) << path;
    return value;
  }
  double GetDouble(const std::string& path) {
    double value = -1.0;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, Id(path), &value, 0, 5)) << path;
    return value;
  }
  GrabcoreSimTriggerCounters Counters() {
    GrabcoreSimTriggerCounters counters{};
    EXPECT_EQ(0, api_.GrabcoreSimReadTriggerCounters(inner_, &counters));
    return counters;
  }

  Api api_;
  Fg_Struct* record_ = nullptr;
  KelDesign* image_ = nullptr;
  Fg_Struct* inner_ = nullptr;
};

// Simulator geometry and timing operators (the values the applet writes for a rate), and the
// line and frame period the hardware runs at.
struct TimingRow {
  const char* what;
  uint32_t pixelClockMode, active, divisor, sequence, lineWords, lines;
  double linePeriod, framePeriod;
};

TEST_F(SimulatedDesign, CameraSimulatorPeriodsFollowTheTimingAndSizeOperators) {
  const double clock = 3.2e-9;
  // clang-format off
  const TimingRow kRows[] = {
    // 2 MHz asked: A = 2 of 2000 cycles, a line of 1024 pixels (128 words), 1024 lines.
    {"pixel frequency", 0, 2, 1000, 2000, 128, 1024, 128 * 1000 * clock, 128 * 1000 * clock * 1024},
    // A line gap of 64 pixels and a frame gap of 16 lines lengthen both.
    {"pixel frequency with gaps", 0, 8, 250, 2000, 136, 1040, 136 * 250 * clock, 136 * 250 * clock * 1040},
    // Full rate: every cycle active.
    {"full pixel rate", 0, 2000, 1, 2000, 128, 1024, 128 * clock, 128 * clock * 1024},
    // 100000 lines per second: a line every 3125 cycles, whatever the width.
    {"line rate", 1, 1, 2000, 3125, 128, 1024, 3125 * clock, 3125 * clock * 1024},
    // No active pixel, no divisor (A above 2000): the simulator stalls.
    {"no active pixel", 0, 0, 0, 2000, 128, 1024, 0.0, 0.0},
    {"divisor 0", 0, 2001, 0, 2000, 128, 1024, 0.0, 0.0},
  };
  // clang-format on
  for (const TimingRow& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::string sim = kP0 + "CameraSimulator_";
    SetAll({{sim + "ControlPixelClock_Mode", row.pixelClockMode},
            {sim + "PixelFrequency_ActivePixel_Number", row.active},
            {sim + "PixelFrequency_RepeatPat_Divisor", row.divisor},
            {sim + "PixelFrequency_SequenceLength_ImageWidth", row.sequence},
            {sim + "Size_ImageWidth", row.lineWords},
            {sim + "Size_ImageHeight", row.lines},
            {sim + "Enable_SelectSource", 1}});
    double line = -1.0, frame = -1.0;
    int32_t selected = 0;
    ASSERT_EQ(0, api_.GrabcoreSimSimulatorTiming(inner_, &line, &frame, &selected));
    EXPECT_DOUBLE_EQ(row.linePeriod, line);
    EXPECT_DOUBLE_EQ(row.framePeriod, frame);
    EXPECT_EQ(1, selected);
  }
  EXPECT_EQ(FG_SIM_INVALID_HANDLE,
            api_.GrabcoreSimSimulatorTiming(record_, nullptr, nullptr, nullptr));
}

TEST_F(SimulatedDesign, SimulatorPicturesArriveNoFasterThanItsFramePeriod) {
  const std::string sim = kP0 + "CameraSimulator_";
  SetAll({{sim + "Enable_SelectSource", 1},
          {sim + "ControlPixelClock_Mode", 1},
          {sim + "PixelFrequency_SequenceLength_ImageWidth", 312500},
          {sim + "Size_ImageWidth", 128},
          {sim + "Size_ImageHeight", 10}});
  const double framePeriod = 312500 * 3.2e-9 * 10;
  EXPECT_EQ(0, api_.Fg_getLastPicNumberEx(inner_, 0, nullptr));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, api_.Fg_AcquireEx(inner_, 0, 0, 0, nullptr));
  uint32_t status = 0;
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, 24092, &status, 0, 2));
  EXPECT_EQ(1u, status);
  const int64_t reached = api_.Fg_getLastPicNumberBlockingEx(inner_, 5, 0, 10, nullptr);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(reached, 5);
  EXPECT_GE(elapsed, 5 * framePeriod);
  EXPECT_GE(api_.Fg_getLastPicNumberEx(inner_, 0, nullptr), reached);

  // Stopped, the number stays where it was.
  ASSERT_EQ(0, api_.Fg_stopAcquireEx(inner_, 0, nullptr, 0));
  const int64_t last = api_.Fg_getLastPicNumberEx(inner_, 0, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(last, api_.Fg_getLastPicNumberEx(inner_, 0, nullptr));
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, 24092, &status, 0, 2));
  EXPECT_EQ(0u, status);

  // A count ends the acquisition's pictures there.
  ASSERT_EQ(0, api_.Fg_AcquireEx(inner_, 0, 2, 0, nullptr));
  EXPECT_EQ(2, api_.Fg_getLastPicNumberBlockingEx(inner_, 2, 0, 10, nullptr));
  EXPECT_EQ(FG_SIM_PICTURE_TIMEOUT, api_.Fg_getLastPicNumberBlockingEx(inner_, 3, 0, 0, nullptr));
  EXPECT_EQ(0, api_.Fg_stopAcquireEx(inner_, 0, nullptr, 0));
  EXPECT_EQ(FG_SIM_UNKNOWN_DMA, api_.Fg_getLastPicNumberEx(inner_, 1, nullptr));
}

TEST_F(SimulatedDesign, NoPicturesFromTheCameraPortOrWhenEveryOutputTrashesThem) {
  const std::string sim = kP0 + "CameraSimulator_";
  const std::string trash = kP0 + "OutputFormat_Convert";
  SetAll({{sim + "ControlPixelClock_Mode", 1},
          {sim + "PixelFrequency_SequenceLength_ImageWidth", 1000},
          {sim + "Size_ImageWidth", 128},
          {sim + "Size_ImageHeight", 2}});
  struct Row {
    uint32_t source, trash0, trash1;
  };
  for (const Row& row : {Row{0, 0, 0}, Row{1, 1, 1}}) {
    SetAll({{sim + "Enable_SelectSource", row.source},
            {trash + "0_VirtualTrash_EnableTrash_Value", row.trash0},
            {trash + "1_VirtualTrash_EnableTrash_Value", row.trash1}});
    ASSERT_EQ(0, api_.Fg_AcquireEx(inner_, 0, 0, 0, nullptr));
    EXPECT_EQ(FG_SIM_PICTURE_TIMEOUT, api_.Fg_getLastPicNumberBlockingEx(inner_, 1, 0, 1, nullptr));
    EXPECT_EQ(FG_SIM_PICTURE_TIMEOUT, api_.Fg_getLastErrorNumber(inner_));
    EXPECT_EQ(0, api_.Fg_getLastPicNumberEx(inner_, 0, nullptr));
    EXPECT_EQ(0, api_.Fg_stopAcquireEx(inner_, 0, nullptr, 0));
  }
  // One output keeping its images is enough.
  SetAll({{sim + "Enable_SelectSource", 1}, {trash + "1_VirtualTrash_EnableTrash_Value", 0}});
  ASSERT_EQ(0, api_.Fg_AcquireEx(inner_, 0, 0, 0, nullptr));
  EXPECT_GE(api_.Fg_getLastPicNumberBlockingEx(inner_, 1, 0, 10, nullptr), 1);
  EXPECT_EQ(0, api_.Fg_stopAcquireEx(inner_, 0, nullptr, 0));
}

TEST_F(SimulatedDesign, GrabcoresOwnParametersAnswerWithTheCallersType) {
  SetAll({{kP0 + "Buffer_0_XLength", 640},
          {kP0 + "Buffer_0_YLength", 480},
          {kP0 + "Buffer_0_PixelFormat", 12}});
  struct Row {
    int32_t id;
    uint64_t value;
  };
  const Row kRows[] = {{600, 1000000},       {601, 1}, {3050, 1}, {3060, 1}, {3080, 0}, {3090, 0},
                       {5210, 640 * 480 * 2}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.id);
    uint32_t word = 0xDEADBEEF;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, &word, 0, 2));
    EXPECT_EQ(row.value, word);
    uint64_t wide = ~0ull;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, &wide, 0, 4));
    EXPECT_EQ(row.value, wide);
    // The signed type codes of either width: the same bytes.
    uint64_t narrow = ~0ull;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, &narrow, 0, 1));
    EXPECT_EQ((~0ull << 32) | row.value, narrow);
    wide = ~0ull;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, &wide, 0, 3));
    EXPECT_EQ(row.value, wide);
    char text[VEXA_OPERATOR_TEXT_CAPACITY] = "x";
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, text, 0, 6));
    EXPECT_EQ(std::to_string(row.value), text);
    char* first = nullptr;
    char* second = nullptr;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, &first, 0, 22));
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, row.id, &second, 0, 22));
    ASSERT_NE(nullptr, first);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::to_string(row.value), first);
    EXPECT_EQ(0, api_.Fg_freeParameterStringWithType(inner_, row.id, first, 0, 22));
    EXPECT_EQ(FG_SIM_NOT_HANDED_OUT,
              api_.Fg_freeParameterStringWithType(inner_, row.id, first, 0, 22));
    EXPECT_EQ(0, api_.Fg_freeParameterStringWithType(inner_, row.id, second, 0, 22));
    EXPECT_EQ(FG_SIM_UNKNOWN_DMA, api_.Fg_getParameterWithType(inner_, row.id, &word, 1, 2));
  }
  // The DMA status is a number alone, in the width of either integer type code.
  uint64_t wide = ~uint64_t{0};
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, 24092, &wide, 0, 3));
  EXPECT_EQ(0u, wide);
  char status[16] = {};
  EXPECT_EQ(FG_SIM_TYPE_NOT_ACCEPTED, api_.Fg_getParameterWithType(inner_, 24092, status, 0, 6));

  // The image time-out is stored within 2 to 2147483646; the others are read only.
  struct Write {
    uint32_t value;
    int32_t result;
    uint32_t reads;
  };
  for (const Write& write :
       {Write{2, 0, 2}, Write{1, FG_SIM_VALUE_OUT_OF_RANGE, 2}, Write{2147483646, 0, 2147483646},
        Write{2147483647, FG_SIM_VALUE_OUT_OF_RANGE, 2147483646}}) {
    EXPECT_EQ(write.result, api_.Fg_setParameterWithType(inner_, 600, &write.value, 0, 2));
    uint32_t word = 0;
    EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, 600, &word, 0, 2));
    EXPECT_EQ(write.reads, word);
  }
  uint32_t one = 1;
  EXPECT_EQ(FG_SIM_READ_ONLY, api_.Fg_setParameterWithType(inner_, 601, &one, 0, 2));
}

// The inner handle's save is the save of the applet on its board: on a board without an applet
// nothing is written, and the answer is the handle's last error.
TEST_F(SimulatedDesign, SaveConfigWithoutAnAppletOnTheBoardWritesNothing) {
  const std::string path = Libraries().tree.Root() + "/configuration.mcf";
  EXPECT_EQ(FG_SIM_FILE_NOT_WRITTEN, api_.Fg_saveConfig(inner_, path.c_str()));
  EXPECT_EQ(FG_SIM_FILE_NOT_WRITTEN, api_.Fg_getLastErrorNumber(inner_));
  EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(SimulatedDesign, ModeOperatorsPulseOnTwoAndHoldOnOne) {
  const char* kModes[] = {
      "TriggerCam0_PulseFormGenerators_Clear_Mode",
      "Monitoring_CheckForMissingFrame_Cam0_ResetMissing_Mode",
      "TriggerCam0_Generators_ClearQueuePulse_Mode",
      "TriggerCam0_Downscale_Clear_Mode",
      "TriggerCam0_Generators_ClearDownscale_Mode",
      "Monitoring_ClearOverrideCam0_Mode",
      "Monitoring_ClearMissingFrame_Cam0_Mode",
      "TriggerCam0_InputStatistics_ClearPulses_Mode",
      "TriggerCam0_OutputStatistics_ClearPulses_Mode",
      "TriggerCam0_TriggerMode_SoftwareTrigger_Mode",
  };
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    const std::string path = kTrig + mode;
    ASSERT_EQ(0, Set(path, 2));
    EXPECT_EQ(0u, Get(path));
    ASSERT_EQ(0, Set(path, 1));
    EXPECT_EQ(1u, Get(path));
    ASSERT_EQ(0, Set(path, 0));
    EXPECT_EQ(0u, Get(path));
    EXPECT_EQ(FG_SIM_VALUE_OUT_OF_RANGE, Set(path, 3));
  }
}

TEST_F(SimulatedDesign, BoardMonitorReadsPortZeroThroughTheHal) {
  VHalDevice* device = *reinterpret_cast<VHalDevice**>(reinterpret_cast<char*>(record_) + 408);
  const std::string port = kP0 + "PortStatus_";
  // Powered with a camera drawing current; the link not yet up.
  EXPECT_EQ(4u, Get(port + "PoCXPState"));
  EXPECT_DOUBLE_EQ(600.0, GetDouble(port + "PoCXPCurrent"));
  EXPECT_DOUBLE_EQ(24.0, GetDouble(port + "PoCXPVoltage"));
  EXPECT_EQ(0u, Get(port + "ByteAlignment8b10bLocked"));
  EXPECT_EQ(0.0, GetDouble(port + "CurrentPortBitRate"));
  // The receiver at the camera's discovery rate (3.125 Gb/s): locked.
  ASSERT_EQ(0, api_.VHalRegisterWrite(device, 0x1028, 0));
  ASSERT_EQ(0, api_.VHalRegisterWrite(device, 0x1020, 2));
  EXPECT_EQ(1u, Get(port + "ByteAlignment8b10bLocked"));
  EXPECT_DOUBLE_EQ(3.125, GetDouble(port + "CurrentPortBitRate"));
  EXPECT_EQ(0u, Get(port + "NotInTable8b10bError"));
  EXPECT_EQ(0u, Get(port + "Disparity8b10bError"));
  // Power switched off.
  ASSERT_EQ(0, api_.VHalRegisterWrite(device, 0x1000, 0));
  EXPECT_EQ(1u, Get(port + "PoCXPState"));
  EXPECT_EQ(0.0, GetDouble(port + "PoCXPCurrent"));
  EXPECT_EQ(0.0, GetDouble(port + "PoCXPVoltage"));
  ASSERT_EQ(0, api_.VHalRegisterWrite(device, 0x1000, 0xF));

  // DNA from the board serial; temperatures steady.
  uint64_t dna = 0;
  EXPECT_EQ(0,
            api_.Fg_getParameterWithType(inner_, Id(kP0 + "BoardStatus_FpgaDNALow"), &dna, 0, 4));
  EXPECT_EQ(kSerial, dna);
  EXPECT_EQ(GetDouble(kP0 + "BoardStatus_FpgaTemperature"),
            GetDouble(kP0 + "BoardStatus_FpgaTemperature"));

  // Fill level and overflow as the control interface sets them.
  ASSERT_EQ(0, api_.GrabcoreSimSetBufferFill(inner_, 74, 1));
  EXPECT_EQ(74u, Get(kP0 + "Buffer_0_DRAM_FillLevel"));
  EXPECT_EQ(1u, Get(kP0 + "Overflow_OverflowOccurred"));
  EXPECT_EQ(inner_, api_.GrabcoreSimInnerHandle(record_));
  EXPECT_EQ(FG_SIM_INVALID_HANDLE, api_.GrabcoreSimSetBufferFill(record_, 1, 0));
}

TEST_F(SimulatedDesign, DebugEntriesInsertTheWrittenPixelOnce) {
  const std::string monitor = kP0 + "Debug_OutputMonitor_";
  const std::string inject = kP0 + "Debug_CameraInject_";
  for (const std::string& entry : {monitor, inject}) {
    SetAll({{entry + "OperationMode", 3},
            {entry + "Inject_WritePixel", 0x1234},
            {entry + "Inject_WriteFlag", 0}});
    ASSERT_EQ(0, Set(entry + "Insert", 1));
    EXPECT_EQ(0u, Get(entry + "Insert"));
    EXPECT_EQ(1u, Get(entry + "YPosition"));
    EXPECT_EQ(1u, Get(entry + "Inject_ReadyForInjection"));
  }
  EXPECT_EQ(0x1234u, Get(monitor + "PixelValue"));
  EXPECT_EQ(0u, Get(inject + "PixelValue"));  // an injection entry has no monitor
  // The end of the frame starts the next at the first line; injection off inserts nothing.
  SetAll({{monitor + "Inject_WriteFlag", 1}, {monitor + "Insert", 1}});
  EXPECT_EQ(0u, Get(monitor + "YPosition"));
  SetAll({{monitor + "OperationMode", 2},
          {monitor + "Inject_WritePixel", 7},
          {monitor + "Insert", 1}});
  EXPECT_EQ(0x1234u, Get(monitor + "PixelValue"));
  ASSERT_EQ(0, api_.Fg_setParameterWithType(inner_, Id(monitor + "DebugFile"), "/tmp/a.dbg", 0, 6));
  char text[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  EXPECT_EQ(0, api_.Fg_getParameterWithType(inner_, Id(monitor + "DebugFile"), text, 0, 6));
  EXPECT_STREQ("/tmp/a.dbg", text);
}

// The trigger system started as the applet starts it in software mode: queue path on, pulse
// forms enabled and released, pulse-form generator 0 passing every pulse to the camera and the
// output statistics.
class TriggerSystem : public SimulatedDesign {
 protected:
  void StartSoftwareMode(uint32_t minimumPeriod, uint32_t queueEnabled) {
    SetAll(
        {{kTrig + "TriggerCam0_Generators_Generator_MinimumPeriod_Number", minimumPeriod},
         {kTrig + "TriggerCam0_Generators_Queue_QueueEnabled_Select", queueEnabled},
         {kTrig + "TriggerCam0_Generators_Queue_QueueFullValue_Number", queueEnabled ? 2040u : 1u},
         {kTrig + "TriggerCam0_TriggerMode_SelectExternal_Select", 0},
         {kTrig + "TriggerCam0_Generators_EnableQueue_Select", 1},
         {kTrig + "TriggerCam0_PulseFormGenerators_Enable_Select", 1},
         {kTrig + "TriggerCam0_PulseFormGenerators_Clear_Mode", 0},
         {PulseForm(0, "Downscale_Downscale"), 1},
         {PulseForm(0, "Downscale_SelectedPulse"), 1},
         {kTrig + "TriggerCam0_Generators_Sequence_Downscale", 1},
         {kTrig + "TriggerOutput_CameraControl0_SelectTrigger_Select_Select_Value", 0},
         {kTrig + "TriggerCam0_OutputStatistics_Select_Select", 0},
         {kTrig + "TriggerCam0_Generators_ClearQueuePulse_Mode", 0}});
  }
  static std::string PulseForm(int generator, const char* name) {
    return kTrig + "TriggerCam0_PulseFormGenerators_PulseFormGenerator" +
           std::to_string(generator) + "_" + name;
  }
  void SoftwarePulses(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(0, Set(kTrig + "TriggerCam0_TriggerMode_SoftwareTrigger_Mode", 2));
    }
  }
  uint32_t EventCount() { return Get(kP0 + "Camera_TxTrigger_TxTriggerEventCount"); }
  uint32_t QueueStatus() { return Get(kTrig + "Monitoring_ReadQueueStatus_Status"); }
  // Waits (bounded) until the camera has seen `count` trigger pulses.
  bool CameraSees(uint32_t count) {
    for (int i = 0; i < 2000 && EventCount() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return EventCount() == count;
  }

  // A period of 2^31 cycles (almost 7 s): nothing leaves the queue while a test looks.
  static constexpr uint32_t kLongPeriod = 0x80000000u;
};

TEST_F(TriggerSystem, SoftwarePulsesEnterTheQueueAndReachTheCamera) {
  StartSoftwareMode(kLongPeriod, 1);
  SoftwarePulses(5);
  // The first goes out at once, the others wait for the generator's period.
  EXPECT_EQ(1u, EventCount());
  EXPECT_EQ(1u, Get(kP0 + "Camera_TxTrigger_TxTriggerAcknowledgementCount"));
  EXPECT_EQ(1u, Get(kTrig + "TriggerCam0_OutputStatistics_ReadPulses_Status"));
  EXPECT_EQ(4u, Get(kTrig + "TriggerCam0_Generators_QueueValue_Status"));
  EXPECT_EQ(0u, Get(kTrig + "TriggerCam0_Generators_Generator_MaximumReached_Status"));
  EXPECT_EQ(0u, QueueStatus());
  GrabcoreSimTriggerCounters counters = Counters();
  EXPECT_EQ(5u, counters.softwarePulses);
  EXPECT_EQ(4u, counters.queued);
  // The queue clear empties it; the statistics clear restarts the count.
  SetAll({{kTrig + "TriggerCam0_Generators_ClearQueuePulse_Mode", 2},
          {kTrig + "TriggerCam0_OutputStatistics_ClearPulses_Mode", 2}});
  EXPECT_EQ(0u, Get(kTrig + "TriggerCam0_Generators_QueueValue_Status"));
  EXPECT_EQ(0u, Get(kTrig + "TriggerCam0_OutputStatistics_ReadPulses_Status"));
  EXPECT_EQ(1u, EventCount());
}

TEST_F(TriggerSystem, AFullQueueLosesTriggersAndReportsTheExceededPeriod) {
  StartSoftwareMode(kLongPeriod, 0);
  SoftwarePulses(3);  // one out, one waiting, one lost
  EXPECT_EQ(1u, Get(kTrig + "TriggerCam0_Generators_QueueValue_Status"));
  EXPECT_EQ(1u, QueueStatus());
  ASSERT_EQ(0, Set(kTrig + "Monitoring_ClearOverrideCam0_Mode", 2));
  EXPECT_EQ(0u, QueueStatus());
  // A queue of 2040 reports itself full.
  StartSoftwareMode(kLongPeriod, 1);
  ASSERT_EQ(0, Set(kTrig + "TriggerCam0_Generators_ClearQueuePulse_Mode", 2));
  ASSERT_EQ(0, Set(kTrig + "TriggerCam0_Generators_Generator_MinimumPeriod_Number", kLongPeriod));
  SoftwarePulses(2042);
  EXPECT_EQ(2u, QueueStatus() & 2u);
  // A missing camera frame and its clear.
  ASSERT_EQ(0, api_.GrabcoreSimMissCameraFrame(inner_));
  EXPECT_EQ(4u, QueueStatus() & 4u);
  ASSERT_EQ(0, Set(kTrig + "Monitoring_ClearMissingFrame_Cam0_Mode", 2));
  EXPECT_EQ(0u, QueueStatus() & 4u);
}

TEST_F(TriggerSystem, QueuedPulsesLeaveAtTheGeneratorsPeriodUntilTheEventCountMovesByAll) {
  StartSoftwareMode(1, 1);  // 10 cycles
  SoftwarePulses(2040);
  EXPECT_TRUE(CameraSees(2040));
  EXPECT_EQ(2040u, Counters().pulseFormPulses[0]);
  EXPECT_EQ(0u, Get(kTrig + "TriggerCam0_Generators_QueueValue_Status"));
}

TEST_F(TriggerSystem, PulseFormsDownscaleTheMultipliedPulses) {
  StartSoftwareMode(1, 1);
  SetAll({{kTrig + "TriggerCam0_Generators_Sequence_Downscale", 2},
          {PulseForm(0, "Downscale_Downscale"), 3},
          {PulseForm(0, "Downscale_SelectedPulse"), 2},
          {PulseForm(1, "Downscale_Downscale"), 1},
          {PulseForm(1, "Downscale_SelectedPulse"), 1},
          {kTrig + "TriggerOutput_SelectFrontOutput_Select0_Select_Select_Value", 1}});
  SoftwarePulses(3);  // 6 pulses: generator 0 passes the 2nd and 5th
  EXPECT_TRUE(CameraSees(2));
  const GrabcoreSimTriggerCounters counters = Counters();
  EXPECT_EQ(6u, counters.generatorPulses);
  EXPECT_EQ(2u, counters.pulseFormPulses[0]);
  EXPECT_EQ(6u, counters.frontOutputPulses[0]);
  // Held cleared, the pulse forms pass nothing; a pulse that comes before the pulse form of the
  // camera's pulse before it has ended violates the camera's waveform: of a trigger's two pulses
  // the second (a period of 10 cycles after the first, whose form lasts 10), not the first (long
  // after the camera's last pulse).
  SetAll({{kTrig + "TriggerCam0_PulseFormGenerators_Clear_Mode", 1}});
  SoftwarePulses(3);
  EXPECT_EQ(2u, Counters().pulseFormPulses[0]);
  SetAll({{kTrig + "TriggerCam0_PulseFormGenerators_Clear_Mode", 0},
          {PulseForm(0, "Downscale_Downscale"), 1},
          {PulseForm(0, "Delay_Delay_Width"), 5},
          {PulseForm(0, "Width_Width"), 5}});
  SoftwarePulses(1);
  EXPECT_TRUE(CameraSees(4));
  EXPECT_EQ(1u, Get(kP0 + "Camera_TxTrigger_TxTriggerWaveformViolation"));
}

TEST_F(TriggerSystem, InputPulsesMoveTheStatisticsAndTriggerInExternalMode) {
  StartSoftwareMode(1, 1);
  SetAll({{kTrig + "TriggerCam0_StatisticsSelect_Select_Value", 9},
          {kTrig + "TriggerCam0_InputSelect_Select_Value", 9},
          {kTrig + "TriggerCam0_Downscale_Downscale_Downscale", 2},
          {kTrig + "TriggerCam0_Downscale_Downscale_SelectedPulse", 1},
          {kTrig + "TriggerCam0_TriggerMode_SelectExternal_Select", 1}});
  const std::string stats = kTrig + "TriggerCam0_InputStatistics_";
  ASSERT_EQ(0, api_.GrabcoreSimInjectInputPulses(inner_, 1, 10, 312500));
  ASSERT_EQ(0, api_.GrabcoreSimInjectInputPulses(inner_, 1, 4, 156250));
  ASSERT_EQ(0, api_.GrabcoreSimInjectInputPulses(inner_, 0, 5, 1000));  // another input
  EXPECT_EQ(14u, Get(stats + "ReadPulses_Status"));
  EXPECT_EQ(156250u, Get(stats + "ReadPeriod_Status"));
  EXPECT_EQ(156250u, Get(stats + "ReadMin_Status"));
  EXPECT_EQ(312500u, Get(stats + "ReadMax_Status"));
  EXPECT_TRUE(CameraSees(7));  // every second of the 14 pulses
  EXPECT_EQ(5u, Counters().inputPulses[0]);
  // Software pulses do not trigger in external mode.
  SoftwarePulses(1);
  EXPECT_EQ(7u, EventCount());

  // Each change of the min-max clear clears them; the pulse clear the count.
  for (uint32_t value : {1u, 0u}) {
    ASSERT_EQ(0, api_.GrabcoreSimInjectInputPulses(inner_, 1, 2, 1000));
    ASSERT_EQ(0, Set(stats + "ClearMinMax_Value", value));
    EXPECT_EQ(0u, Get(stats + "ReadMin_Status"));
    EXPECT_EQ(0u, Get(stats + "ReadMax_Status"));
  }
  ASSERT_EQ(0, Set(stats + "ClearPulses_Mode", 2));
  EXPECT_EQ(0u, Get(stats + "ReadPulses_Status"));
  // A burst faster than the debounce (63 steps of 3 cycles) counts as one pulse.
  ASSERT_EQ(0, Set(kTrig + "TriggerInput_Debounce8_Prescale_Period", 63));
  ASSERT_EQ(0, api_.GrabcoreSimInjectInputPulses(inner_, 1, 10, 189));
  EXPECT_EQ(1u, Get(stats + "ReadPulses_Status"));
  ASSERT_EQ(0, api_.GrabcoreSimInjectInputPulses(inner_, 1, 10, 190));
  EXPECT_EQ(11u, Get(stats + "ReadPulses_Status"));
}

TEST_F(TriggerSystem, TheFreeRunningGeneratorStopsWhileTheQueueClearHolds) {
  StartSoftwareMode(kLongPeriod, 0);
  SetAll({{kTrig + "TriggerCam0_Generators_Generator_MinimumPeriod_Number", 1},
          {kTrig + "TriggerCam0_Generators_EnableQueue_Select", 0}});
  EXPECT_TRUE(CameraSees(1) || EventCount() > 1);
  ASSERT_EQ(0, Set(kTrig + "TriggerCam0_Generators_ClearQueuePulse_Mode", 1));
  const uint32_t stopped = EventCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stopped, EventCount());
}

}  // namespace

namespace {

// A caller waiting for a picture while another stops the acquisition, and trigger pulses sent,
// injected and counted from several threads at once.
TEST_F(TriggerSystem, StopWakesWaitersAndTheDesignServesSeveralThreads) {
  const std::string sim = kP0 + "CameraSimulator_";
  SetAll({{sim + "Enable_SelectSource", 1},
          {sim + "ControlPixelClock_Mode", 1},
          {sim + "PixelFrequency_SequenceLength_ImageWidth", 0xFFFFFFFFu},
          {sim + "Size_ImageWidth", 128},
          {sim + "Size_ImageHeight", 1000}});  // a frame every 3.8 hours
  ASSERT_EQ(0, api_.Fg_AcquireEx(inner_, 0, 0, 0, nullptr));
  int64_t waited = 0;
  std::thread waiter(
      [&] { waited = api_.Fg_getLastPicNumberBlockingEx(inner_, 1, 0, 3600, nullptr); });

  StartSoftwareMode(1, 1);
  const int32_t software = Id(kTrig + "TriggerCam0_TriggerMode_SoftwareTrigger_Mode");
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        uint32_t pulse = 2;
        GrabcoreSimTriggerCounters counters{};
        if (t == 0) api_.Fg_setParameterWithType(inner_, software, &pulse, 0, 2);
        if (t == 1) api_.GrabcoreSimInjectInputPulses(inner_, 0, 3, 1000);
        if (t == 2) api_.GrabcoreSimReadTriggerCounters(inner_, &counters);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(CameraSees(100));
  EXPECT_EQ(300u, Counters().inputPulses[0]);

  ASSERT_EQ(0, api_.Fg_stopAcquireEx(inner_, 0, nullptr, 0));
  waiter.join();
  EXPECT_EQ(FG_SIM_PICTURE_TIMEOUT, waited);
}

}  // namespace
