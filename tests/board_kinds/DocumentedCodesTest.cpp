// The codes that callers check, through the public header on the simulated boards of each kind,
// as vexa_genicam.h and docs/error-codes.md give them: a camera's link that is not synchronised
// or cannot be brought up or configured (-1202), a camera's refusal reaching the camera accesses
// as its own code, a board property that the board does not serve (-1101, nothing done), a power
// switch that ignores the ports the board lacks, answers -1208 for a mask that names none of its
// ports and the hardware's code where the board refuses it, a board configuration that names a
// port the board lacks (-1998, nothing changed), and a CoaXPress port scan whose links come up
// without a camera that answers on them (-1014).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BoardFixture.h"
#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::BoardOfFile;
using board_kinds_test::CameraHandles;
using board_kinds_test::CameraLayouts;
using board_kinds_test::CameraProperty;
using board_kinds_test::kLinkReady;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;

// The boards of all_kinds.boards, each with its camera on port 0.
constexpr uint32_t kCxpBoard = 0;   // four ports
constexpr uint32_t kClBoard = 1;    // two serial ports
constexpr uint32_t kClhsBoard = 3;  // two channels
constexpr uint32_t kCxpTwoPortBoard = 6;
constexpr uint32_t kCxpOnePortBoard = 7;
constexpr uint32_t kScanMs = 5000;

constexpr uint32_t kPowerOff = 0;
constexpr uint32_t kPowerOn = 1;

// A board of the file, scanned, its cameras linked, with the handle of its camera on port 0.
class ScannedBoard {
 public:
  ScannedBoard(uint32_t index, uint32_t portMask, bool linkThreads) : board_(index) {
    if (!board_.Opened()) return;
    if (linkThreads) {
      for (uint32_t channel = 0; channel < 2; ++channel) {
        EXPECT_TRUE(WaitForLinkState(Handle(), channel, kLinkReady)) << "channel " << channel;
      }
    }
    EXPECT_EQ(0, Vgc_scanPorts(Handle(), portMask, kScanMs, 0));
    Vgc_LinkConnect(Handle(), nullptr);  // CoaXPress: the scan's dummy cameras answer -1213
    EXPECT_EQ(0, Vgc_getCamera(Handle(), 0, &camera_));
  }
  bool Ready() const { return board_.Opened() && camera_ != nullptr; }
  VgcBoardHandle* Handle() const { return board_.Handle(); }
  Fg_Struct* Grabber() const { return board_.Grabber(); }
  VgcCameraHandle* Camera() const { return camera_; }

 private:
  BoardOfFile board_;
  VgcCameraHandle* camera_ = nullptr;
};

// Waits up to ten seconds for the board to report port 0's link as not synchronised.
bool WaitForLinkLoss(VgcBoardHandle* board) {
  for (int i = 0; i < 100; ++i) {
    uint32_t mask = 1;
    EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "TransceiversLockedMask", &mask,
                                              VGC_PROPERTY_TYPE_UINT32, nullptr));
    if ((mask & 1u) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A CoaXPress camera switched off, a Camera Link HS camera whose cable is pulled: its register
// accesses, and so the first read of a camera connection, answer -1202 without reaching the
// camera, and so does its link connection (not -1602, a camera that answers nothing); once the
// camera is back and the board scanned again, they answer 0 again.
TEST(LinkNotSynchronised, RegisterAccessesAndAConnectionsFirstReadAnswerMinus1202) {
  const auto cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
  ASSERT_NE(nullptr, cable);
  struct Kind {
    const char* name;
    uint32_t board;
    uint32_t portMask;
    bool linkThreads;
    std::function<void(VgcBoardHandle*, bool)> plug;
  };
  const Kind kinds[] = {
      {"CoaXPress", kCxpBoard, 0xF, false,
       [](VgcBoardHandle* board, bool in) {
         EXPECT_EQ(0, Vgc_powerSwitchExt(board, 0x1, in ? kPowerOn : kPowerOff));
       }},
      {"Camera Link HS", kClhsBoard, 0x3, true,
       [&](VgcBoardHandle*, bool in) { EXPECT_EQ(0, cable(kClhsBoard, 0, in ? 1 : 0)); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ScannedBoard board(kind.board, kind.portMask, kind.linkThreads);
    ASSERT_TRUE(board.Ready());
    uint32_t value = 0;
    ASSERT_EQ(0, Vgc_registerReadFromCamera(board.Camera(), &value, 0));
    kind.plug(board.Handle(), false);
    ASSERT_TRUE(WaitForLinkLoss(board.Handle()));
    EXPECT_EQ(-1202, Vgc_registerReadFromCamera(board.Camera(), &value, 0));
    EXPECT_EQ(-1202, Vgc_registerWriteToCamera(board.Camera(), value, 0x4008));
    EXPECT_EQ(-1202, Vgc_connectCamera(board.Camera()));
    EXPECT_EQ(-1202, Vgc_LinkConnect(board.Handle(), board.Camera()));
    kind.plug(board.Handle(), true);
    if (kind.linkThreads) {
      ASSERT_TRUE(WaitForLinkState(board.Handle(), 0, kLinkReady));
    }
    ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), kind.portMask, kScanMs, 0));
    Vgc_LinkConnect(board.Handle(), nullptr);
    VgcCameraHandle* camera = nullptr;
    ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 0, &camera));
    EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0));
    EXPECT_EQ(0, Vgc_connectCamera(camera));
  }
}

