// The trigger system's parameters written through the board record: the values they accept,
// the operator writes in grabcore's log, the timing checks against the trigger period, the
// software trigger with and without its queue, the ranges in the parameter-information tree and
// the input statistics of pulses injected into the simulated design.
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "TriggerTestSupport.h"

namespace applet_test {
namespace {

constexpr std::int32_t kPulseOutsidePeriod = -2079;
constexpr std::int32_t kDownscaleOutsidePeriod = -2078;
constexpr double kSlowestRate = 0.07275957614183425;

using Value = std::variant<std::uint32_t, double>;

// One write from the start-up state: its answer and the operator writes it makes.
struct SetterCase {
  const char* name;
  std::int32_t id;
  Value value;
  std::int32_t result;
  std::vector<OperatorWrite> writes;
};

std::ostream& operator<<(std::ostream& out, const SetterCase& c) {
  return out << c.name;
}

const std::string kDebouncePath = "Trigger_TriggerInput_Debounce8_Prescale_Period";
const std::string kCameraSelect =
    "Trigger_TriggerOutput_CameraControl0_SelectTrigger_Select_Select_Value";
const std::string kCameraInvert =
    "Trigger_TriggerOutput_CameraControl0_SelectTrigger_Polarity_Invert";
const std::string kFront0Select =
    "Trigger_TriggerOutput_SelectFrontOutput_Select0_Select_Select_Value";
const std::string kFront0Invert = "Trigger_TriggerOutput_SelectFrontOutput_Select0_Polarity_Invert";

const SetterCase kSetterCases[] = {
    {"Rate8Hz", kFramesPerSecond, 8.0, 0, {{kMinimumPeriod, "39062491"}}},
    {"RateBelowTwoTo32Ticks", kFramesPerSecond, 0.07, kRefused, {}},
    {"RateOfTenTicksIsTooFast", kFramesPerSecond, 31250000.0, kRefused, {}},
    {"DebounceOneStep", kDebounce, 0.0096, 0, {{kDebouncePath, "1"}}},
    {"DebounceOneStepReadBack", kDebounce, 0.009600000000000001, 0, {{kDebouncePath, "1"}}},
    {"DebounceSixtyThreeSteps", kDebounce, 0.6048, 0, {{kDebouncePath, "63"}}},
    {"DebounceAboveSixtyThreeSteps", kDebounce, 0.7, kRefused, {}},
    {"DebounceDefaultIsRefused", kDebounce, 1.0, kRefused, {}},
    {"DebounceBelowOneStep", kDebounce, 0.0095, kRefused, {}},
    {"InputSourceFrontInput1",
     kTriggerInSource,
     17u,
     0,
     {{Trigger("InputSelect_Select_Value"), "9"}}},
    {"InputSourceUnknown", kTriggerInSource, 20u, kRefused, {}},
    {"StatisticsSourceFrontInput3",
     200398,
     19u,
     0,
     {{Trigger("StatisticsSelect_Select_Value"), "11"}}},
    {"StatisticsPolarityLow", 200399, 1u, 0, {{Trigger("StatisticsSelect_Polarity_Invert"), "1"}}},
    {"OutputStatisticsSourceBeyondGenerators", 300236, 4u, kRefused, {}},
    {"InputPulseCountClear",
     kInputPulseCountClear,
     1u,
     0,
     {{Trigger("InputStatistics_ClearPulses_Mode"), "2"}}},
    {"ClearTakesApplyOnly", kInputPulseCountClear, 0u, kRefused, {}},
    {"OutputPulseCountClear", 300238, 1u, 0, {{Trigger("OutputStatistics_ClearPulses_Mode"), "2"}}},
    {"ExceededPeriodClear", 300203, 1u, 0, {{"Trigger_Monitoring_ClearOverrideCam0_Mode", "2"}}},
    {"MissingFrameClear", 300249, 1u, 0, {{"Trigger_Monitoring_ClearMissingFrame_Cam0_Mode", "2"}}},
    {"MultiplyRaisedDownscaleFirst",
     kMultiplyPulses,
     65535u,
     0,
     {{Trigger("Generators_Sequence_Downscale"), "65535"},
      {Trigger("Generators_Sequence_SelectedPulse"), "65535"},
      {Trigger("Generators_ClearDownscale_Mode"), "2"}}},
    {"MultiplyZero", kMultiplyPulses, 0u, kRefused, {}},
    {"MultiplyNegative", kMultiplyPulses, 0xFFFFFFFFu, kRefused, {}},
    {"MultiplyAbove65535", kMultiplyPulses, 65536u, kRefused, {}},
    {"QueueInGeneratorModeIsOnlyKept", kQueueMode, 1u, 0, {}},
    {"InputPhaseWithDownscale1",
     kInputDownscalePhase,
     0u,
     0,
     {{Trigger("Downscale_Downscale_SelectedPulse"), "1"}}},
    {"InputPhaseBeyondDownscale", kInputDownscalePhase, 1u, kRefused, {}},
    {"InputDownscaleBelowPhasePlusOne", kInputDownscale, 0u, kRefused, {}},
    {"InputDownscaleLargest",
     kInputDownscale,
     2147483647u,
     0,
     {{Trigger("Downscale_Downscale_Downscale"), "2147483647"}}},
    {"InputDownscaleTooLarge", kInputDownscale, 2147483648u, kRefused, {}},
    {"PulseFormDownscale8", PulseFormDownscale(0), 8u, kRefused, {}},
    {"PulseFormDownscale0", PulseFormDownscale(0), 0u, kRefused, {}},
    {"PulseFormDownscale7",
     PulseFormDownscale(1),
     7u,
     0,
     {{PulseForm(1, "Downscale_Downscale"), "7"}}},
    {"PulseFormPhaseBeyondDownscale", PulseFormPhase(2), 1u, kRefused, {}},
    {"DelayBelowHalfATickIsOneTick",
     PulseFormDelay(0),
     0.001,
     0,
     {{PulseForm(0, "Delay_Delay_Width"), "1"}}},
    {"Delay4Microseconds",
     PulseFormDelay(3),
     4.0,
     0,
     {{PulseForm(3, "Delay_Delay_Width"), "1250"}}},
    {"DelayNegative", PulseFormDelay(0), -0.5, kRefused, {}},
    {"WidthBelowOneMicrosecond", PulseFormWidth(0), 0.5, kRefused, {}},
    {"Width100Microseconds", PulseFormWidth(2), 100.0, 0, {{PulseForm(2, "Width_Width"), "31250"}}},
    {"CameraOutNotPulseGen1",
     kTriggerCameraOutSelect,
     7u,
     0,
     {{kCameraSelect, "1"}, {kCameraInvert, "1"}}},
    {"CameraOutBypassFrontInput2",
     kTriggerCameraOutSelect,
     32u,
     0,
     {{kCameraSelect, "18"}, {kCameraInvert, "0"}}},
    {"CameraOutUnknown", kTriggerCameraOutSelect, 10u, kRefused, {}},
    {"FrontOutputPulseGen2IsCameraAPulseGen2",
     kFrontOutput0,
     2u,
     0,
     {{kFront0Select, "2"}, {kFront0Invert, "0"}}},
    {"FrontOutputNotPulseGen3IsCameraANotPulseGen3",
     kFrontOutput0,
     9u,
     0,
     {{kFront0Select, "3"}, {kFront0Invert, "1"}}},
};

class TriggerSetters : public TriggerOnBoard, public ::testing::WithParamInterface<SetterCase> {
 protected:
  std::int32_t set(std::int32_t id, const Value& value) {
    if (const double* number = std::get_if<double>(&value)) return setDouble(id, *number);
    return set32(id, std::get<std::uint32_t>(value));
  }
};

TEST_P(TriggerSetters, WriteTheirOperatorsOrRefuse) {
  const SetterCase& c = GetParam();
  open();
  EXPECT_EQ(c.result, set(c.id, c.value));
  EXPECT_EQ(c.writes, OperatorWrites());
}

INSTANTIATE_TEST_SUITE_P(FromStartUp, TriggerSetters, ::testing::ValuesIn(kSetterCases),
                         [](const ::testing::TestParamInfo<SetterCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TriggerOnBoard, CachedValuesReadBackAndRefusalsKeepThem) {
  open();
  ASSERT_EQ(0, set32(kFrontOutput0, 2));
  EXPECT_EQ(52u, get32(kFrontOutput0));
  ASSERT_EQ(0, set32(kQueueMode, 1));
  EXPECT_EQ(1u, get32(kQueueMode));
  ASSERT_EQ(0, setDouble(kDebounce, 0.6048));
  EXPECT_DOUBLE_EQ(0.6048000000000001, getDouble(kDebounce));
  EXPECT_EQ(kRefused, setDouble(kDebounce, 0.7));
  EXPECT_DOUBLE_EQ(0.6048000000000001, getDouble(kDebounce));
  ASSERT_EQ(0, set32(kMultiplyPulses, 5));
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kMultiplyPulses, 3));  // lowered: the selected pulse first
  EXPECT_EQ((std::vector<OperatorWrite>{{Trigger("Generators_Sequence_SelectedPulse"), "3"},
                                        {Trigger("Generators_Sequence_Downscale"), "3"},
                                        {Trigger("Generators_ClearDownscale_Mode"), "2"}}),
            OperatorWrites());
  EXPECT_EQ(kRefused, set32(kMultiplyPulses, 0));
  EXPECT_EQ(3u, get32(kMultiplyPulses));
}

TEST_F(TriggerOnBoard, MinMaxClearTogglesItsBit) {
  open();
  const std::string clear = Trigger("InputStatistics_ClearMinMax_Value");
  ASSERT_EQ(0, set32(kInputMinMaxClear, 1));
  ASSERT_EQ(0, set32(kInputMinMaxClear, 1));
  EXPECT_EQ((std::vector<std::string>{"1", "0"}), WritesTo(clear));
  EXPECT_EQ(kRefused, set32(kInputMinMaxClear, 0));
}

TEST_F(TriggerOnBoard, DownscalesAndPhasesBoundEachOtherInTheTree) {
  open();
  ASSERT_EQ(0, set32(kInputDownscale, 4));
  EXPECT_EQ(3u, infoNode(kInputDownscalePhase)->value.int32Range.max);
  ASSERT_EQ(0, set32(kInputDownscalePhase, 2));
  EXPECT_EQ(3u, infoNode(kInputDownscale)->value.int32Range.min);
  EXPECT_EQ(kRefused, set32(kInputDownscale, 2));
  EXPECT_EQ((std::vector<std::string>{"3"}),
            WritesTo(Trigger("Downscale_Downscale_SelectedPulse")));

  ASSERT_EQ(0, set32(PulseFormDownscale(2), 5));
  EXPECT_EQ(4u, infoNode(PulseFormPhase(2))->value.int32Range.max);
  ASSERT_EQ(0, set32(PulseFormPhase(2), 3));
  EXPECT_EQ(4u, infoNode(PulseFormDownscale(2))->value.int32Range.min);
  EXPECT_EQ((std::vector<std::string>{"4"}), WritesTo(PulseForm(2, "Downscale_SelectedPulse")));
  EXPECT_EQ(kRefused, set32(PulseFormDownscale(2), 3));
  // The other generators keep the ranges of their start-up values.
  EXPECT_EQ(0u, infoNode(PulseFormPhase(1))->value.int32Range.max);
  EXPECT_EQ(1u, infoNode(PulseFormDownscale(3))->value.int32Range.min);
}

// Pulses must fit into the trigger period: 8 Hz is 125,000 µs; the start-up width is 4 µs.
TEST_F(TriggerOnBoard, DelaysWidthsDownscalesAndRatesStayInsideThePeriod) {
  open();
  EXPECT_EQ(0, setDouble(PulseFormDelay(0), 124999.0));
  EXPECT_EQ(kPulseOutsidePeriod, setDouble(PulseFormDelay(0), 125000.0));
  EXPECT_NEAR(124999.0, getDouble(PulseFormDelay(0)), 0.002);
  ASSERT_EQ(0, set32(PulseFormDownscale(0), 2));
  EXPECT_EQ(0, setDouble(PulseFormDelay(0), 249000.0));
  // Lowering the downscale would put the delay beyond the period.
  EXPECT_EQ(kDownscaleOutsidePeriod, set32(PulseFormDownscale(0), 1));
  EXPECT_EQ(2u, get32(PulseFormDownscale(0)));
  ASSERT_EQ(0, setDouble(PulseFormDelay(0), 0.0));

  // A width of 100 µs on generator 2 blocks 10,000 Hz until its downscale halves it.
  ASSERT_EQ(0, setDouble(PulseFormWidth(2), 100.0));
  EXPECT_EQ(kPulseOutsidePeriod, setDouble(kFramesPerSecond, 10000.0));
  EXPECT_DOUBLE_EQ(8.0, getDouble(kFramesPerSecond));
  ASSERT_EQ(0, set32(PulseFormDownscale(2), 2));
  EXPECT_EQ(0, setDouble(kFramesPerSecond, 10000.0));
  // The width now ends exactly at twice the period: it does not fit.
  EXPECT_EQ(kPulseOutsidePeriod, setDouble(PulseFormWidth(2), 200.0));
}

// At the slowest rate the period is about 13,743,895 µs: a downscale of 7 lets a delay of
// 2 × 10^7 µs pass the check, but its ticks do not fit the design's 32-bit operator.
TEST_F(TriggerOnBoard, DelaysAndWidthsBeyondThirtyTwoBitsOfTicksAreRefused) {
  open();
  ASSERT_EQ(0, setDouble(kFramesPerSecond, kSlowestRate));
  ASSERT_EQ(0, set32(PulseFormDownscale(0), 7));
  GrabcoreSimClearLog();
  EXPECT_EQ(kRefused, setDouble(PulseFormDelay(0), 2e7));
  EXPECT_EQ(kRefused, setDouble(PulseFormWidth(0), 2e7));
  EXPECT_TRUE(OperatorWrites().empty());
  EXPECT_EQ(0, setDouble(PulseFormDelay(0), 1.3e7));
  EXPECT_EQ((std::vector<std::string>{"4062500000"}), WritesTo(PulseForm(0, "Delay_Delay_Width")));
}

TEST_F(TriggerOnBoard, AFailingDesignReadFailsTheCheckingSetter) {
  open();
  const std::string width = "Device1_Process1_" + PulseForm(1, "Width_Width");
  GrabcoreSimFailOperator(width.c_str(), -779, 1);
  EXPECT_EQ(-779, setDouble(PulseFormDelay(1), 10.0));
  EXPECT_DOUBLE_EQ(0.0032, getDouble(PulseFormDelay(1)));  // the design's one tick
  EXPECT_TRUE(WritesTo(PulseForm(1, "Delay_Delay_Width")).empty());
}

TEST_F(TriggerOnBoard, SoftwareTriggerNeedsTheSoftwareModeAndTheActiveState) {
  open();
  ASSERT_EQ(0, set32(kQueueMode, 1));  // cached only in generator mode: up to 2040 accepted
  EXPECT_EQ(-2140, set32(kSendSoftwareTrigger, 5));
  EXPECT_EQ(1u, get32(kSendSoftwareTrigger));
  ASSERT_EQ(0, set32(kQueueMode, 0));
  enter(kSoftware, kSyncStop);
  EXPECT_EQ(-2141, set32(kSendSoftwareTrigger, 1));
  EXPECT_EQ(kRefused, set32(kSendSoftwareTrigger, 0));
  EXPECT_TRUE(WritesTo(kSoftwareTriggerMode).empty());
}

// Without the queue the frame rate limits nothing: in the software mode each pulse goes out as it
// comes, one a write (a write of two is refused), whatever the frame rate.
TEST_F(TriggerOnBoard, WithoutTheQueueEachPulseGoesOutAsItComes) {
  open();                                          // queue off
  ASSERT_EQ(0, setDouble(kFramesPerSecond, 1.0));  // with the queue: one pulse a second
  GrabcoreSimClearLog();
  enter(kSoftware, kActive);  // the change of the mode writes the shortest period, the start too
  EXPECT_EQ((std::vector<std::string>{"10", "10"}), WritesTo(kMinimumPeriod));
  const GrabcoreSimTriggerCounters before = counters();
  GrabcoreSimClearLog();
  EXPECT_EQ(kRefused, set32(kSendSoftwareTrigger, 2));
  for (int pulse = 0; pulse < 3; ++pulse) {
    EXPECT_EQ(0u, get32(kSoftwareTriggerBusy));
    ASSERT_EQ(0, set32(kSendSoftwareTrigger, 1));
  }
  EXPECT_EQ((std::vector<std::string>{"2", "2", "2"}), WritesTo(kSoftwareTriggerMode));
  EXPECT_EQ(before.softwarePulses + 3, counters().softwarePulses);
  EXPECT_EQ(before.cameraPulses + 3, counters().cameraPulses);
  // A frame rate written now is kept for the queue, and limits nothing yet.
  GrabcoreSimClearLog();
  ASSERT_EQ(0, setDouble(kFramesPerSecond, 2.0));
  EXPECT_TRUE(WritesTo(kMinimumPeriod).empty());
  EXPECT_DOUBLE_EQ(2.0, getDouble(kFramesPerSecond));
}

// Ten software pulses 50 ms apart at 8 Hz with the queue off: each reaches the camera, none is
// refused and none comes before the pulse form of the one before it has ended; the queue mode
// read and written back changes none of it.
TEST_F(TriggerOnBoard, SoftwarePulsesWithoutTheQueueBeforeAndAfterTheQueueModeIsWrittenBack) {
  open();
  enter(kSoftware, kActive);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "after the mode was set" : "after the queue mode was written back");
    const std::uint32_t violations = get32(200453);
    const GrabcoreSimTriggerCounters before = counters();
    for (int pulse = 0; pulse < 10; ++pulse) {
      EXPECT_EQ(0, set32(kSendSoftwareTrigger, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(before.cameraPulses + 10, counters().cameraPulses);
    EXPECT_EQ(violations, get32(200453));
    ASSERT_EQ(0, set32(kQueueMode, get32(kQueueMode)));
  }
}

TEST_F(TriggerOnBoard, WithTheQueue2040PulsesGoOutInOneWriteAndReachTheCamera) {
  open();
  ASSERT_EQ(0, setDouble(kFramesPerSecond, 200000.0));  // 5 µs apart
  enter(kSoftware, kActive);
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kQueueMode, 1));
  EXPECT_EQ((std::vector<OperatorWrite>{{kMinimumPeriod, "1553"},
                                        {Trigger("Generators_Queue_QueueFullValue_Number"), "2040"},
                                        {Trigger("Generators_Queue_QueueEnabled_Select"), "1"}}),
            OperatorWrites());
  EXPECT_EQ(2040u, infoNode(kSendSoftwareTrigger)->value.int32Range.max);
  EXPECT_EQ(kRefused, set32(kSendSoftwareTrigger, 2041));

