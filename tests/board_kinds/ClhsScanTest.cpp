// Camera Link HS boards the way an application uses them: one port scan finds every camera,
// also one whose link comes up while the scan waits, and none whose link went down while it
// waited; MDIO reads through the board properties never disturb the link watch that runs beside
// them, on one MDIO bus per PHY or one for both. The simulation times the links: a cable
// plugged back, or a PHY held not ready, brings a link up at a chosen moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"

namespace {

using board_kinds_test::kLinkDown;
using board_kinds_test::kLinkReady;
using board_kinds_test::LinkState;
using board_kinds_test::OpenBoard;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kGtxBoard = 3;         // TB-1200-CLHS-x2 of all_kinds.boards
constexpr uint32_t kPhyBoard = 4;         // TB-1200-CLHS-x2-PHY
constexpr uint32_t kPhyOneMdioBoard = 5;  // TB-1200-CLHS-x2-PHY, one MDIO register pair
constexpr uint32_t kScanMs = 5000;

class ClhsScan : public OpenBoard {
 protected:
  void SetUp() override {
    cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
    holdPhy = SimControl<decltype(&VexaSimClhsHoldPhyNotReady)>("VexaSimClhsHoldPhyNotReady");
    phyState = SimControl<decltype(&VexaSimClhsPhy)>("VexaSimClhsPhy");
    ASSERT_NE(nullptr, cable);
    ASSERT_NE(nullptr, holdPhy);
    ASSERT_NE(nullptr, phyState);
  }
  void ExpectBothCamerasFound(int32_t scanResult) {
    EXPECT_EQ(0, scanResult);
    EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
    EXPECT_EQ(1, Vgc_isCameraAvailable(board, 1));
  }
  uint32_t MdioOverlaps(uint32_t boardIndex, uint32_t channel) {
    VexaSimClhsPhyState state{};
    EXPECT_EQ(0, phyState(boardIndex, channel, &state));
    return state.mdioOverlaps;
  }

  decltype(&VexaSimClhsSetCable) cable = nullptr;
  decltype(&VexaSimClhsHoldPhyNotReady) holdPhy = nullptr;
  decltype(&VexaSimClhsPhy) phyState = nullptr;
};

class LinkUpDuringScan : public ClhsScan, public ::testing::WithParamInterface<uint32_t> {};

// Channel 1 unplugged; a scan of 5 s starts; the cable is plugged back half a second into it.
// The link-state thread resets the receiver while the scan waits, and the scan finds the camera.
TEST_P(LinkUpDuringScan, CameraIsFound) {
  const uint32_t boardIndex = GetParam();
  Open(boardIndex);
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  ASSERT_TRUE(WaitForLinkState(board, 1, kLinkReady));
  ASSERT_EQ(0, cable(boardIndex, 1, 0));
  ASSERT_TRUE(WaitForLinkState(board, 1, kLinkDown));
  // The link-loss reset that follows Down takes about 300 ms; the scan starts after it.
  std::this_thread::sleep_for(milliseconds(1000));

  int32_t result = -1;
  std::thread scan([&] { result = Vgc_scanPorts(board, 0x3, kScanMs, 0); });
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(0, cable(boardIndex, 1, 1));
  scan.join();
  ExpectBothCamerasFound(result);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, LinkUpDuringScan, ::testing::Values(kGtxBoard, kPhyBoard),
                         [](const auto& info) {
                           return std::string(info.param == kGtxBoard ? "Gtx" : "Phy");
                         });

// The PHYs are not ready while the board is initialised and for a second after; a scan made
// at once finds both cameras once the link-state threads have brought their links up.
TEST_F(ClhsScan, ScanRightAfterInitFindsCamerasWhosePhysComeUpLate) {
  grabber = Fg_Init(nullptr, kPhyBoard);
  ASSERT_NE(nullptr, grabber);
  for (uint32_t channel = 0; channel < 2; ++channel) {
    ASSERT_EQ(0, holdPhy(kPhyBoard, channel, 600000));
  }
  ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0));
  for (uint32_t channel = 0; channel < 2; ++channel) {
    ASSERT_EQ(0, holdPhy(kPhyBoard, channel, 1000));
  }
  ExpectBothCamerasFound(Vgc_scanPorts(board, 0x3, kScanMs, 0));
}

// Links that were Ready when a scan began lose their cables while it waits. The scan counts the
// links Ready at its end: with both down it finds no camera (-1210), as a scan that began
// without links; with one down it finds the other camera, and the port of the lost one has none.
struct PulledCables {
  const char* name;
  uint32_t channels;  // mask of the channels whose cable is pulled
  int32_t result;
  int32_t available[2];  // Vgc_isCameraAvailable of ports 0 and 1 afterwards
};

class CablesPulledDuringScan : public ClhsScan,
                               public ::testing::WithParamInterface<PulledCables> {};

