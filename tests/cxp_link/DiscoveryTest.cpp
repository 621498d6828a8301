// Port scans over the CoaXPress controller on simulated boards: bit-rate detection, master
// ids, the candidate order, LEDs, invalid arguments and empty boards.
#include <gtest/gtest.h>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using vexa::genicam::VGCCameraInterface;

constexpr uint32_t kMasterHostConnectionId = 0x4008;

TEST(CxpDiscovery, FourCamerasEachLockAtTheirOwnRateWithTheirMasterIds) {
  SimBoards boards("four_rates.boards");
  Records records;
  Board board(0);
  ASSERT_EQ(0, board.CreateStatus());
  EXPECT_TRUE(board.Controller().IsHighSpeedBoard());
  records.Clear();

  ASSERT_EQ(0, board.Scan());

  // Candidate order: 3125, 1250, then the high-speed rates, 6250; once every port locked the
  // rest are skipped.
  EXPECT_EQ((std::vector<std::string>{
                "Trying to lock links at 3.125 Gbps", "Trying to lock links at 1.25 Gbps",
                "Trying to lock links at 12.5 Gbps", "Trying to lock links at 10 Gbps",
                "Trying to lock links at 6.25 Gbps"}),
            records.StartingWith("Trying to lock links at "));
  const std::map<uint32_t, uint32_t> expected = {{0, 1250}, {1, 3125}, {2, 6250}, {3, 12500}};
  EXPECT_EQ(expected, board.Controller().GetDetectedPortSpeeds());
  EXPECT_EQ(0xFu, board.Controller().GetLockedPortMask());
  EXPECT_TRUE(records.Has("Physical connection(s) detected on ports: 0, 1, 2, 3", 3));
  // A high-speed board's core reset also brings the transceivers back to 3125 Mbit/s.
  EXPECT_TRUE(records.Has("Resetting link speed", 2));

  ASSERT_EQ(4u, board.Object().GetCameraCount());
  for (uint32_t port = 0; port < 4; ++port) {
    VGCCameraInterface* camera = board.Object().FindCameraByFgPort(port);
    ASSERT_NE(nullptr, camera) << port;
    EXPECT_EQ(port + 1, camera->GetMasterId());
    EXPECT_EQ(expected.at(port), camera->GetLinkSpeed()) << port;
    EXPECT_EQ(expected.at(port), camera->GetDiscoverySpeed()) << port;
    EXPECT_EQ(1u, camera->GetLinkCount());
    uint32_t value = 0;
    ASSERT_EQ(0, boards.control.peekCamera(0, port, kMasterHostConnectionId, &value));
    EXPECT_EQ(port + 1, value);
    uint32_t mbps = 0;
    ASSERT_EQ(0, boards.control.linkRate(0, port, &mbps));
    EXPECT_EQ(expected.at(port), mbps);
    EXPECT_EQ(8, board.Controller().Impl()->GetPortLedMode(port));
    // The camera's register log: its connection reset, the master id once, the stream packet
    // size, then the final link's ConnectionConfig attempts at the faster rates (refused by
    // the camera) and none at its own rate, which it already runs.
    std::vector<std::pair<uint32_t, uint32_t>> writes = {
        {0x4000, 1}, {kMasterHostConnectionId, port + 1}, {0x4010, 0x2000}};
    for (uint32_t rate : {12500u, 10000u, 6250u, 5000u, 3125u, 2500u}) {
      if (rate > expected.at(port)) {
        writes.emplace_back(0x4014, CxpControllerImpl::MakeConnectionConfig(rate, 1));
      }
    }
    EXPECT_EQ(writes, boards.control.CameraWrites(0, port)) << port;
  }
  // Each camera already runs its only rate: the final link finds it configured.
  EXPECT_EQ(4u,
            records.StartingWith("Current camera configuration matches desired settings: ").size());
  EXPECT_TRUE(
      records.Has("Camera on port 2 is a Vexa Imaging VX-4M180-CXP using 1 links at "
                  "6.25 Gbit/s",
                  3));
}

TEST(CxpDiscovery, SecondBoardWritesMasterIdsWithItsBoardIndex) {
  SimBoards boards("multi_link.boards");
  Board board(1);
  ASSERT_EQ(0, board.Scan());
  uint32_t value = 0;
  ASSERT_EQ(0, boards.control.peekCamera(1, 2, kMasterHostConnectionId, &value));
  EXPECT_EQ(0x103u, value);
  EXPECT_EQ(0x103, board.Info().GetPortMasterId(2));
  EXPECT_EQ(0, board.Info().GetPortLinkIndex(2));
  EXPECT_EQ(0x103, board.Info().GetPortMasterId(3));
  EXPECT_EQ(1, board.Info().GetPortLinkIndex(3));
}

