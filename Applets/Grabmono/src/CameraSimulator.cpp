// The camera simulator of the design: its rates from the timing operators (a 3.2 ns clock, 8
// pixels per clock), the writers of its geometry and the setters of its parameters.
#include <algorithm>
#include <cstdint>

#include "FgFkWrapperImpl.h"
#include "ParameterTypes.h"
#include "SetterPattern.h"

namespace vexa::wrapper {
namespace {

// Thrown by the rate functions for a select mode above 2; their callers catch it as an int32 code.
constexpr std::int32_t kUnknownMode = -2075;
// Seconds per simulator clock tick; each rate below is one over a tick count times this.
constexpr double kTick = 3.2e-9;
constexpr double kFullRateMHz = 2500.0;
constexpr std::uint32_t kSequenceSteps = 2000;
constexpr std::uint32_t kMaxLine = 131072;
constexpr std::uint32_t kMaxFrame = 65536;
constexpr std::uint32_t kPixelFrequencyMode = 0;
constexpr std::uint32_t kLineRateMode = 1;
constexpr std::uint32_t kFrameRateMode = 2;

// In 64 bits: a value near 2^32 must not wrap to a small one.
std::uint64_t RoundUpToEight(std::uint64_t value) {
  // Example: 13 becomes 16, while 16 and 0 stay as they are.
  return value % 8 == 0 ? value : value + (8 - value % 8);
}

// The active pixel count of a pixel frequency (MHz); 0 for one that is refused: outside 0 to
// 4000, or with a count outside 1 to 2000, which has no repeat divisor.
std::uint32_t ActivePixels(double value) {
  // The negated test also refuses NaN, which fails both comparisons.
  if (!(value >= 0 && value <= 4000)) return 0;
  // The product reduces to 0.8 × MHz rounded. Example: 1250 MHz gives 1000 active steps and 2500
  // MHz gives 2000. Anything below 0.625 MHz rounds to 0, and anything above about 2500.6 MHz
  // exceeds 2000; both are refused.
  const auto active = static_cast<std::uint32_t>(value * 1e6 * 2000 * 3.2e-9 * 0.125 + 0.5);
  return active <= kSequenceSteps ? active : 0;
}

// Whether a line rate suits an applied width, for the simulator's maximum pixel rate.
bool LineRateFits(double value, std::uint64_t width, double maxPixelRate) {
  // Example: with a maximum pixel rate of 1e9 and width 1016, line rates up to 1e9 / 1024 ≈
  // 976562.5 Hz fit.
  return value >= 0.1 && value <= maxPixelRate / static_cast<double>(width + 8);
}

// Whether a frame rate suits an applied width and a height.
bool FrameRateFits(double value, std::uint64_t width, std::uint64_t height, double maxPixelRate) {
  return value >= 0.1 && value <= maxPixelRate / static_cast<double>(height * (width + 8));
}

}  // namespace

std::uint32_t FgFkWrapperImpl::simulatorSequenceLength() {
  std::uint32_t length = 0;
  getCameraSimulatorPixelFrequencySequenceLengthImageWidth(&length, 0, kUInt32Type, true);
  return length;
}

double FgFkWrapperImpl::cameraSimulatorPixelFrequency(std::uint32_t mode) {
  // A mode above 2 throws before anything is read.
  if (mode > kFrameRateMode) throw kUnknownMode;
  if (mode != kPixelFrequencyMode) return kFullRateMHz;
  std::uint32_t active = 0;
  getCameraSimulatorPixelFrequencyActivePixelNumber(&active, 0, kUInt32Type, true);
  // The inverse of ActivePixels: 1000 active steps give 1000 × 8 / 2000 / 3.2e-9 / 1e6 = 1250 MHz.
  return static_cast<double>(active) * 8 / 2000 / kTick / 1e6;
}

// The line gap that counts in the rates: the applied one only when the pixel frequency rules.
double FgFkWrapperImpl::cameraSimulatorLineRate(std::uint32_t mode) {
  switch (mode) {
    case kPixelFrequencyMode:
      // Example: 1250 MHz over an applied width of 1016 and gap of 8 gives 1.25e9 / 1024 ≈ 1.22
      // million lines per second.
      return cameraSimulatorPixelFrequency(mode) * 1e6 /
             (static_cast<double>(simulatorWidth_) + simulatorLineGap_);
    case kLineRateMode:
      // One line per sequence length in ticks: 3125 ticks last 10 µs, which is 100 kHz.
      return 1 / (static_cast<double>(simulatorSequenceLength()) * kTick);
    case kFrameRateMode:
      // Lines without a gap at eight pixels per tick: width 1024 gives 8 / (1024 × 3.2e-9) ≈ 2.44
      // MHz.
      return 8 / (static_cast<double>(simulatorWidth_) * kTick);
    default:
      throw kUnknownMode;
  }
}

// Frame sizes are formed in 64 bits: the largest geometries overflow 32.
double FgFkWrapperImpl::cameraSimulatorFrameRate(std::uint32_t mode) {
  // The height comes from the cache, while the width and gaps come from the applied members.
  const std::uint64_t height = cache_.simulatorHeight;
  // The frame-rate mode drops the frame gap: its frames are height lines back to back.
  const std::uint64_t frameGap = mode == kFrameRateMode ? 0 : simulatorFrameGap_;
  switch (mode) {
    case kPixelFrequencyMode: {
      const std::uint64_t pixels =
          (std::uint64_t{simulatorWidth_} + simulatorLineGap_) * (height + frameGap);
      return cameraSimulatorPixelFrequency(mode) * 1e6 / static_cast<double>(pixels);
    }
    case kLineRateMode:
      return cameraSimulatorLineRate(mode) / static_cast<double>(height + frameGap);
    case kFrameRateMode:
      // Example: height 1000 with a sequence length of 3125 gives 1 / (3.125e6 × 3.2e-9) = 100 Hz.
      return 1 / (static_cast<double>(height * simulatorSequenceLength()) * kTick);
    default:
      throw kUnknownMode;
  }
}

void FgFkWrapperImpl::applyCameraSimulatorHorizontal(std::uint32_t width, std::uint32_t gap) {
  const std::uint64_t line = RoundUpToEight(width) + RoundUpToEight(gap);
  // Checked after rounding and before any member or register changes. Example: width 1001 and gap
  // 3 become 1008 and 8, a line of 1016, so the size register receives 127.
  if (line > kMaxLine) throw kValueRefused;
  simulatorWidth_ = static_cast<std::uint32_t>(RoundUpToEight(width));
  simulatorLineGap_ = static_cast<std::uint32_t>(RoundUpToEight(gap));
  const auto size = static_cast<std::uint32_t>(line / 8);
  const std::uint32_t active = simulatorWidth_ / 8;
  setCameraSimulatorSizeImageWidth(&size, 0, kUInt32Type, true);
  setCameraSimulatorLineGapNumber(&active, 0, kUInt32Type, true);
}

void FgFkWrapperImpl::applyCameraSimulatorVertical(std::uint32_t height, std::uint32_t gap) {
  // The sum is formed in 64 bits so it cannot wrap. Above 65536 it throws -6000 before any change;
  // vertical sizes are not rounded.
  if (std::uint64_t{height} + gap > kMaxFrame) throw kValueRefused;
  simulatorHeight_ = height;
  simulatorFrameGap_ = gap;
  const std::uint32_t size = height + gap;
  setCameraSimulatorSizeImageHeight(&size, 0, kUInt32Type, true);
  setCameraSimulatorFrameGapNumber(&height, 0, kUInt32Type, true);
}

// A rate that the select mode does not govern reads as the governing rate makes it. Written back
// unchanged it stands as it is: applying it would retime the simulator behind its mode (and the
// frame-rate mode's line rate, lines without a gap, lies beyond what the line-rate setter takes).
bool FgFkWrapperImpl::simulatorRateStands(std::uint32_t governingMode, double value,
                                          double (FgFkWrapperImpl::*rate)(std::uint32_t)) {
  const std::uint32_t mode = cache_.simulatorSelectMode;
  // In the governing mode the value is always applied.
  if (mode == governingMode) return false;
  try {
    // Exact equality: writing back precisely what the rate function reports for the current mode
    // returns true, and the setter then does nothing. Any other value, or a thrown mode code, goes
    // on to the setter.
    return value == (this->*rate)(mode);
  } catch (std::int32_t) {
    return false;
  }
}

void FgFkWrapperImpl::setSimulatorEnable(std::uint32_t value, bool throwOnError) {
  // Only 0 and 1 pass; the value is written as it is.
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.simulatorEnable, value,
      [&] { setCameraSimulatorEnableSelectSource(&value, 0, kUInt32Type, true); }, [] {});
}

