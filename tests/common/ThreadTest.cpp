/*
 * Tests SimpleThread's start and join rules and the platform clock helpers. GatedThread counts its
 * runs and blocks in Run on a manual-reset event until the test sets it. That lets the tests hold
 * a body in progress while checking Join time-outs, several joiners and Start on a running thread.
 * The clock tests check monotonic readings and delays against elapsed microseconds, and check the
 * time of day against std::chrono::system_clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Event.h"
#include "vexa/templates/platform/SimpleThread.h"

namespace {

using namespace vexa::templates::platform;

// A body that runs until released.
class GatedThread : public SimpleThread {
 public:
  // Opens the gate and joins before the members go, so no Run is still waiting on gate when it is
  // destroyed.
  ~GatedThread() override {
    gate.Set();
    Join();
  }
  // Manual reset keeps the gate open once set, so any later run of the body returns at once.
  Event gate{Event::Kind::ManualReset};
  std::atomic<int> runs{0};

 protected:
  void Run() override {
    ++runs;
    gate.Wait(0xFFFFFFFFu);
  }
};

// Join on a thread that was never started succeeds both with a zero time-out and without one.
TEST(SimpleThreadTest, JoinOfANeverStartedThreadReturnsTrue) {
  GatedThread thread;
  EXPECT_TRUE(thread.Join(0));
  EXPECT_TRUE(thread.Join());
}

TEST(SimpleThreadTest, JoinWithTimeOutFailsWhileTheBodyRunsAndSucceedsAfter) {
  GatedThread thread;
  ASSERT_TRUE(thread.Start());
  // The body is blocked on the gate, so a 1 ms join times out.
  EXPECT_FALSE(thread.Join(1));
  EXPECT_TRUE(thread.IsRunning());
  thread.gate.Set();
  EXPECT_TRUE(thread.Join(kJoinForever));
  EXPECT_FALSE(thread.IsRunning());
}

TEST(SimpleThreadTest, SeveralJoinersAllSeeTheEnd) {
  GatedThread thread;
  ASSERT_TRUE(thread.Start());
  std::atomic<int> joined{0};
  std::thread first([&] { joined += thread.Join() ? 1 : 0; });
  // One joiner waits without limit and one with a 600 ms time-out. Both return true once the gate
  // opens.
  std::thread second([&] { joined += thread.Join(600) ? 1 : 0; });
  thread.gate.Set();
  first.join();
  second.join();
  EXPECT_EQ(2, joined.load());
}

TEST(SimpleThreadTest, StartWhileRunningStartsNothingAndAFinishedThreadStartsAgain) {
  GatedThread thread;
  ASSERT_TRUE(thread.Start());
  // Start on a running thread reports success but starts no second body: runs stays 1 until the
  // thread has finished and is started again.
  EXPECT_TRUE(thread.Start());
  thread.gate.Set();
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(1, thread.runs.load());
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(2, thread.runs.load());
}

TEST(ClockTest, MonotonicReadingsAndDelays) {
  // A null output pointer gives -1.
  EXPECT_EQ(-1, GetMonotonicTime(0, nullptr));
  MonotonicTime now;
  ASSERT_EQ(0, GetMonotonicTime(0, &now));
  EXPECT_GE(now.nanoseconds, 0);
  EXPECT_LT(now.nanoseconds, 1000000000);

  const std::uint64_t before = GetMonotonicMicroseconds();
  // 2,000,000 ns in the second field is 2 ms, so at least 2000 microseconds must pass.
  EXPECT_EQ(0, BusyWaitDelay({0, 2000000}));
  EXPECT_GE(GetMonotonicMicroseconds() - before, 2000u);

  Stopwatch stopwatch(true);
  SleepMilliseconds(30);
  bool wrapped = true;
  EXPECT_GE(stopwatch.ElapsedMilliseconds(&wrapped), 30u);
  EXPECT_FALSE(wrapped);

  const std::uint32_t tick = GetTickCount();
  // The unsigned subtraction stays correct even if the tick count wraps between the two readings.
  EXPECT_LE(static_cast<std::uint32_t>(GetTickCount() - tick), 1000u);
}

TEST(ClockTest, TimeOfDayMatchesTheSystemClock) {
  TimeOfDay time;
  ASSERT_EQ(0, GetTimeOfDay(&time));
  EXPECT_LT(time.microseconds, 1000000u);
  const auto system = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The seconds are compared after cutting the system time to 32 bits. Unsigned arithmetic lets
  // the check allow up to 2 seconds of drift.
  EXPECT_LE(static_cast<std::uint32_t>(system) - time.seconds, 2u);
}

}  // namespace
