#pragma once

#include <cstdint>
#include <mutex>

#include "vexa/templates/patterns/GenericLock.h"

namespace vexa::templates::platform {

// A GenericLock over an unnamed recursive mutex: the holding thread may take it again. Lock
// waits without limit whatever time-out is asked for elsewhere, and TryLock never waits: it
// takes the lock only when that is possible at once.
class CriticalSection : public patterns::GenericLock {
 public:
  CriticalSection() = default;
  ~CriticalSection() override = default;

  void Lock() override { mutex_.lock(); }
  // The time-out is ignored: true when the lock was free (or already held by this thread).
  bool TryLock(std::uint32_t /*timeoutMs*/) override { return mutex_.try_lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Takes a CriticalSection for a scope and gives it back when the scope ends.
class CriticalSectionGuard : public patterns::GenericLockGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection* lock) : GenericLockGuard(lock, false) {}
};

}  // namespace vexa::templates::platform
