// The locks of the camera-control library's boards and controllers, annotated for Clang's
// thread-safety analysis (vexa/templates/patterns/ThreadAnnotations.h), with their scoped
// holders.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "vexa/templates/patterns/CheckedLock.h"
#include "vexa/templates/patterns/ThreadAnnotations.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

// Standard mutexes under the analysis' eyes; the aliases below name the two kinds used.
using templates::patterns::StdLock;

// A mutex that the holding thread may take again. Taken through RecursiveLockGuard.
using RecursiveLock = StdLock<std::recursive_mutex>;
// A mutex that the holding thread must not take again. Taken through MutexGuard.
using Mutex = StdLock<std::mutex>;

// A mutex that the holding thread must not take again, handed on in the order in which the
// threads asked for it: a thread that lets it go and asks again goes behind the threads already
// waiting, so one that keeps taking it back holds nobody up for longer than its own holds. A wait
// may be bounded, from the ask or by each holder's hold; a thread that gives up leaves its place,
// and the lock goes to the next one. Taken through FairLockGuard.
class CAPABILITY("mutex") FairLock {
 public:
  // One thread's hold of the lock: who, and for how long so far.
  struct Hold {
    uint32_t thread = 0;  // kernel thread id
    uint64_t heldMs = 0;
  };

  FairLock() = default;
  FairLock(const FairLock&) = delete;
  FairLock& operator=(const FairLock&) = delete;

  void Lock() ACQUIRE();
  // Waits at most waitMs; false when the threads before it held the lock all that time.
  bool TryLockFor(uint32_t waitMs) TRY_ACQUIRE(true);
  // Waits until the lock is handed to this thread, or until one holder has held it holdMs: the
  // bound counts from each holder's take, so a wait behind a queue of holds, each shorter, goes
  // on to its turn. False in the second case (at once where the holder has held it that long
  // already), with that hold in *overlong.
  bool TryLockUnlessHeldFor(uint32_t holdMs, Hold* overlong) TRY_ACQUIRE(true);
  void Unlock() RELEASE();

  // The kernel id of the thread that holds the lock, 0 when none does; for messages.
  uint32_t Holder() const { return holder_.load(); }

  // In a fork's child, before any other thread runs: the lock is free and nobody waits, whatever
  // the parent's threads held or waited for (they do not run here). Waits for nothing.
  void ForgetThreadsInChild();

 private:
  using Clock = std::chrono::steady_clock;
  // Where a wait ends without the lock: at a time, or once a holder has held the lock so long
  // (neither: never).
  struct WaitEnd {
    const Clock::time_point* deadline = nullptr;
    const Clock::duration* holdBound = nullptr;
  };
  // A thread waiting for its turn, on its own stack, in the queue until it is given the lock or
  // gives up.
  struct Waiter {
    Waiter* next = nullptr;
    uint32_t thread = 0;
    bool given = false;
  };
  // Waits for the lock until `end`; true once held, else false with the hold that outlasted the
  // bound in *overlong (where given).
  bool Take(const WaitEnd& end, Hold* overlong);
  // Takes the lock for `thread` from now on; under state_.
  void HandTo(uint32_t thread);

  std::mutex state_;
  std::condition_variable turn_;
  bool held_ = false;
  Clock::time_point takenAt_;  // of the present hold; under state_
  Waiter* first_ = nullptr;    // the waiters, oldest first
  Waiter* last_ = nullptr;
  std::atomic<uint32_t> holder_{0};
};

// The texts with which a NamedLock's records name it: what it is ("The board's register lock")
// and what a program holds it for ("one register sequence, milliseconds at a time").
struct NamedLockTexts {
  std::string title;
  std::string heldFor;
};

// Writes on logger (none without one) the error record of a wait for the cross-process lock or
// hold whose file is `path` that ran out, `holder` (as InterProcessLock::DescribeHolder tells)
// having held it all waitMs, and returns its text, which calls it as `texts` say and ends with
// `consequence`.
std::string RecordNotLetGo(tools::logging::Logger* logger, const NamedLockTexts& texts,
                           const std::string& path, uint32_t waitMs, const std::string& holder,
                           const std::string& consequence);

