// A Camera Link HS link that other users share, through the public header on the simulated boards
// (on the board's own transceivers and behind PHYs):
// - another account writes the state file of a channel's port while its cable is out, a second
//   handle open beside: once the cable is back, the link is Ready only with its camera answering
//   (what any user may write there costs at most a bring-up of the link);
// - a second handle of the program (which scans the board too), and another program on the board
//   index, open the board and bring their links up while this program reads its camera: every
//   read answers 0, and the simulation's record of the board's resets shows none of theirs; the
//   next program to open the board once nobody else uses it resets its channels as the first did;
// - ten programs open the board behind PHYs at once, each scanning it right after: every scan
//   finds both cameras, and the openings together take about as long as one alone (one of them
//   sets the board up, the others take it as it is).
// The programs share the test's lock files, and so their simulated boards.
#include <grp.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "CameraReads.h"
#include "OtherProgram.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace {

using board_kinds_test::CameraReads;
using board_kinds_test::kLinkDown;
using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
using board_kinds_test::OtherProgram;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;

constexpr uint32_t kPorts = 0x3;
constexpr uint32_t kScanMs = 1000;
// The camera's first register (address 0), the GenCP version.
constexpr uint32_t kGenCPVersion = 0x00010000;

// A Camera Link HS board of two_cameras.boards.
struct Kind {
  const char* name;
  uint32_t boardIndex;
};
const Kind kKinds[] = {{"OwnTransceivers", 3}, {"BehindPhys", 4}};

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

// Another account: a user and group that no file of the test belongs to.
bool BecomeAnotherUser() {
  constexpr uid_t kOther = 40002;
  return setgroups(0, nullptr) == 0 && setresgid(kOther, kOther, kOther) == 0 &&
         setresuid(kOther, kOther, kOther) == 0;
}

// The state file of a camera port's exchange, which every user may write.
std::string PortStateFile(uint32_t boardIndex, uint32_t port) {
  return vexa_test::LockFilePath("vexa_genicam-board_" + std::to_string(boardIndex) + "-port_" +
                                 std::to_string(port) + "-lock.value");
}

// The monotonic clock in nanoseconds, the clock of the simulation's records of resets.
uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The simulation's name of a kind of reset.
std::string ResetName(uint32_t kind) {
  switch (kind) {
    case VEXA_SIM_RESET_CORE:
      return "X-Core reset";
    case VEXA_SIM_RESET_TRANSCEIVER:
      return "transceiver reset";
    case VEXA_SIM_RESET_PHY:
      return "PHY reset";
    case VEXA_SIM_RESET_PHY_SETUP:
      return "PHY set-up";
    case VEXA_SIM_RESET_NETWORK:
      return "network controller reset";
    case VEXA_SIM_RESET_DESIGN:
      return "design";
    default:
      return "";  // a release or a mark: nothing was reset
  }
}

// The arguments of another program that opens the board and holds it (board_kinds_other_program
// "hold"): with discoveryMs above 0 it scans the board at once, else it waits until its links are
// Ready; it frees the board at Stop.
std::vector<std::string> Holding(uint32_t boardIndex, uint32_t discoveryMs) {
  return {"hold", std::to_string(boardIndex), std::to_string(discoveryMs)};
}

