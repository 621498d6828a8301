// Multi-link cameras: master and extension links, camera operators, the final link
// configuration reducing a camera to its operator's link count, and link configuration.
#include <gtest/gtest.h>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using vexa::genicam::CxpReg;
using vexa::genicam::VGCCameraInterface;

constexpr uint32_t kConnectionConfig = 0x4014;
constexpr uint32_t kMasterHostConnectionId = 0x4008;

uint32_t Config(uint32_t links, uint32_t mbps) {
  return CxpControllerImpl::MakeConnectionConfig(mbps, links);
}

// Writes to the downlink bit-rate registers of the board since the access log was cleared.
int BitRateWrites(SimControl& control, CxpController& controller, uint32_t board) {
  std::vector<VexaSimAccess> log(4096);
  const int32_t count = control.readLog(board, log.data(), static_cast<uint32_t>(log.size()));
  int writes = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (uint32_t port = 0; port < 4; ++port) {
      if (log[i].kind == VEXA_SIM_WRITE &&
          log[i].address == controller.Impl()->RegisterAddress(CxpReg::kDownLinkBitRate, port)) {
        ++writes;
      }
    }
  }
  return writes;
}

// The rates the final link negotiation tried, in order.
std::vector<std::string> Negotiations(const Records& records) {
  std::vector<std::string> out;
  for (const std::string& m : records.StartingWith("Trying ")) {
    if (m.rfind("Trying to lock", 0) != 0) out.push_back(m);
  }
  return out;
}

TEST(CxpTopology, FourLinkCameraIsReducedToItsTwoLinkOperator) {
  SimBoards boards("multi_link.boards");
  Records records;
  Board board(0);
  records.Clear();
  ASSERT_EQ(0, board.Scan());

  DiscoveryInfo& info = board.Info();
  // All four links were recorded under the master id the camera reports on each.
  EXPECT_TRUE(records.Has("Camera is configured with 4, the operator wants 2", 2));
  for (uint32_t port = 0; port < 4; ++port) {
    uint32_t value = 0;
    ASSERT_EQ(0, boards.control.peekCamera(0, port, kMasterHostConnectionId, &value));
    EXPECT_EQ(1u, value);
  }
  // Links 2 and 3 left the topology; the camera runs two links at the fastest rate.
  EXPECT_EQ(1, info.GetPortMasterId(0));
  EXPECT_EQ(1, info.GetPortMasterId(1));
  EXPECT_EQ(-1, info.GetPortMasterId(2));
  EXPECT_EQ(-1, info.GetPortMasterId(3));
  EXPECT_EQ(2, info.GetLinkCount(1));
  EXPECT_EQ(12500, info.GetLinkBitRate(1));
  EXPECT_EQ(3125, info.GetDiscoveryBitRate(1));
  uint32_t config = 0;
  ASSERT_EQ(0, boards.control.peekCamera(0, 0, kConnectionConfig, &config));
  EXPECT_EQ(Config(2, 12500), config);
  EXPECT_TRUE(
      records.Has("Camera on port 0 is a Vexa Imaging VX-4M180-CXP using 2 links at "
                  "12.5 Gbit/s",
                  3));

  // The camera, and a dummy camera for the second operator whose ports are free.
  ASSERT_EQ(2u, board.Object().GetCameraCount());
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(1);
  ASSERT_NE(nullptr, camera);
  EXPECT_EQ(2u, camera->GetLinkCount());
  EXPECT_EQ(12500u, camera->GetLinkSpeed());
  VGCCameraInterface* dummy = board.Object().FindCameraByMasterId(0x10000);
  ASSERT_NE(nullptr, dummy);
  EXPECT_EQ(2, dummy->GetMasterPort());
  // LEDs: ports of the camera 8, the surplus ports 5.
  const int expectedLed[] = {8, 8, 5, 5};
  for (uint32_t port = 0; port < 4; ++port) {
    EXPECT_EQ(expectedLed[port], board.Controller().Impl()->GetPortLedMode(port)) << port;
  }

  // Asking for what the camera already runs writes nothing and leaves the links alone.
  records.Clear();
  boards.control.clearLog(0);
  EXPECT_EQ(0, board.Controller().SetLinkConfig(1, 12500, 2, nullptr));
  EXPECT_TRUE(
      records.Has("Current camera configuration matches desired settings: 2 links, "
                  "12.5 Gbps",
                  2));
  EXPECT_EQ(0, BitRateWrites(boards.control, board.Controller(), 0));
  ASSERT_EQ(0, boards.control.peekCamera(0, 0, kConnectionConfig, &config));
  EXPECT_EQ(Config(2, 12500), config);

  // A different rate is written and the links locked again at it.
  EXPECT_EQ(0, board.Controller().SetLinkConfig(1, 5000, 2, nullptr));
  ASSERT_EQ(0, boards.control.peekCamera(0, 0, kConnectionConfig, &config));
  EXPECT_EQ(Config(2, 5000), config);
  EXPECT_EQ(5000, info.GetLinkBitRate(1));
  EXPECT_EQ(2, BitRateWrites(boards.control, board.Controller(), 0));
}