  const std::uint32_t events = get32(kTriggerEventCount);
  const std::uint32_t outputPulses = get32(kOutputPulseCount);
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kSendSoftwareTrigger, 2040));
  EXPECT_EQ(2040u, WritesTo(kSoftwareTriggerMode).size());
  EXPECT_EQ(2040u, get32(kSendSoftwareTrigger));
  // The queue lets one trigger out per period; wait until it is empty.
  for (int wait = 0; wait < 1000 && get32(kTriggerEventCount) - events < 2040; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(2040u, get32(kTriggerEventCount) - events);
  EXPECT_EQ(2040u, get32(kOutputPulseCount) - outputPulses);
  EXPECT_EQ(0u, counters().queued);

  ASSERT_EQ(0, set32(kQueueMode, 0));
  EXPECT_EQ(1u, infoNode(kSendSoftwareTrigger)->value.int32Range.max);
  EXPECT_EQ((std::vector<std::string>{"10"}), WritesTo(kMinimumPeriod));
}

TEST_F(TriggerOnBoard, InjectedInputPulsesMoveTheInputStatistics) {
  open();                                                           // statistics of front input 0
  ASSERT_EQ(0, GrabcoreSimInjectInputPulses(inner(), 0, 5, 3125));  // 100 kHz
  ASSERT_EQ(0, GrabcoreSimInjectInputPulses(inner(), 0, 3, 6250));  // 50 kHz
  ASSERT_EQ(0, GrabcoreSimInjectInputPulses(inner(), 1, 4, 3125));  // not the statistics' input
  EXPECT_EQ(8u, get32(kInputPulseCount));
  EXPECT_DOUBLE_EQ(50000.0, getDouble(kInputFrequency));
  EXPECT_DOUBLE_EQ(50000.0, getDouble(kInputMinFrequency));
  EXPECT_DOUBLE_EQ(100000.0, getDouble(kInputMaxFrequency));

  // A burst no longer apart than the debounce (63 steps of 3 ticks) is one pulse.
  ASSERT_EQ(0, setDouble(kDebounce, 0.6048));
  ASSERT_EQ(0, GrabcoreSimInjectInputPulses(inner(), 0, 10, 189));
  EXPECT_EQ(9u, get32(kInputPulseCount));

  ASSERT_EQ(0, set32(kInputMinMaxClear, 1));
  ASSERT_EQ(0, GrabcoreSimInjectInputPulses(inner(), 0, 2, 31250));  // 10 kHz
  EXPECT_DOUBLE_EQ(10000.0, getDouble(kInputMinFrequency));
  EXPECT_DOUBLE_EQ(10000.0, getDouble(kInputMaxFrequency));
  ASSERT_EQ(0, set32(kInputPulseCountClear, 1));
  EXPECT_EQ(0u, get32(kInputPulseCount));

  // The statistics follow their source.
  ASSERT_EQ(0, set32(200398, 17));
  ASSERT_EQ(0, GrabcoreSimInjectInputPulses(inner(), 1, 4, 3125));
  EXPECT_EQ(4u, get32(kInputPulseCount));
}

}  // namespace
}  // namespace applet_test
