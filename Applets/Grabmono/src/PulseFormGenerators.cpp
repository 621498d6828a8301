// The four pulse-form generators of the trigger system: downscale, downscale phase, delay and
// width of each, one setter per kind over a table of the generators' operators.
#include <limits>

#include "FgFkWrapperImpl.h"
#include "SetterPattern.h"
#include "TriggerSystem.h"
#include "grabmono/config/TriggerTiming.h"

namespace vexa::wrapper {
namespace {

using Self = FgFkWrapperImpl;

// The operators of one pulse-form generator.
struct PulseFormOperators {
  OperatorWriter downscale;
  OperatorWriter selectedPulse;
  OperatorWriter delay;
  OperatorWriter width;
  OperatorReader readDelay;
  OperatorReader readWidth;
};

// The accessor of generator n: "set" or "get" and the operator's name after the generator.
#define GRABMONO_PULSE_FORM(access, n, name) \
  &Self::access##TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator##n##name
#define GRABMONO_PULSE_FORM_OPERATORS(n)                                                       \
  PulseFormOperators {                                                                         \
    GRABMONO_PULSE_FORM(set, n, DownscaleDownscale),                                           \
        GRABMONO_PULSE_FORM(set, n, DownscaleSelectedPulse),                                   \
        GRABMONO_PULSE_FORM(set, n, DelayDelayWidth), GRABMONO_PULSE_FORM(set, n, WidthWidth), \
        GRABMONO_PULSE_FORM(get, n, DelayDelayWidth), GRABMONO_PULSE_FORM(get, n, WidthWidth)  \
  }

const PulseFormOperators kPulseForms[kPulseFormGenerators] = {
    GRABMONO_PULSE_FORM_OPERATORS(0), GRABMONO_PULSE_FORM_OPERATORS(1),
    GRABMONO_PULSE_FORM_OPERATORS(2), GRABMONO_PULSE_FORM_OPERATORS(3)};

#undef GRABMONO_PULSE_FORM_OPERATORS
#undef GRABMONO_PULSE_FORM

constexpr std::uint32_t kLargestDownscale = 7;
constexpr double kLongestDelay = 3.4e7;  // microseconds
constexpr double kShortestWidth = 1.0;
constexpr double kLongestWidth = 6.8e7;
constexpr std::uint64_t kLargestTicks = std::numeric_limits<std::uint32_t>::max();

// A delay or width within its range whose ticks fit the design's 32-bit operator. The range is
// tested first (so that a value that is no number is refused before it is converted).
bool AcceptedMicroseconds(double value, double shortest, double longest) {
  return value >= shortest && value <= longest && grabmono::pulseTicks(value) <= kLargestTicks;
}

RangeUpdate DownscaleRange(std::size_t generator) {
  return static_cast<RangeUpdate>(static_cast<std::size_t>(RangeUpdate::PulseFormGen0Downscale) +
                                  2 * generator);
}

RangeUpdate DownscalePhaseRange(std::size_t generator) {
  return static_cast<RangeUpdate>(
      static_cast<std::size_t>(RangeUpdate::PulseFormGen0DownscalePhase) + 2 * generator);
}

}  // namespace

std::uint64_t FgFkWrapperImpl::readPulseFormDelayTicks(std::size_t generator) {
  return ReadOperatorWord(*this, kPulseForms[generator].readDelay);
}

std::uint64_t FgFkWrapperImpl::readPulseFormWidthTicks(std::size_t generator) {
  return ReadOperatorWord(*this, kPulseForms[generator].readWidth);
}

void FgFkWrapperImpl::setPulseFormDownscale(std::size_t generator, std::uint32_t value,
                                            bool throwOnError) {
  PulseFormGeneratorValues& cached = cache_.pulseFormGenerators[generator];
  const bool accepted = value > cached.downscalePhase && value <= kLargestDownscale;
  applySetter(
      throwOnError, RefusedUnless(accepted), cached.downscale, value,
      [&] {
        if (!checkDownscaleAgainstPeriod(generator, value)) throw kDownscaleOutsidePeriod;
        WriteOperatorWord(*this, kPulseForms[generator].downscale, value);
      },
      [&] { updateInfoRange(DownscalePhaseRange(generator)); });
}

void FgFkWrapperImpl::setPulseFormDownscalePhase(std::size_t generator, std::uint32_t value,
                                                 bool throwOnError) {
  PulseFormGeneratorValues& cached = cache_.pulseFormGenerators[generator];
  applySetter(
      throwOnError, RefusedUnless(value < cached.downscale), cached.downscalePhase, value,
      [&] { WriteOperatorWord(*this, kPulseForms[generator].selectedPulse, value + 1); },
      [&] { updateInfoRange(DownscaleRange(generator)); });
}

// A delay of less than half a tick is written as one tick.
void FgFkWrapperImpl::setPulseFormDelay(std::size_t generator, double value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(AcceptedMicroseconds(value, 0.0, kLongestDelay)),
      cache_.pulseFormGenerators[generator].delay, value,
      [&] {
        if (!checkDelayAgainstPeriod(generator, value)) throw kPulseOutsidePeriod;
        const std::uint64_t ticks = grabmono::pulseTicks(value);
        WriteOperatorWord(*this, kPulseForms[generator].delay,
                          static_cast<std::uint32_t>(ticks == 0 ? 1 : ticks));
      },
      [] {});
}

void FgFkWrapperImpl::setPulseFormWidth(std::size_t generator, double value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(AcceptedMicroseconds(value, kShortestWidth, kLongestWidth)),
      cache_.pulseFormGenerators[generator].width, value,
      [&] {
        if (!checkWidthAgainstPeriod(generator, value)) throw kPulseOutsidePeriod;
        WriteOperatorWord(*this, kPulseForms[generator].width,
                          static_cast<std::uint32_t>(grabmono::pulseTicks(value)));
      },
      [] {});
}

}  // namespace vexa::wrapper