// A CoaXPress camera of a board configuration, switched off: no bit rate locks its link, and its
// link connection answers -1202; switched on, it connects.
TEST(LinkNotSynchronised, ALinkConnectionThatLocksNoBitRateAnswersMinus1202) {
  vexa_test::TemporaryFolder folder("link-without-lock");
  const std::string file = folder / "board.xml";
  ScannedBoard board(kCxpBoard, 0xF, false);
  ASSERT_TRUE(board.Ready());
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), file.c_str()));
  ASSERT_EQ(0, Vgc_powerSwitchExt(board.Handle(), 0x1, kPowerOff));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 0, &camera));
  EXPECT_EQ(-1202, Vgc_LinkConnect(board.Handle(), camera));
  ASSERT_EQ(0, Vgc_powerSwitchExt(board.Handle(), 0x1, kPowerOn));
  EXPECT_EQ(0, Vgc_LinkConnect(board.Handle(), camera));
}

// A link configuration (SET_LINK_CONFIG_FREQ) for a master id that no camera of the board has, or
// one that the camera refuses, answers -1202 and changes nothing.
TEST(LinkConfiguration, NoMasterLinkOrARefusedConfigurationAnswersMinus1202) {
  const auto inject =
      SimControl<decltype(&VexaSimCxpInjectCameraFault)>("VexaSimCxpInjectCameraFault");
  ASSERT_NE(nullptr, inject);
  ScannedBoard board(kCxpBoard, 0xF, false);
  ASSERT_TRUE(board.Ready());
  const uint32_t speed = CameraProperty(board.Camera(), "LINKSPEED");
  uint32_t masterId = CameraProperty(board.Camera(), "MASTERID");
  uint32_t rate = 1250;
  ASSERT_NE(speed, rate);
  uint32_t nobody = 99;
  EXPECT_EQ(-1202, Vgc_setBoardPropertyWithType(board.Handle(), "SET_LINK_CONFIG_FREQ", &rate, 1,
                                                &nobody));
  ASSERT_EQ(0, inject(kCxpBoard, 0, VEXA_SIM_CXP_ERROR_ACK, 1000, 0x41));
  EXPECT_EQ(-1202, Vgc_setBoardPropertyWithType(board.Handle(), "SET_LINK_CONFIG_FREQ", &rate, 1,
                                                &masterId));
  ASSERT_EQ(0, inject(kCxpBoard, 0, VEXA_SIM_CXP_ERROR_ACK, 0, 0));
  EXPECT_EQ(speed, CameraProperty(board.Camera(), "LINKSPEED"));
  uint32_t value = 0;
  EXPECT_EQ(0, Vgc_registerReadFromCamera(board.Camera(), &value, 0));
}