// A board of the kind, on boards that this test's programs share, configured anew: boards that no
// program has set up.
class SharedLink : public OpenBoard, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    ASSERT_LT(0, Configure());
    cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
    ASSERT_NE(nullptr, cable);
  }
  void TearDown() override {
    Close();
    EXPECT_LT(0, Configure());
  }
  static int32_t Configure() {
    static const auto configure = SimControl<decltype(&VexaSimConfigure)>("VexaSimConfigure");
    return configure != nullptr ? configure(nullptr) : -99;
  }
  // The resets that program pid made on the kind's board between from and to (monotonic
  // nanoseconds), each as "<reset> of channel <n>" (or "of the board").
  std::vector<std::string> ResetsBy(pid_t pid, uint64_t from, uint64_t to) const {
    static const auto read =
        SimControl<decltype(&VexaSimReadBoardResets)>("VexaSimReadBoardResets");
    std::vector<std::string> resets;
    EXPECT_NE(nullptr, read);
    if (read == nullptr) return resets;
    uint32_t count = 0;
    EXPECT_TRUE(read(GetParam().boardIndex, nullptr, 0, &count) == 0 || count > 0);
    std::vector<VexaSimBoardReset> records(count);
    EXPECT_EQ(0, read(GetParam().boardIndex, records.data(), count, &count));
    records.resize(std::min<size_t>(records.size(), count));
    for (const VexaSimBoardReset& record : records) {
      const std::string name = ResetName(record.kind);
      if (record.pid != pid || record.timeNs < from || record.timeNs > to || name.empty()) continue;
      resets.push_back(name + (record.port == VEXA_SIM_WHOLE_BOARD
                                   ? " of the board"
                                   : " of channel " + std::to_string(record.port)));
    }
    return resets;
  }
  // Whether program pid reset the link of channel between from and to as a set-up or bring-up
  // does: behind PHYs a reset of its PHY, on the board's own transceivers of its transceiver.
  bool ResetsLink(pid_t pid, const std::string& channel, uint64_t from, uint64_t to) const {
    const std::string reset = GetParam().boardIndex == 4 ? "PHY reset" : "transceiver reset";
    const std::vector<std::string> resets = ResetsBy(pid, from, to);
    return std::find(resets.begin(), resets.end(), reset + " of channel " + channel) !=
           resets.end();
  }
  // The camera on port 0 of the board opened, scanned and linked.
  VgcCameraHandle* OpenAndLinkCamera() {
    OpenAndScan(GetParam().boardIndex, kPorts, true, kScanMs);
    VgcCameraHandle* camera = nullptr;
    EXPECT_EQ(0, Vgc_getCamera(board, 0, &camera));
    return camera;
  }
  // The camera's first register read count times: the reads that did not answer 0 with it.
  static int FailedReads(VgcCameraHandle* camera, int count) {
    int failed = 0;
    for (int read = 0; read < count; ++read) {
      uint32_t value = 0;
      if (Vgc_registerReadFromCamera(camera, &value, 0) != 0 || value != kGenCPVersion) ++failed;
    }
    return failed;
  }

  decltype(&VexaSimClhsSetCable) cable = nullptr;
};

// A second handle of the board is open beside the first (the link is another user's too). The cable
// of channel 0 is pulled; once the link-loss resets that follow have run, another account gives
// the port's state file a length of its own (77, as a count of bring-ups that no handle made); the
// cable is plugged back. The link, which shows no bring-up, is brought up by one of the handles: it
// is Ready only so, and the first handle's camera links again and answers 20 reads of 20.
TEST_P(SharedLink, AStateFileAnotherAccountWroteCostsAtMostABringUp) {
  const Kind& kind = GetParam();
  VgcCameraHandle* camera = OpenAndLinkCamera();
  ASSERT_NE(nullptr, camera);
  ASSERT_EQ(0, FailedReads(camera, 20));
  board_kinds_test::BoardOfFile second(kind.boardIndex);
  ASSERT_TRUE(second.Opened());
  ASSERT_TRUE(WaitForLinkState(second.Handle(), 0, kLinkReady));

  ASSERT_EQ(0, cable(kind.boardIndex, 0, 0));
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkDown));
  ASSERT_TRUE(WaitForLinkState(second.Handle(), 0, kLinkDown));
  // The link-loss reset that follows Down takes about 300 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const std::string stateFile = PortStateFile(kind.boardIndex, 0);
  vexa_test::ForkedChild writer([&](vexa_test::ForkedChild::Channel&) {
    return BecomeAnotherUser() && truncate(stateFile.c_str(), 77) == 0 ? 0 : 1;
  });
  ASSERT_EQ(0, writer.Wait()) << stateFile;
  ASSERT_EQ(0, cable(kind.boardIndex, 0, 1));

  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  EXPECT_EQ(0, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(0, FailedReads(camera, 20)) << "of 20 reads once the link was Ready";
}

// A second handle of the board opens it, brings its links up (takes them as they are), scans it
// and is freed while the first reads its camera: every read answers 0, and nothing of the board is
// reset meanwhile (the first's links stay up all along, so every reset then would be the second's;
// the scan writes no port mapping that the board has already, which would hold the X-Cores).
TEST_P(SharedLink, ASecondHandleResetsNothingOfTheFirstsLinks) {
  VgcCameraHandle* camera = OpenAndLinkCamera();
  ASSERT_NE(nullptr, camera);
  CameraReads reads({camera}, kGenCPVersion);
  const uint64_t from = MonotonicNs();
  {
    board_kinds_test::BoardOfFile second(GetParam().boardIndex);
    ASSERT_TRUE(second.Opened());
    for (uint32_t channel = 0; channel < 2; ++channel) {
      EXPECT_TRUE(WaitForLinkState(second.Handle(), channel, kLinkReady)) << "channel " << channel;
    }
    EXPECT_EQ(0, Vgc_scanPorts(second.Handle(), kPorts, kScanMs, 0));
  }
  const uint64_t to = MonotonicNs();
  reads.Stop();
  EXPECT_LT(0u, reads.Made());
  EXPECT_EQ(0u, reads.Failed()) << "of " << reads.Made() << " reads";
  EXPECT_EQ(std::vector<std::string>{}, ResetsBy(getpid(), from, to));
}

