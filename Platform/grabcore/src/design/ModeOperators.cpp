/*
 * After the write, puts a one-shot pulse of a listed trigger mode operator back to 0 and leaves
 * other values as written.
 */
#include "ModeOperators.h"

namespace vexa::grabcore {
namespace {

// After the trigger system's prefix.
constexpr std::string_view kModeOperators[] = {
    "TriggerCam0_PulseFormGenerators_Clear_Mode",
    "Monitoring_CheckForMissingFrame_Cam0_ResetMissing_Mode",
    "TriggerCam0_Generators_ClearQueuePulse_Mode",
    "TriggerCam0_Downscale_Clear_Mode",
    "TriggerCam0_Generators_ClearDownscale_Mode",
    "Monitoring_ClearOverrideCam0_Mode",
    "Monitoring_ClearMissingFrame_Cam0_Mode",
    "TriggerCam0_InputStatistics_ClearPulses_Mode",
    "TriggerCam0_OutputStatistics_ClearPulses_Mode",
    "TriggerCam0_TriggerMode_SoftwareTrigger_Mode",
};

}  // namespace

void ModeOperators::Written(DesignValues& values, std::string_view path, uint64_t) {
  // Paths outside the trigger system are left alone.
  if (path.substr(0, kTrigger.size()) != kTrigger) return;
  const std::string_view name = path.substr(kTrigger.size());
  for (std::string_view mode : kModeOperators) {
    if (name != mode) continue;
    // Only 2 is reset; a held 1 stays until a caller writes 0.
    if (values.Integer(path) == kModePulse) values.SetInteger(path, 0);
    return;
  }
}

}  // namespace vexa::grabcore
