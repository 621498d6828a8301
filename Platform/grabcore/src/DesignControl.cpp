// The test control of the simulated design behind an inner handle (grabcore_sim_control.h).
#include <string>

#include "BoardRecords.h"
#include "design/CameraSimulator.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"

namespace {

using vexa::grabcore::DesignValues;
using vexa::grabcore::RecordRole;
using vexa::grabcore::Records;
using vexa::grabcore::SimulatedDesign;

// Runs `action(design, values)` on an open inner handle's design: 0, or FG_SIM_INVALID_HANDLE.
template <typename Action>
int32_t OnDesign(Fg_Struct* handle, Action&& action) {
  // Find takes no hold, unlike a call's Enter, and answers null unless the handle is open in the
  // inner-handle role. A board record is refused with FG_SIM_INVALID_HANDLE, so pass the result of
  // GrabcoreSimInnerHandle.
  Fg_Struct* inner = Records::Instance().Find(handle, RecordRole::kInnerHandle);
  if (inner == nullptr) return FG_SIM_INVALID_HANDLE;
  // The callback's 0 is what WithDesign gets back; OnDesign answers 0 once the handle is found,
  // whatever the action did.
  inner->operators->WithDesign([&action](SimulatedDesign& design, DesignValues& values) {
    action(design, values);
    return 0;
  });
  return 0;
}

}  // namespace

extern "C" {

// The newest open inner handle made for that board, or null when there is none. Tests pass this
// result to the other controls.
__attribute__((visibility("default"))) Fg_Struct* GrabcoreSimInnerHandle(Fg_Struct* board) {
  return Records::Instance().InnerHandleOf(board);
}

__attribute__((visibility("default"))) int32_t GrabcoreSimSetBufferFill(Fg_Struct* inner,
                                                                        uint64_t fillLevel,
                                                                        uint32_t overflow) {
  return OnDesign(inner, [&](SimulatedDesign&, DesignValues& values) {
    // Each design value name is kProcess0 followed by the operator path, for example kProcess0 +
    // "Buffer_0_DRAM_FillLevel".
    const std::string process = std::string(vexa::grabcore::kProcess0);
    values.SetInteger(process + "Buffer_0_DRAM_FillLevel", fillLevel);
    // Any non-zero overflow, such as 7, is stored as 1; zero is stored as 0.
    values.SetInteger(process + "Overflow_OverflowOccurred", overflow != 0 ? 1 : 0);
  });
}

__attribute__((visibility("default"))) int32_t GrabcoreSimInjectInputPulses(Fg_Struct* inner,
                                                                            uint32_t input,
                                                                            uint32_t count,
                                                                            uint32_t periodTicks) {
  return OnDesign(inner, [&](SimulatedDesign& design, DesignValues& values) {
    // The trigger works on the same values table, so counters read afterwards see the injected
    // pulses.
    design.Trigger().InjectInputPulses(values, input, count, periodTicks);
  });
}

__attribute__((visibility("default"))) int32_t GrabcoreSimMissCameraFrame(Fg_Struct* inner) {
  return OnDesign(inner, [](SimulatedDesign& design, DesignValues& values) {
    design.Trigger().MissCameraFrame(values);
  });
}

__attribute__((visibility("default"))) int32_t GrabcoreSimReadTriggerCounters(
    Fg_Struct* inner, GrabcoreSimTriggerCounters* counters) {
  return OnDesign(inner, [&](SimulatedDesign& design, DesignValues& values) {
    // The counters are read even when the out-pointer is null; a null pointer only skips the copy
    // and still answers 0.
    const GrabcoreSimTriggerCounters read = design.Trigger().Counters(values);
    if (counters != nullptr) *counters = read;
  });
}

__attribute__((visibility("default"))) int32_t GrabcoreSimSimulatorTiming(Fg_Struct* inner,
                                                                          double* linePeriod,
                                                                          double* framePeriod,
                                                                          int32_t* selected) {
  return OnDesign(inner, [&](SimulatedDesign&, DesignValues& values) {
    const vexa::grabcore::SimulatorTiming timing = vexa::grabcore::CameraSimulatorTiming(values);
    // Each out-pointer is optional; a null one is left unwritten.
    if (linePeriod != nullptr) *linePeriod = timing.linePeriod;
    if (framePeriod != nullptr) *framePeriod = timing.framePeriod;
    // The bool becomes 1 or 0 for C callers.
    if (selected != nullptr) *selected = timing.selected ? 1 : 0;
  });
}

}  // extern "C"
