// A camera that leaves its port (its power cut) and comes back: the board's monitoring thread
// reports the lost link through the controller's health check, and the next scan finds the
// camera again with a fresh master id; the Standard register check drops a link that does not
// answer however often it is asked; the late-acknowledgement drain of the link configuration and
// the recorded bit rate after a failed one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using vexa::genicam::CxpReg;
using vexa::genicam::VGCCameraInterface;

constexpr uint32_t kMasterHostConnectionId = 0x4008;

struct LostLinks {
  std::mutex mutex;
  std::condition_variable signal;
  std::vector<uint32_t> slots;

  static int Callback(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent* event, void* user) {
    auto* self = static_cast<LostLinks*>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    const uint32_t slot = event->cameraSlot;  // a byte-packed field: copied, not referenced
    if (event->eventId == kBoardEventLinkLost) self->slots.push_back(slot);
    self->signal.notify_all();
    return 0;
  }
  bool WaitForOne() {
    std::unique_lock<std::mutex> lock(mutex);
    return signal.wait_for(lock, std::chrono::seconds(30), [this] { return !slots.empty(); });
  }
};

TEST(CxpHotPlug, CameraThatLeavesIsReportedAndFoundAgain) {
  SimBoards boards("small_boards.boards");
  Board board(0);  // cameras on ports 0 and 2
  ASSERT_EQ(0, board.Scan());
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(3);
  ASSERT_NE(nullptr, camera);
  camera->SetLinkConnected(false);
  ASSERT_EQ(0, camera->LinkConnect());
  LostLinks lost;
  ASSERT_EQ(0, board.Object().RegisterEventCallback(&LostLinks::Callback, &lost));

  // The camera leaves: its link goes dark and the transceiver counts errors.
  board.Controller().PowerOff(0x4);
  ASSERT_TRUE(lost.WaitForOne());
  EXPECT_FALSE(camera->IsSyncMonitorEnabled());
  board.Object().RegisterEventCallback(nullptr, nullptr);

  // A scan without it finds only the other camera.
  ASSERT_EQ(0, board.Scan());
  EXPECT_EQ(-1, board.Info().GetPortMasterId(2));
  uint32_t value = 0;
  ASSERT_EQ(0, boards.control.peekCamera(0, 2, kMasterHostConnectionId, &value));
  EXPECT_EQ(0u, value);  // reset by the power cut

  // It comes back and is found again, with its master id written anew.
  board.Controller().PowerOn(0x4);
  ASSERT_EQ(0, board.Scan());
  EXPECT_EQ(3, board.Info().GetPortMasterId(2));
  ASSERT_EQ(0, boards.control.peekCamera(0, 2, kMasterHostConnectionId, &value));
  EXPECT_EQ(3u, value);
}

TEST(CxpStandardCheck, LinkWhoseStandardReadFailsEveryTryIsDroppedFromItsPort) {
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(0);
  // The camera on port 2 refuses its next commands, every try of the Standard read after lock
  // (one refusal alone is tried again, and loses no camera).
  ASSERT_EQ(0, boards.control.cameraFault(0, 2, VEXA_SIM_CXP_ERROR_ACK,
                                          vexa::genicam::CxpController::kLinkReadTries, 0x40));
  records.Clear();
  ASSERT_EQ(0, board.Scan());
  EXPECT_TRUE(records.Has("Link 2 locked at 3.125 Gbit/s, but register communication failed", 4));
  EXPECT_TRUE(records.Has("CXP Standard Magic Value verified on link 0", 2));
  EXPECT_EQ(0u, board.Controller().GetDetectedPortSpeeds().count(2));
  EXPECT_EQ(-1, board.Info().GetPortMasterId(2));
  EXPECT_EQ(1, board.Info().GetPortMasterId(0));
  EXPECT_EQ(5, board.Controller().Impl()->GetPortLedMode(2));
}

TEST(CxpLinkConfig, AcknowledgementDrainAfterTheRelockWhenEnabled) {
  SimBoards boards("multi_link.boards");
  ScopedEnv drain("VEXA_CXP_RECEIVE_ACK_PACKET_AFTER_CAMERA_CONFIG_CHANGED", "On");
  ScopedEnv ackTimeout("VEXA_CXP_COMMAND_ACK_TIMEOUT", "50");
  Board board(2);
  ASSERT_TRUE(board.Controller().Settings().receiveAckPacketOnLinkConfig);
  ASSERT_EQ(0, board.Scan());
  boards.control.clearLog(2);
  ASSERT_EQ(0, board.Controller().SetLinkConfig(0x201, 2500, 4, nullptr));
  // After the relock the acknowledgement buffer of the command port was read until empty.
  std::vector<VexaSimAccess> log(8192);
  const int32_t count = boards.control.readLog(2, log.data(), static_cast<uint32_t>(log.size()));
  const uint32_t ackRegister = board.Controller().Impl()->RegisterAddress(CxpReg::kAckRead, 0);
  const uint32_t downlink = board.Controller().Impl()->RegisterAddress(CxpReg::kDownLinkBitRate, 0);
  int64_t lastRateWrite = -1;
  int64_t lastAckRead = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (log[i].address == downlink && log[i].kind == VEXA_SIM_WRITE) lastRateWrite = i;
    if (log[i].address == ackRegister && log[i].kind == VEXA_SIM_READ) lastAckRead = i;
  }
  EXPECT_GE(lastRateWrite, 0);
  EXPECT_GT(lastAckRead, lastRateWrite);
  EXPECT_EQ(2500, board.Info().GetLinkBitRate(0x201));
}

TEST(CxpLinkConfig, FailedRelockClearsTheRecordedRateARefusedWriteKeepsIt) {
  SimBoards boards("four_rates.boards");
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  constexpr uint32_t kMasterId = 2;  // the 3125 Mbit/s camera on port 1
  // The camera refuses a rate above its own: nothing changes.
  EXPECT_EQ(-1202, controller.SetLinkConfig(kMasterId, 6250, 1, nullptr));
  EXPECT_EQ(3125, board.Info().GetLinkBitRate(kMasterId));

  // The camera takes its configuration, but its link does not lock again.
  VexaSimFault fault{};
  fault.board = 0;
  fault.kind = VEXA_SIM_FAULT_STUCK_BITS;
  fault.address = controller.Impl()->RegisterAddress(CxpReg::kTransceiverStatus, 1);
  fault.mask = 1ull << 48;
  ASSERT_GE(boards.control.injectFault(&fault), 0);
  board.Info().SetLinkBitRate(kMasterId, 1250);  // so that the configuration is written
  EXPECT_EQ(-1207, controller.SetLinkConfig(kMasterId, 3125, 1, nullptr));
  boards.control.clearFaults(0);
  EXPECT_EQ(-1, board.Info().GetLinkBitRate(kMasterId));
}

}  // namespace
}  // namespace cxplink_test
