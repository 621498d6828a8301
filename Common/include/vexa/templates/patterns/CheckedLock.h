// Standard mutexes under the eyes of Clang's thread-safety analysis (ThreadAnnotations.h), and
// the scoped holder of such a lock: data annotated GUARDED_BY one of them is used only with it
// held, which the compiler checks where a library builds with -Wthread-safety.
#pragma once

#include "vexa/templates/patterns/ThreadAnnotations.h"

namespace vexa::templates::patterns {

// A standard mutex (std::mutex, std::recursive_mutex) that the analysis knows as a lock.
template <typename StdMutex>
class CAPABILITY("mutex") StdLock {
 public:
  StdLock() = default;
  StdLock(const StdLock&) = delete;
  StdLock& operator=(const StdLock&) = delete;

  // The bodies are not checked: they are what the analysis takes as given.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

 private:
  StdMutex mutex_;
};

// Tells a LockGuard to take over a lock that the caller holds already (taken with a try).
struct AdoptLock {};
inline constexpr AdoptLock kAdoptLock{};

// Holds a lock with Lock and Unlock for a scope.
template <typename Lockable>
class SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Lockable& lock) ACQUIRE(lock) : lock_(lock) { lock.Lock(); }
  // Holds a lock the caller holds already, and gives it back at the scope's end.
  LockGuard(Lockable& lock, AdoptLock) REQUIRES(lock) : lock_(lock) {}
  ~LockGuard() RELEASE() { lock_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lockable& lock_;
};

}  // namespace vexa::templates::patterns
