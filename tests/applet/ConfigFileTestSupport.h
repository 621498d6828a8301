// Configuration files of the applet through the board record: the keys a save writes, the
// parameters a load sets, and settings applied by name.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <iomanip>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "SdkParameterTestSupport.h"
#include "grabcore.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {

// Picks the read in LoadedParameters: Integer reads type 2 into a 32-bit unsigned, Floating reads
// type 5 into a double, Text reads type 6 into a character buffer.
enum class Kind { Integer, Floating, Text };

// One key of the saved port section, kept in the table even when loaded is false so the table
// still follows the file order.
struct SavedKey {
  const char* name;
  Kind kind;
  // LoadedParameters skips keys with false, such as the status and trigger counters.
  bool loaded;  // a load reads it back
};

// One-letter aliases keep each SavedKeys entry on a single line.
constexpr Kind I = Kind::Integer;
constexpr Kind F = Kind::Floating;
constexpr Kind T = Kind::Text;

// The keys under "[Port A]" in file order.
inline const std::vector<SavedKey>& SavedKeys() {
  // Built on the first call and shared by every later call.
  static const std::vector<SavedKey> keys = {
      {"FG_TIMEOUT", I, true},
      {"FG_PIXELFORMAT", I, true},
      {"FG_CXP_TRIGGER_PACKET_MODE", I, true},
      {"FG_CXP_STATUS", I, false},
      {"FG_TRIGGER_EVENT_COUNT", I, false},
      {"FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", I, false},
      {"FG_TRIGGER_WAVE_VIOLATION", I, false},
      {"FG_DEBUGSOURCE", I, false},
      {"FG_DEBUGINENABLE", I, false},
      {"FG_DEBUGFILE", T, true},
      {"FG_DEBUGOUTENABLE", I, false},
      {"FG_WIDTH", I, true},
      {"FG_HEIGHT", I, true},
      {"FG_XOFFSET", I, true},
      {"FG_YOFFSET", I, true},
      {"FG_FORMAT", I, true},
      {"FG_BITALIGNMENT", I, true},
      {"FG_CUSTOM_BIT_SHIFT_RIGHT", I, true},
      {"FG_CAMERASIMULATOR_ENABLE", I, true},
      {"FG_CAMERASIMULATOR_WIDTH", I, true},
      {"FG_CAMERASIMULATOR_LINE_GAP", I, true},
      {"FG_CAMERASIMULATOR_HEIGHT", I, true},
      {"FG_CAMERASIMULATOR_FRAME_GAP", I, true},
      {"FG_CAMERASIMULATOR_PATTERN", I, true},
      {"FG_CAMERASIMULATOR_PATTERN_OFFSET", I, true},
      {"FG_CAMERASIMULATOR_ROLL", I, true},
      {"FG_CAMERASIMULATOR_SELECT_MODE", I, true},
      {"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", F, true},
      {"FG_CAMERASIMULATOR_LINERATE", F, true},
      {"FG_CAMERASIMULATOR_FRAMERATE", F, true},
      {"FG_CAMERASIMULATOR_TRIGGER_MODE", I, true},
      {"FG_CAMERASIMULATOR_ACTIVE", I, false},
      {"FG_CAMERASIMULATOR_PASSIVE", I, false},
      {"FG_AREATRIGGERMODE", I, true},
      {"FG_TRIGGERSTATE", I, true},
      {"FG_TRIGGER_FRAMESPERSECOND", F, true},
      {"FG_TRIGGERIN_DEBOUNCE", F, true},
      {"FG_TRIGGERIN_SRC", I, true},
      {"FG_TRIGGERIN_POLARITY", I, true},
      {"FG_TRIGGERIN_DOWNSCALE", I, true},
      {"FG_TRIGGERIN_DOWNSCALE_PHASE", I, true},
      {"FG_TRIGGERIN_STATS_SOURCE", I, true},
      {"FG_TRIGGERIN_STATS_POLARITY", I, true},
      {"FG_TRIGGER_MULTIPLY_PULSES", I, true},
      {"FG_TRIGGERQUEUE_MODE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN0_DELAY", F, true},
      {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", F, true},
      {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN1_DELAY", F, true},
      {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", F, true},
      {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN2_DELAY", F, true},
      {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", F, true},
      {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", I, true},
      {"FG_TRIGGER_PULSEFORMGEN3_DELAY", F, true},
      {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", F, true},
      {"FG_TRIGGERCAMERA_OUT_SELECT", I, true},
      {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", I, true},
      {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", I, true},
      {"FG_TRIGGEROUT_STATS_SOURCE", I, true},
  };
  return keys;
}

// One parameter set by name.
struct Setting {
  // Resolved to an id by Fg_getParameterIdByName each time Apply runs, not stored.
  const char* name;
  // The alternative held picks the write type in Apply. A const char* is passed as the value
  // buffer itself, so the text it points at must outlive the Setting; every table here uses string
  // literals.
  std::variant<std::uint32_t, double, const char*> value;
};

// The id from the name lookup goes to the setter without a check. The result is the setter's
// answer code, which ApplyAll expects to be 0.
inline std::int32_t Apply(Fg_Struct* record, const Setting& setting) {
  const std::int32_t id = Fg_getParameterIdByName(record, setting.name);
  return std::visit(
      [&](auto value) {
        // Text goes as the pointer itself; numbers go as the address of the local copy, which
        // lives until the setter returns.
        if constexpr (std::is_same_v<decltype(value), const char*>) {
          return Fg_setParameterWithType(record, id, value, 0, 6);
        } else {
          // Type 5 for a double and 2 for a 32-bit unsigned: the same codes LoadedParameters reads
          // back with.
          return Fg_setParameterWithType(record, id, &value, 0,
                                         std::is_same_v<decltype(value), double> ? 5 : 2);
        }
      },
      setting.value);
}

// Applies in vector order and goes on after a failure. Each nonzero answer is a non-fatal failure
// tagged with the parameter name, so one run reports every rejected setting.
inline void ApplyAll(Fg_Struct* record, const std::vector<Setting>& settings) {
  for (const Setting& setting : settings) {
    EXPECT_EQ(0, Apply(record, setting)) << setting.name;
  }
}

// What every parameter that a load sets reads now, as text (doubles with 17 digits).
inline std::map<std::string, std::string> LoadedParameters(Fg_Struct* record) {
  // Keyed by parameter name, so iteration is alphabetical rather than in file order.
  std::map<std::string, std::string> values;
  for (const SavedKey& key : SavedKeys()) {
    if (!key.loaded) continue;
    const std::int32_t id = Fg_getParameterIdByName(record, key.name);
    std::string text;
    std::int32_t result = 0;
    if (key.kind == Kind::Integer) {
      std::uint32_t value = 0;
      result = Fg_getParameterWithType(record, id, &value, 0, 2);
      text = std::to_string(value);
    } else if (key.kind == Kind::Floating) {
      double value = 0;
      result = Fg_getParameterWithType(record, id, &value, 0, 5);
      // 17 significant digits are enough to round-trip any double, so values that differ in the
      // last bit still compare unequal as text.
      std::ostringstream digits;  // in the C locale whatever the process locale is
      digits.imbue(std::locale::classic());
      digits << std::setprecision(17) << value;
      text = digits.str();
    } else {
      // Zeroed so the text ends within the buffer even if the read writes nothing.
      char value[1024] = {};
      result = Fg_getParameterWithType(record, id, value, 0, 6);
      text = value;
    }
    // A failed read stores its answer code in place of the value: an answer of -5 gives "read
    // failed -5".
    values[key.name] = result == 0 ? text : "read failed " + std::to_string(result);
  }
  return values;
}

// Settings of every loaded parameter but the camera simulator's geometry and rates.
inline const std::vector<Setting>& SavedSettings() {
  // Every name here also appears in ChangedSettings with a different value, so applying one list
  // after the other changes each of these parameters.
  static const std::vector<Setting> settings = {
      {"FG_TIMEOUT", 5000u},
      {"FG_PIXELFORMAT", 259u},
      {"FG_CXP_TRIGGER_PACKET_MODE", 1u},
      {"FG_DEBUGFILE", "/data/saved debug.raw"},
      {"FG_WIDTH", 2048u},
      {"FG_HEIGHT", 512u},
      {"FG_XOFFSET", 64u},
      {"FG_YOFFSET", 3u},
      {"FG_FORMAT", 1u},
      {"FG_BITALIGNMENT", 2u},
      {"FG_CUSTOM_BIT_SHIFT_RIGHT", 5u},
      {"FG_CAMERASIMULATOR_ENABLE", 1u},
      {"FG_CAMERASIMULATOR_PATTERN", 1u},
      {"FG_CAMERASIMULATOR_PATTERN_OFFSET", 17u},
      {"FG_CAMERASIMULATOR_ROLL", 0u},
      {"FG_CAMERASIMULATOR_TRIGGER_MODE", 8u},
      {"FG_AREATRIGGERMODE", 2u},
      {"FG_TRIGGERSTATE", 0u},
      {"FG_TRIGGER_FRAMESPERSECOND", 100.0},
      {"FG_TRIGGERIN_DEBOUNCE", 0.096},
      {"FG_TRIGGERIN_SRC", 17u},
      {"FG_TRIGGERIN_POLARITY", 1u},
      {"FG_TRIGGERIN_DOWNSCALE", 3u},
      {"FG_TRIGGERIN_DOWNSCALE_PHASE", 2u},
      {"FG_TRIGGERIN_STATS_SOURCE", 18u},
      {"FG_TRIGGERIN_STATS_POLARITY", 1u},
      {"FG_TRIGGER_MULTIPLY_PULSES", 2u},
      {"FG_TRIGGERQUEUE_MODE", 1u},
      {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", 2u},
      {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", 1u},
      {"FG_TRIGGER_PULSEFORMGEN0_DELAY", 10.0},
      {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", 20.0},
      {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", 3u},
      {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", 2u},
      {"FG_TRIGGER_PULSEFORMGEN1_DELAY", 5.5},
      {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", 8.0},
      {"FG_TRIGGER_PULSEFORMGEN2_DELAY", 0.0032},
      {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", 1.6},
      {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", 4u},
      {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", 3u},
      {"FG_TRIGGER_PULSEFORMGEN3_DELAY", 1.6},
      {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", 3.2},
      {"FG_TRIGGERCAMERA_OUT_SELECT", 1u},
      {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", 2u},
      {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", 41u},
      {"FG_TRIGGEROUT_STATS_SOURCE", 2u},
  };
  return settings;
}

// Other values of the same parameters, set in an order their checks allow.
inline const std::vector<Setting>& ChangedSettings() {
  // The order differs from SavedSettings. Each width comes before its offset, and the bit shift
  // and alignment come before FG_FORMAT. Each downscale phase drops to 0 before its downscale
  // drops to 1. The debounce works out as 3 × 3.2 / 1000 = 0.0096, a tenth of the saved 0.096.
  static const std::vector<Setting> settings = {
      {"FG_TIMEOUT", 7000u},
      {"FG_PIXELFORMAT", 258u},
      {"FG_CXP_TRIGGER_PACKET_MODE", 0u},
      {"FG_DEBUGFILE", "changed.raw"},
      {"FG_WIDTH", 512u},
      {"FG_XOFFSET", 8u},
      {"FG_HEIGHT", 256u},
      {"FG_YOFFSET", 5u},
      {"FG_CUSTOM_BIT_SHIFT_RIGHT", 0u},
      {"FG_BITALIGNMENT", 0u},
      {"FG_FORMAT", 3u},
      {"FG_CAMERASIMULATOR_ENABLE", 0u},
      {"FG_CAMERASIMULATOR_PATTERN", 2u},
      {"FG_CAMERASIMULATOR_PATTERN_OFFSET", 3u},
      {"FG_CAMERASIMULATOR_ROLL", 1u},
      {"FG_CAMERASIMULATOR_TRIGGER_MODE", 9u},
      {"FG_AREATRIGGERMODE", 1u},
      {"FG_TRIGGERSTATE", 2u},
      {"FG_TRIGGER_FRAMESPERSECOND", 50.0},
      {"FG_TRIGGERIN_DEBOUNCE", 3 * 3.2 / 1000},  // one step
      {"FG_TRIGGERIN_SRC", 16u},
      {"FG_TRIGGERIN_POLARITY", 0u},
      {"FG_TRIGGERIN_DOWNSCALE_PHASE", 0u},
      {"FG_TRIGGERIN_DOWNSCALE", 1u},
      {"FG_TRIGGERIN_STATS_SOURCE", 16u},
      {"FG_TRIGGERIN_STATS_POLARITY", 0u},
      {"FG_TRIGGER_MULTIPLY_PULSES", 1u},
      {"FG_TRIGGERQUEUE_MODE", 0u},
      {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", 0u},
      {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", 1u},
      {"FG_TRIGGER_PULSEFORMGEN0_DELAY", 0.0},
      {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", 4.0},
      {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", 0u},
      {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", 1u},
      {"FG_TRIGGER_PULSEFORMGEN1_DELAY", 0.0},
      {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", 4.0},
      {"FG_TRIGGER_PULSEFORMGEN2_DELAY", 1.0},
      {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", 2.0},
      {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", 0u},
      {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", 1u},
      {"FG_TRIGGER_PULSEFORMGEN3_DELAY", 0.0},
      {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", 4.0},
      {"FG_TRIGGERCAMERA_OUT_SELECT", 0u},
      {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", 60u},
      {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", 61u},
      {"FG_TRIGGEROUT_STATS_SOURCE", 0u},
  };
  return settings;
}

// The camera simulator in one select mode: 0 pixel frequency, 1 line rate, 2 frame rate.
inline std::vector<Setting> SimulatorSettings(std::uint32_t mode) {
  // The select mode comes first in each list, so with ApplyAll the later entries are set under
  // that mode. Each call returns a fresh vector.
  switch (mode) {
    // Only this mode also sets the line and frame gaps and the pixel frequency.
    case 0:
      return {
          {"FG_CAMERASIMULATOR_SELECT_MODE", 0u}, {"FG_CAMERASIMULATOR_WIDTH", 2048u},
          {"FG_CAMERASIMULATOR_LINE_GAP", 64u},   {"FG_CAMERASIMULATOR_HEIGHT", 500u},
          {"FG_CAMERASIMULATOR_FRAME_GAP", 12u},  {"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", 100.0}};
    case 1:
      return {{"FG_CAMERASIMULATOR_SELECT_MODE", 1u},
              {"FG_CAMERASIMULATOR_WIDTH", 1536u},
              {"FG_CAMERASIMULATOR_HEIGHT", 700u},
              {"FG_CAMERASIMULATOR_LINERATE", 100000.0}};
    // Any mode other than 0 or 1 (for example 7) gives the frame-rate list.
    default:
      return {{"FG_CAMERASIMULATOR_SELECT_MODE", 2u},
              {"FG_CAMERASIMULATOR_WIDTH", 640u},
              {"FG_CAMERASIMULATOR_HEIGHT", 480u},
              {"FG_CAMERASIMULATOR_FRAMERATE", 30.0}};
  }
}

// Board 0 with the applet open, a temporary folder that other users may enter, and the text a
// save of the board writes there: the fixture of tests that save onto chosen targets.
class BoardSavingFiles : public BoardWithApplet {
 protected:
  // folder_ is built from the prefix before SetUp runs.
  explicit BoardSavingFiles(const std::string& folderPrefix) : folder_(folderPrefix) {}

  // The steps run in order. The base set-up and open() come first, then the folder is opened to
  // others, then the reference is saved. A failing ASSERT ends SetUp early and leaves reference_
  // empty.
  void SetUp() override {
    BoardWithApplet::SetUp();
    open();
    // Other users reach the case folders.
    ASSERT_EQ(0, chmod(folder_.Path().c_str(), 0755));
    // The reference is written with the same save helper the tests use, so a test can compare its
    // own save's text with reference_.
    ASSERT_EQ(0, save(folder_ / "reference.mcf"));
    reference_ = vexa_test::ReadTextFile(folder_ / "reference.mcf");
  }

  // Saves through the base fixture's record_; the answer is Fg_saveConfig's code, 0 on success as
  // SetUp checks.
  std::int32_t save(const std::string& file) { return Fg_saveConfig(record_, file.c_str()); }

  vexa_test::TemporaryFolder folder_;
  // Each test reads it to build its own file text, for example with ReplaceOnce.
  std::string reference_;  // what a save of the board writes
};

// Only the first occurrence is replaced: ReplaceOnce("a=1 a=2", "a=", "b=") gives "b=1 a=2". A
// missing text records a non-fatal failure and returns the text unchanged; the argument is taken
// by value, so the caller's string is left as it was.
inline std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace applet_test