void FgFkWrapperImpl::setSimulatorPattern(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value >= 1 && value <= 3), cache_.simulatorPattern, value,
      [&] {
        // Horizontal, vertical, diagonal: the x enable and the y divisor.
        static constexpr std::uint32_t kXEnable[] = {1, 0, 1};
        static constexpr std::uint32_t kYDivisor[] = {1, 256, 256};
        // Patterns 1, 2 and 3 index the tables at 0, 1 and 2; for example, pattern 2 writes x
        // enable 0 and y divisor 256.
        setCameraSimulatorEnableXEnableValue(&kXEnable[value - 1], 0, kUInt32Type, true);
        setCameraSimulatorYDivisor(&kYDivisor[value - 1], 0, kUInt32Type, true);
      },
      [] {});
}

void FgFkWrapperImpl::setSimulatorPatternOffset(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value <= 255), cache_.simulatorPatternOffset, value,
      [&] { setCameraSimulatorOffsetValue(&value, 0, kUInt32Type, true); }, [] {});
}

void FgFkWrapperImpl::setSimulatorRoll(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.simulatorRoll, value,
      [&] {
        // Roll 1 writes a frame divisor of 256, and roll 0 writes 1.
        const std::uint32_t divisor = value == 1 ? 256 : 1;
        setCameraSimulatorFrameDivisor(&divisor, 0, kUInt32Type, true);
      },
      [] {});
}

