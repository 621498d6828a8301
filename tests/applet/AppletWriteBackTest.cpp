// A value read back writes back: every writable parameter of the applet (the design's registers
// with direct register access among them), in each select mode of the camera simulator and each
// area trigger mode and state, read and written back unchanged, is accepted and changes nothing
// (no parameter of the applet, information node, operator or register of the design reads
// otherwise afterwards), also after every other parameter was written back before it (in the
// table's order and in the reverse order). The design's state follows from the parameters'
// values, not from which of them was written last.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BoardStateTestSupport.h"

namespace applet_test {
namespace {

constexpr std::int32_t kSimSelectMode = 200328;
constexpr std::int32_t kAreaTriggerMode = 300200;
constexpr std::int32_t kTriggerState = 300201;
constexpr std::int32_t kQueueMode = 300214;
constexpr std::int32_t kFramesPerSecond = 90;
constexpr std::int32_t kRegisterIdBase = 1000000;
constexpr std::int32_t kOperatorIdBase = 2000000;
constexpr char kMinimumPeriod[] =
    "design Device1_Process1_Trigger_TriggerCam0_Generators_Generator_MinimumPeriod_Number";
constexpr char kQueueFullValue[] =
    "design Device1_Process1_Trigger_TriggerCam0_Generators_Queue_QueueFullValue_Number";
constexpr char kQueueEnabled[] =
    "design Device1_Process1_Trigger_TriggerCam0_Generators_Queue_QueueEnabled_Select";

// Writes with an action of their own (a pulse sent, a counter cleared, a file saved): a write of
// any value is the action, so they have no value to write back.
bool IsAction(std::int32_t id) {
  static const std::int32_t kActions[] = {8800, 300203, 300208, 300212, 300238, 300249, 900013};
  return std::find(std::begin(kActions), std::end(kActions), id) != std::end(kActions);
}

// The type code that reads a node's value as it is kept.
std::int32_t TypeOf(const ParameterInfoNode* node) {
  switch (node->kind) {
    case kParameterInfoDouble:
      return 5;
    case kParameterInfoString:
      return 6;
    case kParameterInfoUInt64:
    case kParameterInfoInt64:
      return 4;
    default:
      return 2;
  }
}

// A 32-bit value as a successful read shows it in a board state.
std::string WordText(std::uint32_t value) {
  return "0:" + Hex(&value, sizeof value);
}

struct TriggerMode {
  std::uint32_t area;
  std::uint32_t state;
  const char* name;
};

constexpr TriggerMode kTriggerModes[] = {
    {1, 2, "ATM_GENERATOR, TS_SYNC_STOP"}, {1, 0, "ATM_GENERATOR, TS_ACTIVE"},
    {2, 0, "ATM_EXTERNAL, TS_ACTIVE"},     {2, 2, "ATM_EXTERNAL, TS_SYNC_STOP"},
    {4, 0, "ATM_SOFTWARE, TS_ACTIVE"},     {4, 1, "ATM_SOFTWARE, TS_ASYNC_STOP"},
};

// The board opened with direct register access on: the design's registers are parameters too.
class WriteBack : public BoardWithApplet {
 protected:
  void SetUp() override {
    BoardWithApplet::SetUp();
    setenv("VEXA_ENABLE_DRA", "1", 1);
    open();
    unsetenv("VEXA_ENABLE_DRA");
    noteWhatMoves();
  }

  // The writable parameters of the applet's tree that have a value to write back.
  std::vector<const ParameterInfoNode*> writable() {
    std::vector<const ParameterInfoNode*> nodes;
    for (const ParameterInfoNode* node :
         Features(reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(record_, 0)))) {
      if ((node->access & 2u) != 0 && !IsAction(node->id) && node->id != 24114) {
        nodes.push_back(node);
      }
    }
    return nodes;
  }

