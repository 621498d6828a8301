// Trigger parameters of one board set and read from several threads at once: mode and state
// changes with their operator sequences, software pulses, pulse forms and the design's
// counters. Each call answers a code its own values allow, and the board stays consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "grabcore.h"

namespace {

// The only double setting made before the threads start; like every double write in this test it
// goes through type code 5.
constexpr std::int32_t kFramesPerSecond = 90;
constexpr std::int32_t kSendSoftwareTrigger = 8800;
constexpr std::int32_t kAreaTriggerMode = 300200;
constexpr std::int32_t kTriggerState = 300201;
constexpr std::int32_t kPulseFormDelay1 = 300222;
constexpr std::int32_t kPulseFormWidth1 = 300223;
// Each id is read every round by the last job, with type code 2 into a 32-bit value, and must
// answer 0 while the other jobs write.
constexpr std::int32_t kReads[] = {110075, 8802, 300215, 300207, 300237, 200451, 300202, 300248};
constexpr std::uint32_t kSoftware = 4;
constexpr std::uint32_t kExternal = 2;
constexpr std::uint32_t kActive = 0;
constexpr std::uint32_t kSyncStop = 2;
constexpr int kRounds = 60;

TEST(AppletTriggerThreads, SetsAndGetsOfTheTriggerSystemFromSeveralThreads) {
  Fg_Struct* record = Fg_InitEx("Grabmono", 0, 0);
  ASSERT_NE(nullptr, record) << Fg_getLastErrorNumber(nullptr);
  // Type code 2 is paired with a 32-bit unsigned value and 5 with a double; each lambda passes the
  // address of its own parameter copy.
  const auto set32 = [record](std::int32_t id, std::uint32_t value) {
    return Fg_setParameterWithType(record, id, &value, 0, 2);
  };
  const auto setDouble = [record](std::int32_t id, double value) {
    return Fg_setParameterWithType(record, id, &value, 0, 5);
  };
  ASSERT_EQ(0, setDouble(kFramesPerSecond, 10000.0));
  ASSERT_EQ(0, set32(kAreaTriggerMode, kSoftware));

  // Atomic because all five jobs count failures into it from their own threads; a mismatch only
  // adds one, and the main thread checks the total after joining.
  std::atomic<int> unexpected{0};
  const auto expectOneOf = [&unexpected](std::int32_t result,
                                         std::initializer_list<std::int32_t> allowed) {
    for (const std::int32_t code : allowed) {
      if (code == result) return;
    }
    ++unexpected;
  };
  // Five jobs, one thread each: odd rounds start the trigger and even ones stop it synchronously,
  // while the second job picks external on rounds 0, 3, 6 and software otherwise, so the third
  // job's pulses meet changing modes and states.
  const std::vector<std::function<void(int)>> work = {
      [&](int round) { expectOneOf(set32(kTriggerState, round % 2 ? kActive : kSyncStop), {0}); },
      [&](int round) {
        expectOneOf(set32(kAreaTriggerMode, round % 3 ? kSoftware : kExternal), {0});
      },
      [&](int) {
        // The pulse is the only write that allows nonzero codes, since the mode and state it meets
        // change under it from the first two jobs.
        expectOneOf(set32(kSendSoftwareTrigger, 1), {0, -2140, -2141, -60});
      },
      [&](int round) {
        // At round 59 the delay is 29.5 and the width 60.0; the last job reads the delay back at
        // the same time.
        expectOneOf(setDouble(kPulseFormDelay1, 0.5 * round), {0});
        expectOneOf(setDouble(kPulseFormWidth1, 1.0 + round), {0});
      },
      [&](int) {
        for (const std::int32_t id : kReads) {
          std::uint32_t value = 0;
          expectOneOf(Fg_getParameterWithType(record, id, &value, 0, 2), {0});
        }
        double delay = 0;
        expectOneOf(Fg_getParameterWithType(record, kPulseFormDelay1, &delay, 0, 5), {0});
      },
  };
  std::vector<std::thread> workers;
  for (const std::function<void(int)>& job : work) {
    // The thread keeps a reference to its job; work stays alive until every thread is joined
    // below.
    workers.emplace_back([&job] {
      for (int round = 0; round < kRounds; ++round) job(round);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Checked only after every thread has joined, so the count is complete.
  EXPECT_EQ(0, unexpected.load());

  // Whatever the order was, the board moves on from where it stands.
  ASSERT_EQ(0, set32(kAreaTriggerMode, kSoftware));
  ASSERT_EQ(0, set32(kTriggerState, kActive));
  std::uint32_t mode = 0;
  // After the concurrent run, the mode reads back as the value just written, 4.
  ASSERT_EQ(0, Fg_getParameterWithType(record, kAreaTriggerMode, &mode, 0, 2));
  EXPECT_EQ(kSoftware, mode);
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

}  // namespace