void FgFkWrapperImpl::setSimulatorTriggerMode(std::uint32_t value, bool throwOnError) {
  const bool accepted = value == 0 || value == 8 || value == 9;
  applySetter(
      throwOnError, RefusedUnless(accepted), cache_.simulatorTriggerMode, value,
      [&] {
        // Mode 0 writes free run 1 and valve mode 2, mode 8 writes free run 0 and valve mode 1,
        // and mode 9 writes free run 0 and valve mode 2.
        const std::uint32_t freeRun = value == 0 ? 1 : 0;
        const std::uint32_t valveMode = value == 8 ? 1 : 2;
        setCameraSimulatorTriggerValveFreeRunSelect(&freeRun, 0, kUInt32Type, true);
        setCameraSimulatorTriggerValveTriggerValveMode(&valveMode, 0, kUInt32Type, true);
      },
      [] {});
}

void FgFkWrapperImpl::setSimulatorPixelFrequency(double value, bool throwOnError) {
  // A read-back rate that the mode does not govern returns here before any check or write, even
  // when throwOnError is set.
  if (simulatorRateStands(kPixelFrequencyMode, value,
                          &FgFkWrapperImpl::cameraSimulatorPixelFrequency))
    return;
  const std::uint32_t active = ActivePixels(value);
  applySetter(
      throwOnError, RefusedUnless(active != 0), cache_.simulatorPixelFrequency, value,
      [&] {
        // Example: 1250 MHz gives 1000 active steps and a divisor of 2000 / 1000 = 2. With integer
        // division, 1500 steps give a divisor of 1.
        const std::uint32_t divisor = kSequenceSteps / active;
        setCameraSimulatorPixelFrequencyActivePixelNumber(&active, 0, kUInt32Type, true);
        setCameraSimulatorPixelFrequencyRepeatPatDivisor(&divisor, 0, kUInt32Type, true);
        // The sequence length goes back to 2000 steps, undoing the change that the line and frame
        // rate setters make to it.
        setCameraSimulatorPixelFrequencySequenceLengthImageWidth(&kSequenceSteps, 0, kUInt32Type,
                                                                 true);
        // Recomputed after the writes; the select-mode checks and the frame-rate reapply read this
        // stored value.
        simulatorCurrentFrameRate_ = cameraSimulatorFrameRate(cache_.simulatorSelectMode);
      },
      [] {});
}

