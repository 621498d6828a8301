// A program whose board's register lock another process holds for longer than the lock's bound,
// through the public header on the simulated CoaXPress board: every call that waits for the
// lock answers a code once the bound has passed, with an error record that names the lock, its
// holder and what to do, and the board's release ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CapiFixture.h"
#include "SimBoardFixture.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLockName[] = "vexa_genicam-board_0-reg_lock";
constexpr uint32_t kBoundMs = 2000;  // the register lock's bound (kRegisterLockWaitMs)

uint64_t MillisecondsSince(Clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A process that holds the board's register lock until it is killed.
class LockHolder {
 public:
  LockHolder()
      : child_([](vexa_test::ForkedChild::Channel& channel) {
          prctl(PR_SET_PDEATHSIG, SIGKILL);  // no holder outlives a test that fails hard
          vexa::templates::platform::InterProcessLock lock(kLockName, true);
          lock.Lock();
          channel.Ready();
          pause();
          return 0;
        }) {}
  bool Ready() { return child_.WaitReady(30000); }
  // Ends the holder, which lets the lock go.
  void Release() { child_.Kill(); }

 private:
  vexa_test::ForkedChild child_;
};

// A call of the public interface and the code it answers while another process holds the lock.
struct WaitingCall {
  const char* name;
  std::function<int32_t(capi_test::ScannedSimBoard&)> call;
  int32_t code;
};

// Each call, made while another process holds the lock all along, answers its code after it
// waited the lock's bound, and well before the hold ends; the record of each wait names the
// lock, the process that holds it and what to do. The board is then released, and a board
// initialised meanwhile answers -1019.
TEST(BoardLockWait, EveryCallThatWaitsAnswersACodeOnceTheBoundHasPassed) {
  vexa_test::TemporaryFolder folder("lock-wait");
  const std::string profile = folder / "low-level.xml";
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(sim.board, profile.c_str()));
  vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.CxpController", 5);

  uint32_t port = 0;
  const WaitingCall calls[] = {
      {"Vgc_powerSwitchExt", [](auto& s) { return Vgc_powerSwitchExt(s.board, 1, 0); }, -1019},
      {"Vgc_getBoardPropertyWithType CxpTransceiverNotInTable",
       [&](auto& s) {
         uint32_t value = 0;
         return Vgc_getBoardPropertyWithType(s.board, "CxpTransceiverNotInTable", &value,
                                             VGC_PROPERTY_TYPE_UINT32, &port);
       },
       -1019},
      {"Vgc_setBoardPropertyWithType SET_LINK_CONFIG_FREQ",
       [](auto& s) {
         uint32_t rate = 3125;
         uint32_t master = 1;
         return Vgc_setBoardPropertyWithType(s.board, "SET_LINK_CONFIG_FREQ", &rate, 1, &master);
       },
       -1202},  // the camera's link configuration, a camera transfer, did not go through
      {"Vgc_getCameraPropertyWithType ISTRANSCEIVERLOCKED",
       [](auto& s) {
         uint32_t value = 0;
         uint32_t type = VGC_PROPERTY_TYPE_UINT32;
         return Vgc_getCameraPropertyWithType(s.camera, "ISTRANSCEIVERLOCKED", &value, &type,
                                              nullptr);
       },
       -1019},
      {"Vgc_RestoreLowLevelLinkProfile",
       [&](auto& s) { return Vgc_RestoreLowLevelLinkProfile(s.board, profile.c_str()); }, -1019},
      {"Vgc_registerReadFromCamera",
       [](auto& s) {
         uint32_t value = 0;
         return Vgc_registerReadFromCamera(s.camera, &value, 0x0);
       },
       -1019},
      {"Vgc_memoryReadFromCamera",
       [](auto& s) {
         uint32_t value = 0;
         return Vgc_memoryReadFromCamera(s.camera, &value, 0x0, sizeof value);
       },
       -1606},
      {"Vgc_connectCamera", [](auto& s) { return Vgc_connectCamera(s.camera); }, -1019},
      {"Vgc_getIntegerValue",
       [](auto& s) {
         int64_t width = 0;
         return Vgc_getIntegerValue(s.camera, "Width", &width);
       },
       -1999},  // a feature whose register transfer stopped (-1606), as for any camera access
      // After the camera's calls: a link connection that fails leaves the camera's accesses
      // refused (-1202, without a wait) until one confirms it.
      {"Vgc_LinkConnect", [](auto& s) { return Vgc_LinkConnect(s.board, s.camera); }, -1019},
      // Last: a scan deletes the board's cameras, also one that fails.
      {"Vgc_scanPorts", [](auto& s) { return Vgc_scanPorts(s.board, 0xF, 1000, 0); }, -1019},
  };

  LockHolder holder;
  ASSERT_TRUE(holder.Ready());
  for (const WaitingCall& entry : calls) {
    SCOPED_TRACE(entry.name);
    records.Clear();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(entry.code, entry.call(sim));
    const uint64_t waited = MillisecondsSince(start);
    EXPECT_GE(waited, kBoundMs);
    EXPECT_LT(waited, 10 * kBoundMs) << "it waited on for the holder";
    const std::vector<std::string> texts = records.Texts("vexa.genicam.CxpController", 5);
    bool named = false;
    for (const std::string& text : texts) {
      named =
          named ||
          (text.find("|The board's register lock " + vexa_test::LockFilePath(kLockName) +
                     " was not let go within ") != std::string::npos &&
           text.find(" ms: it is held by process ") != std::string::npos &&
           text.find("end a program that holds it longer, then call again") != std::string::npos);
    }
    EXPECT_TRUE(named) << ::testing::PrintToString(texts);
  }

  const Clock::time_point start = Clock::now();
  Vgc_freeBoard(sim.board);
  sim.board = nullptr;
  EXPECT_LT(MillisecondsSince(start), 10 * kBoundMs);

  VgcBoardHandle* board = nullptr;
  EXPECT_EQ(-1019, Vgc_initBoard(sim.grabber, 0, &board));
  EXPECT_EQ(nullptr, board);
}

