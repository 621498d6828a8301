// A Camera Link HS board's link work on two threads: one thread scans, links the cameras and
// changes the first camera's device configuration (SET_LINK_CONFIG_FREQ) round after round,
// while another links the board's cameras again and again, through the same board handle or
// another. Each link connection of the second
// thread answers 0, as it does when the calls come one after another: the configuration takes
// the camera's links down and back, and a link connection of the camera waits for it instead of
// taking the links that are down for a camera that does not answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"

namespace {

using board_kinds_test::CameraProperty;

constexpr uint32_t kScanMs = 1000;
constexpr int kRounds = 3;

// The Camera Link HS boards of two_cameras.boards: on-chip transceivers, and behind PHYs.
class LinkWorkThreads : public board_kinds_test::OpenBoard,
                        public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LinkWorkThreads, ALinkConnectionWaitsForAnotherThreadsLinkWork) {
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(GetParam(), 0x3, true, kScanMs));
  std::atomic<bool> working{true};
  std::map<int32_t, int> connections;  // the second thread's results and how often
  std::thread connecting([&] {
    while (working.load()) ++connections[Vgc_LinkConnect(board, nullptr)];
  });
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(0, Vgc_scanPorts(board, 0x3, kScanMs, 0)) << "round " << round;
    EXPECT_EQ(0, Vgc_LinkConnect(board, nullptr)) << "round " << round;
    VgcCameraHandle* camera = nullptr;
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
    uint32_t master = CameraProperty(camera, "MASTERID");
    uint32_t rate = 10000;
    // A device configuration of kind 2, then of kind 1 (the one a link connection sets).
    const uint32_t kind = round % 2 == 0 ? 2 : 1;
    EXPECT_EQ(0, Vgc_setBoardPropertyWithType(board, "SET_LINK_CONFIG_FREQ", &rate, kind, &master))
        << "round " << round;
  }
  working = false;
  connecting.join();
  const int answered = connections[0];
  EXPECT_GT(answered, 0);
  EXPECT_EQ((std::map<int32_t, int>{{0, answered}}), connections);
}

// The same through two handles of the board: handle a changes the first camera's device
// configuration round after round while handle b, on another thread, links the board's cameras
// again and again. The link work of a camera is one step at a time for every handle of the
// program: every configuration and every link connection answers 0, as when they come in turn.
TEST_P(LinkWorkThreads, ALinkConnectionWaitsForAnotherHandlesLinkConfiguration) {
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(GetParam(), 0x3, true, kScanMs));
  VgcBoardHandle* other = nullptr;
  ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &other, 0xFFFF, 0));
  EXPECT_EQ(0, Vgc_scanPorts(other, 0x3, kScanMs, 0));
  EXPECT_EQ(0, Vgc_LinkConnect(other, nullptr));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  uint32_t master = CameraProperty(camera, "MASTERID");
  std::atomic<bool> working{true};
  std::map<int32_t, int> connections;  // the other handle's results and how often
  std::thread connecting([&] {
    while (working.load()) ++connections[Vgc_LinkConnect(other, nullptr)];
  });
  std::map<int32_t, int> configurations;
  for (int round = 0; round < 2 * kRounds; ++round) {
    uint32_t rate = 10000;
    ++configurations[Vgc_setBoardPropertyWithType(board, "SET_LINK_CONFIG_FREQ", &rate,
                                                  round % 2 == 0 ? 2 : 1, &master)];
  }
  working = false;
  connecting.join();
  Vgc_freeBoard(other);
  EXPECT_EQ((std::map<int32_t, int>{{0, 2 * kRounds}}), configurations);
  const int answered = connections[0];
  EXPECT_GT(answered, 0);
  EXPECT_EQ((std::map<int32_t, int>{{0, answered}}), connections);
}

INSTANTIATE_TEST_SUITE_P(CameraLinkHs, LinkWorkThreads,
                         ::testing::Values(board_kinds_test::kTwoCameraLinkHs.boardIndex, 4u));

}  // namespace