void FgFkWrapperImpl::setSimulatorLineRate(double value, bool throwOnError) {
  if (simulatorRateStands(kLineRateMode, value, &FgFkWrapperImpl::cameraSimulatorLineRate)) return;
  applySetter(
      throwOnError, RefusedUnless(LineRateFits(value, simulatorWidth_, simulatorMaxPixelRate_)),
      cache_.simulatorLineRate, value,
      [&] {
        // Example: 100 kHz gives 1 / (1e5 × 3.2e-9) + 0.5 = 3125.5, truncated to 3125 ticks per
        // line with one active step.
        const auto length = static_cast<std::uint32_t>(1 / (value * kTick) + 0.5);
        const std::uint32_t active = 1;
        setCameraSimulatorPixelFrequencySequenceLengthImageWidth(&length, 0, kUInt32Type, true);
        setCameraSimulatorPixelFrequencyActivePixelNumber(&active, 0, kUInt32Type, true);
        // The width is applied again with a zero gap, because in this mode the sequence length,
        // not the gap, times each line.
        applyCameraSimulatorHorizontal(simulatorWidth_, 0);
        simulatorCurrentFrameRate_ = cameraSimulatorFrameRate(cache_.simulatorSelectMode);
      },
      [&] {
        updateInfoRanges({RangeUpdate::SimulatorWidth, RangeUpdate::SimulatorLineGap});
      });
}

void FgFkWrapperImpl::setSimulatorFrameRate(double value, bool throwOnError) {
  if (simulatorRateStands(kFrameRateMode, value, &FgFkWrapperImpl::cameraSimulatorFrameRate))
    return;
  const bool fits =
      FrameRateFits(value, simulatorWidth_, cache_.simulatorHeight, simulatorMaxPixelRate_);
  applySetter(
      throwOnError, RefusedUnless(fits), cache_.simulatorFrameRate, value,
      [&] {
        const std::uint32_t height = cache_.simulatorHeight;
        // Example: 100 Hz at height 1000 gives 1 / (100 × 3.2e-9) / 1000 + 0.5 = 3125.5, so 3125
        // ticks per line.
        const auto length = static_cast<std::uint32_t>(1 / (value * kTick) / height + 0.5);
        const std::uint32_t active = 1;
        setCameraSimulatorPixelFrequencySequenceLengthImageWidth(&length, 0, kUInt32Type, true);
        setCameraSimulatorPixelFrequencyActivePixelNumber(&active, 0, kUInt32Type, true);
        applyCameraSimulatorHorizontal(simulatorWidth_, 0);
        // Both gaps are zeroed, so a frame is exactly height lines of the sequence length.
        applyCameraSimulatorVertical(height, 0);
        const std::uint64_t ticks = std::uint64_t{simulatorSequenceLength()} * height;
        // The stored rate comes from the length read back, so it reflects the rounding: 101 Hz at
        // height 1000 becomes 3094 ticks per line and is stored as about 101.002 Hz.
        simulatorCurrentFrameRate_ = 1 / (static_cast<double>(ticks) * kTick);
      },
      [&] {
        updateInfoRanges({RangeUpdate::SimulatorWidth, RangeUpdate::SimulatorHeight});
      });
}

