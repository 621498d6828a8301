// The marks of the processes that wait for an InterProcessLock (InterProcessLock.h), by which a
// waiter takes the lock at its holder's next release.
//
// A take that finds the lock held marks itself as waiting: a read lock of its open file
// description (F_OFD_SETLK) on the byte of the lock file of the moment of its try, at offset 1 +
// the monotonic clock in milliseconds. At each try (every millisecond) it moves its mark to the
// byte of that try's moment, the new byte locked before the old one is let go: it is never unmarked
// while it waits. The kernel keeps these locks apart from the flock and lets them go with the
// description: a waiter that dies or ends its wait, and a fork's child, holds none.
//
// So a mark tells when its waiter last tried: only a waiter that runs and tries keeps a fresh one,
// on the bytes of the last kFreshMs milliseconds. A take that has not waited yet looks at those
// bytes alone (and a few ahead, for clocks read a moment apart), with one test for a write lock
// over them (F_OFD_GETLK: one system call where nobody waits), and goes behind the fresh marks it
// finds. A waiter stopped in its wait (a debugger, SIGSTOP) leaves its mark on a byte that is out
// of them kFreshMs later: from then on no look meets it, and nothing remembers it; once it runs
// again, its next try marks the byte of that moment, and it is waited for again. Every other lock
// on the file is no mark: a read lock that another program keeps on it (as every user who may open
// the file may), of any length and number, is met by no look once the moment has passed its bytes,
// and a lock of a process (F_SETLK) or one longer than a move's two bytes is a waiter's in no case.
//
// Such a lock on the fresh bytes may hide the marks beneath it all the same, as the kernel's test
// tells one lock only (the oldest holder's). A take that meets one and gets the file's lock reads
// /proc/locks, which lists every lock, to see the marks beneath it, and where it finds fresh ones
// lets the lock go to their waiters (without /proc it cannot, and keeps the lock); one that finds
// the lock held marks itself and waits among them. A lock that keeps moving onto the bytes of the
// moment is a mark to every look: it costs a take that goes behind it kFreshMs of the lock staying
// free (FreeSpell), once per take, as long as it moves.
#pragma once

#include <cstdint>
#include <string>

#include "ProcLocks.h"

namespace vexa::templates::platform {

// How long a mark counts after its waiter's last try, and how long a take that waits behind marks
// must see the lock free before it keeps it (their waiters do not try: stopped, or waiting for
// something else). A waiter that runs tries the lock, and moves its mark, every millisecond.
constexpr std::uint64_t kFreshMs = 20;

// A range of a lock file that another open file description or process holds a lock on: its first
// byte and its length (0: to the end of any file).
struct LockedRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// What a look for fresh marks found on a lock file.
struct MarksLook {
  // A fresh mark of another process is there (`mark`, one of them): the take goes behind it.
  bool fresh = false;
  LockedRange mark;
  // The kernel's test found a lock on the fresh bytes that is no mark (`hiding`), beneath which
  // LookBeneath reads /proc/locks where it can.
  bool hides = false;
  LockedRange hiding;
};

// Looks for other processes' fresh marks on the lock file fd at the moment nowMs (the monotonic
// clock in milliseconds): one test of the fresh bytes.
MarksLook LookForMarks(int fd, std::uint64_t nowMs);

// For a look that found a lock that hides marks: looks beneath it, in /proc/locks, for fresh
// marks on the file (of that identity), and notes what it found in *look (none where /proc/locks
// cannot be read). A read of every lock of the machine: a take makes it only once it holds the
// file's lock, where it must know whether it is their waiters' due.
void LookBeneath(const FileIdentity& file, std::uint64_t nowMs, MarksLook* look);

// A take's mark, once it found the lock held: the byte of the moment of its try.
class OwnMark {
 public:
  OwnMark() = default;
  OwnMark(const OwnMark&) = delete;
  OwnMark& operator=(const OwnMark&) = delete;
  ~OwnMark() { Leave(); }

  // Whether this take waits already (marked where the kernel took the mark): it then goes behind
  // nobody.
  bool Joined() const { return joined_; }
  // Marks the take as waiting on the file fd, or moves its mark, to the byte of the moment nowMs
  // (a mark the kernel refuses to move stays where it is).
  void Move(int fd, std::uint64_t nowMs);
  // Lets the mark go, before its file is closed (a fork's child may hold a copy of the descriptor
  // that it did not know to close) and once the take holds the lock.
  void Leave();

 private:
  bool joined_ = false;
  int fd_ = -1;           // the file of the mark, -1: none held
  std::uint64_t at_ = 0;  // its byte
};

// How long a take behind other processes' marks has seen the lock free, without a break.
class FreeSpell {
 public:
  // Notes the lock seen free (or held) at nowUs; true once it has stayed free for kFreshMs.
  bool Seen(std::uint64_t nowUs, bool free);

 private:
  std::uint64_t sinceUs_ = 0;  // 0: not seen free
};

// What the log tells of a lock on the fresh bytes of the lock file at that path that is no
// waiter's mark and may hide theirs (`hiding`): its range and holder (as /proc/locks tells), and
// what each take that meets it does (reads /proc/locks, or, where it cannot, goes behind no
// waiter).
std::string DescribeHidingLock(const std::string& path, const FileIdentity& file,
                               const LockedRange& hiding);

// What the log tells of fresh marks on the lock file at that path that a take waited behind while
// the lock stayed free for kFreshMs: the mark it found and its holder, what they may be, and what
// they cost while they stay fresh.
std::string DescribeMarksThatDidNotTake(const std::string& path, const FileIdentity& file,
                                        const LockedRange& mark);

}  // namespace vexa::templates::platform
