/*
 * Converts trigger pulse times between microseconds and ticks of 3.2 ns, and checks that every
 * pulse generator's delay and width, each divided by its downscale, fit inside the trigger period.
 * Each check takes one proposed new value together with the current values of the others. It
 * returns true only when the period is strictly longer than the larger of the scaled delay and the
 * scaled width.
 */
#include "grabmono/config/TriggerTiming.h"

#include <algorithm>

namespace grabmono {
namespace {

constexpr double kTickSeconds = 3.2e-9;

// A design value in ticks as microseconds, divided by a downscale (never negative).
double ScaledMicroseconds(uint64_t ticks, double downscale) {
  return static_cast<double>(ticks) * 3.2 / 1000 / downscale;
}

}  // namespace

uint64_t pulseTicks(double microseconds) {
  // Rounds half up: 1 µs gives 312.5 + 0.5, which is 313 ticks.
  return static_cast<uint64_t>(microseconds * 1000 / 3.2 + 0.5);
}

double triggerPeriodMicroseconds(double framesPerSecond) {
  // Algebraically this is just 1e6 / framesPerSecond, so 1000 fps gives 1000 µs.
  return 1e6 / (1 / ((1 / (framesPerSecond * kTickSeconds)) * kTickSeconds));
}

bool checkDelayAgainstPeriod(double framesPerSecond, uint32_t downscale, uint64_t widthTicks,
                             double newDelayMicroseconds) {
  const double d = downscale;
  const double width = ScaledMicroseconds(widthTicks, d);
  // For example, at 1000 fps with downscale 2 and width 625 ticks, the scaled width is 1.0 µs; a
  // new delay of 1500 µs scales to 750 µs, which is less than 1000, so the check passes.
  return triggerPeriodMicroseconds(framesPerSecond) > std::max(newDelayMicroseconds / d, width);
}

bool checkWidthAgainstPeriod(double framesPerSecond, uint32_t downscale, uint64_t delayTicks,
                             double newWidthMicroseconds) {
  const double d = downscale;
  // A negative width counts as 0.
  const double width = std::max(newWidthMicroseconds / d, 0.0);
  const double delay = ScaledMicroseconds(delayTicks, d);
  return triggerPeriodMicroseconds(framesPerSecond) > std::max(delay, width);
}

bool checkDownscaleAgainstPeriod(double framesPerSecond, uint64_t delayTicks, uint64_t widthTicks,
                                 uint32_t newDownscale) {
  const double k = newDownscale;
  const double delay = ScaledMicroseconds(delayTicks, k);
  const double width = ScaledMicroseconds(widthTicks, k);
  return triggerPeriodMicroseconds(framesPerSecond) > std::max(delay, width);
}

bool checkPeriodAgainstGenerators(double newFramesPerSecond,
                                  const std::array<PulseFormTiming, 4>& generators) {
  // Because the largest time starts at 0, generators whose timings are all zero pass at any
  // positive frame rate.
  double longest = 0.0;
  for (const PulseFormTiming& generator : generators) {
    const double d = generator.downscale;
    longest = std::max({longest, ScaledMicroseconds(generator.delayTicks, d),
                        ScaledMicroseconds(generator.widthTicks, d)});
  }
  return 1e6 / newFramesPerSecond > longest;
}

}  // namespace grabmono
