#include "Locks.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

#include "vexa/templates/platform/ThreadId.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

namespace {

// One WriterPreferringLock that the current thread holds: how often, and whether its
// outermost hold is exclusive.
struct ThreadHold {
  const WriterPreferringLock* lock;
  uint32_t depth;
  bool exclusive;
};

// The locks the current thread holds. A thread holds few at once (an export its board's entry
// lock, which the exports it calls take again), and they are kept off the heap, so that taking
// a lock never fails for want of memory: a board's release takes its entry lock in its
// destructor, which must not throw.
struct ThreadHolds {
  static constexpr size_t kCapacity = 8;
  ThreadHold holds[kCapacity];
  size_t count = 0;
};
thread_local ThreadHolds threadHolds;

ThreadHold* FindHold(const WriterPreferringLock* lock) {
  for (size_t index = 0; index < threadHolds.count; ++index) {
    if (threadHolds.holds[index].lock == lock) return &threadHolds.holds[index];
  }
  return nullptr;
}

// Records the thread's outermost hold of lock.
void AddHold(const WriterPreferringLock* lock, bool exclusive) {
  if (threadHolds.count == ThreadHolds::kCapacity) {
    throw std::logic_error("A thread holds too many locks at once");
  }
  threadHolds.holds[threadHolds.count++] = {lock, 1, exclusive};
}

// Counts one release; true when it was the thread's outermost hold, which is then forgotten.
// *exclusive tells how that outermost hold was taken.
bool ReleaseHold(const WriterPreferringLock* lock, bool* exclusive) {
  ThreadHold* hold = FindHold(lock);
  if (hold == nullptr) throw std::logic_error("Lock released by a thread not holding it");
  if (--hold->depth > 0) return false;
  *exclusive = hold->exclusive;
  *hold = threadHolds.holds[--threadHolds.count];
  return true;
}

}  // namespace

// The locks' own bodies are not checked: they are what the analysis takes as given.

NamedLock::NamedLock(const std::string& name, NamedLockTexts texts, uint32_t waitMs,
                     tools::logging::Logger* logger, Keeps keeps)
    : texts_(std::move(texts)),
      lock_(name.c_str(), true, NoticeRecords(logger, texts_.title), keeps),
      waitMs_(waitMs),
      logger_(logger) {}

templates::platform::InterProcessLock::NoticeSink NamedLock::NoticeRecords(
    tools::logging::Logger* logger, const std::string& title) {
  if (logger == nullptr) return nullptr;
  return [logger, title](templates::platform::InterProcessLock::Notice notice,
                         const std::string& text) {
    const bool lost = notice == templates::platform::InterProcessLock::Notice::kExclusionLost;
    tools::logging::LogThreadRecord(
        logger, lost ? tools::logging::kLevelError : tools::logging::kLevelWarning,
        title + ": " + text);
  };
}

void NamedLock::RecordError(const std::string& text) {
  if (logger_ != nullptr) {
    tools::logging::LogThreadRecord(logger_, tools::logging::kLevelError, text);
  }
}

std::string RecordNotLetGo(tools::logging::Logger* logger, const NamedLockTexts& texts,
                           const std::string& path, uint32_t waitMs, const std::string& holder,
                           const std::string& consequence) {
  const std::string text = texts.title + " " + path + " was not let go within " +
                           std::to_string(waitMs) + " ms: it is held by " + holder + "; " +
                           consequence + ". A program holds it for " + texts.heldFor +
                           ": end a program that holds it longer, then call again";
  if (logger != nullptr) {
    tools::logging::LogThreadRecord(logger, tools::logging::kLevelError, text);
  }
  return text;
}

std::string NamedLock::RecordNotLetGo(uint32_t waitMs, const std::string& holder,
                                      const std::string& consequence) {
  return genicam::RecordNotLetGo(logger_, texts_, lock_.GetObjectPath(), waitMs, holder,
                                 consequence);
}

