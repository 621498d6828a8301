// The trigger timing checks: pulse delays, widths and downscales of the pulse-form generators
// against the trigger period.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "grabmono/config/TriggerTiming.h"

namespace {

using grabmono::PulseFormTiming;

// Picks which of the four timing checks RunCheck calls for a case.
enum class Check { kDelay, kWidth, kDownscale, kPeriod };

// Ticks of 3.2 ns for a whole number of microseconds that the tick grid holds exactly.
constexpr uint64_t Ticks(uint64_t microseconds) {
  // A microsecond is 312.5 ticks of 3.2 ns, computed as microseconds * 10000 / 32 with the
  // multiplication first. The result is exact for even counts, e.g. 4 µs is 1250 ticks and 125,000
  // µs is 39,062,500, while an odd count loses half a tick.
  return microseconds * 1000 * 10 / 32;
}

struct TimingCase {
  const char* name;
  Check check;
  double framesPerSecond;  // cached rate, or the new rate of kPeriod
  uint32_t generator;      // the generator whose values are given (kPeriod)
  PulseFormTiming timing;  // cached downscale and the design's delay and width
  double newValue;         // delay or width in µs, or the new downscale
  // The answer the check must give.
  bool fits;
};

// Each check is given only the cached values it compares against, with newValue as the value being
// set.
bool RunCheck(const TimingCase& c) {
  switch (c.check) {
    case Check::kDelay:
      return grabmono::checkDelayAgainstPeriod(c.framesPerSecond, c.timing.downscale,
                                               c.timing.widthTicks, c.newValue);
    case Check::kWidth:
      return grabmono::checkWidthAgainstPeriod(c.framesPerSecond, c.timing.downscale,
                                               c.timing.delayTicks, c.newValue);
    case Check::kDownscale:
      return grabmono::checkDownscaleAgainstPeriod(c.framesPerSecond, c.timing.delayTicks,
                                                   c.timing.widthTicks,
                                                   static_cast<uint32_t>(c.newValue));
    case Check::kPeriod: {
      // The other three generators stay all zero, so only the case's generator can make the period
      // fail, as the fitting cases expect.
      std::array<PulseFormTiming, 4> generators{};
      generators[c.generator] = c.timing;
      return grabmono::checkPeriodAgainstGenerators(c.framesPerSecond, generators);
    }
  }
  // Reached only by a value outside the four enumerators.
  return false;
}

// A delay or width fits only while shorter than the period times the downscale: at 8 Hz, 124,999
// µs fits and 125,000 does not, and 249,000 fits with downscale 2. Delay and width are checked
// each on its own rather than added, and a zero delay or width never blocks the other.
TEST(TriggerTimingTest, PulsesMustEndBeforeThePeriod) {
  // 8 Hz is a period of 125,000 µs (39,062,500 ticks); 10,000 Hz one of 100 µs.
  const TimingCase cases[] = {
      {"delay just inside the period", Check::kDelay, 8, 0, {1, 0, Ticks(4)}, 124999, true},
      {"delay at the period", Check::kDelay, 8, 0, {1, 0, Ticks(4)}, 125000, false},
      {"delay divided by downscale 2", Check::kDelay, 8, 0, {2, 0, Ticks(4)}, 249000, true},
      {"delay at the period after downscale 2",
       Check::kDelay,
       8,
       0,
       {2, 0, Ticks(4)},
       250000,
       false},
      {"width 0 never blocks a delay", Check::kDelay, 8, 0, {1, 0, 0}, 124999, true},
      {"width at the period blocks a delay", Check::kDelay, 8, 0, {1, 0, Ticks(125000)}, 1, false},
      {"delay 0 never blocks a width", Check::kWidth, 8, 0, {1, 0, 0}, 124999, true},
      {"width at the period", Check::kWidth, 8, 0, {1, 0, 0}, 125000, false},
      {"delay at the period blocks a width", Check::kWidth, 8, 0, {1, Ticks(125000), 0}, 4, false},
      {"width and delay not added", Check::kWidth, 8, 0, {1, Ticks(100000), 0}, 100000, true},
      {"downscale lowered to 1 under a delay at the period",
       Check::kDownscale,
       8,
       0,
       {2, Ticks(125000), Ticks(4)},
       1,
       false},
      {"downscale 2 under a delay at the period",
       Check::kDownscale,
       8,
       0,
       {1, Ticks(125000), Ticks(4)},
       2,
       true},
      {"downscale 1 under a width at the period",
       Check::kDownscale,
       8,
       0,
       {2, Ticks(4), Ticks(125000)},
       1,
       false},
      {"rate 10 kHz against generator 2's width of 100 µs",
       Check::kPeriod,
       10000,
       2,
       {1, 0, Ticks(100)},
       0,
       false},
      {"the same width with downscale 2", Check::kPeriod, 10000, 2, {2, 0, Ticks(100)}, 0, true},
      {"rate 10 kHz against generator 3's delay of 200 µs",
       Check::kPeriod,
       10000,
       3,
       {1, Ticks(200), 0},
       0,
       false},
      {"rate 4 kHz against that delay", Check::kPeriod, 4000, 3, {1, Ticks(200), 0}, 0, true},
  };
  for (const TimingCase& c : cases) {
    // The case name marks which one failed.
    EXPECT_EQ(c.fits, RunCheck(c)) << c.name;
  }
}

TEST(TriggerTimingTest, PeriodFollowsTheRateThroughTheTickCount) {
  EXPECT_EQ(125000.0, grabmono::triggerPeriodMicroseconds(8));
  EXPECT_EQ(100.0, grabmono::triggerPeriodMicroseconds(10000));
  // 8 Hz and 10 kHz give exact periods; these rates are compared within four ULPs,
  // 0.07275957614183425 Hz being a period of 2^32 ticks and 31249999.999999996 Hz one of about 10.
  for (double rate : {0.07275957614183425, 1.0, 333.0, 31249999.999999996}) {
    EXPECT_DOUBLE_EQ(1e6 / rate, grabmono::triggerPeriodMicroseconds(rate)) << rate;
  }
}

}  // namespace