  // What an application sees of the board (BoardState), and every register of the design that
  // can be read, the read-only ones among them (a camera's power, the discovery select), but
  // those that move on their own (a status that counts time).
  std::map<std::string, std::string> state() {
    std::map<std::string, std::string> seen = BoardState(record_);
    for (const ParameterInfoNode* node :
         Features(reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(record_, 0)))) {
      const std::string key = std::string("register ") + node->name;
      if (node->id > kRegisterIdBase && node->id < kOperatorIdBase && (node->access & 1u) != 0 &&
          moving_.count(key) == 0) {
        seen[key] =
            ReadAsText(record_, node->id, TypeOf(node) == 4 ? ReadKind::DoubleWord : ReadKind::Word);
      }
    }
    return seen;
  }

  // Notes what moves between two looks at the board that nothing wrote in between.
  void noteWhatMoves() {
    const std::map<std::string, std::string> first = state();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& moved : Differences(first, state())) {
      moving_.insert(moved.substr(0, moved.find(':')));
    }
  }

  std::set<std::string> moving_;

  void enter(std::uint32_t select, const TriggerMode& mode) {
    ASSERT_EQ(0, set32(kSimSelectMode, select));
    ASSERT_EQ(0, set32(kAreaTriggerMode, mode.area));
    ASSERT_EQ(0, set32(kTriggerState, mode.state));
  }

  // Reads the parameter and writes the value back: 0 and the board as `before`, unless it cannot
  // be read (a register the design can only write).
  void writeBack(const ParameterInfoNode* node, const std::map<std::string, std::string>& before) {
    const std::int32_t type = TypeOf(node);
    char value[VEXA_OPERATOR_TEXT_CAPACITY] = {};
    if (Fg_getParameterWithType(record_, node->id, value, 0, type) != 0) return;
    SCOPED_TRACE(node->name);
    EXPECT_EQ(0, Fg_setParameterWithType(record_, node->id, value, 0, type))
        << ::testing::PrintToString(records(5));
    const std::vector<std::string> changed = Differences(before, state());
    EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed);
  }
};

TEST_F(WriteBack, EveryWritableParameterInEverySelectAndTriggerModeAfterEveryOther) {
  EXPECT_TRUE(moving_.size() <= 2) << ::testing::PrintToString(moving_);
  const std::vector<const ParameterInfoNode*> nodes = writable();
  ASSERT_GT(nodes.size(), 60u);
  for (std::uint32_t select : {0u, 1u, 2u}) {
    for (const TriggerMode& mode : kTriggerModes) {
      SCOPED_TRACE("select mode " + std::to_string(select) + ", " + mode.name);
      ASSERT_NO_FATAL_FAILURE(enter(select, mode));
      const std::map<std::string, std::string> before = state();
      for (const ParameterInfoNode* node : nodes) writeBack(node, before);
      for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) writeBack(*node, before);
    }
  }
}

// A register that can only be written is offered as such, and its read refuses: no value read
// from it can be written back (the camera's power stays on).
TEST_F(WriteBack, ARegisterThatCannotBeReadIsNotOfferedAsReadable) {
  const std::int32_t power = Fg_getParameterIdByName(record_, "DRA_wCxpPowerEnablePower");
  const std::int32_t powerRead = Fg_getParameterIdByName(record_, "DRA_rCxpPowerEnablePower");
  ASSERT_GT(power, kRegisterIdBase);
  ASSERT_GT(powerRead, kRegisterIdBase);
  const ParameterInfoNode* node = infoNode(power);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(0u, node->access & 1u);
  EXPECT_NE(0u, node->access & 2u);
  std::uint64_t on = 0;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, powerRead, &on, 0, 4));
  capture_.Clear();
  ExactValue value(4);
  EXPECT_EQ(-12, Fg_getParameterWithType(record_, power, value.get(), 0, 4));
  EXPECT_EQ(-12, Fg_getLastErrorNumber(record_));
  EXPECT_EQ(0u, value.number());  // a read with type code 4 clears its 8 bytes first
  const std::vector<std::string> errors = records(5);
  ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
  EXPECT_NE(std::string::npos, errors[0].find("DRA_wCxpPowerEnablePower")) << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find("can only write")) << errors[0];
  std::uint64_t still = 0;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, powerRead, &still, 0, 4));
  EXPECT_EQ(on, still);
}

