// The board's entry lock (WriterPreferringLock): a thread that holds it takes it again at once,
// also while another thread waits for it exclusively; an exclusive waiter is not starved by
// threads that keep taking it shared, nor they by a loop of exclusive holds, and a thread that
// comes after an exclusive hold ended does not take the turn of one that waited through it; a
// shared holder that asks for it exclusively is refused instead of waiting for itself; a thread
// holds up to eight at once. The exchange lock of a Camera Link HS port (FairLock) lets threads
// in in the order they asked, and a wait bounded by each holder's hold waits out a queue of
// shorter holds and gives up behind a hold past the bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Locks.h"
#include "vexa/templates/platform/ThreadId.h"

namespace {

using vexa::genicam::ExclusiveHold;
using vexa::genicam::FairLock;
using vexa::genicam::FairLockGuard;
using vexa::genicam::SharedHold;
using vexa::genicam::WriterPreferringLock;

// Generous: each wait below ends in microseconds when the lock works, and never when it does not.
constexpr std::chrono::seconds kDeadline{60};

template <typename Result>
bool EndsInTime(std::future<Result>& done) {
  return done.wait_for(kDeadline) == std::future_status::ready;
}

// Runs work on a thread of its own and tells whether it ended within the deadline; a thread that
// deadlocked is left behind, so that the test fails instead of hanging.
template <typename Work>
bool RunsWithinDeadline(Work work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([work, done]() mutable {
    work();
    done->set_value();
  }).detach();
  return EndsInTime(ended);
}

// The order in which threads entered a lock, one letter each.
class EntryOrder {
 public:
  void Enter(char who) {
    const std::lock_guard<std::mutex> guard(lock_);
    order_ += who;
  }
  std::string Text() {
    const std::lock_guard<std::mutex> guard(lock_);
    return order_;
  }

 private:
  std::mutex lock_;
  std::string order_;
};

// Long enough for a started thread to be waiting for the lock.
void LetItWait() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Whether a thread that takes the lock `rounds` times (as WaiterHold) gets through within the
// deadline while another keeps taking it back (as LooperHold) in a loop.
template <typename LooperHold, typename WaiterHold, typename Lock>
bool WaiterGetsThroughALoopOfHolds(Lock& lock, int rounds) {
  std::atomic<bool> running{true};
  std::thread looper([&] {
    while (running.load()) {
      const LooperHold hold(lock);
      std::this_thread::yield();
    }
  });
  auto waiter = std::async(std::launch::async, [&] {
    for (int round = 0; round < rounds; ++round) {
      const WaiterHold hold(lock);
    }
  });
  const bool ended = EndsInTime(waiter);
  running = false;
  looper.join();
  return ended;
}

TEST(WriterPreferringLock, AHolderTakesItAgainWhileAnExclusiveWaiterWaits) {
  // Shared with the threads, which a deadlock would leave behind.
  auto lock = std::make_shared<WriterPreferringLock>();
  auto writerEntered = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(RunsWithinDeadline([lock, writerEntered] {
    std::thread writer;
    {
      const SharedHold outer(*lock);
      writer = std::thread([lock, writerEntered] {
        const ExclusiveHold hold(*lock);
        *writerEntered = true;
      });
      // Let the writer start waiting; a nested call, or a callback, takes the lock again now.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      { const SharedHold inner(*lock); }
      EXPECT_FALSE(writerEntered->load());
    }
    writer.join();
    // Exclusive, then shared and exclusive inside it.
    const ExclusiveHold outer(*lock);
    { const SharedHold inner(*lock); }
    { const ExclusiveHold inner(*lock); }
  }));
  EXPECT_TRUE(writerEntered->load());
}

TEST(WriterPreferringLock, ASharedHolderAskingForItExclusivelyIsRefused) {
  WriterPreferringLock lock;
  {
    const SharedHold hold(lock);
    EXPECT_THROW(lock.Lock(), std::logic_error);
  }
  auto writer = std::async(std::launch::async, [&] { const ExclusiveHold hold(lock); });
  EXPECT_TRUE(EndsInTime(writer)) << "the refusal left the lock held";
}

// A thread keeps what it holds off the heap (a board's release takes the entry lock in its
// destructor): eight locks at once, and it is refused a ninth, which stays free.
TEST(WriterPreferringLock, AThreadHoldsEightAtOnceAndIsRefusedANinth) {
  WriterPreferringLock locks[9];
  {
    std::vector<std::unique_ptr<SharedHold>> holds;
    for (int index = 0; index < 8; ++index) {
      holds.push_back(std::make_unique<SharedHold>(locks[index]));
    }
    EXPECT_THROW(locks[8].LockShared(), std::logic_error);
    { const SharedHold again(locks[7]); }  // one that it holds it takes again
  }
  auto writer = std::async(std::launch::async, [&] { const ExclusiveHold hold(locks[8]); });
  EXPECT_TRUE(EndsInTime(writer)) << "the refusal left the lock held";
}

// Two threads whose shared holds overlap keep the lock taken at every moment: only a waiter
// that is let in before new shared holders ever enters.
TEST(WriterPreferringLock, OverlappingSharedHoldersDoNotStarveAnExclusiveWaiter) {
  WriterPreferringLock lock;
  std::atomic<bool> running{true};
  std::atomic<int> inside{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (running.load()) {
        const SharedHold hold(lock);
        ++inside;
        std::this_thread::yield();
        --inside;
      }
    });
  }
  auto writer = std::async(std::launch::async, [&] {
    for (int round = 0; round < 20; ++round) {
      const ExclusiveHold hold(lock);
      EXPECT_EQ(0, inside.load());
    }
  });
  EXPECT_TRUE(EndsInTime(writer));
  running = false;
  for (std::thread& reader : readers) reader.join();
}