// A board whose type no link controller serves: its initialisation answers -1011 and hands out no
// board.
// A CoaXPress camera that answers the look at its locked link and nothing after it (as one
// switched off, set to another bit rate or still starting while the scan runs, by a power cycle or
// a link connection of this program or another): its link came up, but no camera answers the
// reads that place it there, and the scan answers -1014, as vexa_genicam.h lists it. Once the
// camera answers again, the scan answers 0.
TEST(PortScan, LinksUpWithoutACameraThatAnswersAnswerMinus1014) {
  BoardOfFile board(kCxpBoard);
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
  const auto inject = board_kinds_test::InjectCxp;
  ASSERT_EQ(0, inject(kCxpBoard, 0, VEXA_SIM_CXP_SILENCE, board_kinds_test::kForEver, 1));
  EXPECT_EQ(-1014, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
  ASSERT_EQ(0, inject(kCxpBoard, 0, VEXA_SIM_CXP_SILENCE, 0, 0));
  EXPECT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
}

TEST(BoardInitialisation, ABoardTypeNoControllerServesAnswersMinus1011) {
  const auto configure = SimControl<decltype(&VexaSimConfigure)>("VexaSimConfigure");
  ASSERT_NE(nullptr, configure);
  vexa_test::TemporaryFolder folder("unserved-board-type");
  const std::string file = folder / "unserved.boards";
  vexa_test::WriteTextFile(file, "[board]\ntype = 0x1234\n");
  ASSERT_EQ(1, configure(file.c_str()));
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  EXPECT_NE(nullptr, grabber);
  if (grabber != nullptr) {
    int stale = 0;
    VgcBoardHandle* board = reinterpret_cast<VgcBoardHandle*>(&stale);
    EXPECT_EQ(-1011, Vgc_initBoard(grabber, 0, &board));
    EXPECT_EQ(nullptr, board);
    EXPECT_EQ(0, Fg_FreeGrabber(grabber));
  }
  EXPECT_GT(configure(nullptr), 0);  // the boards of the test's file again
}

// A board configuration save of a layout that the load would refuse answers the load's code and
// writes nothing: a bit rate the CoaXPress board's links do not run. A stream packet size of 0 is
// saved, and loaded back as 0: the save of the loaded board writes the same file.
TEST(BoardConfigurationSave, ALayoutTheLoadWouldRefuseAnswersItsCode) {
  vexa_test::TemporaryFolder folder("refused-save");
  const std::string file = folder / "board.xml";
  const std::string again = folder / "again.xml";
  ScannedBoard board(kCxpBoard, 0xF, false);
  ASSERT_TRUE(board.Ready());
  const auto setProperty = [&](const char* name, uint32_t value) {
    return Vgc_setCameraPropertyWithType(board.Camera(), name, &value, VGC_PROPERTY_TYPE_UINT32,
                                         nullptr);
  };
  const uint32_t speed = CameraProperty(board.Camera(), "LINKSPEED");
  ASSERT_EQ(0, setProperty("LINKSPEED", 12500));
  EXPECT_EQ(-1200, Vgc_SaveBoardConfiguration(board.Handle(), file.c_str()));
  EXPECT_FALSE(vexa_test::PathExists(file));
  ASSERT_EQ(0, setProperty("LINKSPEED", speed));

  ASSERT_EQ(0, setProperty("STREAMPACKETSIZE", 0));
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), file.c_str()));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  VgcCameraHandle* loaded = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 0, &loaded));
  EXPECT_EQ(0u, CameraProperty(loaded, "STREAMPACKETSIZE"));
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), again.c_str()));
  EXPECT_EQ(vexa_test::ReadTextFile(file), vexa_test::ReadTextFile(again));
}

// A board configuration whose link names a physical or applet port that a CoaXPress board of two
// or of one port lacks (the first past its last) answers -1998, as setting the camera's FGPORT or
// APPLETPORT to it does, and changes nothing: the board's cameras, their layout and their handles
// stay, and a save writes the file it wrote before. A connection profile of the file answers
// -1998 and hands out nothing.
TEST(BoardConfigurationLoad, APortTheBoardLacksAnswersMinus1998AndChangesNothing) {
  const auto profileOf = [](uint32_t port, uint32_t appletPort) {
    return "<cxpconfiguration links=\"4\" linkgroups=\"1\">\n"
           " <linkgroup masterId=\"1\" speed=\"3125\" streampacketsize=\"4096\">\n"
           "  <link phyIndex=\"" +
           std::to_string(port) + "\" fkIndex=\"" + std::to_string(appletPort) +
           "\" linkIndex=\"0\" isMaster=\"true\"/>\n"
           " </linkgroup>\n"
           "</cxpconfiguration>\n";
  };
  const struct {
    uint32_t index;
    uint32_t ports;
  } boards[] = {{kCxpTwoPortBoard, 2}, {kCxpOnePortBoard, 1}};
  for (const auto& board : boards) {
    const uint32_t ports = board.ports;
    SCOPED_TRACE(std::to_string(ports) + " ports");
    vexa_test::TemporaryFolder folder("port-the-board-lacks");
    ScannedBoard scanned(board.index, (1u << ports) - 1, false);
    ASSERT_TRUE(scanned.Ready());
    const std::string before = folder / "before.xml";
    const std::string after = folder / "after.xml";
    const std::string file = folder / "crafted.xml";
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(scanned.Handle(), before.c_str()));
    const std::vector<VgcCameraHandle*> handles = CameraHandles(scanned.Handle());
    const std::string layouts = CameraLayouts(scanned.Handle());
    for (const auto& [port, appletPort] : {std::pair{ports, 0u}, std::pair{0u, ports}}) {
      SCOPED_TRACE("port " + std::to_string(port) + ", applet port " + std::to_string(appletPort));
      vexa_test::WriteTextFile(file, profileOf(port, appletPort));
      EXPECT_EQ(-1998, Vgc_LoadBoardConfiguration(scanned.Handle(), file.c_str()));
      EXPECT_EQ(handles, CameraHandles(scanned.Handle()));
      EXPECT_EQ(layouts, CameraLayouts(scanned.Handle()));
      ASSERT_EQ(0, Vgc_SaveBoardConfiguration(scanned.Handle(), after.c_str()));
      EXPECT_EQ(vexa_test::ReadTextFile(before), vexa_test::ReadTextFile(after));
      VgcConnectionProfile unset{};
      VgcConnectionProfile* profile = &unset;
      EXPECT_EQ(-1998, Vgc_LoadConnectionProfile(scanned.Grabber(), file.c_str(), &profile));
      EXPECT_EQ(nullptr, profile);
    }
  }
}

