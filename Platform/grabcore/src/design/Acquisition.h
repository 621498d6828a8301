// The pictures of one DMA channel of an inner handle: started with the frame period the design
// runs at, numbered 1, 2, ... as each period ends, until the count is reached or it is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vexa::grabcore {

class Acquisition {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts counting pictures afresh: one every `framePeriod` seconds (none when it is 0), at
  // most `count` of them (no limit when `count` is 0 or less). `whyNone` says why no picture
  // comes when the period is 0, for WhyNotDelivered.
  void Start(double framePeriod, int64_t count, std::string whyNone);
  // Stops; the pictures delivered so far stay counted. Wakes every waiting caller.
  void Stop();
  // The record the pictures belong to is being freed: wakes every waiting caller, and every wait
  // from now on answers its `closedCode` at once (a start changes nothing of that).
  void Close();
  // The number of the last picture delivered (0: none yet).
  int64_t LastPicture();
  // Waits until picture `picture` has been delivered and answers the last picture's number, or
  // `timeoutCode` when it does not arrive within `timeoutSeconds` (at once when not running), or
  // `closedCode` once the pictures are closed (at once when they are).
  int64_t WaitFor(int64_t picture, int32_t timeoutSeconds, int64_t timeoutCode,
                  int64_t closedCode);
  // Whether pictures are being delivered.
  bool Running();
  // Why picture `picture` has not been delivered (yet), as a record says it: no acquisition
  // started, stopped, no pictures at all (the start's `whyNone`), beyond the count, or not due
  // yet at the frame period.
  std::string WhyNotDelivered(int64_t picture);

 private:
  int64_t DeliveredLocked(Clock::time_point now) const;

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool closed_ = false;
  bool started_ = false;
  bool running_ = false;
  Clock::time_point start_{};
  double framePeriod_ = 0.0;
  int64_t count_ = 0;
  int64_t deliveredAtStop_ = 0;
  std::string whyNone_;
};

}  // namespace vexa::grabcore
