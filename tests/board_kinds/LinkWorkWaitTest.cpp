// A wait for the link work of a board's camera ports (the port scans, link connections and link
// configurations of every handle of every program on the board index), through the public header
// on the simulated boards. The wait waits out each holder's hold, not the queue before it: it gives
// up only behind one holder (a thread of the program, or another program) that has held the link
// work past the bound (shortened for these tests through VEXA_TEST_LINK_WORK_WAIT_MS), with an
// error record that names that holder and its hold. A port scan holds the link work for less than
// the bound, whatever its discovery time-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/TestNames.h"

namespace {

using board_kinds_test::CameraProperty;
using board_kinds_test::kLinkReady;
using board_kinds_test::TwoCameraBoard;
using board_kinds_test::WaitForLinkState;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kBoundMs = 3000;  // VEXA_TEST_LINK_WORK_WAIT_MS of the test
constexpr uint32_t kScanMs = 300;

uint64_t MillisecondsSince(Clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

// A setting of the settings table, given through its environment variable while the object
// lives; the board handles made meanwhile take it.
class Setting {
 public:
  Setting(const char* variable, uint32_t value) : variable_(variable) {
    setenv(variable, std::to_string(value).c_str(), 1);
  }
  ~Setting() { unsetenv(variable_); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  const char* variable_;
};

// A handle of the board on the board record, freed with the object.
class Handle : public board_kinds_test::HandleOnRecord {
 public:
  Handle(Fg_Struct* grabber, const TwoCameraBoard& kind)
      : HandleOnRecord(grabber, kind.linkThreads) {}
};

// The board record of a kind's board; freed with the object, after the handles made on it.
class BoardRecord {
 public:
  explicit BoardRecord(const TwoCameraBoard& kind) : grabber_(Fg_Init(nullptr, kind.boardIndex)) {
    EXPECT_NE(nullptr, grabber_);
  }
  ~BoardRecord() {
    if (grabber_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(grabber_));
    }
  }
  BoardRecord(const BoardRecord&) = delete;
  BoardRecord& operator=(const BoardRecord&) = delete;

  Fg_Struct* Grabber() const { return grabber_; }

 private:
  Fg_Struct* grabber_;
};

// A scan of a handle on a thread of its own, started with the object: its result and the kernel
// id of its thread once it has ended.
class ScanOnItsOwn {
 public:
  ScanOnItsOwn(const Handle& handle, const TwoCameraBoard& kind, uint32_t timeoutMs)
      : thread_([this, &handle, &kind, timeoutMs] {
          scanner_ = static_cast<uint32_t>(gettid());
          result_ = Vgc_scanPorts(handle.Board(), kind.portMask, timeoutMs, 0);
          ended_ = true;
        }) {}
  ~ScanOnItsOwn() { Join(); }
  ScanOnItsOwn(const ScanOnItsOwn&) = delete;
  ScanOnItsOwn& operator=(const ScanOnItsOwn&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Ended() const { return ended_.load(); }
  uint32_t Scanner() const { return scanner_.load(); }
  int32_t Result() const { return result_.load(); }

 private:
  std::atomic<uint32_t> scanner_{0};
  std::atomic<int32_t> result_{1};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Gives a scan started on another thread the time to take the link work of the board's ports.
void LetTheScanStart() {
  std::this_thread::sleep_for(milliseconds(500));
}

void ExpectBothCamerasFound(VgcBoardHandle* board) {
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 1));
}

// A handle whose cameras are scanned and link-connected, to link-connect them again beside
// another handle's link work.
struct LinkingHandle {
  LinkingHandle(Fg_Struct* grabber, const TwoCameraBoard& kind) : handle(grabber, kind) {
    EXPECT_EQ(0, Vgc_scanPorts(handle.Board(), kind.portMask, kScanMs, 0));
    EXPECT_EQ(0, Vgc_LinkConnect(handle.Board(), nullptr));
  }
  Handle handle;
};

class LinkWorkWait : public ::testing::TestWithParam<TwoCameraBoard> {};

// A scan whose discovery time-out is twice the link work's bound, beside another handle's link
// connection: the link connection answers 0, since the scan holds the link work for less than
// the bound (the Camera Link HS discovery waits that time-out, cut to half the bound; the other
// kinds' discoveries do not wait it), and the scan finds both cameras, as it does alone.
TEST_P(LinkWorkWait, ALinkConnectionBesideAScanWithATimeOutPastTheBoundAnswers0) {
  const TwoCameraBoard& kind = GetParam();
  BoardRecord record(kind);
  LinkingHandle linking(record.Grabber(), kind);
  Handle scanning(record.Grabber(), kind);
  ScanOnItsOwn scan(scanning, kind, 2 * kBoundMs);
  LetTheScanStart();
  EXPECT_EQ(0, Vgc_LinkConnect(linking.handle.Board(), nullptr));
  scan.Join();
  EXPECT_EQ(0, scan.Result());
  ExpectBothCamerasFound(scanning.Board());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LinkWorkWait,
                         ::testing::Values(board_kinds_test::kTwoCameraCoaXPress,
                                           board_kinds_test::kTwoCameraLink,
                                           board_kinds_test::kTwoCameraLinkHs),
                         [](const auto& info) { return std::string(info.param.name); });

// A kind whose scans can be made to hold the link work for a given time: the setting that
// stretches the scan's discovery, or its discovery time-out.
struct StretchedScan {
  TwoCameraBoard kind;
  const char* setting;  // a wait of the CoaXPress discovery, or null: the time-out
};

class QueuedScans : public ::testing::TestWithParam<StretchedScan> {};

// Three handles scan at once, each holding the link work for less than the bound, together for
// more; a fourth handle's link connection waits behind all three and answers 0, and so do the
// scans, each finding both cameras.
TEST_P(QueuedScans, ALinkConnectionBehindThemAnswers0) {
  const StretchedScan& stretched = GetParam();
  const TwoCameraBoard& kind = stretched.kind;
  constexpr uint32_t kHoldMs = kBoundMs * 45 / 100;
  BoardRecord record(kind);
  LinkingHandle linking(record.Grabber(), kind);
  std::vector<std::unique_ptr<Handle>> scanning;
  {
    std::unique_ptr<Setting> setting;
    if (stretched.setting != nullptr)
      setting = std::make_unique<Setting>(stretched.setting, kHoldMs);
    for (int i = 0; i < 3; ++i)
      scanning.push_back(std::make_unique<Handle>(record.Grabber(), kind));
  }
  const uint32_t timeout = stretched.setting != nullptr ? kScanMs : kHoldMs;
  std::vector<std::unique_ptr<ScanOnItsOwn>> scans;
  const Clock::time_point start = Clock::now();
  for (const auto& handle : scanning) {
    scans.push_back(std::make_unique<ScanOnItsOwn>(*handle, kind, timeout));
  }
  LetTheScanStart();
  EXPECT_EQ(0, Vgc_LinkConnect(linking.handle.Board(), nullptr));
  const uint64_t waited = MillisecondsSince(start);
  for (size_t i = 0; i < scans.size(); ++i) {
    scans[i]->Join();
    EXPECT_EQ(0, scans[i]->Result()) << "scan " << i;
    ExpectBothCamerasFound(scanning[i]->Board());
  }
  // The case at hand: the queue outlasted the bound.
  EXPECT_GT(waited, kBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueuedScans,
                         ::testing::Values(StretchedScan{board_kinds_test::kTwoCameraCoaXPress,
                                                         "VEXA_CXP_WAIT_AFTER_LINK_RESET_DONE"},
                                           StretchedScan{board_kinds_test::kTwoCameraLinkHs,
                                                         nullptr}),
                         [](const auto& info) { return std::string(info.param.kind.name); });

// A call of the public interface that waits for the link work of the board's ports.
struct WaitingCall {
  const char* name;
  std::function<int32_t(VgcBoardHandle*)> call;
};

// A CoaXPress scan whose discovery holds the link work for longer than the bound: each call of
// another handle that waits for it gives up with -1019 once the scan has held it for the bound
// (a call that comes after that, at once), before the scan ends, with an error record that names
// the port, the scan's thread and how long it has held the link work.
TEST(LinkWorkHeldPastTheBound, EveryCallThatWaitsGivesUpWithARecordOfTheHolder) {
  const TwoCameraBoard& kind = board_kinds_test::kTwoCameraCoaXPress;
  BoardRecord record(kind);
  LinkingHandle waiting(record.Grabber(), kind);
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(waiting.handle.Board(), 0, &camera));
  uint32_t master = CameraProperty(camera, "MASTERID");
  std::unique_ptr<Handle> scanning;
  {
    const Setting setting("VEXA_CXP_WAIT_AFTER_LINK_RESET_DONE", 3 * kBoundMs);
    scanning = std::make_unique<Handle>(record.Grabber(), kind);
  }
  vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.VGCBoardInterface", 5);
  const WaitingCall calls[] = {
      {"Vgc_LinkConnect", [](VgcBoardHandle* board) { return Vgc_LinkConnect(board, nullptr); }},
      {"Vgc_setBoardPropertyWithType SET_LINK_CONFIG_FREQ",
       [&master](VgcBoardHandle* board) {
         uint32_t rate = 3125;
         return Vgc_setBoardPropertyWithType(board, "SET_LINK_CONFIG_FREQ", &rate, 0, &master);
       }},
      // Last: a scan deletes the board's cameras, also one that fails.
      {"Vgc_scanPorts",
       [](VgcBoardHandle* board) { return Vgc_scanPorts(board, 0xF, kScanMs, 0); }},
  };

  ScanOnItsOwn scan(*scanning, kind, kScanMs);
  LetTheScanStart();
  for (const WaitingCall& entry : calls) {
    SCOPED_TRACE(entry.name);
    records.Clear();
    EXPECT_EQ(-1019, entry.call(waiting.handle.Board()));
    EXPECT_FALSE(scan.Ended()) << "the call waited for the holder to end";
    const std::string named = "|The link work of camera port 0 of board 0 was not let go: thread " +
                              std::to_string(scan.Scanner()) + " of this program has held it for ";
    bool found = false;
    for (const std::string& text : records.Texts("vexa.genicam.VGCBoardInterface", 5)) {
      const size_t at = text.find(named);
      if (at == std::string::npos) continue;
      found = true;
      EXPECT_GE(std::stoull(text.substr(at + named.size())), kBoundMs) << text;
      EXPECT_NE(std::string::npos, text.find(" ms, longer than a wait for it waits out (" +
                                             std::to_string(kBoundMs) + " ms); the call gives up."))
          << text;
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(
        records.Texts("vexa.genicam.VGCBoardInterface", 5));
  }
  scan.Join();
  EXPECT_EQ(0, scan.Result());
}

// Another program that holds the link work of port 0 of a board: it takes the port's link-work
// lock as a program of the board does (the lock class itself: a program that waits for it marks
// itself waiting, and a take that comes after waits behind it), holds it for holdMs from its take
// and ends; killed and collected with the object at the latest.
class OtherProgramsHold {
 public:
  OtherProgramsHold(uint32_t boardIndex, uint32_t holdMs) {
    const std::string name =
        "vexa_genicam-board_" + std::to_string(boardIndex) + "-port_0-lock.linkwork";
    int taken[2];
    EXPECT_EQ(0, pipe2(taken, O_CLOEXEC));
    pid_ = fork();
    if (pid_ == 0) {
      vexa::templates::platform::InterProcessLock lock(name.c_str(), true);
      lock.Lock();
      const char byte = 't';
      if (write(taken[1], &byte, 1) != 1) _exit(2);
      usleep(holdMs * 1000);
      _exit(0);
    }
    close(taken[1]);
    taken_ = taken[0];
  }
  ~OtherProgramsHold() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (taken_ >= 0) close(taken_);
  }
  OtherProgramsHold(const OtherProgramsHold&) = delete;
  OtherProgramsHold& operator=(const OtherProgramsHold&) = delete;

  // Waits until the program holds the link work; false when it ended without.
  bool WaitTaken() {
    char byte = 0;
    return read(taken_, &byte, 1) == 1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int taken_ = -1;
};

// Two other programs hold the link work of the camera's port one after the other, each for less
// than the bound, together for more; a link connection of this program comes while the first holds
// it and the second waits: whether it takes the link work before the second or after it (the lock
// hands it to a waiting program first, but one that did not run for 20 ms is passed over), it
// answers 0. A third program holds it past the bound: the link connection gives up with -1019 once
// it has waited out the bound, with an error record that names that program.
TEST(LinkWorkOfOtherPrograms, EachHoldWithinTheBoundIsWaitedOutAndOnePastItGivesUp) {
  const TwoCameraBoard& kind = board_kinds_test::kTwoCameraCoaXPress;
  constexpr uint32_t kHoldMs = kBoundMs * 7 / 10;
  BoardRecord record(kind);
  LinkingHandle waiting(record.Grabber(), kind);
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(waiting.handle.Board(), 0, &camera));
  {
    OtherProgramsHold first(kind.boardIndex, kHoldMs);
    ASSERT_TRUE(first.WaitTaken());
    OtherProgramsHold second(kind.boardIndex, kHoldMs);
    std::this_thread::sleep_for(milliseconds(200));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(0, Vgc_LinkConnect(waiting.handle.Board(), camera));
    std::cout << "the link connection waited " << MillisecondsSince(start)
              << " ms for the other programs' link work\n";
  }
  vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.VGCBoardInterface", 5);
  OtherProgramsHold past(kind.boardIndex, 4 * kBoundMs);
  ASSERT_TRUE(past.WaitTaken());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(-1019, Vgc_LinkConnect(waiting.handle.Board(), camera));
  const uint64_t waited = MillisecondsSince(start);
  EXPECT_GE(waited, kBoundMs);
  EXPECT_LT(waited, 3 * kBoundMs);
  const std::string named = "|The link work of camera port 0 of board 0 was not let go: process " +
                            std::to_string(past.Pid()) + " ";
  bool found = false;
  for (const std::string& text : records.Texts("vexa.genicam.VGCBoardInterface", 5)) {
    found = found || text.find(named) != std::string::npos;
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(
      records.Texts("vexa.genicam.VGCBoardInterface", 5));
}

}  // namespace
