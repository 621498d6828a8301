// When a read that failed may be tried again: after a pause that starts short and doubles with
// each failure in a row, up to a longest pause, so that something that keeps failing is asked
// seldom while one that comes back is read again within seconds. Not thread-safe: its owner
// keeps it under a lock.
#pragma once

#include <cstdint>

namespace vexa::genicam {

class RetryPause {
 public:
  static constexpr uint64_t kFirstPauseMs = 500;
  static constexpr uint64_t kLongestPauseMs = 2000;

  // Whether a read may go out at nowMs (monotonic milliseconds): always before the first
  // failure, else once the pause after the last failure has passed.
  bool Allows(uint64_t nowMs) const { return nowMs >= retryAtMs_; }
  // A read that went out failed at nowMs: the next waits for the pause, longer than the last.
  void Failed(uint64_t nowMs);

 private:
  uint64_t pauseMs_ = 0;
  uint64_t retryAtMs_ = 0;
};

}  // namespace vexa::genicam