// A link check whose count of the link's errors waited for the register lock, which another
// process held for half a second, judges the errors over the time that count covers: the camera
// switched off is seen as lost, and so it is by a check right after, whose count comes at once
// (judged against the time since the first check began, the errors of that moment looked few).
TEST(BoardLockWait, ALinkCheckThatWaitedForTheLockJudgesTheTimeItsCountCovers) {
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const auto transceiverLocked = [&] {
    uint32_t value = 0xDEAD;
    uint32_t type = VGC_PROPERTY_TYPE_UINT32;
    EXPECT_EQ(0, Vgc_getCameraPropertyWithType(sim.camera, "ISTRANSCEIVERLOCKED", &value, &type,
                                               nullptr));
    return value;
  };
  ASSERT_EQ(1u, transceiverLocked());
  ASSERT_EQ(0, Vgc_powerSwitchExt(sim.board, 1, 0));
  LockHolder holder;
  ASSERT_TRUE(holder.Ready());
  // Past the 100 ms within which a check answers the last one's result.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    holder.Release();
  });
  const uint32_t afterTheWait = transceiverLocked();
  release.join();
  EXPECT_EQ(0u, afterTheWait);
  EXPECT_EQ(0u, transceiverLocked());
  EXPECT_EQ(0, Vgc_powerSwitchExt(sim.board, 1, 1));
}

// A board whose lock file is replaced while it is open by something that is no lock file (its
// owner removed the file, another user put a folder at the name): a register sequence answers
// -1019 and a transfer -1606 at once, each after an error record that names the file and what
// to do, and the board's release ends.
TEST(BoardLockWait, ALockFileReplacedWhileTheBoardIsOpenIsNamedAndNothingWaits) {
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.CxpController", 5);
  const std::string path = vexa_test::LockFilePath(kLockName);
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  const struct FolderRemoval {
    std::string path;
    ~FolderRemoval() { rmdir(path.c_str()); }  // never left in the lock folder
  } removal{path};

  uint32_t value = 0;
  EXPECT_EQ(-1019, Vgc_powerSwitchExt(sim.board, 1, 0));
  EXPECT_EQ(-1606, Vgc_memoryReadFromCamera(sim.camera, &value, 0x0, sizeof value));
  int named = 0;
  for (const std::string& text : records.Texts("vexa.genicam.CxpController", 5)) {
    if (text.find("The board's register lock cannot be taken: the lock file " + path) !=
            std::string::npos &&
        text.find("it is a folder, not a lock file") != std::string::npos &&
        text.find("(rmdir " + path + ")") != std::string::npos) {
      ++named;
    }
  }
  EXPECT_EQ(2, named) << ::testing::PrintToString(records.Texts("vexa.genicam.CxpController", 5));
  Vgc_freeBoard(sim.board);
  sim.board = nullptr;
}

// A board whose register lock is a users' file (no lock file of root, as without an installation
// as root) tells so in one warning record as it is opened, naming the file and what its owner can
// do, and no more as its register sequences take the lock again, nor when the process opens the
// board again.
TEST(BoardLockWait, ABoardWhoseLockIsAUsersFileTellsSoOnce) {
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
    records.SetLevel("vexa.genicam.CxpController", 4);  // warnings too
    for (int opened = 0; opened < 2; ++opened) {
      capi_test::ScannedSimBoard sim;
      ASSERT_TRUE(sim.scanned);
      EXPECT_EQ(0, Vgc_powerSwitchExt(sim.board, 1, 1));
    }
    const std::string told = "The board's register lock: the lock file is " +
                             vexa_test::LockFilePath(kLockName) + " of ";
    int warnings = 0;
    for (const std::string& text : records.Texts("vexa.genicam.CxpController", 4)) {
      if (text.find(told) != std::string::npos &&
          text.find("The file's owner can remove it") != std::string::npos) {
        ++warnings;
      }
    }
    EXPECT_EQ(1, warnings) << ::testing::PrintToString(
        records.Texts("vexa.genicam.CxpController", 4));
  }));
}

}  // namespace
