// A board with the staged applet whose trigger system is driven as an application drives it:
// the trigger parameters' ids, their operators' paths as grabcore's log shows them, and the
// simulated design's trigger counters.
#pragma once

#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"

namespace applet_test {

constexpr std::int32_t kFramesPerSecond = 90;
constexpr std::int32_t kTriggerInSource = 8110;
constexpr std::int32_t kSendSoftwareTrigger = 8800;
constexpr std::int32_t kSoftwareTriggerBusy = 110075;
constexpr std::int32_t kSoftwareTriggerQueueFillLevel = 8802;
constexpr std::int32_t kTriggerEventCount = 200451;
constexpr std::int32_t kTriggerCameraOutSelect = 200338;
constexpr std::int32_t kFrontOutput0 = 200392;
constexpr std::int32_t kAreaTriggerMode = 300200;
constexpr std::int32_t kTriggerState = 300201;
constexpr std::int32_t kDebounce = 300204;
constexpr std::int32_t kInputDownscale = 300205;
constexpr std::int32_t kInputDownscalePhase = 300206;
constexpr std::int32_t kInputPulseCount = 300207;
constexpr std::int32_t kInputPulseCountClear = 300208;
constexpr std::int32_t kInputFrequency = 300209;
constexpr std::int32_t kInputMinFrequency = 300210;
constexpr std::int32_t kInputMaxFrequency = 300211;
constexpr std::int32_t kInputMinMaxClear = 300212;
constexpr std::int32_t kMultiplyPulses = 300213;
constexpr std::int32_t kQueueMode = 300214;
constexpr std::int32_t kOutputPulseCount = 300237;
// Downscale, phase, delay and width of pulse-form generator n.
constexpr std::int32_t PulseFormDownscale(std::int32_t n) {
  return 300216 + 4 * n;
}
constexpr std::int32_t PulseFormPhase(std::int32_t n) {
  return 300217 + 4 * n;
}
constexpr std::int32_t PulseFormDelay(std::int32_t n) {
  return 300218 + 4 * n;
}
constexpr std::int32_t PulseFormWidth(std::int32_t n) {
  return 300219 + 4 * n;
}

constexpr std::uint32_t kGenerator = 1;
constexpr std::uint32_t kExternal = 2;
constexpr std::uint32_t kSoftware = 4;
constexpr std::uint32_t kActive = 0;
constexpr std::uint32_t kAsyncStop = 1;
constexpr std::uint32_t kSyncStop = 2;

constexpr std::int32_t kRefused = -6000;

// Paths of the trigger operators in grabcore's log.
inline std::string Trigger(const std::string& name) {
  return "Trigger_TriggerCam0_" + name;
}
inline std::string PulseForm(int n, const std::string& name) {
  return Trigger("PulseFormGenerators_PulseFormGenerator" + std::to_string(n) + "_" + name);
}
inline const std::string kMinimumPeriod = Trigger("Generators_Generator_MinimumPeriod_Number");
inline const std::string kSoftwareTriggerMode = Trigger("TriggerMode_SoftwareTrigger_Mode");

class TriggerOnBoard : public BoardWithApplet {
 protected:
  // Moves mode and state to the given ones: stopped, the mode, then the state.
  void enter(std::uint32_t mode, std::uint32_t state) {
    ASSERT_EQ(0, set32(kTriggerState, kSyncStop));
    ASSERT_EQ(0, set32(kAreaTriggerMode, mode));
    ASSERT_EQ(0, set32(kTriggerState, state));
  }

  Fg_Struct* inner() { return GrabcoreSimInnerHandle(record_); }

  GrabcoreSimTriggerCounters counters() {
    GrabcoreSimTriggerCounters read{};
    EXPECT_EQ(0, GrabcoreSimReadTriggerCounters(inner(), &read));
    return read;
  }

  std::uint32_t access(std::int32_t id) {
    const ParameterInfoNode* node = infoNode(id);
    EXPECT_NE(nullptr, node) << id;
    return node != nullptr ? node->access : 0;
  }

  // The values written to one operator, in order.
  static std::vector<std::string> WritesTo(const std::string& path) {
    std::vector<std::string> values;
    for (const OperatorWrite& write : OperatorWrites()) {
      if (write.path == path) values.push_back(write.value);
    }
    return values;
  }
};

}  // namespace applet_test
