// The applet's parameter lock: re-entrant for its holder, and TryLock never waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vexa/templates/platform/CriticalSection.h"

namespace {

using vexa::templates::platform::CriticalSection;
using vexa::templates::platform::CriticalSectionGuard;

// Guards are nested in one thread, and two other threads then probe the lock, once while it is
// held and once after release.
TEST(CriticalSection, HolderTakesItAgainAndOthersDoNotWait) {
  CriticalSection lock;
  {
    CriticalSectionGuard outer(&lock);
    {
      CriticalSectionGuard inner(&lock);
      EXPECT_TRUE(lock.IsLocked());
    }
    EXPECT_TRUE(lock.IsLocked()) << "the inner guard's end leaves the outer hold";
    // For the holder, TryLock is one more re-entrant take, so one Unlock restores the outer hold.
    EXPECT_TRUE(lock.TryLock(0));
    lock.Unlock();
    std::atomic<int> taken{-1};
    // Asked with kWaitForever while the outer guard still holds, yet it returns 0 at once.
    std::thread other([&] { taken = lock.TryLock(vexa::templates::patterns::kWaitForever); });
    other.join();
    EXPECT_EQ(0, taken.load()) << "TryLock returned at once without the lock";
  }
  EXPECT_FALSE(lock.IsLocked());
  // With both guards ended, another thread takes the lock without waiting.
  std::thread other([&] {
    EXPECT_TRUE(lock.TryLock(0));
    lock.Unlock();
  });
  other.join();
}

}  // namespace
