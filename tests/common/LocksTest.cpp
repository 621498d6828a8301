/*
 * Exercises the platform locks and the Event one test at a time, each on its own stack-local lock,
 * so no test shares state with another. The recursive mutex and the spin lock are checked for
 * re-entry on one thread. The spin lock and the read-write lock are checked under several threads,
 * the latter for a writer getting in against overlapping readers. GenericLockGuard is checked
 * through a counting lock that records Lock, Unlock and its own deletion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vexa/templates/patterns/GenericLock.h"
#include "vexa/templates/platform/Event.h"
#include "vexa/templates/platform/ReadWriteLock.h"
#include "vexa/templates/platform/RecursiveMutex.h"
#include "vexa/templates/platform/SpinLock.h"
#include "vexa/templates/platform/ThreadId.h"

namespace {

using namespace vexa::templates::platform;
using vexa::templates::patterns::GenericLock;
using vexa::templates::patterns::GenericLockGuard;

TEST(RecursiveMutexTest, NestedGuardsOnOneThreadHoldTheMutexUntilTheOuterEnds) {
  RecursiveMutex mutex;
  std::atomic<bool> otherGotIt{false};
  std::thread other;
  {
    RecursiveMutexGuard outer(&mutex);
    {
      RecursiveMutexGuard inner(&mutex);
      // The other thread starts while both guards are held, so it must block on the mutex until
      // the outer guard ends.
      other = std::thread([&] {
        RecursiveMutexGuard guard(&mutex);
        otherGotIt = true;
      });
    }
    // This gives the other thread 50 ms to try the mutex after the inner guard has ended; a mutex
    // released by the inner end would let it in here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotIt);
  }
  // Joining first makes the final check wait for the other thread, which can only finish once the
  // outer guard has released the mutex.
  other.join();
  EXPECT_TRUE(otherGotIt);
}

TEST(SpinLockTest, OwnerPassesThroughReentrantlyAndOnlyTheOuterGuardReleases) {
  SpinLockWord lock{0};
  SpinLockWord owner{0};
  {
    // Passing the owner word records the holding thread's id, so a later guard on the same thread
    // can see it already holds the lock.
    SpinLockVariableGuard outer(&lock, &owner);
    EXPECT_TRUE(outer.Acquired());
    {
      SpinLockVariableGuard inner(&lock, &owner);
      // The inner guard finds its own thread id in the owner word and passes through without
      // taking the lock, so Acquired reports false.
      EXPECT_FALSE(inner.Acquired());
    }
    // The inner guard's end left both words as they were, so only the guard that acquired
    // releases.
    EXPECT_EQ(1u, lock.load());
    EXPECT_EQ(CurrentThreadId(), owner.load());
  }
  EXPECT_EQ(0u, lock.load());
  EXPECT_EQ(0u, owner.load());
}

TEST(SpinLockTest, ExcludesOtherThreads) {
  SpinLockWord lock{0};
  long counter = 0;  // deliberately not atomic: the lock alone protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // This guard has no owner word, so it is a plain exclusive lock; 4 threads of 20000
        // increments reach 80000 only if every increment ran alone.
        SpinLockVariableGuard guard(&lock);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(80000, counter);
}

TEST(ReadWriteLockTest, ReadersShareTheLock) {
  ReadWriteLock lock;
  ReadWriteLockGuard first(&lock, ReadWriteLockGuard::Read);
  std::thread second([&] { ReadWriteLockGuard guard(&lock, ReadWriteLockGuard::Read); });
  second.join();  // would block for ever if readers excluded each other
}

TEST(ReadWriteLockTest, WaitingWriterIsNotStarvedByAStreamOfReaders) {
  ReadWriteLock lock;
  std::atomic<bool> writerDone{false};
  std::atomic<int> readersInside{0};
  std::atomic<bool> writerSawReaders{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> readers;
  // Overlapping readers: there is always one inside, so a lock that let new readers pass a
  // waiting writer would keep the writer out until the deadline.
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!writerDone && std::chrono::steady_clock::now() < deadline) {
        ReadWriteLockGuard guard(&lock, ReadWriteLockGuard::Read);
        ++readersInside;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --readersInside;
      }
    });
  }
  // The readers are already cycling before the writer asks, so the writer has to wait behind at
  // least one reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::chrono::steady_clock::time_point writerEntered;
  {
    ReadWriteLockGuard writer(&lock, ReadWriteLockGuard::Write);
    writerEntered = std::chrono::steady_clock::now();
    // A non-zero count would mean a reader was inside while the writer held the lock.
    writerSawReaders = readersInside != 0;
  }
  // This is set only after the writer's guard has ended, so the readers keep overlapping until the
  // writer is through.
  writerDone = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(writerSawReaders);
  // The readers give up at the deadline, so a writer that entered only after it was let in by the
  // readers stopping, not by the lock.
  EXPECT_LT(writerEntered, deadline) << "the writer got in only after the readers stopped";
}

// TryLock always succeeds, and the destructor bumps a counter outside the object, so the test can
// see a deletion even after the lock is gone.
class CountingLock : public GenericLock {
 public:
  explicit CountingLock(int* destroyed) : destroyed_(destroyed) {}
  ~CountingLock() override { ++*destroyed_; }
  void Lock() override { ++locks; }
  bool TryLock(std::uint32_t) override { return true; }
  void Unlock() override { ++unlocks; }
  int locks = 0;
  int unlocks = 0;

 private:
  int* destroyed_;
};

TEST(GenericLockGuardTest, LocksForTheScopeAndDeletesTheLockOnlyWhenOwning) {
  int destroyed = 0;
  CountingLock kept(&destroyed);
  {
    // The false argument makes the guard not own the lock. IsLocked is not overridden here and
    // comes from GenericLock.
    GenericLockGuard guard(&kept, false);
    EXPECT_TRUE(kept.IsLocked());
    EXPECT_EQ(1, kept.locks);
  }
  EXPECT_FALSE(kept.IsLocked());
  EXPECT_EQ(1, kept.unlocks);
  EXPECT_EQ(0, destroyed);
  { GenericLockGuard guard(new CountingLock(&destroyed), true); }
  EXPECT_EQ(1, destroyed);
  {
    GenericLockGuard outer(&kept, false);
    { GenericLockGuard inner(&kept, false); }
    EXPECT_TRUE(kept.IsLocked()) << "the inner guard's end leaves the outer hold";
  }
  EXPECT_FALSE(kept.IsLocked());
  EXPECT_EQ(kept.locks, kept.unlocks);
}

TEST(EventTest, AutoResetReleasesOneWaitManualResetStaysSet) {
  Event automatic(Event::Kind::AutoReset);
  // An unset event with a zero timeout returns false at once instead of waiting.
  EXPECT_FALSE(automatic.Wait(0));
  std::thread setter([&] { automatic.Set(); });
  // The largest 32-bit timeout lets the wait end only through the setter thread's Set.
  EXPECT_TRUE(automatic.Wait(0xFFFFFFFFu));
  setter.join();
  // An auto-reset event is cleared by the wait it satisfied.
  EXPECT_FALSE(automatic.IsSet());

  // The true argument creates the event already set, and a manual-reset event stays set across
  // both waits.
  Event manual(Event::Kind::ManualReset, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  // After Reset, a 10 ms wait times out and returns false.
  EXPECT_FALSE(manual.Wait(10));
}

}  // namespace
