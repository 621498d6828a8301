// Changes of the area trigger mode and the trigger state through the board record: the trigger
// operators each transition writes (in grabcore's log, in order), what a failing write leaves,
// and the access flags of the trigger parameters in the parameter-information tree.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "BoardStateTestSupport.h"
#include "TriggerTestSupport.h"

namespace applet_test {
namespace {

using Writes = std::vector<OperatorWrite>;

// The rate the tests run at: its period in ticks and back gives the rate again.
constexpr double kRate = 10000.0;
const OperatorWrite kRateWrite = {kMinimumPeriod, "31241"};

OperatorWrite PulseFormClear(const char* value) {
  return {Trigger("PulseFormGenerators_Clear_Mode"), value};
}
OperatorWrite ExternalSelect(const char* value) {
  return {Trigger("TriggerMode_SelectExternal_Select"), value};
}
OperatorWrite QueueClear(const char* value) {
  return {Trigger("Generators_ClearQueuePulse_Mode"), value};
}
OperatorWrite QueueEnable(const char* value) {
  return {Trigger("Generators_EnableQueue_Select"), value};
}
const OperatorWrite kPulseFormEnable = {Trigger("PulseFormGenerators_Enable_Select"), "1"};
const OperatorWrite kMissingFrameReset = {
    "Trigger_Monitoring_CheckForMissingFrame_Cam0_ResetMissing_Mode", "2"};
const OperatorWrite kDownscaleClear = {Trigger("Downscale_Clear_Mode"), "2"};
const OperatorWrite kGeneratorDownscaleClear = {Trigger("Generators_ClearDownscale_Mode"), "2"};

Writes Join(std::initializer_list<Writes> parts) {
  Writes joined;
  for (const Writes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// What the generator runs in the external and software modes with the queue off (the start-up
// queue mode): no frame rate limit (the shortest minimum period) and a queue of one.
const Writes kQueueOffTiming = {{kMinimumPeriod, "10"},
                                {Trigger("Generators_Queue_QueueFullValue_Number"), "1"},
                                {Trigger("Generators_Queue_QueueEnabled_Select"), "0"}};
const Writes kClearPulseForms = {kMissingFrameReset, PulseFormClear("2")};
// A restart of the generator: through the queue ("1") with the queue's timing, or free ("0") at
// the frame rate.
Writes Restart(const char* queueEnable) {
  const bool queued = std::string(queueEnable) == "1";
  return Join({{QueueClear("1"), QueueEnable(queueEnable)},
               queued ? kQueueOffTiming : Writes{kRateWrite},
               {kPulseFormEnable, QueueClear("0")}});
}
const Writes kQueuedStart = Join({{kDownscaleClear},
                                  Restart("1"),
                                  {kGeneratorDownscaleClear},
                                  kClearPulseForms,
                                  {PulseFormClear("0")}});
const Writes kGeneratorStart =
    Join({{PulseFormClear("1")}, kClearPulseForms, {PulseFormClear("0")}, Restart("0")});

struct Transition {
  std::uint32_t oldMode;
  std::uint32_t oldState;
  std::uint32_t newMode;
  std::uint32_t newState;
  Writes writes;
};

std::ostream& operator<<(std::ostream& out, const Transition& t) {
  return out << "mode " << t.oldMode << " -> " << t.newMode << ", state " << t.oldState << " -> "
             << t.newState;
}

const Transition kTransitions[] = {
    // State changes.
    {kGenerator, kActive, kGenerator, kAsyncStop, {PulseFormClear("1"), QueueClear("1")}},
    {kGenerator, kActive, kGenerator, kSyncStop, {QueueClear("1")}},
    {kGenerator, kAsyncStop, kGenerator, kActive,
     Join({kClearPulseForms, {PulseFormClear("0")}, Restart("0")})},
    {kGenerator, kSyncStop, kGenerator, kActive, Join({kClearPulseForms, Restart("0")})},
    {kGenerator, kSyncStop, kGenerator, kAsyncStop, {PulseFormClear("1")}},
    {kGenerator, kAsyncStop, kGenerator, kSyncStop, {}},
    {kExternal, kActive, kExternal, kAsyncStop, {PulseFormClear("1"), ExternalSelect("0")}},
    {kExternal, kActive, kExternal, kSyncStop, {ExternalSelect("0")}},
    {kExternal, kAsyncStop, kExternal, kActive, Join({kQueuedStart, {ExternalSelect("1")}})},
    {kExternal, kSyncStop, kExternal, kActive,
     Join({{PulseFormClear("1")}, kQueuedStart, {ExternalSelect("1")}})},
    {kExternal, kSyncStop, kExternal, kAsyncStop, {PulseFormClear("1")}},
    {kExternal, kAsyncStop, kExternal, kSyncStop, {}},
    {kSoftware, kActive, kSoftware, kAsyncStop, {PulseFormClear("1")}},
    {kSoftware, kActive, kSoftware, kSyncStop, {}},
    {kSoftware, kAsyncStop, kSoftware, kActive, kQueuedStart},
    {kSoftware, kSyncStop, kSoftware, kActive, Join({{PulseFormClear("1")}, kQueuedStart})},
    {kSoftware, kSyncStop, kSoftware, kAsyncStop, {PulseFormClear("1")}},
    {kSoftware, kAsyncStop, kSoftware, kSyncStop, {}},
    // Mode changes while active.
    {kGenerator, kActive, kExternal, kActive,
     Join({{PulseFormClear("1")}, kQueuedStart, {ExternalSelect("1")}})},
    {kGenerator, kActive, kSoftware, kActive, Join({{PulseFormClear("1")}, kQueuedStart})},
    {kExternal, kActive, kGenerator, kActive, Join({{ExternalSelect("0")}, kGeneratorStart})},
    {kExternal, kActive, kSoftware, kActive,
     Join({{ExternalSelect("0"), PulseFormClear("1")}, kQueuedStart})},
    {kSoftware, kActive, kGenerator, kActive, kGeneratorStart},
    {kSoftware, kActive, kExternal, kActive,
     Join({{PulseFormClear("1")}, kQueuedStart, {ExternalSelect("1")}})},
    // Mode changes while stopped: a change to the generator stops it; a change between the
    // generator and the other two modes writes what the generator runs in the new one.
    {kExternal, kAsyncStop, kGenerator, kAsyncStop, {QueueClear("1"), kRateWrite}},
    {kSoftware, kSyncStop, kGenerator, kSyncStop, {QueueClear("1"), kRateWrite}},
    {kGenerator, kAsyncStop, kExternal, kAsyncStop, kQueueOffTiming},
    {kGenerator, kSyncStop, kSoftware, kSyncStop, kQueueOffTiming},
    {kExternal, kSyncStop, kSoftware, kSyncStop, {}},
    {kSoftware, kAsyncStop, kExternal, kAsyncStop, {}},
    // Unchanged mode and state.
    {kGenerator, kActive, kGenerator, kActive, {}},
    {kExternal, kSyncStop, kExternal, kSyncStop, {}},
    {kSoftware, kAsyncStop, kSoftware, kAsyncStop, {}},
};

// The thirty trigger parameters whose access a mode change resets.
constexpr std::int32_t kLockable[] = {
    300200, 300201, 90,     300203, 300204, 8110,   8116,   8800,   300205, 300206,
    300213, 300214, 300216, 300217, 300218, 300219, 300220, 300221, 300222, 300223,
    300224, 300225, 300226, 300227, 300228, 300229, 300230, 300231, 200338, 300249};

class TriggerSequencing : public TriggerOnBoard {
 protected:
  // The first writes of grabcore's log: those a change made before its failure.
  static Writes FirstWrites(std::size_t count) {
    Writes writes = OperatorWrites();
    EXPECT_LE(count, writes.size());
    writes.resize(std::min(count, writes.size()));
    return writes;
  }

  // The software trigger is read only exactly while the mode is external.
  void expectAccessForMode(std::uint32_t mode) {
    for (const std::int32_t id : kLockable) {
      const std::uint32_t expected = id == kSendSoftwareTrigger && mode == kExternal ? 1 : 7;
      EXPECT_EQ(expected, access(id)) << "id " << id;
    }
  }
};

class TriggerTransitions : public TriggerSequencing,
                           public ::testing::WithParamInterface<Transition> {};

TEST_P(TriggerTransitions, WriteTheirOperatorsInOrderThenResetTheAccess) {
  const Transition& t = GetParam();
  open();
  ASSERT_EQ(0, setDouble(kFramesPerSecond, kRate));
  enter(t.oldMode, t.oldState);
  GrabcoreSimClearLog();
  if (t.newMode != t.oldMode || t.newState == t.oldState) {
    ASSERT_EQ(0, set32(kAreaTriggerMode, t.newMode));
  }
  if (t.newState != t.oldState || t.newMode == t.oldMode) {
    ASSERT_EQ(0, set32(kTriggerState, t.newState));
  }
  EXPECT_EQ(t.writes, OperatorWrites());
  EXPECT_EQ(t.newMode, get32(kAreaTriggerMode));
  EXPECT_EQ(t.newState, get32(kTriggerState));
  EXPECT_DOUBLE_EQ(kRate, getDouble(kFramesPerSecond));
  expectAccessForMode(t.newMode);
}

INSTANTIATE_TEST_SUITE_P(EveryTransition, TriggerTransitions, ::testing::ValuesIn(kTransitions));

// The operator that cannot be read before its write fails the change: the writes before it are
// put back, and mode, state and access stay.
TEST_F(TriggerSequencing, AFailingWritePutsBackTheEarlierWritesTheModeAndTheAccess) {
  const std::string failing = "Device1_Process1_" + QueueEnable("1").path;
  open();
  ASSERT_EQ(0, setDouble(kFramesPerSecond, kRate));
  enter(kGenerator, kActive);
  expectAccessForMode(kGenerator);
  std::map<std::string, std::string> before = BoardState(record_);
  GrabcoreSimClearLog();
  GrabcoreSimFailOperator(failing.c_str(), -777, 1);
  EXPECT_EQ(-777, set32(kAreaTriggerMode, kExternal));
  EXPECT_EQ((Writes{PulseFormClear("1"), kDownscaleClear, QueueClear("1")}), FirstWrites(3));
  EXPECT_EQ(std::vector<std::string>{}, Differences(before, BoardState(record_)));
  EXPECT_EQ(kGenerator, get32(kAreaTriggerMode));
  expectAccessForMode(kGenerator);  // external would have locked the software trigger

  // The frame rate's write fails inside a state change: the state stays.
  ASSERT_EQ(0, set32(kTriggerState, kSyncStop));
  before = BoardState(record_);
  GrabcoreSimClearLog();
  const std::string rate = "Device1_Process1_" + kMinimumPeriod;
  GrabcoreSimFailOperator(rate.c_str(), -778, 1);
  EXPECT_EQ(-778, set32(kTriggerState, kActive));
  EXPECT_EQ(kSyncStop, get32(kTriggerState));
  EXPECT_EQ(Join({kClearPulseForms, {QueueClear("1"), QueueEnable("0")}}), FirstWrites(4));
  EXPECT_EQ(std::vector<std::string>{}, Differences(before, BoardState(record_)));

  // Once the design takes the writes again, the change goes through.
  ASSERT_EQ(0, set32(kTriggerState, kActive));
  ASSERT_EQ(0, set32(kAreaTriggerMode, kExternal));
  expectAccessForMode(kExternal);
}

TEST_F(TriggerSequencing, ValuesOutsideTheListsChangeNothing) {
  open();
  GrabcoreSimClearLog();
  for (const std::uint32_t mode : {0u, 3u, 5u, 0xFFFFFFFFu}) {
    EXPECT_EQ(kRefused, set32(kAreaTriggerMode, mode)) << mode;
  }
  EXPECT_EQ(kRefused, set32(kTriggerState, 3));
  EXPECT_TRUE(OperatorWrites().empty());
  EXPECT_EQ(kGenerator, get32(kAreaTriggerMode));
  EXPECT_EQ(kSyncStop, get32(kTriggerState));
}

// The rate comes back through its period in ticks: a rate whose round trip is not exact moves
// by its last bit, and the write follows the moved rate.
TEST_F(TriggerSequencing, TheFrameRateIsWrittenAgainThroughItsPeriod) {
  open();  // 8 Hz
  GrabcoreSimClearLog();
  enter(kGenerator, kActive);
  EXPECT_EQ((std::vector<std::string>{"39062490"}), WritesTo(kMinimumPeriod));
  EXPECT_DOUBLE_EQ(8.0, getDouble(kFramesPerSecond));

  // The slowest rate does not survive the round trip: the write is refused and the state stays.
  ASSERT_EQ(0, set32(kTriggerState, kSyncStop));
  ASSERT_EQ(0, setDouble(kFramesPerSecond, 0.07275957614183425));
  EXPECT_EQ(kRefused, set32(kTriggerState, kActive));
  EXPECT_EQ(kSyncStop, get32(kTriggerState));
}

}  // namespace
}  // namespace applet_test
