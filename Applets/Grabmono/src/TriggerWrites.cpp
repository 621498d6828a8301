// Writes of the trigger system's parameters: mode and state (through the sequencing), the
// generator's rate, queue and pulse multiplication, software pulses, the trigger input with its
// debounce and downscale, statistics, monitoring clears and the output selects.
#include "FgFkWrapperImpl.h"
#include "FormatTables.h"
#include "SetterPattern.h"
#include "TriggerSystem.h"
#include "vexa/templates/platform/Clock.h"

namespace vexa::wrapper {

void WriteOperatorWord(FgFkWrapperImpl& self, OperatorWriter write, std::uint32_t value) {
  (self.*write)(&value, 0, kTriggerValueType, true);
}

std::uint64_t ReadOperatorWord(FgFkWrapperImpl& self, OperatorReader read) {
  std::uint64_t value = 0;
  (self.*read)(&value, 0, kTriggerValueType, true);
  return value;
}

namespace {

using Self = FgFkWrapperImpl;

constexpr std::uint32_t kApply = 1;  // FG_APPLY, the one value a clear takes
constexpr std::uint32_t kQueueOn = 1;
constexpr std::uint32_t kQueueCapacity = 2040;
// The generator's period is its minimum-period count plus this many ticks.
constexpr std::uint64_t kGeneratorOverhead = 9;
// The minimum-period count without the frame rate's limit (the queue off).
constexpr std::uint32_t kShortestMinimumPeriod = 10;
// Frame rates of a period of 2^32 ticks and of 10 ticks.
constexpr double kSlowestFramesPerSecond = 0.07275957614183425;
constexpr double kFastestFramesPerSecond = 31249999.999999996;
// The debounce counts steps of 3 ticks (9.6 ns).
constexpr double kDebounceStepNanoseconds = 9.600000000000001;
constexpr std::uint32_t kLargestInputDownscale = 2147483647;
constexpr std::uint32_t kLargestMultiplier = 65535;
constexpr std::uint32_t kLargestOutputStatisticsSource = 3;
// Front inputs 0 to 3 are codes 16 to 19 and select values 8 to 11.
constexpr std::uint32_t kFrontInputSelectOffset = 8;
// The wait between software trigger pulses; the wait counts whole microseconds, so it returns
// at once.
constexpr templates::platform::MonotonicTime kSoftwarePulseGap{0, 30};

// The trigger parameters that a mode can lock, in the order they are unlocked.
constexpr std::int32_t kLockableParameters[] = {
    300200, 300201, 90,     300203, 300204, 8110,   8116,   kSendSoftwareTriggerId,
    300205, 300206, 300213, 300214, 300216, 300217, 300218, 300219,
    300220, 300221, 300222, 300223, 300224, 300225, 300226, 300227,
    300228, 300229, 300230, 300231, 200338, 300249,
};

bool IsFrontInput(std::uint32_t code) {
  return OneOf(code, {16, 17, 18, 19});
}

bool IsOutputSource(std::uint32_t code) {
  return OneOf(code, {5,  4,  50, 51, 52, 53, 60, 61, 62, 63, 30, 31, 32,
                      33, 40, 41, 42, 43, 0,  1,  2,  3,  6,  7,  8,  9});
}

// A front output takes the camera A form of a pulse-form generator source: PULSEGEN0 to 3
// become CAM_A_PULSEGEN0 to 3, NOT_PULSEGEN0 to 3 become CAM_A_NOT_PULSEGEN0 to 3.
std::uint32_t FrontOutputSource(std::uint32_t code) {
  if (code <= 3) return code + 50;
  if (code >= 6 && code <= 9) return code + 54;
  return code;
}

// The select and polarity operators of an output for a source code.
void WriteOutputSource(Self& self, OperatorWriter select, OperatorWriter polarity,
                       std::uint32_t code) {
  const auto signedCode = static_cast<std::int32_t>(code);
  WriteOperatorWord(self, select, static_cast<std::uint32_t>(triggerOutputSelectValue(signedCode)));
  WriteOperatorWord(self, polarity, static_cast<std::uint32_t>(triggerOutputInverted(signedCode)));
}

struct FrontOutputOperators {
  OperatorWriter select;
  OperatorWriter polarity;
};

constexpr FrontOutputOperators kFrontOutputs[] = {
    {&Self::setTriggerTriggerOutputSelectFrontOutputSelect0SelectSelectValue,
     &Self::setTriggerTriggerOutputSelectFrontOutputSelect0PolarityInvert},
    {&Self::setTriggerTriggerOutputSelectFrontOutputSelect1SelectSelectValue,
     &Self::setTriggerTriggerOutputSelectFrontOutputSelect1PolarityInvert},
};

// A clear takes FG_APPLY only and pulses its mode operator once; the cached value stays 1.
// A setter whose write is one word to one operator, with no ranges to refresh.
void ApplyWordSetter(Self& self, bool throwOnError, bool accepted, std::uint32_t& cached,
                     std::uint32_t value, OperatorWriter write, std::uint32_t word) {
  self.applySetter(
      throwOnError, RefusedUnless(accepted), cached, value,
      [&] { WriteOperatorWord(self, write, word); }, [] {});
}

void ApplyClear(Self& self, std::uint32_t value, bool throwOnError, std::uint32_t& cached,
                OperatorWriter clear) {
  ApplyWordSetter(self, throwOnError, value == kApply, cached, value, clear, kModePulse);
}

}  // namespace

// What the generator runs follows the mode, the queue mode and the frame rate, whichever of them
// was written last (applyTriggerTiming). A start of the trigger applies it through the
// sequencing; a change between the generator mode and the other two while the trigger is
// stopped applies it here.
void FgFkWrapperImpl::setAreaTriggerMode(std::uint32_t value, bool throwOnError) {
  const auto oldMode = static_cast<std::int32_t>(cache_.areaTriggerMode);
  applySetter(
      throwOnError, RefusedUnless(OneOf(value, {kGeneratorMode, kExternalMode, kSoftwareMode})),
      cache_.areaTriggerMode, value,
      [&] {
        const auto state = static_cast<std::int32_t>(cache_.triggerState);
        sequenceTriggerChange(oldMode, state, static_cast<std::int32_t>(value), state);
        const bool generatorChanged = (static_cast<std::uint32_t>(oldMode) == kGeneratorMode) !=
                                      (value == kGeneratorMode);
        if (generatorChanged && cache_.triggerState != kActiveState) applyTriggerTiming();
      },
      [] {});
}

void FgFkWrapperImpl::setTriggerState(std::uint32_t value, bool throwOnError) {
  const auto oldState = static_cast<std::int32_t>(cache_.triggerState);
  applySetter(
      throwOnError, RefusedUnless(OneOf(value, {kActiveState, kAsyncStopState, kSyncStopState})),
      cache_.triggerState, value,
      [&] {
        const auto mode = static_cast<std::int32_t>(cache_.areaTriggerMode);
        sequenceTriggerChange(mode, oldState, mode, static_cast<std::int32_t>(value));
      },
      [] {});
}

// The range is tested so that a rate that is no number is refused too. The rate limits the
// generator where it is in force (applyTriggerTiming); elsewhere it is kept for when it is.
void FgFkWrapperImpl::setTriggerFramesPerSecond(double value, bool throwOnError) {
  const bool inRange = value >= kSlowestFramesPerSecond && value <= kFastestFramesPerSecond;
  applySetter(
      throwOnError, RefusedUnless(inRange), cache_.triggerFramesPerSecond, value,
      [&] {
        if (!checkPeriodAgainstGenerators(value)) throw kPulseOutsidePeriod;
        if (!frameRateLimitsTheGenerator()) return;
        const auto ticks = static_cast<std::uint64_t>(1 / (value * kTriggerTickSeconds));
        WriteOperatorWord(*this, &Self::setTriggerTriggerCam0GeneratorsGeneratorMinimumPeriodNumber,
                          static_cast<std::uint32_t>(ticks - kGeneratorOverhead));
      },
      [] {});
}

void FgFkWrapperImpl::reapplyTriggerFramesPerSecond() {
  const double f = cache_.triggerFramesPerSecond;
  setTriggerFramesPerSecond(1 / ((1 / ((f * 3.2) * 1e-9)) * 3.2 * 1e-9), true);
}

// The queue mode switches the queue and the frame rate's limit of the external and software
// modes together; in the generator mode it is only kept.
void FgFkWrapperImpl::setTriggerQueueMode(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.triggerQueueMode, value,
      [&] {
        if (cache_.areaTriggerMode != kGeneratorMode) applyTriggerTiming();
      },
      [&] { updateInfoRanges({RangeUpdate::SoftwareTrigger}); });
}

