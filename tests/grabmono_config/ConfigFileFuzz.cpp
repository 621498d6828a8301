// Fuzz target of the configuration-file parser over arbitrary file content: the header look-ups
// of a load, then every key of the applet's parameter section, each of its value kind, in the
// sections of ports A and B. Values handed out must keep the form the look-ups promise.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grabmono/config/ConfigFile.h"

namespace {

using grabmono::Fg_ConfigFileParser;

enum class Kind { kInteger, kDouble, kText };

struct Key {
  const char* name;
  Kind kind;
};

constexpr Kind I = Kind::kInteger;
constexpr Kind D = Kind::kDouble;
constexpr Kind T = Kind::kText;

// The keys that the applet writes into its parameter section, with their value kinds.
constexpr Key kKeys[] = {
    {"FG_TIMEOUT", I},
    {"FG_PIXELFORMAT", I},
    {"FG_CXP_TRIGGER_PACKET_MODE", I},
    {"FG_CXP_STATUS", I},
    {"FG_TRIGGER_EVENT_COUNT", I},
    {"FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", I},
    {"FG_TRIGGER_WAVE_VIOLATION", I},
    {"FG_DEBUGSOURCE", I},
    {"FG_DEBUGINENABLE", I},
    {"FG_DEBUGFILE", T},
    {"FG_DEBUGOUTENABLE", I},
    {"FG_WIDTH", I},
    {"FG_HEIGHT", I},
    {"FG_XOFFSET", I},
    {"FG_YOFFSET", I},
    {"FG_FORMAT", I},
    {"FG_BITALIGNMENT", I},
    {"FG_CUSTOM_BIT_SHIFT_RIGHT", I},
    {"FG_CAMERASIMULATOR_ENABLE", I},
    {"FG_CAMERASIMULATOR_WIDTH", I},
    {"FG_CAMERASIMULATOR_LINE_GAP", I},
    {"FG_CAMERASIMULATOR_HEIGHT", I},
    {"FG_CAMERASIMULATOR_FRAME_GAP", I},
    {"FG_CAMERASIMULATOR_PATTERN", I},
    {"FG_CAMERASIMULATOR_PATTERN_OFFSET", I},
    {"FG_CAMERASIMULATOR_ROLL", I},
    {"FG_CAMERASIMULATOR_SELECT_MODE", I},
    {"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", D},
    {"FG_CAMERASIMULATOR_LINERATE", D},
    {"FG_CAMERASIMULATOR_FRAMERATE", D},
    {"FG_CAMERASIMULATOR_TRIGGER_MODE", I},
    {"FG_CAMERASIMULATOR_ACTIVE", I},
    {"FG_CAMERASIMULATOR_PASSIVE", I},
    {"FG_AREATRIGGERMODE", I},
    {"FG_TRIGGERSTATE", I},
    {"FG_TRIGGER_FRAMESPERSECOND", D},
    {"FG_TRIGGERIN_DEBOUNCE", D},
    {"FG_TRIGGERIN_SRC", I},
    {"FG_TRIGGERIN_POLARITY", I},
    {"FG_TRIGGERIN_DOWNSCALE", I},
    {"FG_TRIGGERIN_DOWNSCALE_PHASE", I},
    {"FG_TRIGGERIN_STATS_SOURCE", I},
    {"FG_TRIGGERIN_STATS_POLARITY", I},
    {"FG_TRIGGER_MULTIPLY_PULSES", I},
    {"FG_TRIGGERQUEUE_MODE", I},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", I},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", I},
    {"FG_TRIGGER_PULSEFORMGEN0_DELAY", D},
    {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", D},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", I},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", I},
    {"FG_TRIGGER_PULSEFORMGEN1_DELAY", D},
    {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", D},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", I},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", I},
    {"FG_TRIGGER_PULSEFORMGEN2_DELAY", D},
    {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", D},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", I},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", I},
    {"FG_TRIGGER_PULSEFORMGEN3_DELAY", D},
    {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", D},
    {"FG_TRIGGERCAMERA_OUT_SELECT", I},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", I},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", I},
    {"FG_TRIGGEROUT_STATS_SOURCE", I},
};

// A text handed out by a look-up: at most one line long, and free of the characters that end a
// value ("Error" stands for a missing key).
void CheckValue(const std::string& value, const char* forbidden) {
  if (value.size() > Fg_ConfigFileParser::kMaxLineBytes + 1 ||
      value.find_first_of(forbidden) != std::string::npos ||
      value.find('\0') != std::string::npos) {
    std::abort();
  }
}

// The look-up of all keys in one pass, as loads make it, answers what the look-ups key by key
// answer.
void CheckOnePassLookup(Fg_ConfigFileParser& parser, int32_t port) {
  std::vector<Fg_ConfigFileParser::KeyLookup> lookups;
  for (const Key& key : kKeys) {
    lookups.push_back({key.name});
  }
  parser.parseKeys(port, lookups);
  for (const Fg_ConfigFileParser::KeyLookup& lookup : lookups) {
    std::string value;
    if (parser.parseKey(port, lookup.key, value) != lookup.status || value != lookup.value) {
      std::abort();
    }
  }
}

bool ReadEveryKey(Fg_ConfigFileParser& parser) {
  for (int32_t port : {0, 1}) {
    CheckOnePassLookup(parser, port);
    for (const Key& key : kKeys) {
      int32_t integer = 0;
      double real = 0;
      std::string text;
      switch (key.kind) {
        case Kind::kInteger:
          parser.parseIntKey(port, key.name, integer);
          break;
        case Kind::kDouble:
          parser.parseDoubleKey(port, key.name, real);
          break;
        case Kind::kText:
          parser.parseKey(port, key.name, text);
          CheckValue(text, "=;'");
          break;
      }
    }
  }
  return true;
}

// The input file, one per fuzzing process, removed when the process ends.
class InputFile {
 public:
  InputFile() {
    const char* folder = getenv("TMPDIR");
    std::string pattern =
        std::string(folder && *folder ? folder : "/tmp") + "/grabmono-config-fuzz-XXXXXX.mcf";
    const int descriptor = mkstemps(pattern.data(), 4);
    if (descriptor < 0) {
      std::abort();
    }
    ::close(descriptor);
    path_ = pattern;
  }
  ~InputFile() { unlink(path_.c_str()); }

  const char* Write(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
      std::abort();
    }
    return path_.c_str();
  }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputFile input;
  const char* path = input.Write(data, size);

  grabmono::loadConfigFile(path, "Grabmono", ReadEveryKey);

  // The section look-ups also where the header does not fit, and the header's text look-ups.
  Fg_ConfigFileParser parser(path);
  ReadEveryKey(parser);
  for (const char* key : {"Hersteller", "Typ", "Version"}) {
    std::string text;
    parser.parseKeyFromLine(key, text);
    CheckValue(text, "='");
  }
  int32_t activePort = 0;
  parser.parseIntKeyFromHeader("AktivePort", activePort);
  return 0;
}
