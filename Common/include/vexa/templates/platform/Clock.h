#pragma once

#include <cstdint>
#include <ctime>

namespace vexa::templates::platform {

// A point on the monotonic clock, or a duration: seconds and nanoseconds (0 to 999999999).
struct MonotonicTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
};

// Reads the monotonic clock (CLOCK_MONOTONIC) into *out. The clock id is ignored. Returns 0,
// or -1 when out is null or the clock cannot be read. All time-outs and elapsed times are
// measured with it.
std::int32_t GetMonotonicTime(std::int32_t clockId, MonotonicTime* out);

// Monotonic time as seconds * 1000 + nanoseconds / 1000000.
std::uint64_t GetMonotonicMilliseconds();
// Monotonic time as seconds * 1000000 + nanoseconds / 1000.
std::uint64_t GetMonotonicMicroseconds();

// The tick count: monotonic milliseconds as a wrapping 32-bit value.
std::uint32_t GetTickCount();

// Waits the given duration by re-reading the monotonic clock (no sleep); durations below one
// microsecond give no wait. Returns 0.
std::int32_t BusyWaitDelay(const MonotonicTime& duration);

// Sleeps the calling thread for the given milliseconds.
void SleepMilliseconds(std::uint32_t milliseconds);

// Wall-clock time: seconds since 1970-01-01 00:00 UTC (32 bits) and microseconds within it.
struct TimeOfDay {
  std::uint32_t seconds = 0;
  std::uint32_t microseconds = 0;
};

// Reads the current system time into *out. Returns 0.
std::int32_t GetTimeOfDay(TimeOfDay* out);

// Breaks a calendar time down into local time (localtime_r). False when it cannot.
bool GetLocalTime(std::time_t time, std::tm* out);

// Millisecond stopwatch on the monotonic clock.
class Stopwatch {
 public:
  explicit Stopwatch(bool startNow = false);

  // Takes the current time as start point; does not change whether the stopwatch runs.
  void Start();

  // Milliseconds from the start to now (while running) or to the stop point. When the end
  // point lies before the start the result is 0 and *wrapped (when given) is set.
  std::uint64_t ElapsedMilliseconds(bool* wrapped = nullptr) const;

 private:
  std::uint64_t startMilliseconds_ = 0;
  std::uint64_t stopMilliseconds_ = 0;
  bool running_ = false;
};

}  // namespace vexa::templates::platform
