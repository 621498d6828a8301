// The checks that keep the pulse-form generators' pulses inside the trigger period, over the
// cached frame rate and downscales and the delays and widths the design holds (during a load,
// those of the file). A failing read of the design throws its code into the calling setter.
#include <array>

#include "FgFkWrapperImpl.h"
#include "TriggerSystem.h"
#include "grabmono/config/TriggerTiming.h"

namespace vexa::wrapper {

std::uint64_t FgFkWrapperImpl::checkedPulseDelayTicks(std::size_t generator) {
  if (pulseTimingFromCache_)
    return grabmono::pulseTicks(cache_.pulseFormGenerators[generator].delay);
  return readPulseFormDelayTicks(generator);
}

std::uint64_t FgFkWrapperImpl::checkedPulseWidthTicks(std::size_t generator) {
  if (pulseTimingFromCache_)
    return grabmono::pulseTicks(cache_.pulseFormGenerators[generator].width);
  return readPulseFormWidthTicks(generator);
}

bool FgFkWrapperImpl::checkDelayAgainstPeriod(std::size_t generator, double delay) {
  return grabmono::checkDelayAgainstPeriod(cache_.triggerFramesPerSecond,
                                           cache_.pulseFormGenerators[generator].downscale,
                                           checkedPulseWidthTicks(generator), delay);
}

bool FgFkWrapperImpl::checkWidthAgainstPeriod(std::size_t generator, double width) {
  return grabmono::checkWidthAgainstPeriod(cache_.triggerFramesPerSecond,
                                           cache_.pulseFormGenerators[generator].downscale,
                                           checkedPulseDelayTicks(generator), width);
}

bool FgFkWrapperImpl::checkDownscaleAgainstPeriod(std::size_t generator, std::uint32_t downscale) {
  const std::uint64_t delay = checkedPulseDelayTicks(generator);
  const std::uint64_t width = checkedPulseWidthTicks(generator);
  return grabmono::checkDownscaleAgainstPeriod(cache_.triggerFramesPerSecond, delay, width,
                                               downscale);
}

bool FgFkWrapperImpl::checkPeriodAgainstGenerators(double framesPerSecond) {
  std::array<grabmono::PulseFormTiming, kPulseFormGenerators> generators;
  for (std::size_t n = 0; n < generators.size(); ++n) {
    generators[n].downscale = cache_.pulseFormGenerators[n].downscale;
    generators[n].delayTicks = checkedPulseDelayTicks(n);
    generators[n].widthTicks = checkedPulseWidthTicks(n);
  }
  return grabmono::checkPeriodAgainstGenerators(framesPerSecond, generators);
}

}  // namespace vexa::wrapper