void FgFkWrapperImpl::setSimulatorWidth(std::uint32_t value, bool throwOnError) {
  const std::uint32_t mode = cache_.simulatorSelectMode;
  // Only the pixel-frequency mode counts the applied line gap in the width limit.
  const std::uint32_t gap = mode == kPixelFrequencyMode ? simulatorLineGap_ : 0;
  std::int32_t refusal = RefusedUnless(value != 0);
  if (refusal == 0) {
    try {
      std::uint32_t limit = kMaxLine - gap;
      if (mode == kLineRateMode) {
        // Example: with a maximum pixel rate of 1e9 and a line rate of 100 kHz, the raw limit is
        // 1e9 / 1e5 − 0 − 8 = 9992 before TruncatedLimit.
        limit = std::min(
            limit, TruncatedLimit(simulatorMaxPixelRate_ / cameraSimulatorLineRate(1) - gap - 8));
      } else if (mode == kFrameRateMode) {
        limit = std::min(limit,
                         TruncatedLimit(simulatorMaxPixelRate_ /
                                            (cache_.simulatorHeight * cameraSimulatorFrameRate(2)) -
                                        gap - 8));
      }
      refusal = RefusedUnless(value <= limit);
    } catch (std::int32_t code) {
      // A mode code thrown by a rate function becomes the refusal code.
      refusal = code;
    }
  }
  applySetter(
      throwOnError, refusal, cache_.simulatorWidth, value,
      [&] { applyCameraSimulatorHorizontal(value, gap); },
      [&] {
        updateInfoRanges({RangeUpdate::SimulatorLineGap, RangeUpdate::SimulatorHeight,
                          RangeUpdate::SimulatorLineRate, RangeUpdate::SimulatorFrameRate});
      });
}

void FgFkWrapperImpl::setSimulatorLineGap(std::uint32_t value, bool throwOnError) {
  const std::uint32_t mode = cache_.simulatorSelectMode;
  std::int32_t refusal = 0;
  try {
    std::uint32_t limit = kMaxLine - simulatorWidth_;
    if (mode == kLineRateMode) {
      limit = std::min(limit, TruncatedLimit(simulatorMaxPixelRate_ / cameraSimulatorLineRate(1) -
                                             simulatorWidth_ - 8));
    } else if (mode == kFrameRateMode) {
      // The frame-rate mode accepts only a line gap of 0.
      limit = 0;
    }
    refusal = RefusedUnless(value <= limit);
  } catch (std::int32_t code) {
    refusal = code;
  }
  applySetter(
      throwOnError, refusal, cache_.simulatorLineGap, value,
      [&] { applyCameraSimulatorHorizontal(simulatorWidth_, value); },
      [&] { updateInfoRanges({RangeUpdate::SimulatorWidth}); });
}

void FgFkWrapperImpl::setSimulatorHeight(std::uint32_t value, bool throwOnError) {
  const std::uint32_t mode = cache_.simulatorSelectMode;
  // The frame-rate mode leaves the frame gap out of the limit and of the write.
  const std::uint32_t gap = mode == kFrameRateMode ? 0 : simulatorFrameGap_;
  std::int32_t refusal = RefusedUnless(value != 0);
  if (refusal == 0) {
    try {
      std::uint32_t limit = kMaxFrame - gap;
      if (mode == kFrameRateMode) {
        // Example: applied width 1016 (1024 with the 8), a frame rate of 100 Hz and a maximum
        // pixel rate of 1e9 give a raw limit of 1e9 / 102400 ≈ 9765.6 lines.
        limit = std::min(
            limit, TruncatedLimit(simulatorMaxPixelRate_ / ((std::uint64_t{simulatorWidth_} + 8) *
                                                            cameraSimulatorFrameRate(2))));
      }
      refusal = RefusedUnless(value <= limit);
    } catch (std::int32_t code) {
      refusal = code;
    }
  }
  applySetter(
      throwOnError, refusal, cache_.simulatorHeight, value,
      [&] {
        applyCameraSimulatorVertical(value, gap);
        // The frame rate is applied again with throwOnError true, so the per-line length is
        // recomputed for the new height and a refusal throws out of this write.
        if (mode == kFrameRateMode) setSimulatorFrameRate(cache_.simulatorFrameRate, true);
      },
      [&] {
        updateInfoRanges({RangeUpdate::SimulatorWidth, RangeUpdate::SimulatorFrameGap,
                          RangeUpdate::SimulatorFrameRate});
      });
}

void FgFkWrapperImpl::setSimulatorFrameGap(std::uint32_t value, bool throwOnError) {
  // A frame gap is allowed only in the pixel-frequency mode, with the cached height bounding it;
  // the other modes accept 0 only.
  const std::uint32_t limit =
      cache_.simulatorSelectMode == kPixelFrequencyMode ? kMaxFrame - cache_.simulatorHeight : 0;
  applySetter(
      throwOnError, RefusedUnless(value <= limit), cache_.simulatorFrameGap, value,
      [&] { applyCameraSimulatorVertical(cache_.simulatorHeight, value); },
      [&] { updateInfoRanges({RangeUpdate::SimulatorHeight}); });
}

