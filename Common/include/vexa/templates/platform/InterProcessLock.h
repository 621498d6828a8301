#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "vexa/templates/patterns/GenericLock.h"

namespace vexa::templates::platform {

struct LockObject;

// A lock that cannot be opened or taken. what() is the short text ("can not open the requested
// lock", "can not take the requested lock"); Description() names the shared-memory object, its
// owner and mode, what is wrong with it and what to do, for the log.
class InterProcessLockError : public std::runtime_error {
 public:
  InterProcessLockError(const char* what, std::string description)
      : std::runtime_error(what), description_(std::move(description)) {}

  const std::string& Description() const { return description_; }

 private:
  std::string description_;
};

// A named mutex shared by every object of the same name, in this and in other processes: a
// robust process-shared mutex in a POSIX shared-memory object (/dev/shm/ + the name). It is
// re-entrant for the holding thread. When a holder dies while holding it, the next locker gets
// it (an abandoned lock counts as acquired).
//
// Who can open it: the first process that opens a name makes its object, set up whole before
// any other process can see it, with mode 0666 whatever its umask: a named lock (a board's
// register lock) belongs to the machine, and every local user may open it. Such a user can hold
// it, and so keep other users' programs waiting, or spoil it; a program that cannot open or
// take the lock is told so, and never goes on without it. The object stays after the last
// process has closed it; only its owner or root can remove it, and should do so only while no
// program uses it.
//
// In the project's test builds (never in an installation), the text of the environment variable
// VEXA_TEST_LOCK_PREFIX, where set, goes in front of the name, so that a test's locks are its
// own and not those of other programs on the machine.
class InterProcessLock : public patterns::GenericLock {
 public:
  // Opens the lock of that name, making it when no process has yet. The name (with the test
  // prefix, if any) must be a plain file name (no '/'). Throws std::runtime_error "Windows
  // non-recursive locks are not implemented" when recursive is false, and InterProcessLockError
  // "can not open the requested lock" when the object can be neither opened nor made (another
  // user's object this user may not open, a file system that refuses it), or when the object at
  // the name is not a lock of this library (a file of another size, one without the ready mark,
  // a folder).
  InterProcessLock(const char* name, bool recursive);
  ~InterProcessLock() override;

  // Waits without limit. Throws InterProcessLockError "can not take the requested lock" when
  // the object's mutex cannot be taken at all (it was spoilt).
  void Lock() override;
  // Waits at most timeoutMs (kWaitForever: no limit; 0: a single try); true when acquired,
  // false when another holds the lock all that time. Throws as Lock does.
  bool TryLock(std::uint32_t timeoutMs) override;
  void Unlock() override;

  const std::string& GetName() const { return name_; }
  // The shared-memory object's path, for messages.
  std::string GetObjectPath() const;

 private:
  // True when the calling thread holds the lock after a locking call that answered rc.
  bool Taken(int rc);

  std::string name_;
  std::string objectName_;  // the shared-memory object's name
  LockObject* object_ = nullptr;
};

// Takes an InterProcessLock for a scope; never owns the lock object.
class InterProcessLockGuard : public patterns::GenericLockGuard {
 public:
  explicit InterProcessLockGuard(InterProcessLock* lock) : GenericLockGuard(lock, false) {}
};

}  // namespace vexa::templates::platform
