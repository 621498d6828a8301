// Fg_FreeGrabber of a board record while other threads wait on it (a caller's mistake), for each
// kind of wait a call on the record makes: the free ends the waits for pictures at once (they
// answer -2, FG_SIM_RECORD_NOT_OPEN, with one error record), waits for a call that waits for a
// file another holds until it returns, refuses a call that begins after it with -2, and frees
// the record only once no call reads it (AddressSanitizer and ThreadSanitizer watch).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "grabcore.h"
#include "grabcore_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kSimulatorSource = 30099;  // FG_CAMERASIMULATOR_ENABLE
constexpr std::int32_t kSimulatorFrameRate = 200352;
constexpr std::int32_t kWidth = 100;
// Long enough that a wait ending on its own would show.
constexpr std::int32_t kWaitSeconds = 20;
constexpr auto kFreedWithin = std::chrono::seconds(5);

class FreeBesideWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    GrabcoreSimReset();
    record_ = Fg_Init("Grabmono", 0);
    ASSERT_NE(nullptr, record_) << Fg_getLastErrorNumber(nullptr);
  }

  // Starts `wait` on a thread and lets it begin (`settle` after the thread calls it), frees the
  // record and answers what the wait answered: the free answers 0, and the free and the wait
  // both end within kFreedWithin of the free.
  std::int64_t freeBeside(const std::function<std::int64_t()>& wait,
                          std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    std::promise<void> calling;
    std::future<std::int64_t> answer = std::async(std::launch::async, [&calling, &wait] {
      calling.set_value();
      return wait();
    });
    calling.get_future().wait();
    std::this_thread::sleep_for(settle);
    const Clock::time_point freeing = Clock::now();
    EXPECT_EQ(0, Fg_FreeGrabber(record_));
    EXPECT_LT(Clock::now() - freeing, kFreedWithin);
    EXPECT_EQ(std::future_status::ready, answer.wait_for(kFreedWithin));
    return answer.get();
  }

  vexa_test::LogCapture capture_{vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so"};
  Fg_Struct* record_ = nullptr;
};

TEST_F(FreeBesideWaits, AWaitForAPictureThatNeverComesEndsWithTheFree) {
  ASSERT_EQ(0, Fg_AcquireEx(record_, 0, 0, 0, nullptr));  // the simulator is off: none comes
  GrabcoreSimClearLog();
  capture_.Clear();
  Fg_Struct* record = record_;
  EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN,
            freeBeside([record] {
              return Fg_getLastPicNumberBlockingEx(record, 1, 0, kWaitSeconds, nullptr);
            }));
  const std::vector<std::string> records = capture_.TakeErrors();
  ASSERT_EQ(1u, records.size()) << ::testing::PrintToString(records);
  EXPECT_NE(std::string::npos, records[0].find("grabcore: Fg_getLastPicNumberBlockingEx: picture 1"))
      << records[0];
  EXPECT_NE(std::string::npos, records[0].find("freed (Fg_FreeGrabber)")) << records[0];
}

TEST_F(FreeBesideWaits, AWaitForAPictureNotYetDueEndsWithTheFree) {
  const std::uint32_t simulator = 1;
  const double slow = 0.1;  // a picture every 10 s
  ASSERT_EQ(0, Fg_setParameterWithType(record_, kSimulatorSource, &simulator, 0, 2));
  ASSERT_EQ(0, Fg_setParameterWithType(record_, kSimulatorFrameRate, &slow, 0, 5));
  ASSERT_EQ(0, Fg_AcquireEx(record_, 0, 0, 0, nullptr));
  GrabcoreSimClearLog();
  Fg_Struct* record = record_;
  EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN,
            freeBeside([record] {
              return Fg_getLastPicNumberBlockingEx(record, 1, 0, kWaitSeconds, nullptr);
            }));
}

