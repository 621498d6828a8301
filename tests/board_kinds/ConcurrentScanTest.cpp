// Several threads of one application on one board, on every board kind with cameras on ports 0
// and 1: two port scans started at the same moment run one after the other and leave every
// camera port available, and a thread that asks for the cameras while another scans sees the
// board as it was before the scan or after it, never half-way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"

namespace {

using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
using board_kinds_test::WaitForLinkState;

// One board of two_cameras.boards.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  int32_t cameraCount;  // camera objects after a scan, dummies of free camera operators included
  bool linkThreads;     // links brought up by the board's own threads (Camera Link HS)
};

// clang-format off
constexpr BoardKind kKinds[] = {
    {"CoaXPress",       0, 0xF, 4, false},
    {"CameraLinkBase",  1, 0x3, 2, false},
    {"CameraLinkFull",  2, 0x3, 1, false},
    {"CameraLinkHs",    3, 0x3, 2, true},
    {"CameraLinkHsPhy", 4, 0x3, 2, true},
};
// clang-format on

constexpr uint32_t kCameraPorts = 2;  // ports 0 and 1 carry cameras
constexpr uint32_t kBoardPorts = 4;
constexpr uint32_t kScanMs = 300;

class ConcurrentScan : public OpenBoard, public ::testing::WithParamInterface<BoardKind> {
 protected:
  void SetUp() override {
    Open(GetParam().boardIndex);
    if (!GetParam().linkThreads) return;
    for (uint32_t channel = 0; channel < 2; ++channel) {
      ASSERT_TRUE(WaitForLinkState(board, channel, kLinkReady)) << "link of channel " << channel;
    }
  }
  int32_t Scan() { return Vgc_scanPorts(board, GetParam().portMask, kScanMs, 0); }
  void ExpectEveryCameraFound() {
    for (uint32_t port = 0; port < kCameraPorts; ++port) {
      EXPECT_EQ(1, Vgc_isCameraAvailable(board, port)) << "port " << port;
    }
    EXPECT_EQ(GetParam().cameraCount, Vgc_getCameraCount(board));
  }
};

// Both scans wait at a barrier and start together; the one that comes second waits for the
// other and then scans on its own.
TEST_P(ConcurrentScan, TwoScansAtOnceLeaveEveryCameraPortAvailable) {
  std::atomic<int> arrived{0};
  auto scanAtBarrier = [&] {
    ++arrived;
    while (arrived.load() < 2) std::this_thread::yield();
    return Scan();
  };
  int32_t otherResult = -1;
  std::thread other([&] { otherResult = scanAtBarrier(); });
  const int32_t result = scanAtBarrier();
  other.join();
  EXPECT_EQ(0, result);
  EXPECT_EQ(0, otherResult);
  ExpectEveryCameraFound();
}

// A second thread polls availability, the camera count and the number of linked cameras until
// the scan has returned: the scan deletes the cameras and registers the new ones each at once.
TEST_P(ConcurrentScan, LookUpsDuringAScanSeeTheBoardBeforeOrAfterIt) {
  ASSERT_EQ(0, Scan());
  std::atomic<bool> scanning{true};
  std::thread poller([&] {
    const int32_t full = GetParam().cameraCount;
    while (scanning.load()) {
      for (uint32_t port = 0; port < kBoardPorts; ++port) {
        const int32_t atPort = Vgc_isCameraAvailable(board, port);
        const int32_t atIndex = Vgc_isCameraAvailableAtIndex(board, port);
        EXPECT_TRUE(atPort == 0 || atPort == 1) << atPort;
        EXPECT_TRUE(atIndex == 0 || atIndex == 1) << atIndex;
      }
      const int32_t count = Vgc_getCameraCount(board);
      EXPECT_TRUE(count == 0 || count == full) << count;
      uint32_t linked = 0;
      EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "NrOfCameras", &linked,
                                                VGC_PROPERTY_TYPE_UINT32, nullptr));
      EXPECT_TRUE(linked == 0 || linked == static_cast<uint32_t>(full)) << linked;
    }
  });
  const int32_t result = Scan();
  scanning = false;
  poller.join();
  EXPECT_EQ(0, result);
  ExpectEveryCameraFound();
}

INSTANTIATE_TEST_SUITE_P(Each, ConcurrentScan, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
