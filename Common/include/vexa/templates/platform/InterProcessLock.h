#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "vexa/templates/patterns/GenericLock.h"

namespace vexa::templates::platform {

struct LockFileEntry;

// A lock that cannot be opened or taken. what() is the short text ("can not open the requested
// lock", "can not take the requested lock"); Description() names the lock file, its owner and
// mode, what is wrong with it and what to do, for the log.
class InterProcessLockError : public std::runtime_error {
 public:
  InterProcessLockError(const char* what, std::string description)
      : std::runtime_error(what), description_(std::move(description)) {}

  const std::string& Description() const { return description_; }

 private:
  std::string description_;
};

// A named lock shared by every object of the same name, in this and in other processes, of
// every user: an exclusive flock(2) on a file named after the lock, in a folder where every user
// may make files and that no logout's clean-up empties (/run/lock, else /var/tmp; LockFile.h).
// The kernel keeps it: no process can change its state by writing the file, and a holder's
// death lets it go (its descriptors close). Within the process, the objects of one name share
// one open file and one in-process turn, so the threads of the process exclude each other, and
// the lock is re-entrant for the holding thread. A fork's child holds none of the parent's
// locks: it opens the files again.
//
// Who can take it: the first process that opens a name makes its file, whole, with mode 0444
// whatever its umask, so every local user may open it, and taking the lock needs no more. Such
// a user can hold the lock, and so keep other users' programs waiting; nobody can spoil it.
// The file's owner (its maker) and root can remove it or change its mode: a program then opens
// or makes the file at the name anew when it next takes the lock, while a process that held the
// old file at that moment keeps holding it for that hold. The file stays after the last process
// has closed it (until the next boot in /run/lock).
//
// In the project's test builds (never in an installation), the text of the environment variable
// VEXA_TEST_LOCK_PREFIX, where set, goes in front of the name, so that a test's locks are its
// own and not those of other programs on the machine.
class InterProcessLock : public patterns::GenericLock {
 public:
  // Opens the lock of that name, making its file when no process has yet. The name (with the
  // test prefix, if any) must be a plain file name (no '/'). Throws std::runtime_error "Windows
  // non-recursive locks are not implemented" when recursive is false, and InterProcessLockError
  // "can not open the requested lock" when the file can be neither opened nor made (no folder
  // where every user may make files, another user's file this user may not read), or what is
  // at the name is no regular file (a folder, a link, a FIFO).
  InterProcessLock(const char* name, bool recursive);
  ~InterProcessLock() override;

  // Waits without limit: for programs that may wait. A board's register lock is only ever taken
  // with a time-out.
  void Lock() override;
  // Waits at most timeoutMs (kWaitForever: no limit; 0: a single try); true when acquired,
  // false when another process or thread held the lock all that time. Throws
  // InterProcessLockError "can not take the requested lock" when the lock cannot be taken at all
  // (the file at the name was replaced by something that is no lock file, the kernel refuses the
  // lock).
  bool TryLock(std::uint32_t timeoutMs) override;
  // Gives the lock back; nothing when the calling thread does not hold it.
  void Unlock() override;

  const std::string& GetName() const { return name_; }
  // The lock file's path, for messages.
  std::string GetObjectPath() const;
  // Who holds the lock, for a message: "thread 4567 of this program", "process 1234
  // (camera_info) of user alice (uid 1000)" (as /proc/locks tells), or a text that says the
  // holder is not known.
  std::string DescribeHolder() const;

 private:
  std::string name_;
  LockFileEntry* entry_ = nullptr;
};

// Takes an InterProcessLock for a scope; never owns the lock object.
class InterProcessLockGuard : public patterns::GenericLockGuard {
 public:
  explicit InterProcessLockGuard(InterProcessLock* lock) : GenericLockGuard(lock, false) {}
};

}  // namespace vexa::templates::platform
