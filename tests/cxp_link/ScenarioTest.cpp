// Discovery against camera behaviour of the simulation's scenario layer: an extension link won
// for a free camera operator, a partial link lock, a wrong Standard magic, a late
// acknowledgement of the link configuration, a camera unplugged and plugged back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using vexa::genicam::VGCCameraInterface;

constexpr uint32_t kConnectionConfig = 0x4014;
constexpr uint32_t kMasterHostConnectionId = 0x4008;

TEST(CxpScenario, DarkSecondLinkIsWonAsExtensionLinkForTheFreeOperator) {
  SimBoards boards("scenarios.boards");
  Records records;
  Board board(0);
  records.Clear();
  ASSERT_EQ(0, board.Scan());

  // Only link 0 locked at first; the camera asked for two links and got them.
  EXPECT_TRUE(records.Has("Physical connection(s) detected on ports: 0", 3));
  EXPECT_TRUE(records.Has("Configuring the camera to use 2 links at 3.125 Gbps...", 2));
  EXPECT_TRUE(records.Has("Port 1 added to camera configuration as extension link 1", 2));
  EXPECT_TRUE(records.Has("Port 0 added to camera configuration as extension link 0", 2));
  DiscoveryInfo& info = board.Info();
  EXPECT_EQ(1, info.GetPortMasterId(1));
  EXPECT_EQ(1, info.GetPortLinkIndex(1));
  EXPECT_EQ(2, info.GetLinkCount(1));
  EXPECT_EQ(1, info.GetPortAppletPort(1));
  EXPECT_EQ(0x3, info.GetAppletPortMask(static_cast<uint32_t>(info.GetAppletPortMasterId(0))));
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(1);
  ASSERT_NE(nullptr, camera);
  EXPECT_EQ(2u, camera->GetLinkCount());
  EXPECT_EQ(3125u, camera->GetDiscoverySpeed());
  EXPECT_EQ(12500u, camera->GetLinkSpeed());

  // The master id went to the master link only.
  int masterIdWrites = 0;
  for (const auto& [address, value] : boards.control.CameraWrites(0, 0)) {
    if (address == kMasterHostConnectionId) {
      ++masterIdWrites;
      EXPECT_EQ(1u, value);
    }
  }
  EXPECT_EQ(1, masterIdWrites);
  uint32_t config = 0;
  ASSERT_EQ(0, boards.control.peekCamera(0, 0, kConnectionConfig, &config));
  EXPECT_EQ(CxpControllerImpl::MakeConnectionConfig(12500, 2), config);
}

TEST(CxpScenario, LinkLockWithADarkLinkReconfiguresTheCameraForItsOperator) {
  SimBoards boards("scenarios.boards");
  Records records;
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  // A connection reset takes the camera back to one link at 3125 Mbit/s; its second link is
  // dark again until it is configured for two.
  controller.PerformLinkReset(0x1);
  records.Clear();

  // The faster rates lock nothing; at 3125 only the master link locks, and the partial lock
  // gives the camera its operator's two links at that rate.
  EXPECT_EQ(0, controller.LockLinks(0x3, 0));
  EXPECT_EQ((std::vector<std::string>{"Links locked at 3.125 Gbit/s on ports [0]",
                                      "Links locked at 3.125 Gbit/s on ports [0 1]"}),
            records.StartingWith("Links locked at "));
  uint32_t config = 0;
  ASSERT_EQ(0, boards.control.peekCamera(0, 0, kConnectionConfig, &config));
  EXPECT_EQ(CxpControllerImpl::MakeConnectionConfig(3125, 2), config);
  EXPECT_EQ(3125, board.Info().GetLinkBitRate(1));
}

TEST(CxpScenario, CameraAnsweringAWrongStandardMagicIsDroppedFromItsPort) {
  SimBoards boards("scenarios.boards");
  Records records;
  Board board(1);
  records.Clear();
  ASSERT_EQ(0, board.Scan());
  EXPECT_TRUE(records.Has("CXP Standard Magic Value verified on link 0", 2));
  EXPECT_TRUE(records.Has("Link 1 locked at 3.125 Gbit/s, but register communication failed", 4));
  EXPECT_EQ(1u, board.Controller().GetDetectedPortSpeeds().count(0));
  EXPECT_EQ(0u, board.Controller().GetDetectedPortSpeeds().count(1));
  EXPECT_EQ(-1, board.Info().GetPortMasterId(1));
  EXPECT_EQ(5, board.Controller().Impl()->GetPortLedMode(1));
  EXPECT_EQ(nullptr, board.Object().FindCameraByMasterId(2));
  // The dropped camera was never given a master id.
  for (const auto& [address, value] : boards.control.CameraWrites(1, 1)) {
    EXPECT_NE(kMasterHostConnectionId, address) << value;
  }
}

TEST(CxpScenario, LateConfigurationAcknowledgementIsDrainedWhenEnabled) {
  SimBoards boards("scenarios.boards");
  Records records;
  for (const bool drain : {false, true}) {
    ScopedEnv receive("VEXA_CXP_RECEIVE_ACK_PACKET_AFTER_CAMERA_CONFIG_CHANGED",
                      drain ? "On" : "Off");
    ScopedEnv ackTimeout("VEXA_CXP_COMMAND_ACK_TIMEOUT", "600");
    Board board(2);
    ASSERT_EQ(0, board.Scan());
    records.Clear();
    // The acknowledgement of the ConnectionConfig write comes after the write gave up on it
    // (it is optional); the camera runs the new configuration at once.
    ASSERT_EQ(0, board.Controller().SetLinkConfig(0x201, 2500, 4, nullptr));
    uint32_t config = 0;
    ASSERT_EQ(0, boards.control.peekCamera(2, 0, kConnectionConfig, &config));
    EXPECT_EQ(CxpControllerImpl::MakeConnectionConfig(2500, 4), config);
    if (!drain) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Drained by the link configuration; without that, the next command on the port, which the
    // write left out of step, takes it and drops it. It is never left behind for a command.
    EXPECT_EQ(drain, records
                         .StartingWith("Dropped an acknowledgement on port 0 that answers another "
                                       "command")
                         .empty())
        << drain;
    board.Controller().ClearAckBuffer(0);
    EXPECT_TRUE(records.StartingWith("Cleared ").empty()) << drain;
  }
}

TEST(CxpScenario, UnpluggedCameraIsGoneAndFoundAgainWhenPluggedBack) {
  SimBoards boards("scenarios.boards");
  Board board(1);
  ASSERT_EQ(0, board.Scan());
  ASSERT_EQ(0, boards.control.plugCamera(1, 0, 0));
  EXPECT_EQ(-1210, board.Scan());  // the other camera fails its Standard check
  ASSERT_EQ(0, boards.control.plugCamera(1, 0, 1));
  ASSERT_EQ(0, board.Scan());
  EXPECT_EQ(0x101, board.Info().GetPortMasterId(0));
  EXPECT_EQ(-1, boards.control.plugCamera(1, 3, 0));  // no camera on port 3
}

}  // namespace
}  // namespace cxplink_test
