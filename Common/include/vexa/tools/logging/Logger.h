#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "vexa/templates/platform/RecursiveMutex.h"

namespace vexa::tools::logging {

class Logging;

// Record levels: 1 call traces and single protocol steps, 2 details, 3 settings in use and
// successes, 4 recoverable faults, 5 errors, 6 outside failures. A threshold of 7 lets nothing
// through.
constexpr std::uint32_t kLevelTrace = 1;
constexpr std::uint32_t kLevelDetail = 2;
constexpr std::uint32_t kLevelInfo = 3;
constexpr std::uint32_t kLevelWarning = 4;
constexpr std::uint32_t kLevelError = 5;
constexpr std::uint32_t kLevelFatal = 6;
constexpr std::uint32_t kLevelNone = 7;

// A named logger, handed out and owned by the Logging singleton. Callers keep the pointer,
// test IsEnabled for a level and only then format the record and hand it to Log.
class Logger {
 public:
  Logger(Logging* owner, std::uint64_t id, std::uint32_t threshold);
  virtual ~Logger() = default;

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // True when level is at least the threshold and the calling thread is not suppressed.
  // Below the threshold it costs one comparison and takes no lock.
  bool IsEnabled(std::uint32_t level) const;

  // Hands the finished record text to the back-end (nothing happens while none is bound). It
  // does not test the level; callers test IsEnabled first. Callers pass 0, 0 as the trailing
  // values. The text is not kept.
  void Log(std::uint32_t level, const char* text, std::uint32_t value = 0, std::uint64_t extra = 0);

  // Stores the threshold.
  void SetLevel(std::uint32_t level) { threshold_.store(level, std::memory_order_relaxed); }
  std::uint32_t GetLevel() const { return threshold_.load(std::memory_order_relaxed); }

  // enable false: the calling thread gets no record of this logger any more; true: it does
  // again. Returns whether the calling thread was enabled before the call.
  bool SetThreadSuppressed(bool enable);

  std::uint64_t GetId() const { return id_; }

 private:
  Logging* owner_;
  std::uint64_t id_;
  std::atomic<std::uint32_t> threshold_;
  mutable templates::platform::RecursiveMutex mutex_;
  std::set<std::uint32_t> suppressedThreads_;
};

}  // namespace vexa::tools::logging
