// The faults of the camera links through the public C interface: a Camera Link camera that is
// busy, answers late, twice, after a pending acknowledge, not at all, or with a byte lost or
// damaged, and one that is unplugged and plugged back; a Camera Link and a Camera Link HS camera
// that keep asking for more time or stay busy; a Camera Link scan of a camera that answers busy;
// a Camera Link HS camera that announces an endless response time. Each case ends in bounded time
// with a code and leaves the board usable. Every answer of the exports is 0 or a negative code,
// as the header promises, under the faults the simulation injects: a Camera Link scan under each
// serial fault, and one that finds no camera and the link connection of a stored layout then (the
// generic GenCP status, negated); the Camera Link camera accesses of a camera whose answers are
// lost or that is gone; the camera accesses of a camera of each kind under each fault of its
// link, each fault cleared with count 0 after it; and the MDIO board properties while the PHY's
// bus reports errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::Fault;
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

constexpr uint32_t kCxpBoard = 0;
constexpr uint32_t kClBoard = 1;
constexpr uint64_t kClScratch = 0x40000;
constexpr uint32_t kClhsBoard = 3;
constexpr uint64_t kClhsScratch = 0x100000;

constexpr int32_t kGenCPGenericError = -36863;       // the negated GenCP status 0x8FFF
constexpr int32_t kGenCPNoAcknowledgement = -32779;  // 0x800B
constexpr int32_t kGenCPBusy = -32775;               // 0x8007

// An export called on the camera (or on its board and port 0), and its answer.
struct Export {
  const char* name;
  std::function<int32_t(VgcBoardHandle*, VgcCameraHandle*)> call;
};

// Camera accesses with a short time-out, so that a camera that never answers ends each quickly.
std::vector<Export> ShortCameraAccesses(uint64_t address) {
  return {
      {"Vgc_memoryReadFromCameraWithTimeout",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         uint8_t bytes[8] = {};
         return Vgc_memoryReadFromCameraWithTimeout(camera, bytes, address, sizeof bytes, 100);
       }},
      {"Vgc_memoryWriteToCameraWithTimeout",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         return Vgc_memoryWriteToCameraWithTimeout(camera, bytes, address, sizeof bytes, 100);
       }},
      {"Vgc_DirectRegisterReadMemWithTimeOut64",
       [address](VgcBoardHandle* board, VgcCameraHandle*) {
         uint8_t bytes[8] = {};
         uint32_t length = sizeof bytes;
         return Vgc_DirectRegisterReadMemWithTimeOut64(board, 0, address, bytes, &length, 100);
       }},
      {"Vgc_DirectRegisterWriteMemWithTimeOut64",
       [address](VgcBoardHandle* board, VgcCameraHandle*) {
         const uint8_t bytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};
         return Vgc_DirectRegisterWriteMemWithTimeOut64(board, 0, address, bytes, sizeof bytes,
                                                        100);
       }},
  };
}

// Every camera access of the header, with the board's own time-outs.
std::vector<Export> CameraAccesses(uint64_t address) {
  std::vector<Export> accesses = ShortCameraAccesses(address);
  const std::vector<Export> more = {
      {"Vgc_memoryReadFromCamera",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         uint8_t bytes[8] = {};
         return Vgc_memoryReadFromCamera(camera, bytes, address, sizeof bytes);
       }},
      {"Vgc_stringReadFromCamera",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         char text[8] = {};
         return Vgc_stringReadFromCamera(camera, text, address, sizeof text);
       }},
      {"Vgc_memoryWriteToCamera",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         return Vgc_memoryWriteToCamera(camera, bytes, address, sizeof bytes);
       }},
      {"Vgc_registerReadFromCamera",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         uint32_t value = 0;
         return Vgc_registerReadFromCamera(camera, &value, address);
       }},
      {"Vgc_registerWriteToCamera",
       [address](VgcBoardHandle*, VgcCameraHandle* camera) {
         return Vgc_registerWriteToCamera(camera, 0x1234, address);
       }},
      {"Vgc_DirectRegisterRead64",
       [address](VgcBoardHandle* board, VgcCameraHandle*) {
         uint32_t value = 0;
         return Vgc_DirectRegisterRead64(board, 0, address, &value);
       }},
      {"Vgc_DirectRegisterWrite64",
       [address](VgcBoardHandle* board, VgcCameraHandle*) {
         return Vgc_DirectRegisterWrite64(board, 0, address, 0x1234, 1);
       }},
      {"Vgc_getIntegerValue",
       [](VgcBoardHandle*, VgcCameraHandle* camera) {
         int64_t width = 0;
         return Vgc_getIntegerValue(camera, "Width", &width);
       }},
      {"Vgc_connectCamera",
       [](VgcBoardHandle*, VgcCameraHandle* camera) { return Vgc_connectCamera(camera); }},
  };
  accesses.insert(accesses.end(), more.begin(), more.end());
  return accesses;
}