// A camera that refuses a command: a register read answers its refusal, the negated
// acknowledgment code on CoaXPress and the negated GenCP status on Camera Link and Camera Link HS.
TEST(CameraRefusals, ReachTheCameraAccessesAsTheirCodes) {
  using Inject = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  struct Kind {
    const char* name;
    uint32_t board;
    uint32_t portMask;
    bool linkThreads;
    const char* inject;
    uint32_t fault;
    std::vector<uint32_t> refusals;  // as the camera sends them; the access answers their negation
  };
  const std::vector<uint32_t> gencp = {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006};
  const Kind kinds[] = {
      {"CoaXPress",
       kCxpBoard,
       0xF,
       false,
       "VexaSimCxpInjectCameraFault",
       VEXA_SIM_CXP_ERROR_ACK,
       {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}},
      {"Camera Link", kClBoard, 0x3, false, "VexaSimClInjectFault", VEXA_SIM_CL_ERROR_STATUS,
       gencp},
      {"Camera Link HS", kClhsBoard, 0x3, true, "VexaSimClhsInjectFault",
       VEXA_SIM_CLHS_ERROR_STATUS, gencp},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto inject = SimControl<Inject>(kind.inject);
    ASSERT_NE(nullptr, inject);
    ScannedBoard board(kind.board, kind.portMask, kind.linkThreads);
    ASSERT_TRUE(board.Ready());
    for (const uint32_t refusal : kind.refusals) {
      ASSERT_EQ(0, inject(kind.board, 0, kind.fault, 1000, refusal));
      uint32_t value = 0;
      EXPECT_EQ(-static_cast<int32_t>(refusal),
                Vgc_registerReadFromCamera(board.Camera(), &value, 0))
          << std::hex << refusal;
      ASSERT_EQ(0, inject(kind.board, 0, kind.fault, 0, 0));
    }
  }
}