std::string NamedLock::TakeWithin(uint32_t waitMs,
                                  const std::string& consequence) NO_THREAD_SAFETY_ANALYSIS {
  std::string text;
  try {
    if (lock_.TryLock(waitMs)) return "";
    return RecordNotLetGo(waitMs, lock_.DescribeHolder(), consequence);
  } catch (const templates::platform::InterProcessLockError& error) {
    text = texts_.title + " cannot be taken: " + error.Description() + "; " + consequence;
  }
  RecordError(text);
  return text;
}

void NamedLock::Lock() NO_THREAD_SAFETY_ANALYSIS {
  const std::string failure = TakeWithin(waitMs_, "the call gives up");
  if (!failure.empty()) {
    throw templates::platform::InterProcessLockError("can not take the requested lock", failure);
  }
}

NamedLock MakeBoardRegisterLock(uint32_t boardIndex, uint32_t waitMs,
                                tools::logging::Logger* logger) {
  return NamedLock("vexa_genicam-board_" + std::to_string(boardIndex) + "-reg_lock",
                   {"The board's register lock", "one register sequence, milliseconds at a time"},
                   waitMs, logger);
}

bool NamedLock::TryLockQuietly(uint32_t waitMs) NO_THREAD_SAFETY_ANALYSIS {
  return lock_.TryLock(waitMs);
}

bool NamedLock::TryLockFor(uint32_t waitMs,
                           const std::string& consequence) NO_THREAD_SAFETY_ANALYSIS {
  return TakeWithin(waitMs, consequence).empty();
}

bool NamedLock::TryLockUnlessHeldFor(uint32_t holdMs,
                                     std::string* holder) NO_THREAD_SAFETY_ANALYSIS {
  // The wait goes in slices; after each, the holder is looked at: one that held the lock through
  // the slices of holdMs gives up the wait, a new one starts the count again.
  constexpr uint32_t kSliceMs = 500;
  using Clock = std::chrono::steady_clock;
  std::string last;
  Clock::time_point since = Clock::now();
  for (;;) {
    const uint64_t heldMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    if (heldMs >= holdMs) {
      *holder = last;
      return false;
    }
    if (lock_.TryLock(static_cast<uint32_t>(std::min<uint64_t>(kSliceMs, holdMs - heldMs)))) {
      return true;
    }
    std::string now = lock_.DescribeHolder();
    if (now != last) {
      last = std::move(now);
      since = Clock::now();
    }
  }
}

void NamedLock::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  lock_.Unlock();
}

void FairLock::Lock() NO_THREAD_SAFETY_ANALYSIS {
  Take(WaitEnd{}, nullptr);
}

bool FairLock::TryLockFor(uint32_t waitMs) NO_THREAD_SAFETY_ANALYSIS {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  return Take(WaitEnd{&deadline, nullptr}, nullptr);
}

bool FairLock::TryLockUnlessHeldFor(uint32_t holdMs, Hold* overlong) NO_THREAD_SAFETY_ANALYSIS {
  const Clock::duration bound = std::chrono::milliseconds(holdMs);
  return Take(WaitEnd{nullptr, &bound}, overlong);
}

void FairLock::HandTo(uint32_t thread) {
  held_ = true;
  takenAt_ = Clock::now();
  holder_.store(thread);
}

bool FairLock::Take(const WaitEnd& end, Hold* overlong) {
  const uint32_t thread = templates::platform::CurrentThreadId();
  std::unique_lock<std::mutex> state(state_);
  if (!held_ && first_ == nullptr) {
    HandTo(thread);
    return true;
  }
  Waiter me;
  me.thread = thread;
  (last_ != nullptr ? last_->next : first_) = &me;
  last_ = &me;
  const auto given = [&me] { return me.given; };
  if (end.deadline == nullptr && end.holdBound == nullptr) {
    turn_.wait(state, given);
    return true;
  }
  for (;;) {
    // A bound on the hold counts from the present holder's take: when the lock was handed on
    // meanwhile, the wait goes on to the new holder's bound.
    const Clock::time_point until =
        end.deadline != nullptr ? *end.deadline : takenAt_ + *end.holdBound;
    if (turn_.wait_until(state, until, given)) return true;
    if (end.deadline != nullptr || Clock::now() - takenAt_ >= *end.holdBound) break;
  }
  if (overlong != nullptr) {
    overlong->thread = holder_.load();
    overlong->heldMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - takenAt_).count());
  }
  // Gives up its place: nobody hands it the lock any more.
  Waiter* before = nullptr;
  for (Waiter* waiter = first_; waiter != &me; waiter = waiter->next) before = waiter;
  (before != nullptr ? before->next : first_) = me.next;
  if (last_ == &me) last_ = before;
  return false;
}

