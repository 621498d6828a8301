#pragma once

#include <atomic>
#include <cstdint>

namespace vexa::templates::platform {

// A 32-bit word used as spin lock (0 free, 1 taken) or as its owner word (thread id or 0).
// Declare them as statics with constant initialisation: `static SpinLockWord word{0};`
using SpinLockWord = std::atomic<std::uint32_t>;

// Scope guard over a spin-lock word, for sections of a few instructions or a one-time
// initialisation (cache fill, singleton creation); it never sleeps.
//
// With an owner word the lock is re-entrant: when the owner word already holds the calling
// thread's id the guard takes nothing and gives nothing back (the outer guard releases).
// Without an owner word a thread that takes the same word twice spins for ever.
struct SpinLockVariableGuard {
  explicit SpinLockVariableGuard(SpinLockWord* lockWord, SpinLockWord* ownerWord = nullptr);
  virtual ~SpinLockVariableGuard();

  SpinLockVariableGuard(const SpinLockVariableGuard&) = delete;
  SpinLockVariableGuard& operator=(const SpinLockVariableGuard&) = delete;

  // Whether this guard took the lock (and so gives it back).
  bool Acquired() const { return acquired_; }

 private:
  SpinLockWord* lockWord_;
  SpinLockWord* ownerWord_;
  bool acquired_ = false;
};

}  // namespace vexa::templates::platform
