/*
 * Builds the key table that configuration saves and loads walk in file order. Each row gives an
 * SDK parameter's name, how its value is written, where a save takes it from, what a load does
 * with it, and a function that finds its cached value in an SdkParameterCache. One-letter
 * constants shorten the kinds, sources and load flags so that each row fits a line. The slot
 * functions come from three templates: a plain cache field, a field of one pulse-form generator,
 * or one front output source. Each row whose load flags are N has a null slot, since loads never
 * read it.
 */
#include "ConfigurationKeys.h"

namespace vexa::wrapper {
namespace {

// Abbreviations for the table rows only: I, F and T pick how the value is written (signed decimal,
// "%.*g" with precision 12, or text between apostrophes).
constexpr ConfigValueKind I = ConfigValueKind::Integer;
constexpr ConfigValueKind F = ConfigValueKind::Floating;
constexpr ConfigValueKind T = ConfigValueKind::Text;
// C: a save writes the cached value; R: a save writes what the SDK read of the parameter gives at
// that moment.
constexpr ConfigValueSource C = ConfigValueSource::Cached;
constexpr ConfigValueSource R = ConfigValueSource::Read;
// What a load does with a key: stores it as cached value first, hands it to its setter after.
constexpr std::uint8_t N = 0;
// Stored only: the simulator's width, gaps, height and rates are put into the cache and reach the
// design through the select mode's setter rather than a setter of their own.
constexpr std::uint8_t S = kStoredOnLoad;
// Applied only: the area trigger mode and trigger state go straight to their setters without a
// cached copy first.
constexpr std::uint8_t A = kAppliedOnLoad;
// Stored, then applied: most keys, e.g. FG_WIDTH is cached in the first pass and handed to its
// setter in the second.
constexpr std::uint8_t SA = kStoredOnLoad | kAppliedOnLoad;

// Returns the address of the named SdkParameterCache field as a CacheSlot. The variant alternative
// follows the field's type, so the field must be std::uint32_t, double or std::string or the row
// does not compile.
template <auto member>
CacheSlot Field(SdkParameterCache& cache) {
  // The pointer lives as long as the cache object passed in; the table itself holds no cache.
  return &(cache.*member);
}

// The generator index is fixed at compile time; the table uses 0 to 3, one row group per
// pulse-form generator with its downscale, phase, delay and width.
template <std::size_t generator, auto member>
CacheSlot Generator(SdkParameterCache& cache) {
  // Indexes the cache's generator array, then takes the member of that element, e.g. Generator<2,
  // &Pulse::delay> yields &cache.pulseFormGenerators[2].delay.
  return &(cache.pulseFormGenerators[generator].*member);
}

// One element of frontOutputSource; the table uses outputs 0 and 1 for
// FG_TRIGGEROUT_SELECT_FRONT_GPO_0 and _1.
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
    {"FG_TIMEOUT", I, C, SA, Field<&Cache::timeout>},
    {"FG_PIXELFORMAT", I, C, SA, Field<&Cache::pixelFormat>},
    {"FG_CXP_TRIGGER_PACKET_MODE", I, C, SA, Field<&Cache::cxpTriggerPacketMode>},
    {"FG_CXP_STATUS", I, R, N, nullptr},
    {"FG_TRIGGER_EVENT_COUNT", I, R, N, nullptr},
    {"FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", I, R, N, nullptr},
    {"FG_TRIGGER_WAVE_VIOLATION", I, R, N, nullptr},
    {"FG_DEBUGSOURCE", I, R, N, nullptr},
    {"FG_DEBUGINENABLE", I, R, N, nullptr},
    {"FG_DEBUGFILE", T, R, SA, Field<&Cache::debugFile>},
    {"FG_DEBUGOUTENABLE", I, R, N, nullptr},
    {"FG_WIDTH", I, C, SA, Field<&Cache::width>},
    {"FG_HEIGHT", I, C, SA, Field<&Cache::height>},
    {"FG_XOFFSET", I, C, SA, Field<&Cache::xOffset>},
    {"FG_YOFFSET", I, C, SA, Field<&Cache::yOffset>},
    {"FG_FORMAT", I, C, SA, Field<&Cache::format>},
    {"FG_BITALIGNMENT", I, C, SA, Field<&Cache::bitAlignment>},
    {"FG_CUSTOM_BIT_SHIFT_RIGHT", I, C, SA, Field<&Cache::customBitShiftRight>},
    {"FG_CAMERASIMULATOR_ENABLE", I, C, SA, Field<&Cache::simulatorEnable>},
    {"FG_CAMERASIMULATOR_WIDTH", I, R, S, Field<&Cache::simulatorWidth>},
    {"FG_CAMERASIMULATOR_LINE_GAP", I, R, S, Field<&Cache::simulatorLineGap>},
    {"FG_CAMERASIMULATOR_HEIGHT", I, C, S, Field<&Cache::simulatorHeight>},
    {"FG_CAMERASIMULATOR_FRAME_GAP", I, R, S, Field<&Cache::simulatorFrameGap>},
    {"FG_CAMERASIMULATOR_PATTERN", I, C, SA, Field<&Cache::simulatorPattern>},
    {"FG_CAMERASIMULATOR_PATTERN_OFFSET", I, C, SA, Field<&Cache::simulatorPatternOffset>},
    {"FG_CAMERASIMULATOR_ROLL", I, C, SA, Field<&Cache::simulatorRoll>},
    {"FG_CAMERASIMULATOR_SELECT_MODE", I, C, SA, Field<&Cache::simulatorSelectMode>},
    {"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", F, R, S, Field<&Cache::simulatorPixelFrequency>},
    {"FG_CAMERASIMULATOR_LINERATE", F, R, S, Field<&Cache::simulatorLineRate>},
    {"FG_CAMERASIMULATOR_FRAMERATE", F, R, S, Field<&Cache::simulatorFrameRate>},
    {"FG_CAMERASIMULATOR_TRIGGER_MODE", I, C, SA, Field<&Cache::simulatorTriggerMode>},
    {"FG_CAMERASIMULATOR_ACTIVE", I, R, N, nullptr},
    {"FG_CAMERASIMULATOR_PASSIVE", I, R, N, nullptr},
    {"FG_AREATRIGGERMODE", I, C, A, Field<&Cache::areaTriggerMode>},
    {"FG_TRIGGERSTATE", I, C, A, Field<&Cache::triggerState>},
    {"FG_TRIGGER_FRAMESPERSECOND", F, R, SA, Field<&Cache::triggerFramesPerSecond>},
    {"FG_TRIGGERIN_DEBOUNCE", F, R, SA, Field<&Cache::triggerInDebounce>},
    {"FG_TRIGGERIN_SRC", I, C, SA, Field<&Cache::triggerInSource>},
    {"FG_TRIGGERIN_POLARITY", I, C, SA, Field<&Cache::triggerInPolarity>},
    {"FG_TRIGGERIN_DOWNSCALE", I, C, SA, Field<&Cache::triggerInDownscale>},
    {"FG_TRIGGERIN_DOWNSCALE_PHASE", I, C, SA, Field<&Cache::triggerInDownscalePhase>},
    {"FG_TRIGGERIN_STATS_SOURCE", I, C, SA, Field<&Cache::triggerInStatsSource>},
    {"FG_TRIGGERIN_STATS_POLARITY", I, C, SA, Field<&Cache::triggerInStatsPolarity>},
    {"FG_TRIGGER_MULTIPLY_PULSES", I, C, SA, Field<&Cache::triggerMultiplyPulses>},
    {"FG_TRIGGERQUEUE_MODE", I, C, SA, Field<&Cache::triggerQueueMode>},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", I, C, SA, Generator<0, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", I, C, SA, Generator<0, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN0_DELAY", F, R, SA, Generator<0, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", F, R, SA, Generator<0, &Pulse::width>},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", I, C, SA, Generator<1, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", I, C, SA, Generator<1, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN1_DELAY", F, R, SA, Generator<1, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", F, R, SA, Generator<1, &Pulse::width>},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", I, C, SA, Generator<2, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", I, C, SA, Generator<2, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN2_DELAY", F, R, SA, Generator<2, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", F, R, SA, Generator<2, &Pulse::width>},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", I, C, SA, Generator<3, &Pulse::downscale>},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", I, C, SA, Generator<3, &Pulse::downscalePhase>},
    {"FG_TRIGGER_PULSEFORMGEN3_DELAY", F, R, SA, Generator<3, &Pulse::delay>},
    {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", F, R, SA, Generator<3, &Pulse::width>},
    {"FG_TRIGGERCAMERA_OUT_SELECT", I, C, SA, Field<&Cache::triggerCameraOutSelect>},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", I, C, SA, FrontOutput<0>},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", I, C, SA, FrontOutput<1>},
    {"FG_TRIGGEROUT_STATS_SOURCE", I, C, SA, Field<&Cache::triggerOutStatsSource>},
};

}  // namespace vexa::wrapper
