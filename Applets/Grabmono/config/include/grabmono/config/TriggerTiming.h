#pragma once

#include <array>
#include <cstdint>

namespace grabmono {

// Checks that the pulses of the trigger system's four pulse-form generators fit into the
// trigger period: neither a generator's delay nor its width, each divided by the generator's
// downscale, may reach the period. The trigger logic counts ticks of 3.2 ns; delays and widths
// are given in microseconds or as the design's tick counts, frame rates in hertz. All
// comparisons are strict (a pulse that would end exactly at the period does not fit) and made in
// double; delay and width are compared separately, not their sum. Each check answers true when
// the new value fits.
//
// The checks take what they need of the applet's state as arguments: the cached frame rate and
// downscales, and the delays and widths as the design holds them (the caller reads those).
// Downscales are 1 or more, as their setters accept them; a downscale of 0 makes the values
// divided by it infinite or not a number, and what a check answers then is not defined.

// What the checks need of one pulse-form generator.
struct PulseFormTiming {
  uint32_t downscale = 1;   // cached downscale
  uint64_t delayTicks = 0;  // delay as the design holds it
  uint64_t widthTicks = 0;  // width as the design holds it
};

// A delay or width in microseconds as the design's tick count, rounded to the nearest tick.
uint64_t pulseTicks(double microseconds);

// The trigger period in microseconds for a frame rate, computed through the tick count without
// making it whole, exactly as the design's period is derived from the rate.
double triggerPeriodMicroseconds(double framesPerSecond);

// A new delay (µs) of a generator with the given cached downscale and the width it holds.
bool checkDelayAgainstPeriod(double framesPerSecond, uint32_t downscale, uint64_t widthTicks,
                             double newDelayMicroseconds);

// A new width (µs) of a generator with the given cached downscale and the delay it holds.
bool checkWidthAgainstPeriod(double framesPerSecond, uint32_t downscale, uint64_t delayTicks,
                             double newWidthMicroseconds);

// A new downscale of a generator with the delay and width it holds.
bool checkDownscaleAgainstPeriod(double framesPerSecond, uint64_t delayTicks, uint64_t widthTicks,
                                 uint32_t newDownscale);

// A new frame rate against all four generators (the caller reads the delay and width of
// generators 0 to 3 in this order, delay before width). The new period is 10^6 / rate directly.
bool checkPeriodAgainstGenerators(double newFramesPerSecond,
                                  const std::array<PulseFormTiming, 4>& generators);

}  // namespace grabmono