class CameraLinkFaults : public ConnectedBoard {
 protected:
  void SetUp() override {
    inject = SimControl<decltype(&VexaSimClInjectFault)>("VexaSimClInjectFault");
    present = SimControl<decltype(&VexaSimClSetCameraPresent)>("VexaSimClSetCameraPresent");
    ASSERT_NE(nullptr, inject);
    ASSERT_NE(nullptr, present);
    Open(kClBoard, 0x3);
  }
  void TearDown() override {
    if (present != nullptr) present(kClBoard, 0, 1);
    ConnectedBoard::TearDown();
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
      {"busy", VEXA_SIM_CL_BUSY, 0},
      {"busy status", VEXA_SIM_CL_ERROR_STATUS, 0x8007},
      {"late", VEXA_SIM_CL_LATE, 0},
      {"pending", VEXA_SIM_CL_PENDING, 100},
      {"stall", VEXA_SIM_CL_STALL, 100},
      {"silence", VEXA_SIM_CL_SILENCE, 0},
      {"duplicate", VEXA_SIM_CL_DUPLICATE, 0},
      {"lost byte", VEXA_SIM_CL_LOST_BYTE, 0},
      {"damaged byte", VEXA_SIM_CL_DAMAGED_BYTE, 0},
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

// A camera that stays busy, by its echo of the command or by its acknowledge's status: the read
// is asked again until the busy budget is spent and answers busy; cleared, the next one works.
TEST_F(CameraLinkFaults, EndlessBusyAnswersBusy) {
  const struct {
    const char* name;
    int32_t fault;
    uint32_t param;
  } busy[] = {{"echo", VEXA_SIM_CL_BUSY, 0}, {"status", VEXA_SIM_CL_ERROR_STATUS, 0x8007}};
  for (const auto& b : busy) {
    SCOPED_TRACE(b.name);
    ASSERT_EQ(0, inject(kClBoard, 0, b.fault, 100000, b.param));
    uint32_t value = 0;
    const auto start = Clock::now();
    EXPECT_EQ(kGenCPBusy, Vgc_registerReadFromCamera(camera, &value, kClScratch));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(0, inject(kClBoard, 0, b.fault, 0, 0));
    EXPECT_TRUE(RoundTrip(kClScratch, 1000, 9));
  }
}

// A camera that answers every command with a pending acknowledge asking for 65 s and nothing
// more: the read waits ten seconds of pending acknowledges in all, not three times 65 s, and
// answers that no acknowledgement came.
TEST_F(CameraLinkFaults, EndlessPendingAcknowledgesAreCapped) {
  ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_STALL, 100, 65535));
  uint32_t value = 0;
  const auto start = Clock::now();
  EXPECT_EQ(kGenCPNoAcknowledgement, Vgc_registerReadFromCamera(camera, &value, kClScratch));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_STALL, 0, 0));
  EXPECT_TRUE(RoundTrip(kClScratch, 1000, 10));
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