TEST(CxpDiscovery, InvalidSpeedAndPortMaskEndTheCallBeforeAnyChange) {
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(0);  // 6.25 Gbit/s board
  CxpController& controller = board.Controller();
  EXPECT_FALSE(controller.IsHighSpeedBoard());
  records.Clear();
  boards.control.clearLog(0);

  EXPECT_EQ(-1200, controller.Discovery(0, 10000, 0xF, 0));
  EXPECT_TRUE(records.Has("Invalid user speed 10000", 5));
  EXPECT_EQ(-1200, controller.Discovery(0, 4000, 0xF, 0));
  EXPECT_EQ(-1208, controller.Discovery(0, 0, 0x7, 0));
  EXPECT_TRUE(
      records.Has("Invalid port mask 7: a scan takes every port of the board, which has "
                  "4 ports (0 to 3, mask 0xF)",
                  5));
  EXPECT_TRUE(records.StartingWith("Ending Discovery").empty());
  VexaSimAccess log[8];
  EXPECT_EQ(0, boards.control.readLog(0, log, 8));  // no register touched

  // Ports above the board's port count may be set.
  EXPECT_EQ(0, controller.Discovery(0, 0, 0xFF, 0));
}

TEST(CxpDiscovery, SpeedCandidatesFollowTheBoardClassAndThePreferredRate) {
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(1);  // no camera: every candidate is tried
  records.Clear();
  EXPECT_EQ(-1210, board.Controller().Discovery(0, 0, 0xF, 0));
  EXPECT_EQ((std::vector<std::string>{
                "Trying to lock links at 3.125 Gbps", "Trying to lock links at 1.25 Gbps",
                "Trying to lock links at 6.25 Gbps", "Trying to lock links at 5 Gbps",
                "Trying to lock links at 2.5 Gbps"}),
            records.StartingWith("Trying to lock links at "));
  EXPECT_TRUE(records.Has("No physical connections found", 5));
  for (uint32_t port = 0; port < 4; ++port) {
    EXPECT_EQ(5, board.Controller().Impl()->GetPortLedMode(port));
  }

  records.Clear();
  EXPECT_EQ(-1210, board.Controller().PerformSpeedDetect(2500, 0xF));
  EXPECT_EQ((std::vector<std::string>{
                "Trying to lock links at 2.5 Gbps", "Trying to lock links at 3.125 Gbps",
                "Trying to lock links at 1.25 Gbps", "Trying to lock links at 6.25 Gbps",
                "Trying to lock links at 5 Gbps"}),
            records.StartingWith("Trying to lock links at "));
}

TEST(CxpDiscovery, HighSpeedCandidatesWithAPreferredRateTryItOnce) {
  // Empty ports on a high-speed board: the camera of board 2 without power.
  SimBoards boards("multi_link.boards");
  Records records;
  Board board(2);
  board.Controller().PowerOff(0xF);
  records.Clear();
  EXPECT_EQ(-1210, board.Controller().PerformSpeedDetect(3125, 0xF));
  EXPECT_EQ((std::vector<std::string>{
                "Trying to lock links at 3.125 Gbps", "Trying to lock links at 1.25 Gbps",
                "Trying to lock links at 12.5 Gbps", "Trying to lock links at 10 Gbps",
                "Trying to lock links at 6.25 Gbps", "Trying to lock links at 5 Gbps",
                "Trying to lock links at 2.5 Gbps"}),
            records.StartingWith("Trying to lock links at "));
  board.Controller().PowerOn(0xF);
}

TEST(CxpDiscovery, DiscoveryFlagsAndStepsAreLogged) {
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(0);
  records.Clear();
  ASSERT_EQ(0, board.Controller().Discovery(0, 0, 0xF, 0x1));
  EXPECT_TRUE(records.Has("Starting discovery; port mask f; links 4; flags 1", 2));
  // One link reset per port, with its wait record also when the wait is 0.
  EXPECT_EQ(4u, records.StartingWith("Performing link reset on port ").size());
  EXPECT_TRUE(records.Has("Link reset done on all requested ports", 2));
  // Not a high-speed board: the core reset leaves the bit rates alone.
  EXPECT_FALSE(records.Has("Resetting link speed"));
  // Cameras on ports 0 and 2; ports 1 and 3 have none.
  const int expectedLed[] = {8, 5, 8, 5};
  for (uint32_t port = 0; port < 4; ++port) {
    EXPECT_EQ(expectedLed[port], board.Controller().Impl()->GetPortLedMode(port)) << port;
  }
  // The camera of revision 1.0 has no firmware version to read (recorded as empty).
  const auto info = board.Info().GetCameraInfo(3);
  ASSERT_TRUE(info);
  EXPECT_STREQ("", info->Record().DeviceFirmwareVersion);
  EXPECT_FALSE(records.Has("Failed to read camera info device firmware version"));
  EXPECT_STREQ("Vexa Imaging", info->Record().DeviceVendorName);
  EXPECT_STREQ("2.4.1", board.Info().GetCameraInfo(1)->Record().DeviceFirmwareVersion);

  // The link reset shows mode 3 on each port it resets (the discovery's LED pass follows it).
  records.Clear();
  EXPECT_EQ(0, board.Controller().PerformLinkReset(0x5));
  const int resetLed[] = {3, 5, 3, 5};
  for (uint32_t port = 0; port < 4; ++port) {
    EXPECT_EQ(resetLed[port], board.Controller().Impl()->GetPortLedMode(port)) << port;
  }
  EXPECT_EQ((std::vector<std::string>{"Performing link reset on port 0", "Waiting 0 milliseconds",
                                      "Performing link reset on port 2", "Waiting 0 milliseconds",
                                      "Link reset done on all requested ports",
                                      "Waiting 0 milliseconds"}),
            records.Messages(2));
}

}  // namespace
}  // namespace cxplink_test