TEST(WriterPreferringLock, ALoopOfExclusiveHoldsDoesNotStarveSharedHolders) {
  WriterPreferringLock lock;
  EXPECT_TRUE((WaiterGetsThroughALoopOfHolds<ExclusiveHold, SharedHold>(lock, 20)));
}

// A fixed schedule: a shared waiter and then an exclusive waiter queue up behind an exclusive
// holder; the holder leaves and at once asks for a shared hold again, before the woken waiter
// can run. The pass of the release belongs to the waiter: the late thread goes after the
// exclusive waiter, so that a loop of scans and callers cannot put the waiter off again and again.
TEST(WriterPreferringLock, AThreadArrivingAfterAnExclusiveReleaseDoesNotTakeTheWaitersPass) {
  WriterPreferringLock lock;
  EntryOrder order;
  lock.Lock();
  std::thread waiter([&] {
    const SharedHold hold(lock);
    order.Enter('r');
  });
  LetItWait();
  std::thread writer([&] {
    const ExclusiveHold hold(lock);
    order.Enter('w');
  });
  LetItWait();
  lock.Unlock();
  {
    const SharedHold late(lock);
    order.Enter('l');
  }
  waiter.join();
  writer.join();
  EXPECT_EQ("rwl", order.Text());
}

// The exchange lock of a port (FairLock): threads enter in the order they asked, and a thread
// that lets it go and at once asks again goes behind the threads already waiting, however often
// it comes back.
TEST(FairLock, ThreadsEnterInTheOrderTheyAskedAndAReturningHolderQueuesBehindThem) {
  FairLock lock;
  EntryOrder order;
  lock.Lock();
  std::vector<std::thread> waiters;
  for (const char who : {'a', 'b', 'c'}) {
    waiters.emplace_back([&, who] {
      const FairLockGuard hold(lock);
      order.Enter(who);
    });
    LetItWait();
  }
  lock.Unlock();
  {
    const FairLockGuard again(lock);
    order.Enter('h');
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ("abch", order.Text());
}

TEST(FairLock, ALoopOfHoldsDoesNotStarveAWaiter) {
  FairLock lock;
  EXPECT_TRUE((WaiterGetsThroughALoopOfHolds<FairLockGuard, FairLockGuard>(lock, 1000)));
}

uint64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

// A wait bounded by each holder's hold (the link work of camera ports): behind three holds, each
// shorter than the bound and together longer, the waiter gets its turn.
TEST(FairLock, AWaitBoundedByEachHoldGoesOnBehindShorterHolds) {
  constexpr uint32_t kBoundMs = 1000;
  FairLock lock;
  lock.Lock();
  std::vector<std::thread> holders;
  for (int i = 0; i < 3; ++i) {
    holders.emplace_back([&] {
      const FairLockGuard hold(lock);
      std::this_thread::sleep_for(std::chrono::milliseconds(kBoundMs * 4 / 10));
    });
    LetItWait();
  }
  const auto start = std::chrono::steady_clock::now();
  auto waiter = std::async(std::launch::async, [&] {
    FairLock::Hold overlong;
    const bool taken = lock.TryLockUnlessHeldFor(kBoundMs, &overlong);
    if (taken) lock.Unlock();
    return taken;
  });
  LetItWait();
  lock.Unlock();
  ASSERT_TRUE(EndsInTime(waiter));
  EXPECT_TRUE(waiter.get());
  // The case at hand: the holds before it outlasted the bound.
  EXPECT_GT(MillisecondsSince(start), kBoundMs);
  for (std::thread& holder : holders) holder.join();
}

// Behind a hold that lasts past the bound, a waiter gives up once that hold has lasted the
// bound, and tells who held the lock for how long; one that asks after that gives up at once
// (a bound counted from the ask would have it wait the bound). Neither keeps a place in the
// queue: the lock is free once the holder lets it go.
TEST(FairLock, AWaitBoundedByEachHoldGivesUpBehindAHoldPastTheBound) {
  constexpr uint32_t kBoundMs = 1000;
  FairLock lock;
  lock.Lock();
  const auto taken = std::chrono::steady_clock::now();
  const uint32_t holder = vexa::templates::platform::CurrentThreadId();
  for (const char* waiter : {"first", "after the bound"}) {
    SCOPED_TRACE(waiter);
    const auto asked = std::chrono::steady_clock::now();
    FairLock::Hold overlong;
    auto done = std::async(std::launch::async,
                           [&] { return lock.TryLockUnlessHeldFor(kBoundMs, &overlong); });
    ASSERT_TRUE(EndsInTime(done));
    EXPECT_FALSE(done.get());
    EXPECT_EQ(holder, overlong.thread);
    EXPECT_GE(overlong.heldMs, kBoundMs);
    EXPECT_GE(MillisecondsSince(taken), kBoundMs);
    if (asked - taken >= std::chrono::milliseconds(kBoundMs)) {
      EXPECT_LT(MillisecondsSince(asked), kBoundMs);
    }
  }
  lock.Unlock();
  FairLock::Hold overlong;
  ASSERT_TRUE(lock.TryLockUnlessHeldFor(0, &overlong));
  lock.Unlock();
}

}  // namespace