double FgFkWrapperImpl::reappliedLineRate(std::uint32_t width) const {
  // Example: width 1016 with a maximum pixel rate of 1e9 caps the cached line rate at 1e9 / 1024 ≈
  // 976562.5 Hz.
  return std::min(cache_.simulatorLineRate,
                  simulatorMaxPixelRate_ / static_cast<double>(std::uint64_t{width} + 8));
}

// What the select mode's writes will meet, checked before the first of them: the applied width
// with the requested line gap, the height with the requested frame gap, and the rate the mode
// applies again.
bool FgFkWrapperImpl::simulatorModeFits(std::uint32_t mode) const {
  const std::uint64_t width = RoundUpToEight(simulatorWidth_);
  const std::uint64_t height = cache_.simulatorHeight;
  // The same limits the apply functions enforce, checked before any write. Example: width 1008
  // with a requested line gap of 131000 gives 132008, which is above 131072, so the mode is
  // refused.
  if (width == 0 || width + RoundUpToEight(cache_.simulatorLineGap) > kMaxLine) return false;
  if (height == 0 || height + cache_.simulatorFrameGap > kMaxFrame) return false;
  const auto applied = static_cast<std::uint32_t>(width);
  switch (mode) {
    case kPixelFrequencyMode:
      // The cached pixel frequency must give a nonzero active count.
      return ActivePixels(cache_.simulatorPixelFrequency) != 0;
    case kLineRateMode:
      return LineRateFits(reappliedLineRate(applied), width, simulatorMaxPixelRate_);
    default:
      // The frame-rate mode checks the stored current frame rate, not the cached request.
      return FrameRateFits(simulatorCurrentFrameRate_, width, height, simulatorMaxPixelRate_);
  }
}

void FgFkWrapperImpl::setSimulatorSelectMode(std::uint32_t value, bool throwOnError) {
  // Access flags of pixel frequency, line rate, frame rate, line gap and frame gap per mode.
  static constexpr std::int32_t kIds[] = {30106, 200329, 200352, 30105, 200325};
  // One row per mode and one column per entry of kIds. Each row gives 7 to the entries its mode
  // uses and 1 to the rest; value must be at most 2 to index a row.
  static constexpr std::uint32_t kFlags[3][5] = {{7, 1, 1, 7, 7}, {1, 7, 1, 1, 7}, {1, 1, 7, 1, 1}};
  applySetter(
      throwOnError, RefusedUnless(value <= kFrameRateMode && simulatorModeFits(value)),
      cache_.simulatorSelectMode, value,
      [&] {
        for (std::size_t i = 0; i < 5; ++i) setAccessFlags(kIds[i], kFlags[value][i]);
        // The pixel clock mode is 0 for the pixel-frequency mode and 1 for the other two.
        const std::uint32_t clockMode = value == kPixelFrequencyMode ? 0 : 1;
        setCameraSimulatorControlPixelClockMode(&clockMode, 0, kUInt32Type, true);
        // The geometry is applied again with the requested gaps before the governing rate, whose
        // own writes then zero the gaps where the mode has none.
        applyCameraSimulatorHorizontal(simulatorWidth_, cache_.simulatorLineGap);
        applyCameraSimulatorVertical(cache_.simulatorHeight, cache_.simulatorFrameGap);
        if (value == kPixelFrequencyMode) {
          // Each branch calls the mode's own rate setter with throwOnError true, so a refusal
          // there throws out of this write.
          setSimulatorPixelFrequency(cache_.simulatorPixelFrequency, true);
        } else if (value == kLineRateMode) {
          setSimulatorLineRate(reappliedLineRate(simulatorWidth_), true);
        } else {
          setSimulatorFrameRate(simulatorCurrentFrameRate_, true);
        }
      },
      [&] {
        updateInfoRanges({RangeUpdate::SimulatorWidth, RangeUpdate::SimulatorLineGap,
                          RangeUpdate::SimulatorHeight, RangeUpdate::SimulatorFrameGap});
      });
}

}  // namespace vexa::wrapper
