// A Camera Link HS link that other users share, through the public header on the simulated boards
// (on the board's own transceivers and behind PHYs):
// - another account writes the state file of a channel's port while its cable is out: once the
//   cable is back, the link is Ready only with its camera answering (what any user may write there
//   costs at most a bring-up of the link).
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace {

using board_kinds_test::kLinkDown;
using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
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

class SharedLink : public OpenBoard, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
    ASSERT_NE(nullptr, cable);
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

// The cable of channel 0 is pulled; once the link-loss reset that follows has run, another account
// gives the port's state file a length of its own (77, as a count of bring-ups that no handle
// made); the cable is plugged back. The link is Ready only once it has been brought up: its
// camera links again and answers 20 reads of 20.
TEST_P(SharedLink, AStateFileAnotherAccountWroteCostsAtMostABringUp) {
  const Kind& kind = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(kind.boardIndex, kPorts, true, kScanMs));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, FailedReads(camera, 20));

  ASSERT_EQ(0, cable(kind.boardIndex, 0, 0));
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkDown));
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

INSTANTIATE_TEST_SUITE_P(Each, SharedLink, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