// The applet's own inner handle: its waits end when the applet frees it with the record.
TEST_F(FreeBesideWaits, AWaitOnTheInnerHandleEndsWithTheFree) {
  ASSERT_EQ(0, Fg_AcquireEx(record_, 0, 0, 0, nullptr));
  Fg_Struct* inner = GrabcoreSimInnerHandle(record_);
  ASSERT_NE(nullptr, inner);
  GrabcoreSimClearLog();
  EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN,
            freeBeside([inner] {
              return Fg_getLastPicNumberBlockingEx(inner, 1, 0, kWaitSeconds, nullptr);
            }));
}

// A save that waits for the file another holds locked keeps the record until it has written the
// file; the free returns after it. A call that begins once the free has begun answers -2, though
// the save still holds the record.
TEST_F(FreeBesideWaits, ASaveThatWaitsForItsFileKeepsTheRecordUntilItEnds) {
  const vexa_test::TemporaryFolder folder("free-beside-save");
  const std::string path = folder / "board.mcf";
  ASSERT_EQ(0, Fg_saveConfig(record_, path.c_str()));
  const int holder = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_LE(0, holder);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(holder, F_OFD_SETLK, &lock));
  Fg_Struct* record = record_;
  std::atomic<bool> released{false};
  bool refusedWhileHeld = false;
  std::thread releaser([&] {
    const Clock::time_point deadline = Clock::now() + kFreedWithin;
    std::uint32_t width = 0;
    while (!refusedWhileHeld && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      refusedWhileHeld =
          Fg_getParameterWithType(record, kWidth, &width, 0, 2) == FG_SIM_RECORD_NOT_OPEN;
    }
    released = true;
    ::close(holder);
  });
  EXPECT_EQ(0, freeBeside(
                   [record, &path] { return std::int64_t{Fg_saveConfig(record, path.c_str())}; },
                   std::chrono::milliseconds(100)));
  EXPECT_TRUE(released.load()) << "the free returned before the save that held the record";
  releaser.join();
  EXPECT_TRUE(refusedWhileHeld) << "a call that began during the free was let in";
}

// Parameter calls of other threads right through the free: each answers as if the record were
// open (0) or as for a record that is not open (-2), never anything read from a freed record.
TEST_F(FreeBesideWaits, CallsRightThroughTheFreeAnswerZeroOrMinusTwo) {
  std::atomic<bool> freeing{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  Fg_Struct* record = record_;
  for (int caller = 0; caller < 4; ++caller) {
    callers.emplace_back([&, record] {
      while (!freeing.load()) std::this_thread::yield();
      for (int round = 0; round < 200; ++round) {
        std::uint32_t width = 0;
        const std::int32_t read = Fg_getParameterWithType(record, kWidth, &width, 0, 2);
        if (read != 0 && read != FG_SIM_RECORD_NOT_OPEN) ++unexpected;
        if (read == 0 && width != 1024) ++unexpected;
        const std::int64_t last = Fg_getLastPicNumberEx(record, 0, nullptr);
        if (last != 0 && last != FG_SIM_RECORD_NOT_OPEN) ++unexpected;
      }
    });
  }
  freeing = true;
  EXPECT_EQ(0, Fg_FreeGrabber(record_));
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(0, unexpected.load());
  // A call after the free: -2, with a record that names the call.
  capture_.Clear();
  std::uint32_t width = 0;
  EXPECT_EQ(FG_SIM_RECORD_NOT_OPEN, Fg_getParameterWithType(record_, kWidth, &width, 0, 2));
  const std::vector<std::string> records = capture_.TakeErrors();
  ASSERT_EQ(1u, records.size()) << ::testing::PrintToString(records);
  EXPECT_NE(std::string::npos, records[0].find("grabcore: Fg_getParameterWithType: "))
      << records[0];
  EXPECT_NE(std::string::npos, records[0].find("freed by Fg_FreeGrabber")) << records[0];
}

}  // namespace
