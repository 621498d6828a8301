// A program killed (SIGINT, as a Ctrl-C) at a random moment of its opening's set-up of a board
// while this program's opening waits for it, ten times on every board kind, through the public
// header on simulated boards that the programs share (made anew for each kill, as at power-up): this program's opening answers 0, having
// set the board up itself wherever the killed program had not completed its set-up (on Camera Link
// HS every other kill comes in a forced reset of a board set up before), and its scan finds every
// camera. On CoaXPress the killed program's set-up is held in the middle by the board's register
// lock, which a third program holds meanwhile; Camera Link sets nothing up, and is killed at a
// random moment of its opening.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "OtherProgram.h"
#include "PortSetUpFixture.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_sim_control.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace port_set_up_test {
namespace {

using board_kinds_test::OtherProgram;
using vexa::templates::platform::InterProcessLock;
using vexa_test::ForkedChild;

class KilledSetUp : public PortSetUp {};

// Holds the board's register lock for a while, as a program with a register sequence under way
// does: a CoaXPress opening's set-up waits for it with the ports held alone.
std::unique_ptr<ForkedChild> HoldRegisterLock(uint32_t boardIndex) {
  return std::make_unique<ForkedChild>([boardIndex](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    InterProcessLock lock(("vexa_genicam-board_" + std::to_string(boardIndex) + "-reg_lock").c_str(),
                          true);
    if (!lock.TryLock(1000)) return 1;
    channel.Ready();
    pause();
    return 0;
  });
}

TEST_P(KilledSetUp, TheWaitingOpeningSetsTheBoardUpItselfAndItsScanFindsEveryCamera) {
  const Kind& kind = GetParam();
  constexpr int kKills = 10;
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  const std::string usersFile = vexa_test::LockFilePath(PortLockName(kind.boardIndex, 0) + ".users");
  // How long a set-up holds the ports alone: measured on a program alone on Camera Link HS (behind
  // PHYs, seconds); on CoaXPress as long as the board's register lock is held below, within its
  // 2 s bound; on Camera Link, which sets nothing up, the kill comes at a random moment of the
  // opening.
  double window = kind.boardIndex == kCoaXPress.boardIndex ? 1.5 : 1.0;
  if (kind.clhs) {
    BoardsAtPowerUp boards;
    OtherProgram alone(Holding(kind));
    ASSERT_TRUE(WaitUntilHeldAlone(alone.Pid(), usersFile));
    const Clock::time_point start = Clock::now();
    while (HoldsFlock(alone.Pid(), usersFile, true)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    window = SecondsSince(start);
    alone.Interrupt();
  }
  int setUpAgain = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    // On the board's own transceivers every other kill comes in a forced reset of a board that a
    // program set up and freed before (the grabber status still marking the global reset done).
    const bool forced = kind.clhs && !kind.phys && kill % 2 == 1;
    SCOPED_TRACE("kill " + std::to_string(kill) + (forced ? " of a forced reset" : "") +
                 ", seed " + std::to_string(seed));
    BoardsAtPowerUp boards;
    // On CoaXPress a program set the board up and scanned it before, leaving its control cores
    // running and its set-up recorded completed: a set-up again puts them into reset.
    const bool usedBefore = kind.boardIndex == kCoaXPress.boardIndex;
    if (forced || usedBefore) {
      Opening earlier(kind.boardIndex);
      ASSERT_EQ(0, earlier.Status());
      if (usedBefore) {
        ASSERT_TRUE(ScanFindsEveryCamera(kind, earlier.Board()));
      }
    }
    const uint64_t from = MonotonicNs();
    std::unique_ptr<ForkedChild> registers;
    if (kind.boardIndex == kCoaXPress.boardIndex) {
      registers = HoldRegisterLock(kind.boardIndex);
      ASSERT_TRUE(registers->WaitReady(30000));
    }
    OtherProgram killed(Holding(kind, forced));
    // The set-up under way: the killed program holds the ports alone (Camera Link sets nothing up:
    // a random moment of its opening).
    if (kind.boardIndex != kCameraLink.boardIndex) {
      ASSERT_TRUE(WaitUntilHeldAlone(killed.Pid(), usersFile));
    }
    std::unique_ptr<Opening> waiting;
    std::thread opening([&] { waiting = std::make_unique<Opening>(kind.boardIndex); });
    const double delay = std::uniform_real_distribution<double>(0, window)(random);
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    const bool midSetUp = HoldsFlock(killed.Pid(), usersFile, true);
    killed.Interrupt();
    registers.reset();
    opening.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(0, waiting->Status()) << "killed after " << delay << " s";
    if (kind.clhs) {
      // A set-up that the killed program did not complete (its global reset not done) this
      // program did again.
      const bool doneBeforeKill = Has(ResetKindsBy(kind.boardIndex, killed.Pid()),
                                      VEXA_SIM_RESET_GLOBAL_DONE);
      const bool setUpHere =
          Has(ResetKindsBy(kind.boardIndex, getpid(), from), VEXA_SIM_RESET_GLOBAL_DONE);
      EXPECT_TRUE(doneBeforeKill || setUpHere) << "a half set-up board taken as it is";
      if (setUpHere) ++setUpAgain;
    } else if (midSetUp) {
      // Killed in the middle of its set-up (held there by the register lock, before it touched a
      // core): this program set the ports up again, putting their running cores into reset.
      EXPECT_TRUE(Has(ResetKindsBy(kind.boardIndex, getpid(), from), VEXA_SIM_RESET_CORE))
          << "a half set-up board taken as it is";
      ++setUpAgain;
    }
    EXPECT_TRUE(ScanFindsEveryCamera(kind, waiting->Board()));
  }
  std::cout << kind.name << ": " << kKills << " programs killed at random moments of their set-up "
            << "(of " << window << " s): the waiting opening set the board up again after "
            << setUpAgain << " of them, and answered 0 and found every camera after each\n";
}

INSTANTIATE_TEST_SUITE_P(Each, KilledSetUp,
                         ::testing::Values(kCoaXPress, kCameraLink, kOwnTransceivers, kBehindPhys),
                         [](const auto& info) { return std::string(info.param.name); });


}  // namespace
}  // namespace port_set_up_test