// A board property that the board does not serve answers -1101, the write as the read: nothing is
// done and nothing is read. What the board serves answers 0.
TEST(BoardProperties, ANameTheBoardDoesNotServeAnswersMinus1101) {
  struct Kind {
    const char* name;
    uint32_t board;
    uint32_t portMask;
    bool linkThreads;
    std::vector<const char*> unservedWrites;
    std::vector<const char*> servedWrites;
    std::vector<std::pair<const char*, uint32_t>> unservedReads;  // with the name's type
  };
  const Kind kinds[] = {
      {"CoaXPress",
       kCxpBoard,
       0xF,
       false,
       {"CLHSFecEnable", "CLHSSendRevisionMessage", "CLHSWriteMDIO", "CLHSLinkDetectionEnable"},
       {"SET_STREAM_PAKET_SIZE"},
       {{"CLHSFecEnable", VGC_PROPERTY_TYPE_UINT32},
        {"CLHSReadMDIO", VGC_PROPERTY_TYPE_UINT32},
        {"CxpPowerAdIn", VGC_PROPERTY_TYPE_DOUBLE}}},
      {"Camera Link",
       kClBoard,
       0x3,
       false,
       {"SET_STREAM_PAKET_SIZE", "CLHSFecEnable", "CLHSSendRevisionMessage", "CLHSWriteMDIO",
        "CLHSLinkDetectionEnable"},
       {},
       {{"CxpPowerStatus", VGC_PROPERTY_TYPE_UINT32},
        {"CxpPowerSense", VGC_PROPERTY_TYPE_DOUBLE},
        {"CLHSFecEnable", VGC_PROPERTY_TYPE_UINT32},
        {"CLHSLinkState", VGC_PROPERTY_TYPE_UINT32}}},
      {"Camera Link HS",
       kClhsBoard,
       0x3,
       true,
       {"SET_STREAM_PAKET_SIZE", "CLHSSendRevisionMessage"},
       {"CLHSFecEnable"},
       {{"CxpPowerStatus", VGC_PROPERTY_TYPE_UINT32}, {"CxpPowerVin", VGC_PROPERTY_TYPE_DOUBLE}}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ScannedBoard board(kind.board, kind.portMask, kind.linkThreads);
    ASSERT_TRUE(board.Ready());
    uint32_t port = 0;
    for (const char* name : kind.unservedWrites) {
      uint32_t value = 1;
      EXPECT_EQ(-1101, Vgc_setBoardPropertyWithType(board.Handle(), name, &value,
                                                    VGC_PROPERTY_TYPE_UINT32, &port))
          << name;
    }
    for (const char* name : kind.servedWrites) {
      uint32_t value = name == std::string("SET_STREAM_PAKET_SIZE") ? 2048 : 1;
      EXPECT_EQ(0, Vgc_setBoardPropertyWithType(board.Handle(), name, &value,
                                                VGC_PROPERTY_TYPE_UINT32, &port))
          << name;
    }
    for (const auto& [name, type] : kind.unservedReads) {
      double value = 7.5;  // room for either type
      EXPECT_EQ(-1101, Vgc_getBoardPropertyWithType(board.Handle(), name, &value, type, &port))
          << name;
      EXPECT_EQ(7.5, value) << name << " was written";
    }
  }
}

// The ports of a CoaXPress board of `ports` ports that have power, as the board's power readings
// give them: bit n set while port n has a supply voltage.
uint64_t PoweredPorts(VgcBoardHandle* board, uint32_t ports) {
  uint64_t powered = 0;
  for (uint32_t port = 0; port < ports; ++port) {
    double volts = -1;
    uint32_t argument = port;
    EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "CxpPowerVin", &volts,
                                              VGC_PROPERTY_TYPE_DOUBLE, &argument));
    if (volts > 0) powered |= uint64_t{1} << port;
  }
  return powered;
}

// A power switch takes the board's ports of its mask and ignores the bits of ports the board
// lacks: 0xF ("all ports") and masks beyond the board switch every port of a CoaXPress board of
// four, two or one ports, a power cycle with 0xF leaves them on. A mask that names none of the
// board's ports answers -1208 and switches nothing. The Camera Link and Camera Link HS boards,
// which run no power over their cables, answer 0 and change nothing: their camera answers as
// before.
TEST(PowerSwitch, BitsOfPortsTheBoardLacksAreIgnored) {
  const struct {
    const char* name;
    uint32_t board;
    uint32_t ports;
    bool coaxpress;    // switches power over the camera cable
    bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
  } kinds[] = {{"CoaXPress x4", kCxpBoard, 4, true, false},
               {"CoaXPress x2", kCxpTwoPortBoard, 2, true, false},
               {"CoaXPress x1", kCxpOnePortBoard, 1, true, false},
               {"Camera Link", kClBoard, 2, false, false},
               {"Camera Link HS", kClhsBoard, 2, false, true}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const uint32_t all = (1u << kind.ports) - 1;
    ScannedBoard board(kind.board, all, kind.linkThreads);
    ASSERT_TRUE(board.Ready());
    // The ports that have power, where the board switches it.
    const auto expectPowered = [&](uint64_t ports) {
      if (kind.coaxpress) {
        EXPECT_EQ(ports, PoweredPorts(board.Handle(), kind.ports));
      }
    };
    const struct {
      uint32_t mask;
      uint32_t command;
      uint64_t powered;
    } switches[] = {{0xF, kPowerOff, 0},
                    {0xF, kPowerOn, all},
                    {0x1F, kPowerOff, 0},
                    {0xFFFFFFFF, kPowerOn, all},
                    {0x80000001, kPowerOff, all & ~1u},
                    {0xF, kPowerOn, all}};
    for (const auto& change : switches) {
      EXPECT_EQ(0, Vgc_powerSwitchExt(board.Handle(), change.mask, change.command))
          << std::hex << change.mask << " " << change.command;
      expectPowered(change.powered);
    }
    EXPECT_EQ(0, Vgc_powerSwitch(board.Handle(), 0xF));
    expectPowered(all);
    for (const uint32_t mask : {1u << kind.ports, 0x80000000u}) {
      for (const uint32_t command : {kPowerOff, kPowerOn, 2u}) {
        EXPECT_EQ(-1208, Vgc_powerSwitchExt(board.Handle(), mask, command))
            << std::hex << mask << " " << command;
      }
      EXPECT_EQ(-1208, Vgc_powerSwitch(board.Handle(), mask)) << std::hex << mask;
      expectPowered(all);
    }
    if (!kind.coaxpress) {
      uint32_t value = 0;
      EXPECT_EQ(0, Vgc_registerReadFromCamera(board.Camera(), &value, 0));
    }
  }
}

