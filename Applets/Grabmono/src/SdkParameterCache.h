#pragma once

#include <cstdint>
#include <string>

namespace vexa::wrapper {

// One pulse-form generator of the trigger system: downscale, downscale phase, and delay and
// width in microseconds.
struct PulseFormGeneratorValues {
  std::uint32_t downscale = 1;
  std::uint32_t downscalePhase = 0;
  double delay = 0.0;
  double width = 4.0;
};

// The last written value of every writable SDK parameter, with the values the applet object
// starts with. Reads of these parameters answer from here; only a parameter's own setter
// changes its value.
struct SdkParameterCache {
  std::uint32_t timeout = 1000000;
  std::uint32_t cxpDebugPort = 0;
  std::uint32_t pixelFormat = 257;  // Mono8
  std::uint32_t cxpTriggerPacketMode = 0;
  std::uint32_t debugSource = 0;  // the selected debug entry
  std::uint32_t debugInEnable = 0;
  std::string debugFile;
  std::uint32_t debugInsert = 1;
  std::uint64_t debugWritePixel = 0;
  std::uint32_t debugWriteFlag = 0;
  std::uint32_t debugOutEnable = 0;
  std::string debugSaveConfigFile;
  std::uint32_t width = 1024;
  std::uint32_t height = 1024;
  std::uint32_t xOffset = 0;
  std::uint32_t yOffset = 0;
  std::uint32_t format = 3;        // FG_GRAY
  std::uint32_t bitAlignment = 1;  // FG_LEFT_ALIGNED
  std::uint32_t customBitShiftRight = 0;
  // The camera simulator: what the caller asked for (the applied geometry is kept apart).
  std::uint32_t simulatorEnable = 0;
  std::uint32_t simulatorWidth = 1024;
  std::uint32_t simulatorLineGap = 0;
  std::uint32_t simulatorHeight = 1024;
  std::uint32_t simulatorFrameGap = 0;
  std::uint32_t simulatorPattern = 3;
  std::uint32_t simulatorPatternOffset = 0;
  std::uint32_t simulatorRoll = 1;
  std::uint32_t simulatorSelectMode = 2;  // FG_FRAMERATE
  double simulatorPixelFrequency = 40.0;  // MHz
  double simulatorLineRate = 10240.0;     // lines per second
  double simulatorFrameRate = 10.0;       // frames per second
  std::uint32_t simulatorTriggerMode = 0;
  // The trigger system.
  std::uint32_t areaTriggerMode = 1;  // ATM_GENERATOR
  std::uint32_t triggerState = 2;     // TS_SYNC_STOP
  double triggerFramesPerSecond = 8.0;
  std::uint32_t triggerExceededPeriodLimitsClear = 1;
  double triggerInDebounce = 1.0;  // microseconds
  std::uint32_t triggerInSource = 16;
  std::uint32_t triggerInPolarity = 0;
  std::uint32_t triggerInDownscale = 1;
  std::uint32_t triggerInDownscalePhase = 0;
  std::uint32_t sendSoftwareTrigger = 1;  // the pulse count last sent
  std::uint32_t triggerInStatsSource = 16;
  std::uint32_t triggerInStatsPolarity = 0;
  std::uint32_t triggerInStatsPulseCountClear = 1;
  std::uint32_t triggerInStatsMinMaxFrequencyClear = 1;
  std::uint32_t triggerMultiplyPulses = 1;
  std::uint32_t triggerQueueMode = 0;
  PulseFormGeneratorValues pulseFormGenerators[4];
  std::uint32_t triggerCameraOutSelect = 0;
  std::uint32_t frontOutputSource[2] = {60, 61};  // as requested
  std::uint32_t triggerOutStatsSource = 0;
  std::uint32_t triggerOutStatsPulseCountClear = 1;
  std::uint32_t missingCameraFrameResponseClear = 1;
};

}  // namespace vexa::wrapper