TEST(CxpTopology, FourLinkCameraOnAFourLinkOperatorFallsBackToItsFastestRate) {
  SimBoards boards("multi_link.boards");
  Records records;
  Board board(2);
  constexpr int32_t kMasterId = 0x201;  // port 0 of board 2
  records.Clear();
  ASSERT_EQ(0, board.Scan());
  DiscoveryInfo& info = board.Info();
  for (uint32_t port = 0; port < 4; ++port) {
    EXPECT_EQ(kMasterId, info.GetPortMasterId(port));
    EXPECT_EQ(static_cast<int32_t>(port), info.GetPortLinkIndex(port));
    EXPECT_EQ(static_cast<int32_t>(port), info.GetPortAppletPort(port));
  }
  // 12500 and 10000 are refused by the camera (at most 6250), then 6250 is taken.
  EXPECT_EQ(
      (std::vector<std::string>{"Trying 12.5 Gbps...", "Trying 10 Gbps...", "Trying 6.25 Gbps..."}),
      Negotiations(records));
  EXPECT_EQ(2u, records.StartingWith("Camera configuration failed.").size());
  EXPECT_EQ(6250, info.GetLinkBitRate(kMasterId));
  ASSERT_EQ(1u, board.Object().GetCameraCount());
  EXPECT_EQ(4u, board.Object().GetCamera(0)->GetLinkCount());

  // A user speed is tried first and ends the negotiation when it works.
  records.Clear();
  ASSERT_EQ(0, board.Scan(5000));
  EXPECT_EQ((std::vector<std::string>{"Trying 5 Gbps (user defined speed)..."}),
            Negotiations(records));
  EXPECT_EQ(5000, board.Info().GetLinkBitRate(kMasterId));

  // With flag 0x10 the camera's default rate (6250) comes before the list.
  records.Clear();
  ASSERT_EQ(0, board.Scan(0, 0x10));
  EXPECT_EQ((std::vector<std::string>{"Trying 6.25 Gbps (camera default speed)..."}),
            Negotiations(records));
}

TEST(CxpTopology, PartialLockReconfiguresTheOneCameraOfTheLockedPorts) {
  SimBoards boards("multi_link.boards");
  Board board(2);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  // Ports of one camera: reconfigured to the operator's four links at the rate.
  EXPECT_EQ(0, controller.ReconfigurePartialLock(0x3, 3125));
  uint32_t config = 0;
  ASSERT_EQ(0, boards.control.peekCamera(2, 0, kConnectionConfig, &config));
  EXPECT_EQ(Config(4, 3125), config);
  // No camera behind the locked ports.
  board.Info().SetCameraPort(2, 7, 0);
  EXPECT_EQ(-1000, controller.ReconfigurePartialLock(0x5, 3125));
  EXPECT_EQ(-1000, controller.ReconfigurePartialLock(0x0, 3125));
  // LockLinks on the camera's ports at its running rate locks them all at once.
  EXPECT_EQ(0, controller.LockLinks(0x3, 3125));
}

TEST(CxpTopology, EmptyDetectionAndMissingInformationAnswerTheirCodes) {
  SimBoards boards("small_boards.boards");
  Board board(1);
  CxpController& controller = board.Controller();
  EXPECT_EQ(-1014, controller.ScanTopology(nullptr));
  EXPECT_EQ(-1014, controller.SaveCameraInfo(nullptr, 0));
  EXPECT_EQ(-1014, controller.SetFinalLink(nullptr, 0, 0));
  // No port locked: no camera access, and no camera master to save.
  EXPECT_EQ(0, controller.ScanTopology(&board.Info()));
  EXPECT_EQ(-1014, controller.SaveCameraInfo(&board.Info(), 0));
  EXPECT_EQ(0, controller.SetFinalLink(&board.Info(), 0, 0));
  EXPECT_EQ(-1202, controller.SetLinkConfig(9, 3125, 1, nullptr));
  EXPECT_EQ(-1202, controller.LockLinks(0x1, 0));
}

// A design without the StreamPacketSize register: the camera is saved without a stream packet
// size, and nothing is read at HAL address 0.
TEST(CxpTopology, DesignWithoutStreamPacketSizeRegister) {
  SimBoards boards("no_stream_size.boards");
  Board board(0);
  boards.control.clearLog(0);
  ASSERT_EQ(0, board.Scan());
  EXPECT_EQ(0, board.Info().GetStreamPacketSize(0x001));
  EXPECT_NE(0, board.Info().GetControlPacketSize(0x001));
  std::vector<VexaSimAccess> log(65536);
  const int n = boards.control.readLog(0, log.data(), static_cast<uint32_t>(log.size()));
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) EXPECT_NE(0u, log[i].address) << "access " << i;
}

TEST(CxpTopology, PortMaskToText) {
  EXPECT_EQ("0, 1, 3", CxpController::PortMaskToText(0xB, ", "));
  EXPECT_EQ("2", CxpController::PortMaskToText(0x14, " "));
  EXPECT_EQ("", CxpController::PortMaskToText(0xF0, ", "));
}

}  // namespace
}  // namespace cxplink_test
