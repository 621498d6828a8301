#pragma once

#include <cstdint>
#include <string>

#include "vexa/templates/patterns/GenericLock.h"

namespace vexa::templates::platform {

// A named mutex shared by every object of the same name, in this and in other processes: a
// robust process-shared mutex in POSIX shared memory ("/" + name). It is re-entrant for the
// holding thread. When a holder dies while holding it, the next locker gets it (an abandoned
// lock counts as acquired).
//
// For tests only: when the environment variable VEXA_TEST_LOCK_PREFIX is set, its text goes in
// front of the name ("/" + prefix + name), so that a test's locks are not those of other
// programs on the machine. Applications leave it unset.
class InterProcessLock : public patterns::GenericLock {
 public:
  // Opens the lock of that name, creating it when no process has yet. The name (with the test
  // prefix, if any) must be a plain file name (no '/'). Throws std::runtime_error "Windows
  // non-recursive locks are not implemented" when recursive is false, and "can not open the
  // requested lock" when the shared lock can be neither created nor opened.
  InterProcessLock(const char* name, bool recursive);
  ~InterProcessLock() override;

  void Lock() override;
  // Waits at most timeoutMs (kWaitForever: no limit; 0: a single try); true when acquired.
  bool TryLock(std::uint32_t timeoutMs) override;
  void Unlock() override;

  const std::string& GetName() const { return name_; }

 private:
  struct Shared;

  std::string name_;
  Shared* shared_ = nullptr;
};

// Takes an InterProcessLock for a scope; never owns the lock object.
class InterProcessLockGuard : public patterns::GenericLockGuard {
 public:
  explicit InterProcessLockGuard(InterProcessLock* lock) : GenericLockGuard(lock, false) {}
};

}  // namespace vexa::templates::platform