// A lock shared by every object of the same name in this and in other processes of every user,
// held by the kernel (templates::platform::InterProcessLock), re-entrant for the holding thread:
// a board's register lock, a camera port's exchange lock. Every wait for it is bounded: taken
// through NamedLockGuard (the lock's own bound), or with TryLockFor and then held by a
// NamedLockGuard made with kAdoptLock. What the lock tells of its file goes to the logger: a
// warning record once per process where the file is a users' own (its path, owner and what the
// owner can do, and why it is in its folder), an error record at the end of a hold whose file
// lost its name meanwhile (exclusion was not kept), a warning record once per process where a
// take passed over marks of waiting programs that did not move (a waiter stopped in its wait,
// another program's read lock on the file: which bytes, and who holds them where /proc/locks
// tells).
class CAPABILITY("mutex") NamedLock {
 public:
  using Keeps = templates::platform::InterProcessLock::Keeps;

  // Opens the lock of that name (a plain name, no '/'), making its file when no process has yet.
  // waitMs bounds the waits of Lock; the records of waits that fail go to logger and call the
  // lock as `texts` say. Throws templates::platform::InterProcessLockError when it can be neither
  // made nor opened, or is no lock (its Description() says which file and what to do).
  NamedLock(const std::string& name, NamedLockTexts texts, uint32_t waitMs,
            tools::logging::Logger* logger, Keeps keeps = Keeps::kNothing);
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Waits at most the lock's bound. When another program or thread held it all that time, or it
  // cannot be taken at all, writes an error record that names the lock, its holder where known
  // and what to do, and throws InterProcessLockError "can not take the requested lock" with that
  // text as its Description().
  void Lock() ACQUIRE();
  // Waits at most waitMs; false, after the same record, which ends with `consequence`, when the
  // lock was not taken.
  bool TryLockFor(uint32_t waitMs, const std::string& consequence) TRY_ACQUIRE(true);
  // Waits until the lock is this thread's, or until one holder (a program, or a thread of this
  // one, as DescribeHolder tells it) has held it for holdMs of the wait: behind several holders,
  // each within the bound, the wait goes on to its turn. False in the second case, without a
  // record, with that holder in *holder. Throws InterProcessLockError where the lock cannot be
  // taken at all.
  bool TryLockUnlessHeldFor(uint32_t holdMs, std::string* holder) TRY_ACQUIRE(true);
  void Unlock() RELEASE();
  // Waits at most waitMs: empty once the lock is taken, else the text of the error record written,
  // which ends with `consequence` (not checked by the analysis: TryLockFor for that).
  std::string TakeWithin(uint32_t waitMs, const std::string& consequence);
  // Waits at most waitMs, writing no record: for a caller that tries again later and says itself
  // when a wait has lasted too long (RecordNotLetGo, DescribeHolder). Throws
  // InterProcessLockError where the lock cannot be taken at all.
  bool TryLockQuietly(uint32_t waitMs) TRY_ACQUIRE(true);

  // The value the lock keeps for its holders (a lock made with Keeps::kAValue; InterProcessLock).
  uint64_t GetHeldValue() const REQUIRES(this) { return lock_.GetHeldValue(); }
  // Empty when set, else what went wrong.
  std::string SetHeldValue(uint64_t value) REQUIRES(this) { return lock_.SetHeldValue(value); }

  // Writes the error record of a wait for the lock that ran out, `holder` (as DescribeHolder
  // tells) having held it all waitMs, and returns its text, which ends with `consequence`.
  std::string RecordNotLetGo(uint32_t waitMs, const std::string& holder,
                             const std::string& consequence);

  // The lock's file, and who holds the lock (InterProcessLock::DescribeHolder), for messages.
  std::string GetObjectPath() const { return lock_.GetObjectPath(); }
  std::string DescribeHolder() const { return lock_.DescribeHolder(); }

 private:
  // Writes what the lock tells of its file to logger (none without one).
  static templates::platform::InterProcessLock::NoticeSink NoticeRecords(
      tools::logging::Logger* logger, const std::string& title);
  void RecordError(const std::string& text);

  const NamedLockTexts texts_;
  templates::platform::InterProcessLock lock_;
  const uint32_t waitMs_;
  tools::logging::Logger* const logger_;
};

// The board's register lock: one per board index ("vexa_genicam-board_<index>-reg_lock"), shared
// by every program that opens a board of that index, held for one register sequence at a time.
// waitMs and logger as NamedLock's; throws as NamedLock's constructor does.
NamedLock MakeBoardRegisterLock(uint32_t boardIndex, uint32_t waitMs,
                                tools::logging::Logger* logger);

