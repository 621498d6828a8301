// The checks that keep the pulse-form generators' pulses inside the trigger period, over the
// cached frame rate and downscales and the delays and widths the design holds. A failing read
// of the design throws its code into the calling setter.
#include <array>

#include "FgFkWrapperImpl.h"
#include "TriggerSystem.h"
#include "grabmono/config/TriggerTiming.h"

namespace vexa::wrapper {

bool FgFkWrapperImpl::checkDelayAgainstPeriod(std::size_t generator, double delay) {
  return grabmono::checkDelayAgainstPeriod(cache_.triggerFramesPerSecond,
                                           cache_.pulseFormGenerators[generator].downscale,
                                           readPulseFormWidthTicks(generator), delay);
}

bool FgFkWrapperImpl::checkWidthAgainstPeriod(std::size_t generator, double width) {
  return grabmono::checkWidthAgainstPeriod(cache_.triggerFramesPerSecond,
                                           cache_.pulseFormGenerators[generator].downscale,
                                           readPulseFormDelayTicks(generator), width);
}

bool FgFkWrapperImpl::checkDownscaleAgainstPeriod(std::size_t generator, std::uint32_t downscale) {
  const std::uint64_t delay = readPulseFormDelayTicks(generator);
  const std::uint64_t width = readPulseFormWidthTicks(generator);
  return grabmono::checkDownscaleAgainstPeriod(cache_.triggerFramesPerSecond, delay, width,
                                               downscale);
}

bool FgFkWrapperImpl::checkPeriodAgainstGenerators(double framesPerSecond) {
  std::array<grabmono::PulseFormTiming, kPulseFormGenerators> generators;
  for (std::size_t n = 0; n < generators.size(); ++n) {
    generators[n].downscale = cache_.pulseFormGenerators[n].downscale;
    generators[n].delayTicks = readPulseFormDelayTicks(n);
    generators[n].widthTicks = readPulseFormWidthTicks(n);
  }
  return grabmono::checkPeriodAgainstGenerators(framesPerSecond, generators);
}

}  // namespace vexa::wrapper