// A power switch whose write the board's hardware refuses answers the HAL's code, and a refused
// off is not followed by the on; one whose read of the power state is refused answers that code
// and writes nothing, so that the other ports keep their power.
TEST(PowerSwitch, AHardwareRefusalAnswersItsCode) {
  // The power-enable registers of the simulated CoaXPress designs (wCxpPowerEnablePower,
  // rCxpPowerEnablePower).
  constexpr uint32_t kPowerEnableWrite = 0x1000;
  constexpr uint32_t kPowerEnableRead = 0x1008;
  constexpr int32_t kRefused = -7;
  const auto injectFault = SimControl<decltype(&VexaSimInjectFault)>("VexaSimInjectFault");
  const auto clearFaults = SimControl<decltype(&VexaSimClearFaults)>("VexaSimClearFaults");
  ASSERT_NE(nullptr, injectFault);
  ASSERT_NE(nullptr, clearFaults);
  BoardOfFile board(kCxpBoard);
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_powerSwitchExt(board.Handle(), 0xF, kPowerOn));
  VexaSimFault fault{};
  fault.board = kCxpBoard;
  fault.kind = VEXA_SIM_FAULT_ADDRESS;
  fault.address = kPowerEnableWrite;
  fault.access = VEXA_SIM_WRITE;
  fault.status = kRefused;
  const auto readLog = SimControl<decltype(&VexaSimReadAccessLog)>("VexaSimReadAccessLog");
  const auto clearLog = SimControl<decltype(&VexaSimClearAccessLog)>("VexaSimClearAccessLog");
  ASSERT_NE(nullptr, readLog);
  ASSERT_NE(nullptr, clearLog);
  // The writes of the power-enable register since the log was cleared.
  const auto powerWrites = [&] {
    std::vector<VexaSimAccess> log(65536);
    const int32_t count = readLog(kCxpBoard, log.data(), static_cast<uint32_t>(log.size()));
    int writes = 0;
    for (int32_t i = 0; i < count; ++i) {
      writes += log[i].kind == VEXA_SIM_WRITE && log[i].address == kPowerEnableWrite ? 1 : 0;
    }
    return writes;
  };
  ASSERT_GE(injectFault(&fault), 0);
  EXPECT_EQ(kRefused, Vgc_powerSwitchExt(board.Handle(), 0x1, kPowerOff));
  ASSERT_EQ(0, clearLog(kCxpBoard));
  EXPECT_EQ(kRefused, Vgc_powerSwitch(board.Handle(), 0x1));
  EXPECT_EQ(1, powerWrites()) << "a refused off is followed by the on";
  ASSERT_EQ(0, clearFaults(kCxpBoard));
  ASSERT_EQ(0, clearLog(kCxpBoard));
  EXPECT_EQ(0, Vgc_powerSwitch(board.Handle(), 0x1));
  EXPECT_EQ(2, powerWrites());

  fault.address = kPowerEnableRead;
  fault.access = VEXA_SIM_READ;
  ASSERT_GE(injectFault(&fault), 0);
  ASSERT_EQ(0, clearLog(kCxpBoard));
  EXPECT_EQ(kRefused, Vgc_powerSwitchExt(board.Handle(), 0x1, kPowerOn));
  EXPECT_EQ(0, powerWrites()) << "a power state that was not read was written";
  ASSERT_EQ(0, clearFaults(kCxpBoard));
}

}  // namespace
