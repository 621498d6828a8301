#include "ConfigurationKeys.h"

#include <cstring>

namespace vexa::wrapper {
namespace {

constexpr ConfigValueKind I = ConfigValueKind::Integer;
constexpr ConfigValueKind F = ConfigValueKind::Floating;
constexpr ConfigValueKind T = ConfigValueKind::Text;
constexpr ConfigValueSource C = ConfigValueSource::Cached;
constexpr ConfigValueSource R = ConfigValueSource::Read;

template <auto member>
CacheSlot Field(SdkParameterCache& cache) {
  return &(cache.*member);
}

template <std::size_t generator, auto member>
CacheSlot Generator(SdkParameterCache& cache) {
  return &(cache.pulseFormGenerators[generator].*member);
}

template <std::size_t output>
CacheSlot FrontOutput(SdkParameterCache& cache) {
  return &cache.frontOutputSource[output];
}

using Cache = SdkParameterCache;
using Pulse = PulseFormGeneratorValues;

}  // namespace

// Reads that can fail (operators of the design) fall back to the cached value for the keys that
// loads read, so that a saved file always loads. The debug source's read is its cached selection.
// The simulator's width and gaps are the applied ones, its rates those of the cached select mode.
const ConfigurationKey kConfigurationKeys[kConfigurationKeyCount] = {
    {"FG_TIMEOUT", I, C, Field<&Cache::timeout>},
    {"FG_PIXELFORMAT", I, C, Field<&Cache::pixelFormat>},
    {"FG_CXP_TRIGGER_PACKET_MODE", I, C, Field<&Cache::cxpTriggerPacketMode>},
    {"FG_CXP_STATUS", I, R, nullptr},
    {"FG_TRIGGER_EVENT_COUNT", I, R, nullptr},
    {"FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", I, R, nullptr},
    {"FG_TRIGGER_WAVE_VIOLATION", I, R, nullptr},
    {"FG_DEBUGSOURCE", I, R, nullptr},
    {"FG_DEBUGINENABLE", I, R, nullptr},
    {"FG_DEBUGFILE", T, R, Field<&Cache::debugFile>},
    {"FG_DEBUGOUTENABLE", I, R, nullptr},
    {"FG_WIDTH", I, C, Field<&Cache::width>},
    {"FG_HEIGHT", I, C, Field<&Cache::height>},
    {"FG_XOFFSET", I, C, Field<&Cache::xOffset>},
    {"FG_YOFFSET", I, C, Field<&Cache::yOffset>},
    {"FG_FORMAT", I, C, Field<&Cache::format>},
    {"FG_BITALIGNMENT", I, C, Field<&Cache::bitAlignment>},
    {"FG_CUSTOM_BIT_SHIFT_RIGHT", I, C, Field<&Cache::customBitShiftRight>},
    {"FG_CAMERASIMULATOR_ENABLE", I, C, Field<&Cache::simulatorEnable>},
    {"FG_CAMERASIMULATOR_WIDTH", I, R, Field<&Cache::simulatorWidth>},
    {"FG_CAMERASIMULATOR_LINE_GAP", I, R, Field<&Cache::simulatorLineGap>},
    {"FG_CAMERASIMULATOR_HEIGHT", I, C, Field<&Cache::simulatorHeight>},
    {"FG_CAMERASIMULATOR_FRAME_GAP", I, R, Field<&Cache::simulatorFrameGap>},
    {"FG_CAMERASIMULATOR_PATTERN", I, C, Field<&Cache::simulatorPattern>},
    {"FG_CAMERASIMULATOR_PATTERN_OFFSET", I, C, Field<&Cache::simulatorPatternOffset>},
    {"FG_CAMERASIMULATOR_ROLL", I, C, Field<&Cache::simulatorRoll>},
    {"FG_CAMERASIMULATOR_SELECT_MODE", I, C, Field<&Cache::simulatorSelectMode>},
    {"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", F, R, Field<&Cache::simulatorPixelFrequency>},
    {"FG_CAMERASIMULATOR_LINERATE", F, R, Field<&Cache::simulatorLineRate>},
    {"FG_CAMERASIMULATOR_FRAMERATE", F, R, Field<&Cache::simulatorFrameRate>},
    {"FG_CAMERASIMULATOR_TRIGGER_MODE", I, C, Field<&Cache::simulatorTriggerMode>},
    {"FG_CAMERASIMULATOR_ACTIVE", I, R, nullptr},
    {"FG_CAMERASIMULATOR_PASSIVE", I, R, nullptr},
    {"FG_AREATRIGGERMODE", I, C, Field<&Cache::areaTriggerMode>},
    {"FG_TRIGGERSTATE", I, C, Field<&Cache::triggerState>},
    {"FG_TRIGGER_FRAMESPERSECOND", F, R, Field<&Cache::triggerFramesPerSecond>},
    {"FG_TRIGGERIN_DEBOUNCE", F, R, Field<&Cache::triggerInDebounce>},
    {"FG_TRIGGERIN_SRC", I, C, Field<&Cache::triggerInSource>},
    {"FG_TRIGGERIN_POLARITY", I, C, Field<&Cache::triggerInPolarity>},
    {"FG_TRIGGERIN_DOWNSCALE", I, C, Field<&Cache::triggerInDownscale>},
    {"FG_TRIGGERIN_DOWNSCALE_PHASE", I, C, Field<&Cache::triggerInDownscalePhase>},
    {"FG_TRIGGERIN_STATS_SOURCE", I, C, Field<&Cache::triggerInStatsSource>},
    {"FG_TRIGGERIN_STATS_POLARITY", I, C, Field<&Cache::triggerInStatsPolarity>},
    {"FG_TRIGGER_MULTIPLY_PULSES", I, C, Field<&Cache::triggerMultiplyPulses>},
    {"FG_TRIGGERQUEUE_MODE", I, C, Field<&Cache::triggerQueueMode>},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", I, C, Generator<0, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", I, C, Generator<0, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN0_DELAY", F, R, Generator<0, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", F, R, Generator<0, &Pulse::width>},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", I, C, Generator<1, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", I, C, Generator<1, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN1_DELAY", F, R, Generator<1, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", F, R, Generator<1, &Pulse::width>},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", I, C, Generator<2, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", I, C, Generator<2, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN2_DELAY", F, R, Generator<2, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", F, R, Generator<2, &Pulse::width>},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", I, C, Generator<3, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", I, C, Generator<3, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN3_DELAY", F, R, Generator<3, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", F, R, Generator<3, &Pulse::width>},
    {"FG_TRIGGERCAMERA_OUT_SELECT", I, C, Field<&Cache::triggerCameraOutSelect>},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", I, C, FrontOutput<0>},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", I, C, FrontOutput<1>},
    {"FG_TRIGGEROUT_STATS_SOURCE", I, C, Field<&Cache::triggerOutStatsSource>},
};

