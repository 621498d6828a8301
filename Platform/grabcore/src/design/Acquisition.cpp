/*
 * The number of delivered pictures is worked out from the clock at each query and frozen at Stop.
 * One mutex guards all state, and waiters sleep on one condition variable that Stop and Close
 * wake.
 */
#include "Acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vexa::grabcore {

void Acquisition::Start(double framePeriod, int64_t count, std::string whyNone) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = true;
  running_ = true;
  start_ = Clock::now();
  // A negative, NaN or infinite period becomes 0, which delivers no pictures, so the count's
  // division never sees it.
  framePeriod_ = framePeriod > 0.0 && std::isfinite(framePeriod) ? framePeriod : 0.0;
  count_ = count;
  deliveredAtStop_ = 0;
  whyNone_ = std::move(whyNone);
}

void Acquisition::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first Stop freezes the count; a second one finds running_ false and keeps it.
    if (running_) deliveredAtStop_ = DeliveredLocked(Clock::now());
    running_ = false;
  }
  stopped_.notify_all();
}

void Acquisition::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  stopped_.notify_all();
}

int64_t Acquisition::DeliveredLocked(Clock::time_point now) const {
  if (!running_) return deliveredAtStop_;
  if (framePeriod_ == 0.0) return 0;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Beyond 2^62 pictures the count stays put rather than overflow.
  const double pictures = std::min(std::floor(elapsed / framePeriod_), 4.6e18);
  const auto delivered = static_cast<int64_t>(pictures);
  // Example: a period of 0.02 s and 0.05 s elapsed give floor(2.5) = 2 pictures; with count 1 the
  // answer is 1.
  return count_ > 0 ? std::min(delivered, count_) : delivered;
}

int64_t Acquisition::LastPicture() {
  std::lock_guard<std::mutex> lock(mutex_);
  return DeliveredLocked(Clock::now());
}

bool Acquisition::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

std::string Acquisition::WhyNotDelivered(int64_t picture) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string delivered = std::to_string(DeliveredLocked(Clock::now()));
  // The checks run in this order, so a stopped record reports the stop even when its period was 0.
  if (!started_) return "no acquisition was started on the channel (Fg_AcquireEx)";
  if (!running_) {
    return "the acquisition was stopped (Fg_stopAcquireEx) after " + delivered + " pictures";
  }
  if (framePeriod_ == 0.0) return whyNone_;
  if (count_ > 0 && picture > count_) {
    return "the acquisition was started for " + std::to_string(count_) +
           " pictures, and that picture is not among them";
  }
  char period[32];
  std::snprintf(period, sizeof period, "%g", framePeriod_);
  return std::string("a picture comes every ") + period +
         " s (the camera simulator's frame period), and " + delivered + " had come";
}

int64_t Acquisition::WaitFor(int64_t picture, int32_t timeoutSeconds, int64_t timeoutCode,
                             int64_t closedCode) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(std::max<int32_t>(timeoutSeconds, 0));
  for (;;) {
    if (closed_) return closedCode;
    const Clock::time_point now = Clock::now();
    const int64_t delivered = DeliveredLocked(now);
    // The delivered > 0 test makes picture 0 or below still wait for the first picture; a picture
    // that came before a Stop is answered even after it.
    if (delivered >= picture && delivered > 0) return delivered;
    const bool more = running_ && framePeriod_ > 0.0 && (count_ <= 0 || delivered < count_);
    if (!running_ || now >= deadline) return timeoutCode;
    Clock::time_point wake = deadline;
    if (more) {
      // Seconds until the next picture, compared before conversion: a long period would
      // overflow the clock's ticks.
      const double untilDue = framePeriod_ * static_cast<double>(delivered + 1) -
                              std::chrono::duration<double>(now - start_).count();
      // Example: a period of 0.1 s, 3 delivered and 0.35 s elapsed give 0.05 s until picture 4;
      // the wait wakes then unless the deadline is nearer.
      if (untilDue < std::chrono::duration<double>(deadline - now).count()) {
        wake = now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(untilDue, 0.0)));
      }
    }
    // Stop, Close and spurious wakes all return here early; the loop checks everything again, so
    // each is handled the same way.
    stopped_.wait_until(lock, wake);
  }
}

}  // namespace vexa::grabcore
