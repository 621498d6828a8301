#pragma once

#include <cstdint>

struct ParameterInfoNode;

namespace vexa::wrapper {

// The bounds of the parameter-information tree that follow other parameters' values: each
// update recomputes one bound of one parameter's node from the applet object's cached values.
enum class RangeUpdate {
  SimulatorFrameRate,
  SimulatorLineRate,
  SimulatorFrameGap,
  SimulatorHeight,
  SimulatorLineGap,
  SimulatorWidth,
  BitShift,
  DebugPixel,
  Width,
  XOffset,
  Height,
  YOffset,
  SoftwareTrigger,
  TriggerInDownscale,
  TriggerInDownscalePhase,
  PulseFormGen0Downscale,
  PulseFormGen0DownscalePhase,
  PulseFormGen1Downscale,
  PulseFormGen1DownscalePhase,
  PulseFormGen2Downscale,
  PulseFormGen2DownscalePhase,
  PulseFormGen3Downscale,
  PulseFormGen3DownscalePhase,
};

// A limit computed in double as the simulator's checks use it: truncated toward zero to 64 bits
// and its low 32 bits taken (so a negative limit becomes a large one that never wins a
// comparison for the smaller). A value without a 64-bit form (not finite or too large) gives 0.
inline std::uint32_t TruncatedLimit(double value) {
  constexpr double kInt64Bound = 9.2e18;
  if (!(value > -kInt64Bound && value < kInt64Bound)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

// The first node of that id that is no category in a parameter-information tree, searched
// depth first from the root and then along the port's older roots; null when there is none.
ParameterInfoNode* findInfoNodeById(ParameterInfoNode* root, std::int32_t id);

}  // namespace vexa::wrapper