// Counts the users of an object that its owner must not delete while they use it: the owner
// stops handing it out, then waits until the last user has released it.
class UseCount {
 public:
  UseCount() = default;
  UseCount(const UseCount&) = delete;
  UseCount& operator=(const UseCount&) = delete;

  void Acquire();
  void Release();
  // Returns once every Acquire has been released.
  void WaitUntilUnused();

 private:
  std::mutex state_;
  std::condition_variable released_;
  uint32_t users_ = 0;
};

// Holds a lock with Lock and Unlock for a scope.
using templates::patterns::LockGuard;

using RecursiveLockGuard = LockGuard<RecursiveLock>;
using MutexGuard = LockGuard<Mutex>;
using FairLockGuard = LockGuard<FairLock>;
using NamedLockGuard = LockGuard<NamedLock>;
using templates::patterns::kAdoptLock;

// A lock held either shared, by any number of threads at once, or exclusively, by one.
//
// Exclusive holders go first: while a thread waits for the lock exclusively, a thread that does
// not hold it yet waits too, so the exclusive holder enters as soon as the threads inside have
// left, however often they come back. When it leaves, the threads that waited meanwhile for a
// shared hold enter before the next exclusive holder, so a loop of exclusive holds does not
// starve them either. That pass is theirs alone: a thread that asks for a shared hold after the
// exclusive holder left waits behind the next exclusive waiter, and cannot use up the pass of a
// thread that waited.
//
// Re-entrant per thread: a thread that holds the lock in either way takes it again at once,
// also while another thread waits (a nested call, or a callback that calls back in); only its
// outermost release gives the lock back. A thread that holds it shared and asks for it
// exclusively would wait for itself: it gets std::logic_error instead. Taking it never allocates
// (a board's release takes it in the destructor): a thread holds at most eight of these locks at
// once, and is refused a ninth with std::logic_error.
class CAPABILITY("shared mutex") WriterPreferringLock {
 public:
  WriterPreferringLock() = default;
  WriterPreferringLock(const WriterPreferringLock&) = delete;
  WriterPreferringLock& operator=(const WriterPreferringLock&) = delete;

  void Lock() ACQUIRE();
  void Unlock() RELEASE();
  void LockShared() ACQUIRE_SHARED();
  void UnlockShared() RELEASE_SHARED();

 private:
  // Gives the lock back after this thread's outermost hold.
  void Leave(bool exclusive);

  std::mutex state_;
  std::condition_variable changed_;
  uint32_t readers_ = 0;         // threads holding the lock shared
  uint32_t waitingReaders_ = 0;  // threads waiting for a shared hold
  uint32_t waitingWriters_ = 0;  // threads waiting for an exclusive hold
  uint32_t readerPasses_ = 0;    // waiting threads let in before the next exclusive holder
  // Exclusive holds ended so far: the passes belong to the threads that began waiting before
  // the latest of them.
  uint64_t exclusiveReleases_ = 0;
  bool writerActive_ = false;
};

// A condition variable whose waiters hold a Mutex: a wait gives the mutex up while it sleeps and
// holds it again when it returns, as the caller's hold expects.
class Condition {
 public:
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Waits until notified or the deadline has passed (std::cv_status::timeout).
  template <typename Clock, typename Duration>
  std::cv_status WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      REQUIRES(mutex) {
    Held held{mutex};
    return condition_.wait_until(held, deadline);
  }
  void NotifyOne() { condition_.notify_one(); }
  void NotifyAll() { condition_.notify_all(); }

 private:
  // The mutex as the standard condition variable takes and gives it back during a wait.
  struct Held {
    Mutex& mutex;
    void lock() NO_THREAD_SAFETY_ANALYSIS { mutex.Lock(); }
    void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }
  };
  std::condition_variable_any condition_;
};

// Holds a WriterPreferringLock shared for a scope.
class SCOPED_CAPABILITY SharedHold {
 public:
  explicit SharedHold(WriterPreferringLock& lock) ACQUIRE_SHARED(lock) : lock_(lock) {
    lock.LockShared();
  }
  ~SharedHold() RELEASE() { lock_.UnlockShared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  WriterPreferringLock& lock_;
};

// Holds a WriterPreferringLock exclusively for a scope.
class SCOPED_CAPABILITY ExclusiveHold {
 public:
  explicit ExclusiveHold(WriterPreferringLock& lock) ACQUIRE(lock) : lock_(lock) { lock.Lock(); }
  ~ExclusiveHold() RELEASE() { lock_.Unlock(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  WriterPreferringLock& lock_;
};

}  // namespace vexa::genicam