// Another program on the board index opens the board, brings its links up (takes them as they
// are) and frees it while this program reads its camera: every read answers 0, and the record of
// the board's resets has none of the other program's. Once nobody else uses the board, the next
// program to open it sets its channels up as the first did: behind PHYs a PHY reset of each, on
// the board's own transceivers a reset of each transceiver.
TEST_P(SharedLink, AnotherProgramsOpeningResetsNothingOfThisProgramsLinks) {
  VgcCameraHandle* camera = OpenAndLinkCamera();
  ASSERT_NE(nullptr, camera);
  pid_t other = -1;
  {
    CameraReads reads({camera}, kGenCPVersion);
    OtherProgram opening(Holding(GetParam().boardIndex, 0));
    other = opening.Pid();
    EXPECT_TRUE(opening.WaitReady());
    opening.Stop();
    reads.Stop();
    EXPECT_LT(0u, reads.Made());
    EXPECT_EQ(0u, reads.Failed()) << "of " << reads.Made() << " reads";
  }
  EXPECT_EQ(std::vector<std::string>{}, ResetsBy(other, 0, UINT64_MAX));

  Close();
  OtherProgram last(Holding(GetParam().boardIndex, 0));
  const pid_t lastPid = last.Pid();
  EXPECT_TRUE(last.WaitReady());
  last.Stop();
  for (const std::string channel : {"0", "1"}) {
    EXPECT_TRUE(ResetsLink(lastPid, channel, 0, UINT64_MAX))
        << ::testing::PrintToString(ResetsBy(lastPid, 0, UINT64_MAX));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, SharedLink, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// How long opening the board behind PHYs takes: one program alone, and ten at once, each program
// scanning the board right after its opening. Every scan finds both cameras; the openings together
// take a few times one alone at most (a program that finds the board set up by another takes it as
// it is), and one program alone sets each channel's PHY up (the others wait for its resets of the
// link and take the link as it is). Each run starts on boards that no program has set up.
class TenPrograms : public SharedLink {};

TEST_P(TenPrograms, OpenTheBoardBehindPhysAtOnceAndEachScanFindsBothCameras) {
  constexpr uint32_t kDiscoveryMs = 5000;
  constexpr int kPrograms = 10;
  constexpr double kAFewTimes = 4;
  double alone = 0;
  {
    OtherProgram one(Holding(GetParam().boardIndex, kDiscoveryMs));
    ASSERT_TRUE(one.WaitReady());
    alone = one.OpenedSeconds();
    EXPECT_EQ(3u, one.Found());
    one.Stop();
  }
  // Anew: boards that no program has set up.
  TearDown();
  SetUp();
  std::vector<std::unique_ptr<OtherProgram>> programs;
  for (int i = 0; i < kPrograms; ++i) {
    programs.push_back(
        std::make_unique<OtherProgram>(Holding(GetParam().boardIndex, kDiscoveryMs)));
  }
  double together = 0;
  int foundBoth = 0;
  for (const auto& program : programs) {
    EXPECT_TRUE(program->WaitReady());
    together = std::max(together, program->OpenedSeconds());
    if (program->Found() == 3) ++foundBoth;
  }
  // One program sets the board up and brings its links up; the others wait for that and take the
  // links as they are: no two programs set up or reset one channel's PHY.
  for (const std::string channel : {"0", "1"}) {
    int touching = 0;
    for (const auto& program : programs) {
      const std::vector<std::string> resets = ResetsBy(program->Pid(), 0, UINT64_MAX);
      if (std::any_of(resets.begin(), resets.end(), [&](const std::string& reset) {
            return reset == "PHY set-up of channel " + channel ||
                   reset == "PHY reset of channel " + channel;
          })) {
        ++touching;
      }
    }
    EXPECT_EQ(1, touching) << "programs that set up or reset the PHY of channel " << channel;
  }
  for (const auto& program : programs) program->Stop();
  std::cout << GetParam().name << ": one program alone opened the board in " << alone << " s; "
            << kPrograms << " at once in " << together << " s together; " << foundBoth << " of "
            << kPrograms << " scans found both cameras\n";
  EXPECT_EQ(kPrograms, foundBoth);
  EXPECT_LT(together, kAFewTimes * alone);
}

INSTANTIATE_TEST_SUITE_P(BehindPhys, TenPrograms, ::testing::Values(kKinds[1]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
