// The trigger system's mode and state are not values of the design: eight trigger operators
// realise them. A change of either writes the operators that the transition changes, in a fixed
// order, and then resets the access flags of the trigger parameters.
#include "FgFkWrapperImpl.h"
#include "TriggerSystem.h"

namespace vexa::wrapper {
namespace {

using Self = FgFkWrapperImpl;

// One step of a transition: an operator write, the frame rate written again, what the generator
// runs for the mode, queue mode and frame rate (for a start through the queue), or a sequence of
// further steps.
enum Step : std::uint8_t {
  kEnd,  // no further step
  kHoldPulseForms,
  kReleasePulseForms,
  kPulsePulseFormClear,
  kEnablePulseForms,
  kExternalSelectOff,
  kExternalSelectOn,
  kResetMissingFrame,
  kStopGenerators,
  kStartGenerators,
  kQueuePathOff,
  kQueuePathOn,
  kClearTriggerDownscale,
  kClearGeneratorDownscale,
  kReapplyFrameRate,
  kApplyTriggerTiming,
  kClearPulseForms,
  kRestartGeneratorsQueueDisabled,
  kRestartGeneratorsQueueEnabled,
  kQueuedStart,
};

constexpr std::size_t kMaxSteps = 5;

struct OperatorStep {
  Step step;
  OperatorWriter write;
  std::uint32_t value;
};

constexpr OperatorStep kOperatorSteps[] = {
    {kHoldPulseForms, &Self::setTriggerTriggerCam0PulseFormGeneratorsClearMode, 1},
    {kReleasePulseForms, &Self::setTriggerTriggerCam0PulseFormGeneratorsClearMode, 0},
    {kPulsePulseFormClear, &Self::setTriggerTriggerCam0PulseFormGeneratorsClearMode, kModePulse},
    {kEnablePulseForms, &Self::setTriggerTriggerCam0PulseFormGeneratorsEnableSelect, 1},
    {kExternalSelectOff, &Self::setTriggerTriggerCam0TriggerModeSelectExternalSelect, 0},
    {kExternalSelectOn, &Self::setTriggerTriggerCam0TriggerModeSelectExternalSelect, 1},
    {kResetMissingFrame, &Self::setTriggerMonitoringCheckForMissingFrameCam0ResetMissingMode,
     kModePulse},
    {kStopGenerators, &Self::setTriggerTriggerCam0GeneratorsClearQueuePulseMode, 1},
    {kStartGenerators, &Self::setTriggerTriggerCam0GeneratorsClearQueuePulseMode, 0},
    {kQueuePathOff, &Self::setTriggerTriggerCam0GeneratorsEnableQueueSelect, 0},
    {kQueuePathOn, &Self::setTriggerTriggerCam0GeneratorsEnableQueueSelect, 1},
    {kClearTriggerDownscale, &Self::setTriggerTriggerCam0DownscaleClearMode, kModePulse},
    {kClearGeneratorDownscale, &Self::setTriggerTriggerCam0GeneratorsClearDownscaleMode,
     kModePulse},
};

struct CompoundStep {
  Step step;
  Step steps[kMaxSteps];
};

constexpr CompoundStep kCompoundSteps[] = {
    {kClearPulseForms, {kResetMissingFrame, kPulsePulseFormClear}},
    {kRestartGeneratorsQueueDisabled,
     {kStopGenerators, kQueuePathOff, kReapplyFrameRate, kEnablePulseForms, kStartGenerators}},
    {kRestartGeneratorsQueueEnabled,
     {kStopGenerators, kQueuePathOn, kApplyTriggerTiming, kEnablePulseForms, kStartGenerators}},
    {kQueuedStart,
     {kClearTriggerDownscale, kRestartGeneratorsQueueEnabled, kClearGeneratorDownscale,
      kClearPulseForms, kReleasePulseForms}},
};

// The bit of a mode or state value in the rows' sets; 0 for a value no row knows.
constexpr std::uint32_t Bit(std::int32_t value) {
  return value >= 0 && value < 32 ? 1u << value : 0u;
}

constexpr std::uint32_t kGenerator = Bit(kGeneratorMode);
constexpr std::uint32_t kExternal = Bit(kExternalMode);
constexpr std::uint32_t kSoftware = Bit(kSoftwareMode);
constexpr std::uint32_t kActive = Bit(kActiveState);
constexpr std::uint32_t kAsyncStop = Bit(kAsyncStopState);
constexpr std::uint32_t kSyncStop = Bit(kSyncStopState);

enum Change : std::uint8_t { kStateChange, kModeChange };

// One transition: of the state within the modes of `kept`, or of the mode within the states of
// `kept`, from a value of `from` to another value of `to`.
struct Transition {
  Change change;
  std::uint32_t kept;
  std::uint32_t from;
  std::uint32_t to;
  Step steps[kMaxSteps];
};

// clang-format off
constexpr Transition kTransitions[] = {
    // The state changes within a mode.
    {kStateChange, kGenerator, kActive,    kAsyncStop, {kHoldPulseForms, kStopGenerators}},
    {kStateChange, kGenerator, kActive,    kSyncStop,  {kStopGenerators}},
    {kStateChange, kGenerator, kAsyncStop, kActive,    {kClearPulseForms, kReleasePulseForms,
                                                        kRestartGeneratorsQueueDisabled}},
    {kStateChange, kGenerator, kSyncStop,  kActive,    {kClearPulseForms,
                                                        kRestartGeneratorsQueueDisabled}},
    {kStateChange, kGenerator, kSyncStop,  kAsyncStop, {kHoldPulseForms}},
    {kStateChange, kGenerator, kAsyncStop, kSyncStop,  {}},
    {kStateChange, kExternal,  kActive,    kAsyncStop, {kHoldPulseForms, kExternalSelectOff}},
    {kStateChange, kExternal,  kActive,    kSyncStop,  {kExternalSelectOff}},
    {kStateChange, kExternal,  kAsyncStop, kActive,    {kQueuedStart, kExternalSelectOn}},
    {kStateChange, kExternal,  kSyncStop,  kActive,    {kHoldPulseForms, kQueuedStart,
                                                        kExternalSelectOn}},
    {kStateChange, kExternal,  kSyncStop,  kAsyncStop, {kHoldPulseForms}},
    {kStateChange, kExternal,  kAsyncStop, kSyncStop,  {}},
    {kStateChange, kSoftware,  kActive,    kAsyncStop, {kHoldPulseForms}},
    {kStateChange, kSoftware,  kActive,    kSyncStop,  {}},
    {kStateChange, kSoftware,  kAsyncStop, kActive,    {kQueuedStart}},
    {kStateChange, kSoftware,  kSyncStop,  kActive,    {kHoldPulseForms, kQueuedStart}},
    {kStateChange, kSoftware,  kSyncStop,  kAsyncStop, {kHoldPulseForms}},
    {kStateChange, kSoftware,  kAsyncStop, kSyncStop,  {}},
    // The mode changes while active.
    {kModeChange, kActive, kGenerator, kExternal,  {kHoldPulseForms, kQueuedStart,
                                                    kExternalSelectOn}},
    {kModeChange, kActive, kGenerator, kSoftware,  {kHoldPulseForms, kQueuedStart}},
    {kModeChange, kActive, kExternal,  kGenerator, {kExternalSelectOff, kHoldPulseForms,
                                                    kClearPulseForms, kReleasePulseForms,
                                                    kRestartGeneratorsQueueDisabled}},
    {kModeChange, kActive, kExternal,  kSoftware,  {kExternalSelectOff, kHoldPulseForms,
                                                    kQueuedStart}},
    {kModeChange, kActive, kSoftware,  kGenerator, {kHoldPulseForms, kClearPulseForms,
                                                    kReleasePulseForms,
                                                    kRestartGeneratorsQueueDisabled}},
    {kModeChange, kActive, kSoftware,  kExternal,  {kHoldPulseForms, kQueuedStart,
                                                    kExternalSelectOn}},
    // The mode changes while stopped: the new mode starts at the next change to active.
    {kModeChange, kAsyncStop | kSyncStop, kExternal | kSoftware, kGenerator,
     {kStopGenerators}},
    {kModeChange, kAsyncStop | kSyncStop, kGenerator | kExternal | kSoftware,
     kExternal | kSoftware, {}},
};
// clang-format on

// The transition of a change of exactly one of mode and state; null for no change.
const Transition* FindTransition(std::int32_t oldMode, std::int32_t oldState, std::int32_t newMode,
                                 std::int32_t newState) {
  if (oldMode == newMode && oldState == newState) return nullptr;
  const bool stateChanges = oldMode == newMode;
  if (!stateChanges && oldState != newState) return nullptr;
  const Change change = stateChanges ? kStateChange : kModeChange;
  const std::uint32_t kept = stateChanges ? Bit(newMode) : Bit(newState);
  const std::uint32_t from = stateChanges ? Bit(oldState) : Bit(oldMode);
  const std::uint32_t to = stateChanges ? Bit(newState) : Bit(newMode);
  for (const Transition& transition : kTransitions) {
    if (transition.change == change && (transition.kept & kept) != 0 &&
        (transition.from & from) != 0 && (transition.to & to) != 0) {
      return &transition;
    }
  }
  return nullptr;
}

}  // namespace

void FgFkWrapperImpl::sequenceTriggerChange(std::int32_t oldMode, std::int32_t oldState,
                                            std::int32_t newMode, std::int32_t newState) {
  const auto run = [this](const auto& self, const Step(&steps)[kMaxSteps]) -> void {
    for (const Step step : steps) {
      if (step == kEnd) return;
      if (step == kReapplyFrameRate) {
        reapplyTriggerFramesPerSecond();
        continue;
      }
      if (step == kApplyTriggerTiming) {
        applyTriggerTiming();
        continue;
      }
      for (const OperatorStep& write : kOperatorSteps) {
        if (write.step == step) WriteOperatorWord(*this, write.write, write.value);
      }
      for (const CompoundStep& compound : kCompoundSteps) {
        if (compound.step == step) self(self, compound.steps);
      }
    }
  };
  if (const Transition* transition = FindTransition(oldMode, oldState, newMode, newState)) {
    run(run, transition->steps);
  }
  const auto mode = static_cast<std::uint32_t>(newMode);
  if (mode == kGeneratorMode || mode == kExternalMode || mode == kSoftwareMode) {
    unlockTriggerParameters();
  }
  if (mode == kExternalMode) setAccessFlags(kSendSoftwareTriggerId, 1);
}

}  // namespace vexa::wrapper
