// The faults of the camera links through the public C interface: a Camera Link camera that is
// busy, answers late, twice, after a pending acknowledge, or with a byte lost or damaged, and
// one that is unplugged and plugged back; a Camera Link HS camera that keeps asking for more
// time or announces an endless response time. Each case ends in bounded time with a code and
// leaves the board usable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"

namespace {

using board_kinds_test::kLinkDown;
using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// A board of the board file, scanned once, with its camera on port 0 connected.
class ConnectedBoard : public OpenBoard {
 protected:
  void Open(uint32_t boardIndex, uint32_t portMask) {
    OpenBoard::Open(boardIndex);
    ASSERT_EQ(0, Vgc_scanPorts(board, portMask, 5000, 0));
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
    ASSERT_EQ(0, Vgc_connectCamera(camera));
  }
  // Writes and reads back a range of several GenCP packets; true when it came back unchanged.
  bool RoundTrip(uint64_t address, size_t size, uint32_t seed) {
    const std::vector<uint8_t> written = Pattern(size, seed);
    if (Vgc_memoryWriteToCamera(camera, written.data(), address, size) != 0) return false;
    std::vector<uint8_t> read(size, 0);
    if (Vgc_memoryReadFromCamera(camera, read.data(), address, size) != 0) return false;
    return read == written;
  }

  VgcCameraHandle* camera = nullptr;
};

constexpr uint32_t kClBoard = 1;
constexpr uint64_t kClScratch = 0x40000;
constexpr uint32_t kClhsBoard = 3;
constexpr uint64_t kClhsScratch = 0x100000;

class CameraLinkFaults : public ConnectedBoard {
 protected:
  void SetUp() override {
    inject = SimControl<decltype(&VexaSimClInjectFault)>("VexaSimClInjectFault");
    present = SimControl<decltype(&VexaSimClSetCameraPresent)>("VexaSimClSetCameraPresent");
    ASSERT_NE(nullptr, inject);
    ASSERT_NE(nullptr, present);
    Open(kClBoard, 0x3);
  }
  decltype(&VexaSimClInjectFault) inject = nullptr;
  decltype(&VexaSimClSetCameraPresent) present = nullptr;
};

// Each fault, once on the writes and once on the reads of a transfer of five packets: the
// resend recovers, an acknowledgement is taken only by the packet that waits for it (a late or
// repeated one never lands at the next packet's offset), a damaged packet is dropped.
TEST_F(CameraLinkFaults, RecoveredFaultsLeaveTheDataWhole) {
  const struct {
    const char* name;
    int32_t fault;
    uint32_t param;
  } faults[] = {
      {"busy", VEXA_SIM_CL_BUSY, 0},           {"late", VEXA_SIM_CL_LATE, 0},
      {"pending", VEXA_SIM_CL_PENDING, 100},   {"duplicate", VEXA_SIM_CL_DUPLICATE, 0},
      {"lost byte", VEXA_SIM_CL_LOST_BYTE, 0}, {"damaged byte", VEXA_SIM_CL_DAMAGED_BYTE, 0},
  };
  uint32_t seed = 0;
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> written = Pattern(2000, ++seed);
    ASSERT_EQ(0, inject(kClBoard, 0, f.fault, 2, f.param));
    EXPECT_EQ(0, Vgc_memoryWriteToCamera(camera, written.data(), kClScratch, written.size()));
    ASSERT_EQ(0, inject(kClBoard, 0, f.fault, 2, f.param));
    std::vector<uint8_t> read(written.size(), 0);
    EXPECT_EQ(0, Vgc_memoryReadFromCamera(camera, read.data(), kClScratch, read.size()));
    EXPECT_TRUE(read == written);
  }
}

// A camera busy for every try: the read ends with a code, and the next one works.
TEST_F(CameraLinkFaults, EndlessBusyEndsWithACode) {
  ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_BUSY, 3, 0));
  uint32_t value = 0;
  const auto start = Clock::now();
  EXPECT_NE(0, Vgc_registerReadFromCamera(camera, &value, kClScratch));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(RoundTrip(kClScratch, 1000, 9));
}

// Lengths beyond one GenCP length field are written whole.
TEST_F(CameraLinkFaults, LongWritesAreSplitNotCut) {
  for (const size_t size : {size_t{65536}, size_t{65540}}) {
    EXPECT_TRUE(RoundTrip(kClScratch, size, static_cast<uint32_t>(size))) << size;
  }
}

// A rescan starts from an empty topology: an unplugged camera is gone, and back once plugged.
TEST_F(CameraLinkFaults, UnpluggedCameraIsGoneAfterTheNextScan) {
  ASSERT_EQ(0, present(kClBoard, 0, 0));
  EXPECT_NE(0, Vgc_scanPorts(board, 0x3, 5000, 0));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  ASSERT_EQ(0, present(kClBoard, 0, 1));
  ASSERT_EQ(0, Vgc_scanPorts(board, 0x3, 5000, 0));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  EXPECT_TRUE(RoundTrip(kClScratch, 1000, 3));
}

