/*
 * Reads the POSIX monotonic clock as seconds plus nanoseconds and derives millisecond, microsecond
 * and 32-bit tick counters from that one reading. It also offers a busy-wait delay, a thread
 * sleep, wall-clock time and local calendar time. Stopwatch records a millisecond reading at Start
 * and measures against either a fresh reading or a stored stop value, depending on running_.
 */
#include "vexa/templates/platform/Clock.h"

#include <sys/time.h>

#include <chrono>
#include <thread>

namespace vexa::templates::platform {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// Flattens a reading into one nanosecond count so two readings can be subtracted, e.g. 2 s and
// 500000000 ns gives 2500000000.
std::int64_t ToNanoseconds(const MonotonicTime& time) {
  return time.seconds * kNanosecondsPerSecond + time.nanoseconds;
}

}  // namespace

// The clock id is ignored and CLOCK_MONOTONIC is always read; returns -1 for a null out or a
// failed read, 0 otherwise.
std::int32_t GetMonotonicTime(std::int32_t /*clockId*/, MonotonicTime* out) {
  if (out == nullptr) return -1;
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
  out->seconds = now.tv_sec;
  out->nanoseconds = static_cast<std::int32_t>(now.tv_nsec);
  return 0;
}

std::uint64_t GetMonotonicMilliseconds() {
  MonotonicTime now;
  GetMonotonicTime(0, &now);
  // The sub-millisecond part is truncated, e.g. 5 s and 123456789 ns gives 5000 + 123 = 5123.
  return static_cast<std::uint64_t>(now.seconds) * 1000u +
         static_cast<std::uint64_t>(now.nanoseconds / 1000000);
}

std::uint64_t GetMonotonicMicroseconds() {
  MonotonicTime now;
  GetMonotonicTime(0, &now);
  return static_cast<std::uint64_t>(now.seconds) * 1000000u +
         static_cast<std::uint64_t>(now.nanoseconds / 1000);
}

std::uint32_t GetTickCount() {
  // Keeps only the low 32 bits, so the count wraps to 0 every 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(GetMonotonicMilliseconds());
}

std::int32_t BusyWaitDelay(const MonotonicTime& duration) {
  // Whole microseconds only: less than one microsecond gives no wait.
  const std::int64_t wait =
      duration.seconds * kNanosecondsPerSecond + (duration.nanoseconds / 1000) * 1000;
  MonotonicTime start;
  if (wait <= 0 || GetMonotonicTime(0, &start) != 0) return 0;
  MonotonicTime now = start;
  // Spins, re-reading the clock until the elapsed nanoseconds reach the wait; a failed read ends
  // the loop early.
  while (ToNanoseconds(now) - ToNanoseconds(start) < wait && GetMonotonicTime(0, &now) == 0) {
  }
  return 0;
}

void SleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::int32_t GetTimeOfDay(TimeOfDay* out) {
  timeval now{};
  gettimeofday(&now, nullptr);
  out->seconds = static_cast<std::uint32_t>(now.tv_sec);
  out->microseconds = static_cast<std::uint32_t>(now.tv_usec);
  return 0;
}

bool GetLocalTime(std::time_t time, std::tm* out) {
  return localtime_r(&time, out) != nullptr;
}

Stopwatch::Stopwatch(bool startNow) {
  if (startNow) {
    Start();
    running_ = true;
  }
}

void Stopwatch::Start() {
  startMilliseconds_ = GetMonotonicMilliseconds();
}

std::uint64_t Stopwatch::ElapsedMilliseconds(bool* wrapped) const {
  const std::uint64_t end = running_ ? GetMonotonicMilliseconds() : stopMilliseconds_;
  // When the end reads below the start, this reports wrapped and returns 0 instead of letting the
  // unsigned subtraction underflow.
  const bool before = end < startMilliseconds_;
  if (wrapped != nullptr) *wrapped = before;
  return before ? 0 : end - startMilliseconds_;
}

}  // namespace vexa::templates::platform