TEST_P(CablesPulledDuringScan, ScanCountsTheLinksReadyAtItsEnd) {
  const PulledCables& pulled = GetParam();
  Open(kGtxBoard);
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  ASSERT_TRUE(WaitForLinkState(board, 1, kLinkReady));
  ExpectBothCamerasFound(Vgc_scanPorts(board, 0x3, 300, 0));

  int32_t result = 1;
  std::thread scan([&] { result = Vgc_scanPorts(board, 0x3, kScanMs, 0); });
  const auto eachPulled = [&pulled](auto&& action) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
      if (pulled.channels >> channel & 1) action(channel);
    }
  };
  // Half a second into the scan's wait of 5 s. The board's calls wait for the scan, so the
  // link states are read once it has ended (the cables are still out then).
  std::this_thread::sleep_for(milliseconds(500));
  eachPulled([this](uint32_t channel) { EXPECT_EQ(0, cable(kGtxBoard, channel, 0)); });
  scan.join();
  eachPulled([this](uint32_t channel) {
    EXPECT_TRUE(WaitForLinkState(board, channel, kLinkDown)) << "channel " << channel;
  });
  EXPECT_EQ(pulled.result, result);
  EXPECT_EQ(pulled.available[0], Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(pulled.available[1], Vgc_isCameraAvailable(board, 1));
  eachPulled([this](uint32_t channel) { EXPECT_EQ(0, cable(kGtxBoard, channel, 1)); });
}

const PulledCables kPulledCables[] = {
    {"Both", 0x3, -1210, {0, 0}},
    {"ChannelOne", 0x2, 0, {1, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CablesPulledDuringScan, ::testing::ValuesIn(kPulledCables),
                         [](const auto& info) { return std::string(info.param.name); });

class MdioReads : public ClhsScan, public ::testing::WithParamInterface<uint32_t> {};

// Board property "CLHSReadMDIO" polled on both PHYs for 1.5 s while the link-state threads
// test their links over the same buses: every read answers its own register, the links stay
// Ready, and no MDIO access overlaps another. The designs have one MDIO bus per PHY, or one
// register pair for both.
TEST_P(MdioReads, PropertyReadsLeaveTheLinkWatchAlone) {
  const uint32_t boardIndex = GetParam();
  Open(boardIndex);
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  ASSERT_TRUE(WaitForLinkState(board, 1, kLinkReady));
  // A free PHY register on each PHY (device 1, 0xD000) with bit 0 clear: a link-up test that
  // took one of these values would see no signal.
  const struct {
    uint32_t index;  // PHY address << 24 | device << 16 | register
    uint32_t value;
  } registers[] = {{0x0001D000, 0x1234}, {0x0101D000, 0x5678}};
  for (const auto& r : registers) {
    uint32_t index = r.index;
    uint32_t value = r.value;
    EXPECT_EQ(0, Vgc_setBoardPropertyWithType(board, "CLHSWriteMDIO", &value,
                                              VGC_PROPERTY_TYPE_UINT32, &index));
  }
  const uint32_t overlapsBefore[2] = {MdioOverlaps(boardIndex, 0), MdioOverlaps(boardIndex, 1)};

  int reads = 0;
  int wrongValues = 0;
  int notReady = 0;
  const auto end = Clock::now() + milliseconds(1500);
  while (Clock::now() < end) {
    for (const auto& r : registers) {
      uint32_t index = r.index;
      uint32_t value = 0;
      EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "CLHSReadMDIO", &value,
                                                VGC_PROPERTY_TYPE_UINT32, &index));
      ++reads;
      if (value != r.value) ++wrongValues;
    }
    for (uint32_t channel = 0; channel < 2; ++channel) {
      if (LinkState(board, channel) != kLinkReady) ++notReady;
    }
  }
  EXPECT_GT(reads, 0);
  EXPECT_EQ(0, wrongValues) << "of " << reads << " reads";
  EXPECT_EQ(0, notReady) << "link-state samples not Ready";
  EXPECT_EQ(overlapsBefore[0], MdioOverlaps(boardIndex, 0));
  EXPECT_EQ(overlapsBefore[1], MdioOverlaps(boardIndex, 1));
}

INSTANTIATE_TEST_SUITE_P(BothDesigns, MdioReads, ::testing::Values(kPhyBoard, kPhyOneMdioBoard),
                         [](const auto& info) {
                           return std::string(info.param == kPhyBoard ? "BusPerPhy" : "OneBus");
                         });

// Two threads scan one board at once: the scans run one after the other, so neither answers an
// error, both cameras are available right after them, and the next scan finds them again.
TEST_F(ClhsScan, TwoScansAtOnceLeaveTheBoardScannable) {
  Open(kGtxBoard);
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  ASSERT_TRUE(WaitForLinkState(board, 1, kLinkReady));
  int32_t otherResult = -1;
  std::thread other([&] { otherResult = Vgc_scanPorts(board, 0x3, 300, 0); });
  const int32_t result = Vgc_scanPorts(board, 0x3, 300, 0);
  other.join();
  EXPECT_EQ(0, otherResult);
  ExpectBothCamerasFound(result);
  ExpectBothCamerasFound(Vgc_scanPorts(board, 0x3, 300, 0));
}

}  // namespace
