/*
 * A logger keeps an id and a level threshold from its Logging owner, and Log hands each record to
 * the owner's Dispatch. A level is enabled only when it is not below the threshold and the calling
 * thread has not suppressed the logger. The set of suppressed threads is guarded by the logger's
 * recursive mutex.
 */
#include "vexa/tools/logging/Logger.h"

#include "vexa/templates/platform/ThreadId.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::tools::logging {

using templates::platform::CurrentThreadId;
using templates::platform::RecursiveMutexGuard;

Logger::Logger(Logging* owner, std::uint64_t id, std::uint32_t threshold)
    : owner_(owner), id_(id), threshold_(threshold) {}

bool Logger::IsEnabled(std::uint32_t level) const {
  // The threshold is read without the mutex, so a dropped level costs no lock: with threshold 3,
  // level 2 returns false at once.
  if (level < threshold_.load(std::memory_order_relaxed)) return false;
  RecursiveMutexGuard guard(&mutex_);
  return suppressedThreads_.count(CurrentThreadId()) == 0;
}

void Logger::Log(std::uint32_t level, const char* text, std::uint32_t value, std::uint64_t extra) {
  owner_->Dispatch(id_, level, text, value, extra);
}

bool Logger::SetThreadSuppressed(bool enable) {
  RecursiveMutexGuard guard(&mutex_);
  const std::uint32_t self = CurrentThreadId();
  // Returns whether the calling thread was enabled before the change, so a caller can restore it
  // later. Doing the same change twice changes nothing.
  const bool wasEnabled = suppressedThreads_.count(self) == 0;
  if (enable) {
    suppressedThreads_.erase(self);
  } else {
    suppressedThreads_.insert(self);
  }
  return wasEnabled;
}

}  // namespace vexa::tools::logging
