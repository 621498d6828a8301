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

// The first node of that id that is no category in a parameter-information tree, searched
// depth first from the root and then along the port's older roots; null when there is none.
ParameterInfoNode* findInfoNodeById(ParameterInfoNode* root, std::int32_t id);

}  // namespace vexa::wrapper