TEST_F(CameraLinkFaults, AScanUnderEachSerialFaultAnswersZeroOrANegativeCode) {
  const Fault faults[] = {
      {"busy", VEXA_SIM_CL_BUSY, 0, 0},
      {"busy status", VEXA_SIM_CL_ERROR_STATUS, 0, 0x8007},
      {"late", VEXA_SIM_CL_LATE, 0, 0},
      {"pending", VEXA_SIM_CL_PENDING, 0, 100},
      {"stall", VEXA_SIM_CL_STALL, 0, 100},
      {"silence", VEXA_SIM_CL_SILENCE, 0, 0},
      {"duplicate", VEXA_SIM_CL_DUPLICATE, 0, 0},
      {"lost byte", VEXA_SIM_CL_LOST_BYTE, 0, 0},
      {"damaged byte", VEXA_SIM_CL_DAMAGED_BYTE, 0, 0},
  };
  for (const Fault& fault : faults) {
    for (const uint32_t count : {1u, 2u}) {
      ASSERT_EQ(0, inject(kClBoard, 0, static_cast<int32_t>(fault.code), count, fault.param));
      EXPECT_LE(Vgc_scanPorts(board, 0x3, 5000, 0), 0) << fault.name << " x" << count;
    }
  }
  // A scan that finds no camera answers the generic GenCP status, negated; so does linking a
  // camera of a stored layout then, whose link connection runs the discovery again.
  vexa_test::TemporaryFolder folder("camera-link-fault-answers");
  const std::string layout = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, layout.c_str()));
  ASSERT_EQ(0, present(kClBoard, 0, 0));
  EXPECT_EQ(kGenCPGenericError, Vgc_scanPorts(board, 0x3, 5000, 0));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, layout.c_str()));
  EXPECT_EQ(kGenCPGenericError, Vgc_LinkConnect(board, nullptr));
  ASSERT_EQ(0, present(kClBoard, 0, 1));
  EXPECT_EQ(0, Vgc_scanPorts(board, 0x3, 5000, 0));
}

TEST_F(CameraLinkFaults, CameraAccessesAnswerANegativeCodeWhenTheCameraDoesNot) {
  // Three answers lost in a row: a read's three sends go unanswered.
  uint8_t bytes[4] = {};
  ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_LOST_BYTE, 3, 0));
  EXPECT_EQ(kGenCPNoAcknowledgement, Vgc_memoryReadFromCamera(camera, bytes, kClScratch, 4));
  // The camera gone: every access fails at once, with a negative code.
  ASSERT_EQ(0, present(kClBoard, 0, 0));
  for (const Export& e : CameraAccesses(kClScratch)) {
    EXPECT_LT(e.call(board, camera), 0) << e.name;
  }
  EXPECT_EQ(kGenCPGenericError, Vgc_memoryReadFromCamera(camera, bytes, kClScratch, 4));
}

// A camera that answers every command busy is there: the scan finds it at the rate it answers
// at (9600, where a board's release leaves it), keeps it there, and is over within seconds
// instead of trying every rate three times. Once the camera is no longer busy it is used at that
// rate, and its device information, which the scan could not read, is read whole.
using CameraLinkBusyScan = OpenBoard;