void FairLock::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  {
    std::lock_guard<std::mutex> state(state_);
    // Handed straight to the oldest waiter, so that the thread letting go cannot take it back
    // before it; the waiter's hold counts from here.
    if (Waiter* next = first_) {
      first_ = next->next;
      if (first_ == nullptr) last_ = nullptr;
      next->given = true;
      HandTo(next->thread);
    } else {
      held_ = false;
      holder_.store(0);
    }
  }
  // Every waiter looks whether it was given the lock; only that one goes on.
  turn_.notify_all();
}

void FairLock::ForgetThreadsInChild() {
  // The parent's threads may have left the state's mutex held (they were inside Take or Unlock at
  // the fork): it and the condition are made anew in place; the old ones served threads that do
  // not run here.
  new (&state_) std::mutex();
  new (&turn_) std::condition_variable();
  held_ = false;
  first_ = nullptr;
  last_ = nullptr;
  holder_.store(0);
}

void UseCount::Acquire() {
  std::lock_guard<std::mutex> state(state_);
  ++users_;
}

void UseCount::Release() {
  std::lock_guard<std::mutex> state(state_);
  if (--users_ == 0) released_.notify_all();
}

void UseCount::WaitUntilUnused() {
  std::unique_lock<std::mutex> state(state_);
  released_.wait(state, [this] { return users_ == 0; });
}

void WriterPreferringLock::LockShared() NO_THREAD_SAFETY_ANALYSIS {
  if (ThreadHold* hold = FindHold(this)) {
    ++hold->depth;
    return;
  }
  AddHold(this, false);
  std::unique_lock<std::mutex> state(state_);
  // A thread that waits now is counted into the pass of the next exclusive release.
  const uint64_t arrival = exclusiveReleases_;
  const auto hasPass = [this, arrival] {
    return readerPasses_ > 0 && arrival < exclusiveReleases_;
  };
  ++waitingReaders_;
  changed_.wait(state,
                [this, &hasPass] { return !writerActive_ && (waitingWriters_ == 0 || hasPass()); });
  --waitingReaders_;
  if (hasPass()) --readerPasses_;
  ++readers_;
}

void WriterPreferringLock::Lock() NO_THREAD_SAFETY_ANALYSIS {
  if (ThreadHold* hold = FindHold(this)) {
    if (!hold->exclusive) {
      throw std::logic_error("A thread holding a lock shared cannot wait for it exclusively");
    }
    ++hold->depth;
    return;
  }
  AddHold(this, true);
  std::unique_lock<std::mutex> state(state_);
  ++waitingWriters_;
  changed_.wait(state, [this] { return !writerActive_ && readers_ == 0 && readerPasses_ == 0; });
  --waitingWriters_;
  writerActive_ = true;
}

void WriterPreferringLock::UnlockShared() NO_THREAD_SAFETY_ANALYSIS {
  bool exclusive = false;
  if (ReleaseHold(this, &exclusive)) Leave(exclusive);
}

void WriterPreferringLock::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  bool exclusive = false;
  if (ReleaseHold(this, &exclusive)) Leave(exclusive);
}

void WriterPreferringLock::Leave(bool exclusive) {
  std::lock_guard<std::mutex> state(state_);
  if (exclusive) {
    writerActive_ = false;
    // The threads that waited for a shared hold meanwhile go before the next exclusive one;
    // those that come after this release do not.
    readerPasses_ = waitingReaders_;
    ++exclusiveReleases_;
  } else {
    --readers_;
  }
  changed_.notify_all();
}

}  // namespace vexa::genicam