bool FgFkWrapperImpl::frameRateLimitsTheGenerator() const {
  return cache_.areaTriggerMode == kGeneratorMode || cache_.triggerQueueMode == kQueueOn;
}

// The generator mode runs at the frame rate. The external and software modes take their
// triggers through the queue: with the queue on it holds 2040 and lets them out at the frame
// rate at most; off, it holds one and lets each out at once (the shortest minimum period).
void FgFkWrapperImpl::applyTriggerTiming() {
  if (frameRateLimitsTheGenerator()) {
    reapplyTriggerFramesPerSecond();
  } else {
    WriteOperatorWord(*this, &Self::setTriggerTriggerCam0GeneratorsGeneratorMinimumPeriodNumber,
                      kShortestMinimumPeriod);
  }
  if (cache_.areaTriggerMode == kGeneratorMode) return;
  const bool on = cache_.triggerQueueMode == kQueueOn;
  WriteOperatorWord(*this, &Self::setTriggerTriggerCam0GeneratorsQueueQueueFullValueNumber,
                    on ? kQueueCapacity : 1);
  WriteOperatorWord(*this, &Self::setTriggerTriggerCam0GeneratorsQueueQueueEnabledSelect,
                    on ? 1 : 0);
}

// The downscale and the selected pulse change in the order that keeps the pulse within the
// sequence at every moment.
void FgFkWrapperImpl::setTriggerMultiplyPulses(std::uint32_t value, bool throwOnError) {
  const std::uint32_t old = cache_.triggerMultiplyPulses;
  const bool accepted = static_cast<std::int32_t>(value) > 0 && value <= kLargestMultiplier;
  applySetter(
      throwOnError, RefusedUnless(accepted), cache_.triggerMultiplyPulses, value,
      [&] {
        const OperatorWriter downscale = &Self::setTriggerTriggerCam0GeneratorsSequenceDownscale;
        const OperatorWriter selected = &Self::setTriggerTriggerCam0GeneratorsSequenceSelectedPulse;
        const bool raising = old < value;
        WriteOperatorWord(*this, raising ? downscale : selected, value);
        WriteOperatorWord(*this, raising ? selected : downscale, value);
        WriteOperatorWord(*this, &Self::setTriggerTriggerCam0GeneratorsClearDownscaleMode,
                          kModePulse);
      },
      [] {});
}