class CameraLinkHsFaults : public ConnectedBoard {
 protected:
  void SetUp() override {
    inject = SimControl<decltype(&VexaSimClhsInjectFault)>("VexaSimClhsInjectFault");
    poke = SimControl<decltype(&VexaSimClhsPokeCamera)>("VexaSimClhsPokeCamera");
    cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
    ASSERT_NE(nullptr, inject);
    ASSERT_NE(nullptr, poke);
    ASSERT_NE(nullptr, cable);
    Open(kClhsBoard, 0x3);
  }
  decltype(&VexaSimClhsInjectFault) inject = nullptr;
  decltype(&VexaSimClhsPokeCamera) poke = nullptr;
  decltype(&VexaSimClhsSetCable) cable = nullptr;
};

// A camera that answers every command with a pending acknowledge asking for 65 s and nothing
// more: the exchange holds the controller lock at most ten seconds of pending waits in all.
TEST_F(CameraLinkHsFaults, EndlessPendingAcknowledgesAreCapped) {
  ASSERT_EQ(0, inject(kClhsBoard, 0, VEXA_SIM_CLHS_STALL, 100, 65535));
  uint32_t value = 0;
  const auto start = Clock::now();
  EXPECT_EQ(-1602, Vgc_registerReadFromCamera(camera, &value, kClhsScratch));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(0, inject(kClhsBoard, 0, VEXA_SIM_CLHS_STALL, 0, 0));
  EXPECT_TRUE(RoundTrip(kClhsScratch, 3000, 5));
}

// A camera whose maximum response time is 0xFFFFFFF6 ms (that + 10 would wrap to "no limit"):
// after its link comes up again and the time is taken, a command it leaves unanswered is resent
// and the camera stays usable.
TEST_F(CameraLinkHsFaults, EndlessResponseTimeLeavesTheCameraUsable) {
  const uint8_t endless[4] = {0xFF, 0xFF, 0xFF, 0xF6};
  ASSERT_EQ(0, poke(kClhsBoard, 0, 0x1CC, endless, sizeof endless));
  ASSERT_EQ(0, cable(kClhsBoard, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(0, cable(kClhsBoard, 0, 1));
  // The link-state thread takes the response time once the link is ready again.
  uint32_t value = 0;
  for (int i = 0; i < 100 && Vgc_registerReadFromCamera(camera, &value, 0x1CC) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(0xFFFFFFF6u, value);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(0, inject(kClhsBoard, 0, VEXA_SIM_CLHS_SILENCE, 1, 0));
  const auto start = Clock::now();
  EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, kClhsScratch));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(RoundTrip(kClhsScratch, 3000, 6));
}

constexpr uint32_t kPhyBoard = 4;

// The board with external PHYs: MDIO through the board properties, the link-up test, and a
// link that is lost and comes back (link-loss reset, then receiver reset with the PHY restart
// and its waits) with the camera usable again.
using PhyBoardFlows = OpenBoard;

TEST_F(PhyBoardFlows, MdioPropertiesAndLinkLossAndReturn) {
  const auto cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
  const auto phyState = SimControl<decltype(&VexaSimClhsPhy)>("VexaSimClhsPhy");
  ASSERT_NE(nullptr, cable);
  ASSERT_NE(nullptr, phyState);
  Open(kPhyBoard);
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  ASSERT_TRUE(WaitForLinkState(board, 1, kLinkReady));

  // MDIO: PHY 0, device 1, register 10 (receive signal detect) shows the link; a PHY register
  // written through the board property reads back.
  uint32_t address = 0x0001000A;
  uint32_t value = 0;
  EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "CLHSReadMDIO", &value, VGC_PROPERTY_TYPE_UINT32,
                                            &address));
  EXPECT_EQ(1u, value & 1);
  address = 0x0001C003;
  value = 0x0181;
  EXPECT_EQ(0, Vgc_setBoardPropertyWithType(board, "CLHSWriteMDIO", &value,
                                            VGC_PROPERTY_TYPE_UINT32, &address));
  value = 0;
  EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "CLHSReadMDIO", &value, VGC_PROPERTY_TYPE_UINT32,
                                            &address));
  EXPECT_EQ(0x0181u, value);

  ASSERT_EQ(0, Vgc_scanPorts(board, 0x3, 5000, 0));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, Vgc_connectCamera(camera));

  VexaSimClhsPhyState before{};
  ASSERT_EQ(0, phyState(kPhyBoard, 0, &before));
  ASSERT_EQ(0, cable(kPhyBoard, 0, 0));
  EXPECT_TRUE(WaitForLinkState(board, 0, kLinkDown));
  ASSERT_EQ(0, cable(kPhyBoard, 0, 1));
  ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
  VexaSimClhsPhyState after{};
  ASSERT_EQ(0, phyState(kPhyBoard, 0, &after));
  EXPECT_GT(after.softResets, before.softResets);  // the PHY restart of the receiver reset
  EXPECT_EQ(1u, after.setUp);
  uint32_t width = 0;
  EXPECT_EQ(0, Vgc_registerWriteToCamera(camera, 0x5A5A, kClhsScratch));
  EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &width, kClhsScratch));
  EXPECT_EQ(0x5A5Au, width);
}

}  // namespace
