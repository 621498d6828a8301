// The exchange of a camera port (CameraPortExchange): one holder at a time among the threads and
// the board handles of a program and among programs, each wait bounded; the port's state handed
// from each holder to the next, also in another program and past a holder's death; a fork's
// child waits for none of its parent's threads. A FairLock wait that gives up leaves its place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "CameraPortExchange.h"
#include "Locks.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa::genicam::CameraPortExchange;
using vexa::genicam::CameraPortExchangeGuard;
using vexa::genicam::FairLock;
using vexa::genicam::FairLockGuard;
using vexa::genicam::kAdoptLock;
using vexa_test::ForkedChild;

// A board index no simulated board of the tests has.
constexpr uint32_t kBoard = 97;
constexpr uint32_t kWaitMs = 2000;

uint64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

// Takes the exchange within waitMs; false when it was not had.
bool Takes(CameraPortExchange& exchange, uint32_t waitMs) NO_THREAD_SAFETY_ANALYSIS {
  if (!exchange.TryLockFor(waitMs, "the test goes on")) return false;
  exchange.Unlock();
  return true;
}

// A thread that gives up its wait leaves its place: the thread behind it gets the lock when the
// holder lets go, and a free lock is taken without waiting.
TEST(FairLock, AWaiterThatGivesUpLeavesItsPlaceToTheNext) {
  FairLock lock;
  lock.Lock();
  auto givesUp = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    const bool taken = lock.TryLockFor(100);
    return !taken && ElapsedMs(start) >= 100;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto behind = std::async(std::launch::async, [&] { return lock.TryLockFor(30000); });
  EXPECT_TRUE(givesUp.get());
  lock.Unlock();
  ASSERT_TRUE(behind.get());
  lock.Unlock();
  ASSERT_TRUE(lock.TryLockFor(0));
  lock.Unlock();
}

// Two objects of one port (two board handles) are one exchange: while one thread holds the port
// another thread's wait through the other object runs out, and the state the holder set is the
// next holder's. Another port of the board is not held up.
TEST(CameraPortExchange, TheHandlesOfAProgramShareOnePortsTurnAndState) {
  CameraPortExchange first(kBoard, 1, kWaitMs, nullptr);
  CameraPortExchange second(kBoard, 1, kWaitMs, nullptr);
  CameraPortExchange otherPort(kBoard, 2, kWaitMs, nullptr);
  {
    const CameraPortExchangeGuard hold(first);
    first.SetState(5);
    auto kept = std::async(std::launch::async, [&] {
      const auto start = std::chrono::steady_clock::now();
      return !Takes(second, 150) && ElapsedMs(start) >= 150;
    });
    EXPECT_TRUE(kept.get()) << "the other handle took the port it holds";
    EXPECT_TRUE(std::async(std::launch::async, [&] { return Takes(otherPort, 0); }).get());
  }
  const CameraPortExchangeGuard hold(second);
  EXPECT_EQ(5u, second.GetState());
}

// Another program that holds the port keeps this one out until it dies; the state a program left
// when it ended, having held the port or not let go, is the next holder's.
TEST(CameraPortExchange, AnotherProgramKeepsThePortAndLeavesItsState) {
  CameraPortExchange exchange(kBoard, 0, kWaitMs, nullptr);
  {
    const CameraPortExchangeGuard hold(exchange);
    exchange.SetState(0);
  }
  ForkedChild holder([](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    CameraPortExchange its(kBoard, 0, kWaitMs, nullptr);
    if (!its.TryLockFor(kWaitMs, "the child ends")) return 1;
    its.SetState(3);
    its.Publish();  // as a holder does before a long wait
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(30000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Takes(exchange, 300));
  EXPECT_GE(ElapsedMs(start), 300u);
  holder.Kill();
  {
    ASSERT_TRUE(exchange.TryLockFor(kWaitMs, "the test fails"));
    const CameraPortExchangeGuard hold(exchange, kAdoptLock);
    EXPECT_EQ(3u, exchange.GetState());
  }
  ForkedChild ender([](ForkedChild::Channel&) {
    CameraPortExchange its(kBoard, 0, kWaitMs, nullptr);
    if (!its.TryLockFor(kWaitMs, "the child ends")) return 1;
    its.SetState(its.GetState() + 1);
    its.Unlock();
    return 0;
  });
  ASSERT_EQ(0, ender.Wait());
  const CameraPortExchangeGuard hold(exchange);
  EXPECT_EQ(4u, exchange.GetState());
}

// A child forked while one of the parent's threads holds the port and another waits for it holds
// nothing of the parent's: it waits only for the parent's hold of the named lock, and takes the
// port once the parent lets go.
TEST(CameraPortExchange, AForkedChildWaitsForNoneOfItsParentsThreads) {
  CameraPortExchange exchange(kBoard, 3, kWaitMs, nullptr);
  std::promise<void> held;
  std::promise<void> forked;
  std::thread holder([&] {
    const CameraPortExchangeGuard hold(exchange);
    held.set_value();
    forked.get_future().wait();
  });
  held.get_future().wait();
  std::thread waiter([&] { Takes(exchange, 30000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ForkedChild child([&](ForkedChild::Channel&) { return Takes(exchange, 20000) ? 0 : 1; });
  forked.set_value();
  holder.join();
  waiter.join();
  EXPECT_EQ(0, child.Wait());
}

}  // namespace
