// An opening takes a camera port that another user holds as it is only where the port's set-up is
// known done, and no wait for what another user holds (a users' file, the lock of a link's resets)
// keeps an opening, a scan or a release past its bound; through the public header, on simulated
// boards that every program of the test shares (made anew for boards at power-up, the ports'
// set-up records cleared as a boot clears them):
// - another account keeps a port's users' file locked shared, the board at power-up (and writes
//   the port's set-up record "completed" as well): an opening of a CoaXPress or Camera Link HS
//   board (own transceivers, behind PHYs) is refused at once with -1019 and an error record that
//   names the port, its users' file and the other account's process, and resets nothing; a record
//   that the other account wrote is not taken where the board tells it is not so (Camera Link HS),
//   and is where the board tells nothing (CoaXPress, whose ports every scan resets as it needs);
//   a Camera Link opening, which sets nothing up, answers 0; once the hold ends, the next opening
//   sets the board up and its scan finds every camera;
// - another account keeps the locks of the resets of both channels' links of a Camera Link HS board
//   (own transceivers, behind PHYs), a program alone on the board: its opening sets the board up
//   without waiting for them, and its scan and its release each end within their bounds, the
//   scan's record naming the lock and the other account's process; a link lost meanwhile gets its
//   reset once the hold ends, and the links then come up;
// - another program is stopped (SIGSTOP, as a debugger stops it) in the middle of a link's bring-up
//   behind PHYs, holding the link's resets: a program that opens the board beside it takes the
//   board as it is, and its scan and release end within their bounds, the scan's record naming the
//   stopped program.
// The programs killed in the middle of their set-ups are KilledSetUpTest.cpp's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "OtherProgram.h"
#include "PortSetUpFixture.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/templates/platform/InterProcessUse.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace port_set_up_test {
namespace {

using board_kinds_test::kLinkResetPending;
using board_kinds_test::OtherProgram;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using vexa::templates::platform::InterProcessLock;
using vexa::templates::platform::InterProcessUse;
using vexa_test::ForkedChild;

// --- another account's hold of a users' file
// -------------------------------------------------------

struct HeldCase {
  Kind kind;
  bool recordWritten;  // the other account writes the port's set-up record "completed"
  int32_t opened;      // what the opening answers
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.kind.name << (c.recordWritten ? " with a record the other account wrote" : "");
}

class UsersFileHeld : public ::testing::TestWithParam<HeldCase> {
 protected:
  vexa_test::LogCapture log{vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so"};
};

TEST_P(UsersFileHeld, TheOpeningTakesThePortAsItIsOnlyWhereItsSetUpIsKnownDone) {
  const HeldCase& c = GetParam();
  BoardsAtPowerUp boards;
  const std::string usersFile =
      vexa_test::LockFilePath(PortLockName(c.kind.boardIndex, 0) + ".users");
  ForkedChild other([&](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!BecomeAnotherAccount()) return 1;
    InterProcessUse use(PortLockName(c.kind.boardIndex, 0) + ".users");
    if (!use.Share(0)) return 2;
    if (c.recordWritten && !WriteSetUpRecord(c.kind.boardIndex, 0, 1)) return 3;
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(other.WaitReady(30000));
  log.Clear();
  const uint64_t from = MonotonicNs();
  {
    Opening opening(c.kind.boardIndex);
    std::cout << ::testing::PrintToString(c) << ": the opening answers " << opening.Status()
              << " after " << opening.Seconds() << " s\n";
    EXPECT_EQ(c.opened, opening.Status());
    EXPECT_LT(opening.Seconds(), 20.0);
    if (c.opened == kRefused) {
      const std::string named = "The users' file of camera port 0 of board " +
                                std::to_string(c.kind.boardIndex) + " " + usersFile +
                                " is held by process " + std::to_string(other.Pid()) + " (";
      const std::vector<std::string> records = ErrorRecordsWith(log, named);
      ASSERT_FALSE(records.empty()) << "no error record names the port and its holder";
      EXPECT_NE(std::string::npos, records[0].find("uid " + std::to_string(kOtherAccount)))
          << records[0];
      EXPECT_EQ(std::vector<uint32_t>{}, ResetKindsBy(c.kind.boardIndex, getpid(), from))
          << "the refused opening reset the board";
    } else {
      EXPECT_TRUE(ScanFindsEveryCamera(c.kind, opening.Board()));
    }
  }
  other.Kill();
  Opening next(c.kind.boardIndex);
  EXPECT_EQ(0, next.Status());
  EXPECT_TRUE(ScanFindsEveryCamera(c.kind, next.Board()));
}

INSTANTIATE_TEST_SUITE_P(
    Each, UsersFileHeld,
    ::testing::Values(HeldCase{kCoaXPress, false, kRefused}, HeldCase{kCoaXPress, true, 0},
                      HeldCase{kCameraLink, false, 0}, HeldCase{kOwnTransceivers, false, kRefused},
                      HeldCase{kOwnTransceivers, true, kRefused},
                      HeldCase{kBehindPhys, false, kRefused},
                      HeldCase{kBehindPhys, true, kRefused}),
    [](const auto& info) {
      return std::string(info.param.kind.name) + (info.param.recordWritten ? "RecordWritten" : "");
    });

// --- the locks of the links' resets held
// -----------------------------------------------------------

class ResetsHeld : public PortSetUp {};

// Bounds of what a program alone on the board does while another holds its links' resets: the
// opening waits for none of them (it takes its own time, behind PHYs seconds for the PHYs'
// set-ups); a scan is its discovery time-out and its look at the links (the link-state threads
// hold nothing while they try the locks); a release waits for a thread's try (100 ms).
constexpr double kOpeningBoundSeconds = 60;
constexpr double kScanBoundSeconds = kScanMs / 1000.0 + 5;
constexpr double kFreeBoundSeconds = 5;

// A program's resets of a channel's link (an X-Core or transceiver reset) since `from`.
bool ResetsChannel(uint32_t boardIndex, uint32_t channel, uint64_t from) {
  static const auto read = SimControl<decltype(&VexaSimReadBoardResets)>("VexaSimReadBoardResets");
  uint32_t count = 0;
  read(boardIndex, nullptr, 0, &count);
  std::vector<VexaSimBoardReset> records(count);
  read(boardIndex, records.data(), count, &count);
  records.resize(std::min<size_t>(records.size(), count));
  return std::any_of(records.begin(), records.end(), [&](const VexaSimBoardReset& record) {
    return record.pid == getpid() && record.port == channel && record.timeNs >= from &&
           (record.kind == VEXA_SIM_RESET_CORE || record.kind == VEXA_SIM_RESET_TRANSCEIVER);
  });
}

TEST_P(ResetsHeld, ByAnotherAccountTheOpeningScanAndReleaseEachEndWithinTheirBounds) {
  const Kind& kind = GetParam();
  BoardsAtPowerUp boards;
  const auto cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
  ASSERT_NE(nullptr, cable);
  ForkedChild other([&](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!BecomeAnotherAccount()) return 1;
    std::vector<std::unique_ptr<InterProcessLock>> resets;
    for (uint32_t port = 0; port < 2; ++port) {
      resets.push_back(std::make_unique<InterProcessLock>(
          (PortLockName(kind.boardIndex, port) + ".resets").c_str(), true));
      if (!resets.back()->TryLock(1000)) return 2;
    }
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(other.WaitReady(30000));
  log.Clear();
  Opening alone(kind.boardIndex);
  EXPECT_EQ(0, alone.Status());
  EXPECT_LT(alone.Seconds(), kOpeningBoundSeconds);
  // Set up whole: behind PHYs, both PHYs set up (their steps are not passed over).
  const std::vector<uint32_t> setUp = ResetKindsBy(kind.boardIndex, getpid());
  EXPECT_TRUE(Has(setUp, VEXA_SIM_RESET_GLOBAL_DONE));
  if (kind.phys) {
    EXPECT_EQ(4, std::count(setUp.begin(), setUp.end(), VEXA_SIM_RESET_PHY_SETUP))
        << "each PHY set up in the global reset and in its channel's";
  }
  // The links are up, their bring-ups waiting for the locks.
  for (uint32_t channel = 0; channel < 2; ++channel) {
    EXPECT_TRUE(WaitForLinkState(alone.Board(), channel, kLinkResetPending)) << channel;
  }
  const Clock::time_point scanStart = Clock::now();
  const int32_t scanned = Vgc_scanPorts(alone.Board(), kind.portMask, kScanMs, 0);
  const double scanSeconds = SecondsSince(scanStart);
  EXPECT_EQ(kNoCamera, scanned);
  EXPECT_LT(scanSeconds, kScanBoundSeconds);
  const std::string holder = "it is held by process " + std::to_string(other.Pid());
  const std::vector<std::string> records = ErrorRecordsWith(log, holder);
  ASSERT_FALSE(records.empty()) << "no error record names the holder of the links' resets";
  EXPECT_NE(std::string::npos, records[0].find("The lock of the resets of camera port "))
      << records[0];
  EXPECT_NE(std::string::npos, records[0].find("uid " + std::to_string(kOtherAccount)))
      << records[0];
  // A release while the hold lasts: of a second handle, whose link-state threads try the locks
  // as well.
  double freeSeconds = 0;
  {
    Opening second(kind.boardIndex);
    EXPECT_EQ(0, second.Status());
    EXPECT_TRUE(WaitForLinkState(second.Board(), 0, kLinkResetPending));
    freeSeconds = second.Free();
  }
  EXPECT_LT(freeSeconds, kFreeBoundSeconds);
  // A link lost meanwhile is owed its reset, which runs once the hold ends; the links then come
  // up, and the scan finds both cameras.
  ASSERT_EQ(0, cable(kind.boardIndex, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t released = MonotonicNs();
  other.Kill();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(ResetsChannel(kind.boardIndex, 0, released)) << "the lost link's reset did not run";
  ASSERT_EQ(0, cable(kind.boardIndex, 0, 1));
  EXPECT_TRUE(ScanFindsEveryCamera(kind, alone.Board()));
  std::cout << kind.name << ", the links' resets held by another account: opened in "
            << alone.Seconds() << " s, scan " << scanned << " in " << scanSeconds
            << " s, released in " << freeSeconds << " s\n";
}

class StoppedBringUp : public PortSetUp {};

// Whether process pid is stopped (its state in /proc/<pid>/stat).
bool IsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'T';
}

// Stops process pid (SIGSTOP) at a moment where it holds the lock file `held` exclusively and none
// of `others`, within a minute; true once it is stopped so.
bool StopHolding(pid_t pid, const std::string& held, const std::vector<std::string>& others) {
  const auto holdsOthers = [&] {
    return std::any_of(others.begin(), others.end(),
                       [&](const std::string& other) { return HoldsFlock(pid, other, false); });
  };
  const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < end) {
    if (!HoldsFlock(pid, held, true) || holdsOthers()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    kill(pid, SIGSTOP);
    while (!IsStopped(pid)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (HoldsFlock(pid, held, true) && !holdsOthers()) return true;
    kill(pid, SIGCONT);
  }
  return false;
}

// Another program on the board is stopped (SIGSTOP) while it brings a link up, holding the link's
// resets: a program that opens the board beside it takes the board as it is, and its scan and
// release end within their bounds, the scan's record naming the stopped program.
TEST_P(StoppedBringUp, TheScanAndReleaseOfAProgramBesideEachEndWithinTheirBounds) {
  const Kind& kind = GetParam();
  BoardsAtPowerUp boards;
  OtherProgram stopped(Holding(kind));
  // Stopped between two register accesses of the bring-up (in one of its pauses): holding the
  // link's resets, and neither a port's exchange nor the board's register lock, whose waits are
  // their own (a stop in the middle of an exchange costs the others that exchange's bound).
  const std::vector<std::string> others = {
      vexa_test::LockFilePath(PortLockName(kind.boardIndex, 0)),
      vexa_test::LockFilePath(PortLockName(kind.boardIndex, 1)),
      vexa_test::LockFilePath("vexa_genicam-board_" + std::to_string(kind.boardIndex) +
                              "-reg_lock")};
  ASSERT_TRUE(StopHolding(stopped.Pid(),
                          vexa_test::LockFilePath(PortLockName(kind.boardIndex, 0) + ".resets"),
                          others));
  log.Clear();
  double scanSeconds = 0;
  double freeSeconds = 0;
  {
    Opening beside(kind.boardIndex);
    EXPECT_EQ(0, beside.Status());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Clock::time_point scanStart = Clock::now();
    Vgc_scanPorts(beside.Board(), kind.portMask, kScanMs, 0);
    scanSeconds = SecondsSince(scanStart);
    EXPECT_EQ(0, Vgc_isCameraAvailable(beside.Board(), 0)) << "a link whose bring-up is stopped";
    const std::string holder = "it is held by process " + std::to_string(stopped.Pid());
    EXPECT_FALSE(ErrorRecordsWith(log, holder).empty())
        << "no error record names the holder of the link's resets";
    freeSeconds = beside.Free();
  }
  EXPECT_LT(scanSeconds, kScanBoundSeconds);
  EXPECT_LT(freeSeconds, kFreeBoundSeconds);
  ASSERT_EQ(0, kill(stopped.Pid(), SIGCONT));
  stopped.Stop();
  std::cout << kind.name << ", a program stopped in a link's bring-up: scan in " << scanSeconds
            << " s, release in " << freeSeconds << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Each, ResetsHeld, ::testing::Values(kOwnTransceivers, kBehindPhys),
                         [](const auto& info) { return std::string(info.param.name); });

// Behind PHYs, where a link's bring-up holds its resets for seconds.
INSTANTIATE_TEST_SUITE_P(BehindPhys, StoppedBringUp, ::testing::Values(kBehindPhys),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace port_set_up_test