// Pulses already sent stay sent when a later one fails.
void FgFkWrapperImpl::setSendSoftwareTrigger(std::uint32_t value, bool throwOnError) {
  const bool queueOn = cache_.triggerQueueMode == kQueueOn;
  const std::uint32_t most = queueOn ? kQueueCapacity : 1;
  applySetter(
      throwOnError, RefusedUnless(value != 0 && value <= most), cache_.sendSoftwareTrigger, value,
      [&] {
        if (cache_.areaTriggerMode != kSoftwareMode) throw kNotSoftwareMode;
        if (cache_.triggerState != kActiveState) throw kTriggerNotActive;
        if (!queueOn && readSoftwareTriggerBusy() == 1) throw kSoftwareTriggerBusy;
        for (std::uint32_t pulse = 0; pulse < value; ++pulse) {
          WriteOperatorWord(*this, &Self::setTriggerTriggerCam0TriggerModeSoftwareTriggerMode,
                            kModePulse);
          templates::platform::BusyWaitDelay(kSoftwarePulseGap);
        }
      },
      [] {});
}

void FgFkWrapperImpl::setTriggerInSource(std::uint32_t value, bool throwOnError) {
  ApplyWordSetter(*this, throwOnError, IsFrontInput(value), cache_.triggerInSource, value,
                  &Self::setTriggerTriggerCam0InputSelectSelectValue,
                  value - kFrontInputSelectOffset);
}

void FgFkWrapperImpl::setTriggerInPolarity(std::uint32_t value, bool throwOnError) {
  ApplyWordSetter(*this, throwOnError, value <= 1, cache_.triggerInPolarity, value,
                  &Self::setTriggerTriggerCam0InputSelectPolarityInvert, value);
}

void FgFkWrapperImpl::setTriggerInDebounce(double value, bool throwOnError) {
  const bool inRange = value >= kShortestDebounce && value <= kLongestDebounce;
  applySetter(
      throwOnError, RefusedUnless(inRange), cache_.triggerInDebounce, value,
      [&] {
        const auto steps =
            static_cast<std::uint32_t>(value * 1000 / kDebounceStepNanoseconds + 0.5);
        WriteOperatorWord(*this, &Self::setTriggerTriggerInputDebounce8PrescalePeriod, steps);
      },
      [] {});
}

void FgFkWrapperImpl::setTriggerInDownscale(std::uint32_t value, bool throwOnError) {
  const bool accepted = value > cache_.triggerInDownscalePhase && value <= kLargestInputDownscale;
  applySetter(
      throwOnError, RefusedUnless(accepted), cache_.triggerInDownscale, value,
      [&] {
        WriteOperatorWord(*this, &Self::setTriggerTriggerCam0DownscaleDownscaleDownscale, value);
      },
      [&] { updateInfoRanges({RangeUpdate::TriggerInDownscalePhase}); });
}