TEST_F(CameraLinkBusyScan, FindsTheCameraAtTheRateItAnswersBusyAt) {
  const auto inject = SimControl<decltype(&VexaSimClInjectFault)>("VexaSimClInjectFault");
  const auto cameraRate = SimControl<decltype(&VexaSimClCameraRate)>("VexaSimClCameraRate");
  ASSERT_NE(nullptr, inject);
  ASSERT_NE(nullptr, cameraRate);
  // A scan raises the camera's rate, the board's release sets it back to 9600.
  ASSERT_NO_FATAL_FAILURE(Open(kClBoard));
  ASSERT_EQ(0, Vgc_scanPorts(board, 0x3, 5000, 0));
  Close();
  uint32_t rate = 0;
  ASSERT_EQ(0, cameraRate(kClBoard, 0, &rate));
  ASSERT_EQ(1u, rate);
  ASSERT_NO_FATAL_FAILURE(Open(kClBoard));
  ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_ERROR_STATUS, 100000, 0x8007));
  const auto start = Clock::now();
  const int32_t scanned = Vgc_scanPorts(board, 0x3, 5000, 0);
  const auto spent = Clock::now() - start;
  ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_ERROR_STATUS, 0, 0));
  EXPECT_EQ(0, scanned);
  EXPECT_LT(spent, std::chrono::seconds(30));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  ASSERT_EQ(0, cameraRate(kClBoard, 0, &rate));
  EXPECT_EQ(1u, rate);
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  const VgcCameraInfo* info = nullptr;
  for (int i = 0; i < 100 && info == nullptr; ++i) {
    info = Vgc_getCameraInfo(camera);
    if (info == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(nullptr, info);
  ASSERT_NE(nullptr, info->DeviceVendorName);
  EXPECT_STRNE("n/a", info->DeviceVendorName);
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  int64_t width = 0;
  EXPECT_EQ(0, Vgc_getIntegerValue(camera, "Width", &width));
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

// The faults of a link kind, injected on the camera of port 0 of its board (count 0 clears one).
struct KindFaults {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  const char* inject;  // the simulation's control: (board, port, fault, count, parameter)
  uint64_t address;    // camera memory the accesses use
  std::vector<Fault> faults;
};

const KindFaults kKindFaults[] = {
    {"CameraLink",
     kClBoard,
     0x3,
     "VexaSimClInjectFault",
     kClScratch,
     // Counts that keep each access within a few seconds: the serial accesses take no time-out.
     {{"busy", VEXA_SIM_CL_BUSY, 3, 0},
      {"late", VEXA_SIM_CL_LATE, 3, 0},
      {"pending", VEXA_SIM_CL_PENDING, 3, 50},
      {"duplicate", VEXA_SIM_CL_DUPLICATE, 3, 0},
      {"lost byte", VEXA_SIM_CL_LOST_BYTE, 3, 0},
      {"damaged byte", VEXA_SIM_CL_DAMAGED_BYTE, 3, 0},
      {"silence", VEXA_SIM_CL_SILENCE, 3, 0},
      {"error status", VEXA_SIM_CL_ERROR_STATUS, 3, 0x8003},
      {"stall", VEXA_SIM_CL_STALL, 3, 50},
      {"delayed", VEXA_SIM_CL_DELAYED, 3, 1000},
      {"short write", VEXA_SIM_CL_SHORT_WRITE, 3, 0}}},
    {"CoaXPress",
     kCxpBoard,
     0xF,
     "VexaSimCxpInjectCameraFault",
     0x2000,
     {{"silence", VEXA_SIM_CXP_SILENCE, 1000, 0},
      {"wait", VEXA_SIM_CXP_WAIT, 2, 50},
      {"pending", VEXA_SIM_CXP_PENDING, 2, 0},
      {"malformed", VEXA_SIM_CXP_MALFORMED, 1000, 0},
      {"error acknowledgement", VEXA_SIM_CXP_ERROR_ACK, 1000, 0x40},
      {"corrupt command", VEXA_SIM_CXP_CORRUPT_COMMAND, 1000, 0},
      {"late", VEXA_SIM_CXP_LATE, 2, 500}}},
    {"CameraLinkHs",
     kClhsBoard,
     0x3,
     "VexaSimClhsInjectFault",
     kClhsScratch,
     {{"silence", VEXA_SIM_CLHS_SILENCE, 1000, 0},
      {"pending", VEXA_SIM_CLHS_PENDING, 2, 50},
      {"error status", VEXA_SIM_CLHS_ERROR_STATUS, 1000, 0x8003},
      {"wrong id", VEXA_SIM_CLHS_WRONG_ID, 1000, 0},
      {"short acknowledge", VEXA_SIM_CLHS_SHORT_ACK, 1000, 0},
      {"transmitter busy", VEXA_SIM_CLHS_TX_BUSY, 1000, 0},
      {"transmit buffer full", VEXA_SIM_CLHS_TX_FULL, 1000, 0},
      {"receive error", VEXA_SIM_CLHS_RX_ERROR, 1000, 0},
      {"stall", VEXA_SIM_CLHS_STALL, 1000, 100},
      {"late", VEXA_SIM_CLHS_LATE, 2, 500}}},
};

class FaultsOfEachKind : public ConnectedBoard, public ::testing::WithParamInterface<KindFaults> {};

// Each fault in turn. Injected and cleared at once with count 0, it leaves the next access
// alone. Injected again, every short camera access under it answers 0 (the fault was overcome)
// or a negative code; cleared with count 0 after them, the camera answers the next access.
TEST_P(FaultsOfEachKind, CameraAccessesAnswerZeroOrANegativeCode) {
  const KindFaults& kind = GetParam();
  using Inject = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  const auto inject = SimControl<Inject>(kind.inject);
  ASSERT_NE(nullptr, inject);
  ASSERT_NO_FATAL_FAILURE(Open(kind.boardIndex, kind.portMask));
  const auto read = [&] {
    uint8_t bytes[4] = {};
    return Vgc_memoryReadFromCamera(camera, bytes, kind.address, sizeof bytes);
  };
  const std::vector<Export> accesses = ShortCameraAccesses(kind.address);
  for (const Fault& fault : kind.faults) {
    ASSERT_EQ(0, inject(kind.boardIndex, 0, fault.code, fault.count, fault.param)) << fault.name;
    ASSERT_EQ(0, inject(kind.boardIndex, 0, fault.code, 0, 0)) << fault.name;
    EXPECT_EQ(0, read()) << fault.name << " cleared before any access";
    ASSERT_EQ(0, inject(kind.boardIndex, 0, fault.code, fault.count, fault.param)) << fault.name;
    for (const Export& e : accesses) {
      EXPECT_LE(e.call(board, camera), 0) << e.name << " under " << fault.name;
    }
    ASSERT_EQ(0, inject(kind.boardIndex, 0, fault.code, 0, 0)) << fault.name;
    EXPECT_EQ(0, read()) << "after " << fault.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, FaultsOfEachKind, ::testing::ValuesIn(kKindFaults),
                         [](const auto& info) { return std::string(info.param.name); });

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

// The MDIO board properties while the bus of PHY 0 reports an error on every command: a read or
// write that failed answers -1998, not 0 (nor the data bits of the status word).
TEST_F(PhyBoardFlows, MdioPropertiesAnswerACodeWhileTheBusFails) {
  const auto inject = SimControl<decltype(&VexaSimClhsInjectFault)>("VexaSimClhsInjectFault");
  ASSERT_NE(nullptr, inject);
  Open(kPhyBoard);
  uint32_t address = 0x0001C003;  // PHY 0, device 1, a plain register
  uint32_t value = 0x0181;
  ASSERT_EQ(0, Vgc_setBoardPropertyWithType(board, "CLHSWriteMDIO", &value,
                                            VGC_PROPERTY_TYPE_UINT32, &address));
  ASSERT_EQ(0, inject(kPhyBoard, 0, VEXA_SIM_CLHS_MDIO_ERROR, 100000, 0));
  value = 0x0242;
  EXPECT_EQ(-1998, Vgc_setBoardPropertyWithType(board, "CLHSWriteMDIO", &value,
                                                VGC_PROPERTY_TYPE_UINT32, &address));
  value = 7;
  EXPECT_EQ(-1998, Vgc_getBoardPropertyWithType(board, "CLHSReadMDIO", &value,
                                                VGC_PROPERTY_TYPE_UINT32, &address));
  EXPECT_EQ(7u, value);  // nothing written
  ASSERT_EQ(0, inject(kPhyBoard, 0, VEXA_SIM_CLHS_MDIO_ERROR, 0, 0));
  EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "CLHSReadMDIO", &value, VGC_PROPERTY_TYPE_UINT32,
                                            &address));
  EXPECT_EQ(0x0181u, value);  // the failed write changed nothing
}

}  // namespace
