#pragma once

#include <cstdint>

#include "vexa/templates/patterns/Guard.h"

namespace vexa::templates::patterns {

// Time-out value of GenericLock::TryLock that waits without limit.
constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

// Abstract lock with virtual operations; InterProcessLock and the applet's critical section
// implement it. The locked state is kept by GenericLockGuard: set after Lock returns, cleared
// right before Unlock. It counts the holds, so that with nested guards on a re-entrant lock
// the inner guard's end leaves it locked and the outer guard still releases.
class GenericLock {
 public:
  GenericLock() = default;
  virtual ~GenericLock() = default;

  GenericLock(const GenericLock&) = delete;
  GenericLock& operator=(const GenericLock&) = delete;

  // Waits for the lock without limit.
  virtual void Lock() = 0;
  // Waits at most timeoutMs milliseconds (kWaitForever: no limit); true when the lock was taken.
  virtual bool TryLock(std::uint32_t timeoutMs) = 0;
  // Gives the lock back.
  virtual void Unlock() = 0;

  bool IsLocked() const { return holds_ > 0; }
  // true: one more hold; false: one hold less. Called by the holder only.
  void SetLocked(bool locked) {
    if (locked) {
      ++holds_;
    } else if (holds_ > 0) {
      --holds_;
    }
  }

 private:
  std::uint32_t holds_ = 0;
};

// Takes a GenericLock for a scope. With ownsLock the guard deletes the lock object when it ends.
class GenericLockGuard : public Guard<GenericLock*> {
 public:
  GenericLockGuard(GenericLock* lock, bool ownsLock);
  ~GenericLockGuard() override;

 private:
  bool ownsLock_;
};

}  // namespace vexa::templates::patterns