const char* const kStoredConfigurationKeys[kStoredConfigurationKeyCount] = {
    "FG_TIMEOUT",
    "FG_PIXELFORMAT",
    "FG_CXP_TRIGGER_PACKET_MODE",
    "FG_DEBUGFILE",
    "FG_WIDTH",
    "FG_HEIGHT",
    "FG_XOFFSET",
    "FG_YOFFSET",
    "FG_FORMAT",
    "FG_BITALIGNMENT",
    "FG_CUSTOM_BIT_SHIFT_RIGHT",
    "FG_CAMERASIMULATOR_ENABLE",
    "FG_CAMERASIMULATOR_WIDTH",
    "FG_CAMERASIMULATOR_LINE_GAP",
    "FG_CAMERASIMULATOR_HEIGHT",
    "FG_CAMERASIMULATOR_FRAME_GAP",
    "FG_CAMERASIMULATOR_PATTERN",
    "FG_CAMERASIMULATOR_PATTERN_OFFSET",
    "FG_CAMERASIMULATOR_ROLL",
    "FG_CAMERASIMULATOR_SELECT_MODE",
    "FG_CAMERASIMULATOR_PIXEL_FREQUENCY",
    "FG_CAMERASIMULATOR_LINERATE",
    "FG_CAMERASIMULATOR_FRAMERATE",
    "FG_CAMERASIMULATOR_TRIGGER_MODE",
    "FG_TRIGGER_FRAMESPERSECOND",
    "FG_TRIGGERIN_DEBOUNCE",
    "FG_TRIGGERIN_SRC",
    "FG_TRIGGERIN_POLARITY",
    "FG_TRIGGERIN_DOWNSCALE",
    "FG_TRIGGERIN_DOWNSCALE_PHASE",
    "FG_TRIGGERIN_STATS_SOURCE",
    "FG_TRIGGERIN_STATS_POLARITY",
    "FG_TRIGGER_MULTIPLY_PULSES",
    "FG_TRIGGERQUEUE_MODE",
    "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN0_DELAY",
    "FG_TRIGGER_PULSEFORMGEN0_WIDTH",
    "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN1_DELAY",
    "FG_TRIGGER_PULSEFORMGEN1_WIDTH",
    "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN2_DELAY",
    "FG_TRIGGER_PULSEFORMGEN2_WIDTH",
    "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN3_DELAY",
    "FG_TRIGGER_PULSEFORMGEN3_WIDTH",
    "FG_TRIGGERCAMERA_OUT_SELECT",
    "FG_TRIGGEROUT_SELECT_FRONT_GPO_0",
    "FG_TRIGGEROUT_SELECT_FRONT_GPO_1",
    "FG_TRIGGEROUT_STATS_SOURCE",
};

