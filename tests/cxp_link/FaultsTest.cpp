// Injected faults of the simulated camera and board during discovery: every scan ends in
// bounded time with a code, while the board's monitoring thread checks a connected camera's
// link health and another thread reads board properties.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using vexa::genicam::CxpReg;
using vexa::genicam::VGCCameraInterface;

// Generous bound for one scan under faults; a hang would exceed it by far.
constexpr auto kScanBound = std::chrono::seconds(60);

// Runs a discovery of the board's controller on another thread and waits at most kScanBound.
int BoundedDiscovery(Board& board) {
  auto result = std::async(std::launch::async,
                           [&board] { return board.Controller().Discovery(0, 0, 0xF, 0); });
  EXPECT_EQ(std::future_status::ready, result.wait_for(kScanBound));
  return result.get();
}

struct CameraFaultCase {
  const char* name;
  uint32_t fault;
  uint32_t count;
  uint32_t param;
  bool cameraOnPort2Found;  // the camera with the fault
};

class CxpCameraFaults : public ::testing::TestWithParam<CameraFaultCase> {};

TEST_P(CxpCameraFaults, ScanEndsWithACodeWhileTheMonitorRuns) {
  const CameraFaultCase& c = GetParam();
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(0);  // cameras on ports 0 and 2
  ASSERT_EQ(0, board.Scan());
  // The camera on port 0 is connected and watched by the monitoring thread.
  VGCCameraInterface* watched = board.Object().FindCameraByMasterId(1);
  ASSERT_NE(nullptr, watched);
  watched->SetLinkConnected(false);
  ASSERT_EQ(0, watched->LinkConnect());

  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      uint32_t value = 0;
      uint32_t port = 2;
      board.Controller().GetBoardProperty(11, &value, 1, &port);
      board.Controller().IsLinkSynchronized(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  ASSERT_EQ(0, boards.control.cameraFault(0, 2, c.fault, c.count, c.param));
  const int status = BoundedDiscovery(board);
  stop.store(true);
  reader.join();
  boards.control.cameraFault(0, 2, c.fault, 0, 0);

  // The fault-free camera is always found; the faulty one as the case says.
  EXPECT_EQ(0, status) << c.name;
  EXPECT_EQ(1, board.Info().GetPortMasterId(0)) << c.name;
  EXPECT_EQ(c.cameraOnPort2Found, board.Info().GetPortMasterId(2) == 3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, CxpCameraFaults,
                         ::testing::Values(
                             // No answer at all: the Standard check fails and the link is dropped.
                             CameraFaultCase{"silence", VEXA_SIM_CXP_SILENCE, 1000, 0, false},
                             // Every command refused with "invalid address".
                             CameraFaultCase{"error acks", VEXA_SIM_CXP_ERROR_ACK, 1000, 0x40,
                                             false},
                             // Wait and pending acknowledgements before the answer to the
                             // Standard read: the read follows them, and the camera is found.
                             CameraFaultCase{"wait", VEXA_SIM_CXP_WAIT, 2, 20, true},
                             CameraFaultCase{"pending", VEXA_SIM_CXP_PENDING, 2, 0, true},
                             CameraFaultCase{"malformed", VEXA_SIM_CXP_MALFORMED, 1000, 0, false}),
                         [](const ::testing::TestParamInfo<CameraFaultCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST(CxpBoardFaults, LockBitThatNeverSetsDropsThePortInBoundedTime) {
  SimBoards boards("four_rates.boards");  // status registers with a lock bit per port
  Records records;
  Board board(0);
  VexaSimFault fault{};
  fault.board = 0;
  fault.kind = VEXA_SIM_FAULT_STUCK_BITS;
  fault.address = board.Controller().Impl()->RegisterAddress(CxpReg::kTransceiverStatus, 1);
  fault.mask = 1ull << 48;
  ASSERT_NE(0u, fault.address);
  ASSERT_GE(boards.control.injectFault(&fault), 0);
  EXPECT_EQ(0, BoundedDiscovery(board));
  boards.control.clearFaults(0);
  EXPECT_EQ(-1, board.Info().GetPortMasterId(1));
  EXPECT_EQ(0u, board.Controller().GetDetectedPortSpeeds().count(1));
  EXPECT_EQ(3u, board.Controller().GetDetectedPortSpeeds().size());
  EXPECT_EQ(5, board.Controller().Impl()->GetPortLedMode(1));
}

// A command register that refuses writes: the failed start marker is traced like a failed
// packet word, and no word follows it.
TEST(CxpBoardFaults, FailedStartMarkerIsTraced) {
  SimBoards boards("small_boards.boards");
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  Records records;
  VexaSimFault fault{};
  fault.board = 0;
  fault.kind = VEXA_SIM_FAULT_ADDRESS;
  fault.address = board.Controller().Impl()->RegisterAddress(CxpReg::kCommandWrite, 0);
  fault.access = VEXA_SIM_WRITE;
  fault.status = -7;
  ASSERT_NE(0u, fault.address);
  ASSERT_GE(boards.control.injectFault(&fault), 0);
  records.Clear();
  uint32_t value = 0;
  EXPECT_EQ(-1606, board.Controller().ReadMemory(0, 0x0000, &value, 4, 200));
  boards.control.clearFaults(0);
  EXPECT_TRUE(records.Has("ExecRWPacket - Write failed.", 1));
  EXPECT_TRUE(records.StartingWith("ExecRWPacket - writing data byte").empty());
}

TEST(CxpBoardFaults, FailingControlCoreResetEndsTheLockAttempts) {
  SimBoards boards("small_boards.boards");
  Board board(0);
  VexaSimFault fault{};
  fault.board = 0;
  fault.kind = VEXA_SIM_FAULT_ADDRESS;
  fault.address = board.Controller().Impl()->RegisterAddress(CxpReg::kControlCoreReset, 0);
  fault.access = VEXA_SIM_WRITE;
  fault.status = -7;
  ASSERT_NE(0u, fault.address);
  ASSERT_GE(boards.control.injectFault(&fault), 0);
  uint32_t locked = 0xFF;
  EXPECT_NE(0, board.Controller().LockLinksAtSpeed(0x1, 3125, &locked, 0));
  EXPECT_EQ(0u, locked);
  EXPECT_EQ(-1207, board.Controller().LockLinksAtSpeed(0x1, 3125, nullptr, 0));
  boards.control.clearFaults(0);
  EXPECT_EQ(0, board.Controller().LockLinksAtSpeed(0x1, 3125, nullptr, 0));
}

TEST(CxpBoardFaults, ScansOnTwoBoardsAtOnce) {
  SimBoards boards("multi_link.boards");
  Board first(0);
  Board second(1);
  auto a = std::async(std::launch::async, [&] { return first.Scan(); });
  auto b = std::async(std::launch::async, [&] { return second.Scan(); });
  ASSERT_EQ(std::future_status::ready, a.wait_for(kScanBound));
  ASSERT_EQ(std::future_status::ready, b.wait_for(kScanBound));
  EXPECT_EQ(0, a.get());
  EXPECT_EQ(0, b.get());
  EXPECT_EQ(1, first.Info().GetPortMasterId(0));
  EXPECT_EQ(0x103, second.Info().GetPortMasterId(2));
}

}  // namespace
}  // namespace cxplink_test
