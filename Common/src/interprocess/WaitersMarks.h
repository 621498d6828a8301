// The marks of the processes that wait for an InterProcessLock (InterProcessLock.h), by which a
// waiter takes the lock at its holder's next release.
//
// A take that finds the lock held marks itself as waiting: a read lock of its open file
// description (F_OFD_SETLK) on one byte of the lock file past its first, a byte of its own that it
// moves at each try (the new byte locked before the old one is let go: it is never unmarked while
// it waits). The kernel keeps these locks apart from the flock and lets them go with the
// description: a waiter that dies or ends its wait, and a fork's child, holds none. A take that has
// not waited yet looks for marks (a test for a write lock over the file past its first byte,
// F_OFD_GETLK: one system call where there is none) and goes behind them. A mark that stays where
// it is for kStoppedWaitersUs is no waiter that tries: one stopped (a debugger, SIGSTOP), or a
// read lock that another program keeps on the file (every user who may open the file may lock its
// bytes for reading). The take that sees it so judges it stale, the process remembers it
// (StaleMarks) and passes over it until it moves: a waiter that runs again moves its mark at its
// next try, and is waited for again. The file's first byte is no mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "LockFile.h"

namespace vexa::templates::platform {

// How long a take that waits behind other processes' marks must see a mark in one place before it
// judges it stale, and the lock free before it keeps it (its waiters do not try: stopped, or
// waiting for something else). A waiter that runs tries the lock, and moves its mark, every
// millisecond.
constexpr std::uint64_t kStoppedWaitersUs = 20000;

// A range of a lock file that another open file description or process holds a lock on: a mark:
// its first byte and its length (0: to the end of any file).
struct WaitersMark {
  std::uint64_t start;
  std::uint64_t length;
};

// The marks that one look found and that the process has not judged stale, as many as it keeps
// (the first `count` of marks: a take that nobody contends fills none).
struct LiveMarks {
  static constexpr int kMost = 8;
  WaitersMark marks[kMost];
  int count = 0;
};

// The marks that this process judged stale on the file of a lock, the newest kSlots. Atomics only
// (the lock's entry holds them, which a fork's child handler reaches); changed by the thread whose
// turn it is.
class StaleMarks {
 public:
  StaleMarks();
  StaleMarks(const StaleMarks&) = delete;
  StaleMarks& operator=(const StaleMarks&) = delete;

  bool Has(const WaitersMark& mark) const;
  void Add(const WaitersMark& mark);
  // For another file: its marks are other ones.
  void Clear();

 private:
  static constexpr int kSlots = 8;
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // a start no mark has
  std::atomic<std::uint64_t> starts_[kSlots];
  std::atomic<std::uint64_t> lengths_[kSlots];
  std::atomic<unsigned> next_{0};
};

// Looks for other processes' marks on the lock file fd: one test over the file past its first
// byte; where it finds a mark, the ranges beside it are tested in turn, a few tests at most. True
// when a mark that the process has not judged stale is there; *live gets those found. Where the
// kernel has no such locks, there is none.
bool LookForMarks(int fd, const StaleMarks& stale, LiveMarks* live);

// A take's mark, once it found the lock held: a byte of its own, moved at each try.
class OwnMark {
 public:
  OwnMark() = default;
  OwnMark(const OwnMark&) = delete;
  OwnMark& operator=(const OwnMark&) = delete;
  ~OwnMark() { Leave(); }

  // Whether this take waits already (marked where the kernel took the mark): it then goes behind
  // nobody.
  bool Joined() const { return joined_; }
  // Marks the take as waiting on the file fd, or moves its mark to the next byte of its own (a
  // mark the kernel refuses to move stays where it is).
  void Move(int fd);
  // Lets the mark go, before its file is closed (a fork's child may hold a copy of the descriptor
  // that it did not know to close) and once the take holds the lock.
  void Leave();

 private:
  bool joined_ = false;
  int fd_ = -1;           // the file of the mark, -1: none held
  std::uint64_t at_ = 0;  // its byte
  std::uint64_t id_ = 0;  // the take's own bytes: from 1 + (id << kTryBits)
  std::uint32_t tries_ = 0;
};

// The marks that a take waiting behind them has seen, each where it is now and since when.
class MarksWatch {
 public:
  // Notes the marks of a look at nowUs (judged stale by none of the process's takes): those seen
  // in the same place for kStoppedWaitersUs this take judges stale: it adds them to *stale and to
  // *judged, and takes them out of *live.
  void Note(std::uint64_t nowUs, LiveMarks* live, StaleMarks* stale, LiveMarks* judged);

 private:
  LiveMarks seen_;
  std::uint64_t sinceUs_[LiveMarks::kMost];  // of the first seen_.count
};

// How long a take behind other processes' marks has seen the lock free, without a break.
class FreeSpell {
 public:
  // Notes the lock seen free (or held) at nowUs; true once it has stayed free for
  // kStoppedWaitersUs. A take passes the same nowUs to its look's MarksWatch::Note first, so a
  // mark seen since the spell began is judged stale no later than the spell ends, however the
  // take's thread is delayed between the two.
  bool Seen(std::uint64_t nowUs, bool free);

 private:
  std::uint64_t sinceUs_ = 0;  // 0: not seen free
};

// What the log tells of marks judged stale on the lock file at that path: each mark, the process
// that holds it where /proc/locks names it, what it may be, and that the process passes over it
// until it moves.
std::string DescribeStaleMarks(const std::string& path, const FileIdentity& file,
                               const LiveMarks& marks);

}  // namespace vexa::templates::platform