const char* const kAppliedConfigurationKeys[kAppliedConfigurationKeyCount] = {
    "FG_TIMEOUT",
    "FG_PIXELFORMAT",
    "FG_CXP_TRIGGER_PACKET_MODE",
    "FG_DEBUGFILE",
    "FG_WIDTH",
    "FG_HEIGHT",
    "FG_XOFFSET",
    "FG_YOFFSET",
    "FG_FORMAT",
    "FG_BITALIGNMENT",
    "FG_CUSTOM_BIT_SHIFT_RIGHT",
    "FG_CAMERASIMULATOR_ENABLE",
    "FG_CAMERASIMULATOR_PATTERN",
    "FG_CAMERASIMULATOR_PATTERN_OFFSET",
    "FG_CAMERASIMULATOR_ROLL",
    "FG_CAMERASIMULATOR_SELECT_MODE",
    "FG_CAMERASIMULATOR_TRIGGER_MODE",
    "FG_AREATRIGGERMODE",
    "FG_TRIGGERSTATE",
    "FG_TRIGGER_FRAMESPERSECOND",
    "FG_TRIGGERIN_DEBOUNCE",
    "FG_TRIGGERIN_SRC",
    "FG_TRIGGERIN_POLARITY",
    "FG_TRIGGERIN_DOWNSCALE",
    "FG_TRIGGERIN_DOWNSCALE_PHASE",
    "FG_TRIGGERIN_STATS_SOURCE",
    "FG_TRIGGERIN_STATS_POLARITY",
    "FG_TRIGGER_MULTIPLY_PULSES",
    "FG_TRIGGERQUEUE_MODE",
    "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN0_DELAY",
    "FG_TRIGGER_PULSEFORMGEN0_WIDTH",
    "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN1_DELAY",
    "FG_TRIGGER_PULSEFORMGEN1_WIDTH",
    "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN2_DELAY",
    "FG_TRIGGER_PULSEFORMGEN2_WIDTH",
    "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE",
    "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE",
    "FG_TRIGGER_PULSEFORMGEN3_DELAY",
    "FG_TRIGGER_PULSEFORMGEN3_WIDTH",
    "FG_TRIGGERCAMERA_OUT_SELECT",
    "FG_TRIGGEROUT_SELECT_FRONT_GPO_0",
    "FG_TRIGGEROUT_SELECT_FRONT_GPO_1",
    "FG_TRIGGEROUT_STATS_SOURCE",
};

const ConfigurationKey* FindConfigurationKey(const char* name) {
  for (const ConfigurationKey& key : kConfigurationKeys) {
    if (std::strcmp(key.name, name) == 0) return &key;
  }
  return nullptr;
}

bool IsAppliedConfigurationKey(const char* name) {
  for (const char* applied : kAppliedConfigurationKeys) {
    if (std::strcmp(applied, name) == 0) return true;
  }
  return false;
}

}  // namespace vexa::wrapper
