// The start-up discovery of the design's debug sources and output formats, read as texts of
// operators through grabcore, and the clearing of the trigger pulse generators.
#include <cstring>
#include <string>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "ParameterTypes.h"
#include "outside/OperatorText.h"

namespace vexa::wrapper {
namespace {

constexpr std::int32_t kSimulatorPixelFrequencyId = 30106;
constexpr double kSimulatorPixelFrequencyMax = 2500.0;

// Entry n of a numbered operator: the name with the digit '0' + n appended.
std::string Numbered(const char* name, std::size_t entry) {
  return std::string(name) + static_cast<char>('0' + entry);
}

// A count read from the first character of a text (0 for a failed read), cut to the limit.
std::size_t CountOf(bool read, const char* text, std::size_t limit) {
  if (!read) return 0;
  const int count = text[0] - '0';
  if (count <= 0) return 0;
  return static_cast<std::size_t>(count) < limit ? static_cast<std::size_t>(count) : limit;
}

struct InputFormat {
  const char* text;
  std::int32_t code;
  std::int32_t bits;
  std::int32_t colourTwin;  // 0: no twins
  std::int32_t grayTwin;
};

constexpr InputFormat kInputFormats[] = {
    {"FG_GRAY", 3, 8, 0, 0},       {"FG_GRAY10", 21, 10, 0, 0},   {"FG_GRAY12", 22, 12, 0, 0},
    {"FG_GRAY14", 23, 14, 0, 0},   {"FG_GRAY16", 1, 16, 0, 0},    {"FG_COL24", 2, 8, 0, 0},
    {"FG_COL30", 5, 10, 0, 0},     {"FG_COL36", 7, 12, 0, 0},     {"FG_COL42", 9, 14, 0, 0},
    {"FG_COL48", 6, 16, 0, 0},     {"FG_RGBX32", 408, 8, 2, 3},   {"FG_RGBX40", 410, 10, 5, 21},
    {"FG_RGBX48", 412, 12, 7, 22}, {"FG_RGBX56", 414, 14, 9, 23}, {"FG_RGBX64", 416, 16, 6, 1},
};

const InputFormat* FindInputFormat(const char* text) {
  for (const InputFormat& format : kInputFormats) {
    if (std::strcmp(format.text, text) == 0) return &format;
  }
  return nullptr;
}

}  // namespace

bool FgFkWrapperImpl::readDesignText(const std::string& operatorName, char* text) {
  text[0] = '\0';
  const std::int32_t id = resolveOperatorId(operatorName.c_str());
  const std::int32_t result = forwardGetParameterWithType(id, text, 0, kTextType);
  text[VEXA_OPERATOR_TEXT_CAPACITY - 1] = '\0';
  return result == 0;
}

bool FgFkWrapperImpl::discoverDebugEntries() {
  char text[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  const bool read = readDesignText("Device1_Process0_Debug_Entries", text);
  const std::size_t count = CountOf(read, text, kMaxDebugEntries);
  for (std::size_t j = 0; j < count; ++j) {
    DebugSourceEntry& entry = debugEntries_[j];
    // A name or path that does not fit its record stops the discovery like a failed read.
    if (!readDesignText(Numbered("Device1_Process0_Debug_Name", j), text) ||
        std::strlen(text) >= DebugSourceEntry::kTextCapacity) {
      return false;
    }
    std::strcpy(entry.name, text);
    if (!readDesignText(Numbered("Device1_Process0_Debug_Type", j), text)) return false;
    if (std::strcmp(text, "Inject") == 0) {
      entry.type = 0;
    } else if (std::strcmp(text, "InjectMonitor") == 0) {
      entry.type = 1;
    } else {
      return false;
    }
    if (!readDesignText(Numbered("Device1_Process0_Debug_Path", j), text) ||
        std::strlen(text) >= DebugSourceEntry::kTextCapacity) {
      return false;
    }
    std::strcpy(entry.path, text);
    debugEntryCount_ = static_cast<std::int32_t>(j + 1);
    // From the start the access follows the selected entry, as a selection of it sets it.
    if (j == cache_.debugSource) applyDebugOutputAccess(entry.type);
  }
  return true;
}

bool FgFkWrapperImpl::discoverOutputFormats() {
  char text[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  const bool read = readDesignText("Device1_Process0_OutputFormat_FG_FORMAT_NoOfInputs", text);
  const std::size_t count = CountOf(read, text, kMaxInputs);
  if (readDesignText("Device1_Process0_OutputFormat_FG_FORMAT_MaxBits", text) &&
      std::strlen(text) >= 2) {
    maxBitDepth_ = (text[0] - '0') * 10 + (text[1] - '0');
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!readDesignText(Numbered("Device1_Process0_OutputFormat_FG_FORMAT_Input", i), text)) {
      return false;
    }
    const InputFormat* format = FindInputFormat(text);
    if (format == nullptr) return false;
    OutputFormatRecord& record = outputFormats_[i];
    record.code = format->code;
    record.bits = format->bits;
    record.group = 0;
    if (format->colourTwin != 0) {
      outputFormats_[i + kMaxInputs] = {format->colourTwin, format->bits, 1, false, 0};
      outputFormats_[i + 2 * kMaxInputs] = {format->grayTwin, format->bits, 2, false, 0};
    }
    if (!readDesignText(Numbered("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag", i), text)) {
      return false;
    }
    record.enabled = text[0] == '1';
    record.trashEnableId =
        record.enabled ? resolveOperatorId(("Device1_Process0_OutputFormat_Convert" +
                                            std::to_string(i) + "_VirtualTrash_EnableTrash_Value")
                                               .c_str())
                       : 0;
    formatInputCount_ = i + 1;
  }
  return true;
}

void FgFkWrapperImpl::applySimulatorStartValues() {
  simulatorWidth_ = 1024;
  simulatorLineGap_ = 0;
  simulatorHeight_ = 1024;
  simulatorFrameGap_ = 0;
  simulatorMaxPixelRate_ = 2.5e9;
  simulatorCurrentFrameRate_ = 10.0;
  ParameterInfoNode* node = findParameterInfo(0, kSimulatorPixelFrequencyId);
  if (node != nullptr) node->value.doubleRange.max = kSimulatorPixelFrequencyMax;
  // The bounds of the line and frame rates follow the applied geometry from its start, so that a
  // refused rate's record names the bound its setter checks.
  updateInfoRanges({RangeUpdate::SimulatorLineRate, RangeUpdate::SimulatorFrameRate});
}

void FgFkWrapperImpl::clearTriggerPulseGenerators() {
  const std::uint32_t set = 1;
  const std::uint32_t cleared = 0;
  setTriggerTriggerCam0PulseFormGeneratorsClearMode(&set, 0, kUInt32Type, true);
  setTriggerTriggerCam0GeneratorsClearQueuePulseMode(&triggerClearValues_[1], 0, kUInt32Type, true);
  setTriggerTriggerCam0PulseFormGeneratorsClearMode(&cleared, 0, kUInt32Type, true);
}

void FgFkWrapperImpl::discoverDesignFeatures() {
  // Whatever stops the discovery ends it silently: what was found stays.
  try {
    if (!discoverDebugEntries() || !discoverOutputFormats()) return;
    applySimulatorStartValues();
    clearTriggerPulseGenerators();
  } catch (...) {
  }
}

}  // namespace vexa::wrapper