void FgFkWrapperImpl::setTriggerInDownscalePhase(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value < cache_.triggerInDownscale),
      cache_.triggerInDownscalePhase, value,
      [&] {
        WriteOperatorWord(*this, &Self::setTriggerTriggerCam0DownscaleDownscaleSelectedPulse,
                          value + 1);
      },
      [&] { updateInfoRanges({RangeUpdate::TriggerInDownscale}); });
}

void FgFkWrapperImpl::setTriggerInStatsSource(std::uint32_t value, bool throwOnError) {
  ApplyWordSetter(*this, throwOnError, IsFrontInput(value), cache_.triggerInStatsSource, value,
                  &Self::setTriggerTriggerCam0StatisticsSelectSelectValue,
                  value - kFrontInputSelectOffset);
}

void FgFkWrapperImpl::setTriggerInStatsPolarity(std::uint32_t value, bool throwOnError) {
  ApplyWordSetter(*this, throwOnError, value <= 1, cache_.triggerInStatsPolarity, value,
                  &Self::setTriggerTriggerCam0StatisticsSelectPolarityInvert, value);
}

void FgFkWrapperImpl::setTriggerInStatsPulseCountClear(std::uint32_t value, bool throwOnError) {
  ApplyClear(*this, value, throwOnError, cache_.triggerInStatsPulseCountClear,
             &Self::setTriggerTriggerCam0InputStatisticsClearPulsesMode);
}

// The design clears the shortest and longest period at each change of the clear bit.
void FgFkWrapperImpl::setTriggerInStatsMinMaxFrequencyClear(std::uint32_t value,
                                                            bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value == kApply), cache_.triggerInStatsMinMaxFrequencyClear,
      value,
      [&] {
        const std::uint64_t bit =
            ReadOperatorWord(*this, &Self::getTriggerTriggerCam0InputStatisticsClearMinMaxValue);
        WriteOperatorWord(*this, &Self::setTriggerTriggerCam0InputStatisticsClearMinMaxValue,
                          bit == 0 ? 1 : 0);
      },
      [] {});
}

void FgFkWrapperImpl::setTriggerOutStatsSource(std::uint32_t value, bool throwOnError) {
  ApplyWordSetter(*this, throwOnError, value <= kLargestOutputStatisticsSource,
                  cache_.triggerOutStatsSource, value,
                  &Self::setTriggerTriggerCam0OutputStatisticsSelectSelect, value);
}

void FgFkWrapperImpl::setTriggerOutStatsPulseCountClear(std::uint32_t value, bool throwOnError) {
  ApplyClear(*this, value, throwOnError, cache_.triggerOutStatsPulseCountClear,
             &Self::setTriggerTriggerCam0OutputStatisticsClearPulsesMode);
}

void FgFkWrapperImpl::setTriggerExceededPeriodLimitsClear(std::uint32_t value, bool throwOnError) {
  ApplyClear(*this, value, throwOnError, cache_.triggerExceededPeriodLimitsClear,
             &Self::setTriggerMonitoringClearOverrideCam0Mode);
}

void FgFkWrapperImpl::setMissingCameraFrameResponseClear(std::uint32_t value, bool throwOnError) {
  ApplyClear(*this, value, throwOnError, cache_.missingCameraFrameResponseClear,
             &Self::setTriggerMonitoringClearMissingFrameCam0Mode);
}

void FgFkWrapperImpl::setTriggerCameraOutSelect(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(IsOutputSource(value)), cache_.triggerCameraOutSelect, value,
      [&] {
        WriteOutputSource(
            *this, &Self::setTriggerTriggerOutputCameraControl0SelectTriggerSelectSelectValue,
            &Self::setTriggerTriggerOutputCameraControl0SelectTriggerPolarityInvert, value);
      },
      [] {});
}

// The source the output carries is what reads answer with.
void FgFkWrapperImpl::setFrontOutputSelect(std::size_t output, std::uint32_t value,
                                           bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(IsOutputSource(value)), cache_.frontOutputSource[output], value,
      [&] {
        const std::uint32_t effective = FrontOutputSource(value);
        frontOutputEffective_[output] = effective;
        WriteOutputSource(*this, kFrontOutputs[output].select, kFrontOutputs[output].polarity,
                          effective);
      },
      [] {});
}

void FgFkWrapperImpl::unlockTriggerParameters() {
  for (const std::int32_t id : kLockableParameters) setAccessFlags(id, 7);
}

}  // namespace vexa::wrapper
