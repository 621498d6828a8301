// A camera that fails while the discovery saves camera information or sets the final link does
// not stop the other cameras: each step handles every camera and answers the last camera's
// status, and the port scan registers the cameras that work. A discovery information that lists
// a link without its port is reported rather than passed over.
#include <gtest/gtest.h>

#include <stdexcept>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

constexpr uint32_t kConnectionConfig = 0x4014;

// Runs the discovery steps before the topology scan: the links are locked.
void LockLinks(CxpController& controller) {
  controller.GetDiscoveryInfo(false)->Reset();
  controller.GetDiscoveryInfo(true);
  ASSERT_EQ(0, controller.PerformCoreReset(0xF));
  ASSERT_EQ(0, controller.PerformLinkReset(0xF));
  ASSERT_EQ(0, controller.PerformSpeedDetect(0, 0xF));
}

// Runs the discovery steps up to the topology scan.
void DiscoverTopology(CxpController& controller) {
  ASSERT_NO_FATAL_FAILURE(LockLinks(controller));
  ASSERT_EQ(0, controller.ScanTopology(controller.GetDiscoveryInfo(false)));
}

// The first reads of a locked link in the topology scan (its link index, its master id) ride
// out one answer refused, lost or malformed: the camera is recorded on its port all the same.
TEST(CxpCameraFailure, TopologyScanRidesOutOneFailedAnswerOfALockedLink) {
  SimBoards boards("small_boards.boards");
  struct Fault {
    const char* name;
    uint32_t code;
    uint32_t param;
  };
  for (const Fault& fault : {Fault{"refused", VEXA_SIM_CXP_ERROR_ACK, 0x44},
                             Fault{"unanswered", VEXA_SIM_CXP_SILENCE, 0},
                             Fault{"malformed", VEXA_SIM_CXP_MALFORMED, 0}}) {
    SCOPED_TRACE(fault.name);
    Board board(4);
    CxpController& controller = board.Controller();
    ASSERT_NO_FATAL_FAILURE(LockLinks(controller));
    // The next answer of the camera on port 2 fails once.
    ASSERT_EQ(0, boards.control.cameraFault(4, 2, fault.code, 1, fault.param));
    DiscoveryInfo& info = board.Info();
    ASSERT_EQ(0, controller.ScanTopology(&info));
    EXPECT_EQ(0x403, info.GetPortMasterId(2));
    EXPECT_EQ(0, info.GetPortLinkIndex(2));
    EXPECT_EQ(0x401, info.GetPortMasterId(0));
  }
}

TEST(CxpCameraFailure, SaveCameraInfoHandlesEveryCameraAndAnswersTheLastOnesStatus) {
  SimBoards boards("small_boards.boards");
  Records records;
  const uint32_t second = 0x403;
  // The camera of port 0 (handled first) or of port 2 (handled last) refuses the read of its
  // default configuration.
  for (const uint32_t failing : {0u, 2u}) {
    SCOPED_TRACE(failing);
    records.Clear();
    Board board(4);
    CxpController& controller = board.Controller();
    DiscoverTopology(controller);
    DiscoveryInfo& info = board.Info();
    ASSERT_EQ(0, boards.control.cameraFault(4, failing, VEXA_SIM_CXP_ERROR_ACK, 1, 0x40));
    const int status = controller.SaveCameraInfo(&info, 0);
    EXPECT_TRUE(records.Has("Failed to ask camera default configuration", 4));
    if (failing == 0) {
      EXPECT_EQ(0, status);
      EXPECT_EQ(0x2000, info.GetStreamPacketSize(second));
      EXPECT_EQ(2, info.GetMasterPort(second));
      EXPECT_EQ(-1, info.GetPortAppletPort(0));
      EXPECT_EQ(2, info.GetPortAppletPort(2));
    } else {
      EXPECT_NE(0, status);
      EXPECT_EQ(0, info.GetPortAppletPort(0));  // the first camera was handled before
      EXPECT_EQ(-1, info.GetPortAppletPort(2));
    }
  }
}

TEST(CxpCameraFailure, SetFinalLinkTriesEveryCameraAndAnswersTheLastOnesStatus) {
  SimBoards boards("small_boards.boards");
  Board board(4);
  CxpController& controller = board.Controller();
  DiscoverTopology(controller);
  DiscoveryInfo& info = board.Info();
  ASSERT_EQ(0, controller.SaveCameraInfo(&info, 0));
  // The first camera refuses every command of the negotiation.
  ASSERT_EQ(0, boards.control.cameraFault(4, 0, VEXA_SIM_CXP_ERROR_ACK, 1000, 0x40));
  EXPECT_EQ(0, controller.SetFinalLink(&info, 0, 0));
  boards.control.cameraFault(4, 0, VEXA_SIM_CXP_ERROR_ACK, 0, 0);
  // The second camera got its final link.
  uint32_t config = 0;
  ASSERT_EQ(0, boards.control.peekCamera(4, 2, kConnectionConfig, &config));
  EXPECT_EQ(CxpControllerImpl::MakeConnectionConfig(12500, 1), config);
  EXPECT_EQ(12500, info.GetLinkBitRate(0x403));
  // When the last camera fails, its status is the result.
  ASSERT_EQ(0, boards.control.cameraFault(4, 2, VEXA_SIM_CXP_ERROR_ACK, 1000, 0x40));
  info.ClearLinkBitRate(0x403);
  EXPECT_EQ(-1202, controller.SetFinalLink(&info, 0, 0));
  boards.control.cameraFault(4, 2, VEXA_SIM_CXP_ERROR_ACK, 0, 0);
}

// The second camera finds no camera operator: the scan reports it and still registers the
// first camera, with its final link set.
TEST(CxpCameraFailure, PortScanRegistersTheCamerasThatWork) {
  SimBoards boards("multi_link.boards");
  Records records;
  Board board(3);
  EXPECT_EQ(-1998, board.Scan());
  EXPECT_FALSE(records.MessagesOf("vexa.genicam.VGCBoardInterface", 5).empty());
  vexa::genicam::VGCCameraInterface* working = board.Object().FindCameraByMasterId(0x301);
  ASSERT_NE(nullptr, working);
  EXPECT_FALSE(working->IsDummy());
  EXPECT_EQ(12500, board.Info().GetLinkBitRate(0x301));
  EXPECT_EQ(0, board.Info().GetPortAppletPort(0));
}

TEST(CxpCameraFailure, SurplusLinkWithoutAPortIsReportedAsAnException) {
  SimBoards boards("small_boards.boards");
  Board board(0);  // single-link operators
  ASSERT_EQ(0, board.Scan());
  DiscoveryInfo& info = board.Info();
  // The camera of port 0 also lists link 2 on port 1, but no link 1: two links on a
  // single-link operator, and the surplus link 1 has no port.
  info.SetCameraPort(1, 1, 2);
  ASSERT_EQ(2, info.GetLinkCount(1));
  EXPECT_THROW(board.Controller().NegotiateFinalLink(&info, 1, 0, 0), std::invalid_argument);
}

}  // namespace
}  // namespace cxplink_test
