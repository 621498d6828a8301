// Changes of the applet's parameters that fail leave the board as reads show it: every setter
// whose design write is refused midway, and configuration loads that a value refuses, leave the
// cached values, the design's operators and the information nodes as they were.
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "BoardStateTestSupport.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {
namespace {

constexpr std::int32_t kInjected = -7777;
constexpr std::int32_t kNamedOperatorFailed = -2031;

// One write through the board record, in the width its parameter takes, with its type code.
struct Write {
  std::int32_t id;
  std::variant<std::uint32_t, std::uint64_t, double, const char*> value;
};

std::int32_t Set(Fg_Struct* record, const Write& write) {
  return std::visit(
      [&](auto value) {
        if constexpr (std::is_same_v<decltype(value), const char*>) {
          return Fg_setParameterWithType(record, write.id, value, 0, 6);
        } else {
          using T = decltype(value);
          const std::int32_t type = std::is_same_v<T, double>          ? 5
                                    : std::is_same_v<T, std::uint64_t> ? 4
                                                                       : 2;
          return Fg_setParameterWithType(record, write.id, &value, 0, type);
        }
      },
      write.value);
}

std::string Describe(const Write& write) {
  return "id " + std::to_string(write.id) +
         std::visit(
             [](auto value) {
               if constexpr (std::is_same_v<decltype(value), const char*>) {
                 return std::string(" '") + value + "'";
               } else {
                 return " " + std::to_string(value);
               }
             },
             write.value);
}

class ParameterChange : public BoardWithApplet {
 protected:
  // The write refused at each of its design writes in turn until it goes through: every refusal
  // leaves the board as it was.
  void expectEveryMidwayRefusalPutBack(const Write& write) {
    SCOPED_TRACE(Describe(write));
    const std::map<std::string, std::string> before = BoardState(record_);
    for (std::int32_t passed = 0;; ++passed) {
      ASSERT_LT(passed, 100) << "the write never went through";
      GrabcoreSimFailWrite(passed, kInjected);
      const std::int32_t result = Set(record_, write);
      GrabcoreSimFailWrite(-1, 0);
      if (result == 0) break;
      ASSERT_TRUE(result == kInjected || result == kNamedOperatorFailed)
          << "refused for another reason: " << result;
      const std::vector<std::string> changed = Differences(before, BoardState(record_));
      EXPECT_TRUE(changed.empty()) << "after " << passed << " design writes:\n"
                                   << ::testing::PrintToString(changed);
      if (!changed.empty()) return;
    }
  }
};

// Every setter, in an order that gives each one something to write: the debug setters on the
// monitor entry, the simulator's rates in their own modes, the software trigger in software
// mode with the queue on, the mode and state changes both ways.
TEST_F(ParameterChange, EverySetterRefusedMidwayLeavesCacheAndDesignAsTheyWere) {
  open();
  vexa_test::TemporaryFolder folder("grabmono-parameter-change");
  const std::string saved = folder / "saved.mcf";
  // clang-format off
  std::vector<Write> writes = {
      // Plain parameters, image geometry and output format.
      {600, 5000u}, {200456, 1u}, {200369, 1u}, {200368, 259u}, {100, 512u}, {200, 512u},
      {300, 64u}, {400, 8u}, {700, 1u}, {4010, 0u}, {4010, 2u}, {200396, 3u},
      // Debug entries, on the monitor entry.
      {900001, 1u}, {900000, "x.dbg"}, {900002, 1u}, {900004, 1u}, {900003, 1u},
      {900010, std::uint64_t{5}}, {900011, 1u}, {900013, saved.c_str()},
      // The camera simulator, each rate in its own mode.
      {30099, 1u}, {200326, 1u}, {200356, 7u}, {200327, 0u}, {200355, 8u},
      {200328, 0u}, {30106, 20.0}, {30105, 16u}, {200325, 8u}, {30102, 512u}, {200322, 256u},
      {200328, 1u}, {200329, 5000.0}, {200328, 2u}, {200352, 5.0},
      // The trigger system's generator, input, statistics, clears and outputs.
      {90, 100.0}, {8110, 17u}, {8116, 1u}, {300204, 0.096}, {300205, 3u}, {300206, 1u},
      {200398, 18u}, {200399, 1u}, {300208, 1u}, {300212, 1u}, {300236, 2u}, {300238, 1u},
      {300203, 1u}, {300249, 1u}, {300213, 2u}, {200338, 52u}, {200392, 2u}, {200393, 7u},
  };
  // clang-format on
  for (std::int32_t n = 0; n < 4; ++n) {
    const std::int32_t first = 300216 + 4 * n;
    writes.insert(writes.end(), {{first, 2u}, {first + 1, 1u}, {first + 2, 1.0}, {first + 3, 2.0}});
  }
  writes.insert(writes.end(),
                {{300200, 4u}, {300201, 0u}, {300214, 1u}, {8800, 3u}, {300200, 1u}, {300201, 2u}});
  for (const Write& write : writes) expectEveryMidwayRefusalPutBack(write);
}

// A value a load refuses puts back everything the load wrote before it.
struct RefusedLoad {
  const char* label;
  std::vector<Write> before;                               // the board when the file is saved
  std::vector<std::pair<const char*, const char*>> edits;  // keys given other values
  std::vector<Write> after;  // the board when the edited file is loaded
};

void PrintTo(const RefusedLoad& load, std::ostream* out) {
  *out << load.label;
}

class RefusedLoads : public ParameterChange, public ::testing::WithParamInterface<RefusedLoad> {};

TEST_P(RefusedLoads, LeaveTheBoardAsReadsShowIt) {
  const RefusedLoad& load = GetParam();
  open();
  for (const Write& write : load.before) ASSERT_EQ(0, Set(record_, write)) << Describe(write);
  vexa_test::TemporaryFolder folder("grabmono-refused-load");
  const std::string file = folder / "board.mcf";
  ASSERT_EQ(0, Fg_saveConfig(record_, file.c_str()));
  std::string text = vexa_test::ReadTextFile(file);
  for (const auto& [key, value] : load.edits) {
    const std::string prefix = std::string("\r\n") + key + "=";
    const std::size_t at = text.find(prefix);
    ASSERT_NE(std::string::npos, at) << key;
    const std::size_t end = text.find(";\r\n", at + prefix.size());
    text.replace(at + prefix.size(), end - at - prefix.size(), value);
  }
  vexa_test::WriteTextFile(file, text);
  for (const Write& write : load.after) ASSERT_EQ(0, Set(record_, write)) << Describe(write);

  const std::map<std::string, std::string> state = BoardState(record_);
  EXPECT_EQ(-5000, Fg_loadConfig(record_, file.c_str()));
  EXPECT_EQ(std::vector<std::string>{}, Differences(state, BoardState(record_)));
}

// Simulator modes: 0 pixel frequency, 1 line rate, 2 frame rate.
const RefusedLoad kRefusedLoads[] = {
    {"OffsetBelowZero", {{400, 5u}}, {{"FG_YOFFSET", "-1"}}, {{200, 1000u}}},
    {"OffsetWrappingTheWidth", {}, {{"FG_XOFFSET", "-8"}}, {{100, 256u}}},
    {"SizeBeyondTheSensorAfterOtherKeys",
     {},
     {{"FG_TIMEOUT", "5000"}, {"FG_PIXELFORMAT", "259"}, {"FG_WIDTH", "1028"}},
     {{600, 7777u}}},
    {"SimulatorHeightWithFrameGap",
     {{200328, 0u}},
     {{"FG_CAMERASIMULATOR_HEIGHT", "65000"}, {"FG_CAMERASIMULATOR_FRAME_GAP", "1000"}},
     {{200328, 2u}}},
    {"SimulatorLineBeyondItsLimit",
     {{200328, 0u}},
     {{"FG_CAMERASIMULATOR_WIDTH", "131072"}, {"FG_CAMERASIMULATOR_LINE_GAP", "8"}},
     {{200328, 1u}}},
    {"SimulatorPixelFrequencyBeyondItsRange",
     {{200328, 0u}},
     {{"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", "5000"}},
     {{200328, 2u}}},
    {"SimulatorLineRateBelowItsRange",
     {{200328, 1u}},
     {{"FG_CAMERASIMULATOR_LINERATE", "0.01"}},
     {{200328, 0u}}},
    {"SimulatorFrameRateBeyondTheGeometry",
     {{200328, 2u}},
     {{"FG_CAMERASIMULATOR_FRAMERATE", "100000"}},
     {{200328, 1u}}},
    {"QueueModeOutsideItsList", {{300200, 4u}, {300214, 0u}}, {{"FG_TRIGGERQUEUE_MODE", "-1"}}, {}},
    {"TriggerStateAfterAModeChange",
     {{300200, 4u}},
     {{"FG_TRIGGERSTATE", "7"}},
     {{300200, 2u}, {300201, 0u}}},
};

INSTANTIATE_TEST_SUITE_P(Files, RefusedLoads, ::testing::ValuesIn(kRefusedLoads),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace applet_test