// The generator's queue in the external and software modes: its design values follow the queue
// mode, the mode and the state, whichever of them was written last.
TEST_F(WriteBack, TheQueueFollowsItsParametersInEveryOrderOfWrites) {
  struct Step {
    std::int32_t id;
    std::uint32_t value;
  };
  const auto apply = [this](const std::vector<Step>& steps) {
    for (const Step& step : steps) EXPECT_EQ(0, set32(step.id, step.value)) << step.id;
    const std::map<std::string, std::string> seen = state();
    return std::vector<std::string>{seen.at(kMinimumPeriod), seen.at(kQueueFullValue),
                                    seen.at(kQueueEnabled), seen.at("applet 300214")};
  };
  for (std::uint32_t mode : {2u, 4u}) {
    for (std::uint32_t queue : {0u, 1u}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", queue " + std::to_string(queue));
      // The queue mode written before the mode and the start, between them, and after them.
      const std::vector<std::vector<Step>> orders = {
          {{kQueueMode, queue}, {kAreaTriggerMode, mode}, {kTriggerState, 0}},
          {{kAreaTriggerMode, mode}, {kQueueMode, queue}, {kTriggerState, 0}},
          {{kAreaTriggerMode, mode}, {kTriggerState, 0}, {kQueueMode, queue}},
          {{kAreaTriggerMode, mode}, {kTriggerState, 0}, {kQueueMode, 1 - queue},
           {kQueueMode, queue}},
      };
      std::vector<std::vector<std::string>> reached;
      for (const std::vector<Step>& order : orders) {
        ASSERT_EQ(0, set32(kTriggerState, 2));
        ASSERT_EQ(0, set32(kAreaTriggerMode, 1));
        ASSERT_EQ(0, set32(kQueueMode, 1 - queue));
        reached.push_back(apply(order));
      }
      for (const std::vector<std::string>& values : reached) {
        EXPECT_EQ(reached.front(), values);
      }
      // With the queue on, the period of the start-up frame rate (8 Hz, as a start writes it
      // again through its period in ticks); off, the shortest: the rate limits nothing.
      EXPECT_EQ(WordText(queue == 1 ? 39062490 : 10), reached.front()[0]);
      EXPECT_EQ(WordText(queue == 1 ? 2040 : 1), reached.front()[1]);
      EXPECT_EQ(WordText(queue), reached.front()[2]);
    }
  }
}

// A frame rate reads as it was set, and written back changes neither the rate nor the period the
// generator runs, also for a rate whose period in ticks moves its last bit on the way back (3 and
// 49 Hz), before and after a start wrote it again through its period.
TEST_F(WriteBack, AFrameRateReadsAsItWasSet) {
  for (const double rate : {3.0, 49.0, 8.0}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(0, set32(kTriggerState, 2));
    ASSERT_EQ(0, setDouble(kFramesPerSecond, rate));
    for (std::uint32_t trigger : {2u, 0u}) {
      ASSERT_EQ(0, set32(kTriggerState, trigger));
      const std::map<std::string, std::string> before = state();
      const double read = getDouble(kFramesPerSecond);
      if (trigger == 2) {
        EXPECT_EQ(rate, read);
      }
      ASSERT_EQ(0, setDouble(kFramesPerSecond, read));
      EXPECT_EQ(read, getDouble(kFramesPerSecond));
      const std::vector<std::string> changed = Differences(before, state());
      EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed);
    }
  }
}

}  // namespace
}  // namespace applet_test
