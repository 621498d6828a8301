// Settings of the CoaXPress controller, power over CoaXPress, board properties, link health,
// port mapping and the smaller operations on simulated boards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using ::PortMapping;

std::string Tabs(int n) {
  return std::string(static_cast<size_t>(n), '\t');
}

TEST(CxpSettings, EchoedInTableOrderAndNegativeWaitsFallBackToTheirDefaults) {
  SimBoards boards("small_boards.boards");
  Records records;
  std::vector<std::string> echo;
  {
    ScopedEnv linkReset("VEXA_CXP_WAIT_AFTER_LINK_RESET_DONE", "-1");
    ScopedEnv desync("VEXA_CXP_ERRORS_PER_MS_BEFORE_DESYNC", "-5");
    ScopedEnv ack("VEXA_CXP_COMMAND_ACK_TIMEOUT", "450");
    Board board(1);
    echo = records.StartingWith("Using VEXA_CXP_");
    EXPECT_EQ(300u, board.Controller().Settings().waitAfterLinkResetDoneMs);
    EXPECT_EQ(100u, board.Controller().Settings().errorsPerMillisecondBeforeDesync);
  }
  {
    // The acknowledgement time-out, too, would otherwise make every unanswered access wait
    // for weeks.
    ScopedEnv ack("VEXA_CXP_COMMAND_ACK_TIMEOUT", "-1");
    Board board(1);
    EXPECT_EQ(300u, board.Controller().Settings().commandAckTimeoutMs);
  }
  // Then the firmware access layer's own setting.
  ASSERT_EQ(13u, echo.size());
  EXPECT_EQ(0u, echo[12].rfind("Using VEXA_CXP_MAX_CONTROL_PACKET_SIZE", 0));
  EXPECT_EQ("Using VEXA_CXP_COMMAND_ACK_TIMEOUT" + Tabs(6) + "(ms) = 450", echo[0]);
  EXPECT_EQ("Using VEXA_CXP_WAIT_AFTER_LINK_RESET_DONE" + Tabs(5) + "(ms) = 300", echo[2]);
  EXPECT_EQ("Using VEXA_CXP_WAIT_AFTER__AFTER_POWERUP" + Tabs(5) + "(ms) = 20", echo[6]);
  EXPECT_EQ("Using VEXA_CXP_ERRORS_PER_MS_BEFORE_DESYNC" + Tabs(4) + "(ms) = 100", echo[8]);
  EXPECT_EQ("Using VEXA_CXP_USE_CONNECTION_CONFIG_DEFAULT" + Tabs(5) + " = Off", echo[9]);
  EXPECT_EQ("Using VEXA_CXP_RECEIVE_ACK_PACKET_AFTER_CAMERA_CONFIG_CHANGED  = Off", echo[10]);
  EXPECT_EQ("Using VEXA_CXP_SKIP_REGISTER_CHECK_AFTER_LINK_LOCK_FOUND       = Off", echo[11]);
}

TEST(CxpSettings, UseConnectionConfigDefaultAddsFlag0x10ToEveryDiscovery) {
  SimBoards boards("small_boards.boards");
  Records records;
  ScopedEnv useDefault("VEXA_CXP_USE_CONNECTION_CONFIG_DEFAULT", "On");
  Board board(0);
  records.Clear();
  ASSERT_EQ(0, board.Controller().Discovery(0, 0, 0xF, 0x1));
  EXPECT_TRUE(records.Has("Starting discovery; port mask f; links 4; flags 11", 2));
  // The cameras' default rate, 6250, is tried first.
  EXPECT_EQ(2u, records.StartingWith("Trying 6.25 Gbps (camera default speed)...").size());
}

TEST(CxpSettings, SkippedStandardCheckReadsNothing) {
  SimBoards boards("small_boards.boards");
  Records records;
  ScopedEnv skip("VEXA_CXP_SKIP_REGISTER_CHECK_AFTER_LINK_LOCK_FOUND", "yes");
  Board board(0);
  records.Clear();
  ASSERT_EQ(0, board.Controller().PerformCoreReset(0xF));
  uint32_t locked = 0;
  EXPECT_EQ(0, board.Controller().LockLinksAtSpeed(0xF, 3125, &locked, 0));
  EXPECT_EQ(0x5u, locked);
  EXPECT_TRUE(records.Has("CXP Standard Magic Value verification skipped", 2));
  EXPECT_TRUE(records.StartingWith("CXP Standard Magic Value verified").empty());
  EXPECT_TRUE(records.Has("Links locked at 3.125 Gbit/s on ports [0 2]", 2));
  // Without a locked-mask output every port must lock.
  EXPECT_EQ(-1207, board.Controller().LockLinksAtSpeed(0xF, 3125, nullptr, 0));
  EXPECT_TRUE(records.Has("Wait for link up failed!", 5));
}

// Records of the power operations with their key parts' mask (absent: "").
std::vector<std::pair<std::string, std::string>> PowerRecords(const Records& records) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& text : records.Texts()) {
    const std::string message = text.substr(text.find('|') + 1);
    if (message.find("ower") == std::string::npos) continue;
    const std::string key = text.substr(0, text.find('|'));
    const size_t mask = key.find(",port-mask=");
    out.emplace_back(mask == std::string::npos ? "" : key.substr(mask + 11), message);
  }
  return out;
}

TEST(CxpPower, SwitchesPerPortAndWaitsOnlyOnAChange) {
  SimBoards boards("small_boards.boards");
  Records records;
  {
    Board board(2);  // two ports, power off, camera on port 1
    CxpController& controller = board.Controller();
    EXPECT_EQ(-1210, board.Scan());
    records.Clear();
    controller.PowerOn(0xF);  // only ports 0 and 1 exist
    controller.PowerOn(0x2);
    controller.PowerOff(0x1);
    controller.PowerOff(0x1);
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ((std::vector<Row>{
                  {"15", "Enabling power over CXP"},
                  {"3", "Power state changed; waiting 20 ms for camera(s) to power up"},
                  {"2", "Enabling power over CXP"},
                  {"", "Power state unchanged"},
                  {"1", "Disabling power over CXP"},
                  {"2", "Power state changed; waiting 0 ms after camera(s) power down"},
                  {"1", "Disabling power over CXP"},
                  {"1", "Power state unchanged"},
              }),
              PowerRecords(records));
    for (const std::string& text : records.Texts()) {
      if (text.find("power over CXP") != std::string::npos) {
        EXPECT_NE(std::string::npos, text.find(",board-index=2,")) << text;
      }
    }
    // The camera on the powered port is found.
    ASSERT_EQ(0, board.Scan());
    EXPECT_EQ(0x202, board.Info().GetPortMasterId(1));
    uint32_t status[2] = {};
    for (uint32_t port = 0; port < 2; ++port) {
      EXPECT_EQ(0, controller.GetBoardProperty(vexa::genicam::kPropCxpPowerStatus, &status[port], 1,
                                               &port));
    }
    EXPECT_NE(status[0], status[1]);
    double vin = -1;
    uint32_t port = 1;
    EXPECT_EQ(0, controller.GetBoardProperty(vexa::genicam::kPropCxpPowerVin, &vin, 2, &port));
    EXPECT_GE(vin, 0.0);
  }
  // A new controller finds the power as the last one left it.
  Board again(2);
  records.Clear();
  again.Controller().PowerOn(0x2);
  EXPECT_TRUE(records.Has("Power state unchanged"));
  records.Clear();
  again.Controller().PowerControl(0x2, 2);  // off, 1000 ms, on
  const auto cycle = PowerRecords(records);
  ASSERT_EQ(4u, cycle.size());
  EXPECT_EQ("Power state changed; waiting 0 ms after camera(s) power down", cycle[1].second);
  EXPECT_EQ("Power state changed; waiting 20 ms for camera(s) to power up", cycle[3].second);
}

TEST(CxpOperations, BoardPropertiesAnswerTheTableAndRefusePort4) {
  SimBoards boards("four_rates.boards");
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  uint32_t value = 0;
  for (uint32_t id : {0u, 4u, 10u, 13u}) {
    uint32_t port = 0;
    EXPECT_EQ(-1101, controller.GetBoardProperty(id, &value, 1, &port)) << id;
  }
  uint32_t first = 0;
  EXPECT_EQ(-1991, controller.GetBoardProperty(7, nullptr, 1, &first));
  EXPECT_EQ(-1201, controller.GetBoardProperty(7, &value, 1, nullptr));
  uint32_t wild = 77;
  EXPECT_EQ(0, controller.GetBoardProperty(6, &value, 1, &wild));
  EXPECT_EQ(1u, value);
  for (uint32_t id : {5u, 7u, 8u, 9u, 11u, 12u}) {
    for (uint32_t port : {4u, 5u}) {
      EXPECT_EQ(-1201, controller.GetBoardProperty(id, &value, 1, &port)) << id << " " << port;
    }
  }
  uint32_t port = 2;
  EXPECT_EQ(0, controller.GetBoardProperty(5, &value, 1, &port));
  EXPECT_EQ(1u, value);

  EXPECT_FALSE(controller.IsReservedRegister(0x4018));
  EXPECT_TRUE(controller.IsReservedRegister(0x4014));
  EXPECT_TRUE(controller.IsReservedRegister(0x4000));
  EXPECT_FALSE(controller.IsReservedRegister(0x3FFC));
  EXPECT_EQ(-1991, controller.SetLinkSpeed(4, 3125));
  EXPECT_EQ(4u, controller.GetPortCount());

  uint32_t size = 0;
  EXPECT_EQ(0, controller.GetControlPacketSizeMax(1, &size));
  EXPECT_EQ(1024u, size);
  EXPECT_EQ(0, controller.GetStreamPacketSize(1, &size));
  EXPECT_EQ(0x2000u, size);  // written by the discovery from the firmware's limit
  EXPECT_EQ(0, controller.SetStreamPacketSize(1, 4096));
  EXPECT_EQ(0, controller.GetStreamPacketSize(1, &size));
  EXPECT_EQ(4096u, size);

  // Six bytes of the vendor name: two more are read, the caller's bytes 6 and 7 stay.
  char name[8];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(0, controller.ReadMemory(1, 0x2000, name, 6, 0));
  EXPECT_EQ("Vexa Ixx", std::string(name, 8));
  const auto info = controller.ReadCameraInfo(3);
  ASSERT_TRUE(info);
  EXPECT_STREQ("VX-4M180-CXP", info->Record().DeviceModelName);
  EXPECT_STREQ("SIM03", info->Record().DeviceSerialNumber);
  EXPECT_TRUE(info->IsComplete());
  // A text the camera refuses is its answer, "n/a"; the texts are whole.
  ASSERT_EQ(0, boards.control.cameraFault(0, 3, VEXA_SIM_CXP_ERROR_ACK, 1, 0x40));
  const auto refused = controller.ReadCameraInfo(3);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->IsComplete());
  EXPECT_STREQ("n/a", refused->Record().DeviceVendorName);
  EXPECT_STREQ("VX-4M180-CXP", refused->Record().DeviceModelName);
  // A text the camera does not answer leaves the texts incomplete, and the read stops there: of
  // two commands left unanswered, the second is the next read's.
  ASSERT_EQ(0, boards.control.cameraFault(0, 3, VEXA_SIM_CXP_SILENCE, 2, 0));
  const auto unanswered = controller.ReadCameraInfo(3);
  ASSERT_TRUE(unanswered);
  EXPECT_FALSE(unanswered->IsComplete());
  EXPECT_NE(0, controller.ReadMemory(3, 0x2000, name, 4, 0));
  // Read again once the camera answers, the texts are whole.
  const auto whole = controller.ReadCameraInfo(3);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->IsComplete());
  EXPECT_STRNE("n/a", whole->Record().DeviceVendorName);
}

TEST(CxpOperations, AccessesBeyondThe32BitControlAddressSpaceAreRefusedUnsent) {
  SimBoards boards("four_rates.boards");
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  boards.control.clearLog(0);

  // Control packets carry 32-bit addresses: 0x1_0000_2000 must not turn into 0x2000.
  struct Range {
    uint64_t address;
    uint32_t length;
  };
  const Range kRefused[] = {
      {0x100002000ull, 4}, {0xFFFFFFFEull, 4}, {0xFFFFFFFCull, 8}, {~0ull, 1}};
  for (const Range& range : kRefused) {
    char data[8];
    std::memset(data, 'x', sizeof data);
    SCOPED_TRACE(range.address);
    EXPECT_EQ(-1991, controller.ReadMemory(1, range.address, data, range.length, 0));
    EXPECT_EQ(-1991, controller.ReadMemoryRaw(1, range.address, data, range.length, 0, 0));
    EXPECT_EQ("xxxxxxxx", std::string(data, 8));
    EXPECT_EQ(-1991, controller.WriteMemory(1, range.address, data, range.length, 0, 0));
    EXPECT_EQ(-1991, controller.WriteMemoryRaw(1, range.address, data, range.length, 0, 0));
  }
  EXPECT_EQ(-1991, controller.WriteRegister(1, 0x100004010ull, 1, 1, 1, 0));
  EXPECT_EQ(-1991, controller.WriteRegister(1, 0xFFFFFFFDull, 1, 1, 1, 0));
  VexaSimAccess log[8];
  EXPECT_EQ(0, boards.control.readLog(0, log, 8));  // no packet went out

  // The last word of the address space is still in range: the camera answers for it.
  uint32_t value = 0;
  EXPECT_NE(-1991, controller.ReadMemoryRaw(1, 0xFFFFFFFCull, &value, 4, 1, 0));
}

// The clearing of a port's acknowledgement buffer waits for a transfer under way on the port,
// of any thread or board handle, instead of taking its answer: a read whose answer comes 400 ms
// after a wait acknowledgement gets it while another thread clears the buffer the whole time.
TEST(CxpOperations, ClearingTheAcknowledgementBufferLeavesATransferItsAnswer) {
  SimBoards boards("four_rates.boards");
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  ASSERT_EQ(0, boards.control.cameraFault(0, 1, VEXA_SIM_CXP_WAIT, 1, 400));
  std::atomic<bool> reading{true};
  std::thread clearer([&] {
    while (reading) controller.ClearAckBuffer(1);
  });
  uint32_t standard = 0;
  EXPECT_EQ(0, controller.ReadMemoryRaw(1, 0, &standard, 4, 1, 0));
  reading = false;
  clearer.join();
  EXPECT_EQ(0xC0A79AE5u, standard);
}

TEST(CxpOperations, HealthCheckSeesErrorsWhileTheRatesDiffer) {
  SimBoards boards("four_rates.boards");
  Records records;
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  // Port 0's camera sends 1250 Mbit/s; the host now listens at 3125.
  ASSERT_EQ(0, controller.SetLinkSpeed(0, 3125));
  uint32_t port = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  EXPECT_EQ(0, controller.GetBoardProperty(11, &first, 1, &port));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(0, controller.GetBoardProperty(11, &second, 1, &port));
  EXPECT_GT(second, first);
  uint32_t disparity = 0;
  EXPECT_EQ(0, controller.GetBoardProperty(12, &disparity, 1, &port));
  EXPECT_GT(disparity, 0u);

  // The board's monitoring thread checks the link too, so whichever call evaluates first after
  // the interval sees the errors; from then on the link stays reported as lost.
  bool synchronized = true;
  for (int attempt = 0; attempt < 100 && synchronized; ++attempt) {
    synchronized = controller.IsLinkSynchronized(0);
    if (synchronized) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(synchronized);
  EXPECT_GE(records.StartingWith("Transceiver is no longer synchronized: ").size(), 1u);
  EXPECT_EQ(7u, controller.Impl()->GetControlCoreResetState(0));
  EXPECT_FALSE(controller.IsLinkSynchronized(0));
  // A link that stays locked stays synchronized.
  EXPECT_TRUE(controller.IsLinkSynchronized(1));
  EXPECT_FALSE(controller.IsLinkSynchronized(4));

  // Locking again at the camera's rate brings the link back.
  uint32_t locked = 0;
  EXPECT_EQ(0, controller.LockLinksAtSpeed(0x1, 1250, &locked, 0));
  EXPECT_EQ(0x1u, locked);
  EXPECT_TRUE(controller.IsLinkSynchronized(0));
}

TEST(CxpOperations, PortMappingCarriesTheControlCoreStatesAlong) {
  SimBoards boards("four_rates.boards");
  Records records;
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  CxpController& controller = board.Controller();
  // The discovery left the mapping of its pairs (each port to its own applet port).
  EXPECT_EQ(board.Info().GetPortMapping(), controller.GetPortMapping());
  EXPECT_EQ(0x3210u, controller.GetPortMapping() & 0xFFFF);
  ASSERT_EQ(0, controller.SetControlCoreResetState(0x2, 2));
  const PortMapping swapped = 0x7654320176543201ull;
  records.Clear();
  EXPECT_EQ(0, controller.SetPortMapping(swapped));
  EXPECT_TRUE(records.Has("Discovery Select value changed to 7654320176543201", 2));
  EXPECT_EQ(swapped, controller.GetPortMapping());
  EXPECT_EQ(2u, controller.Impl()->GetControlCoreResetState(0));
  EXPECT_EQ(0u, controller.Impl()->GetControlCoreResetState(1));
  EXPECT_EQ(0u, controller.Impl()->GetControlCoreResetState(2));
  EXPECT_EQ(0, controller.SetPortMapping(port_mapping::kIdentity));
  EXPECT_EQ(port_mapping::kIdentity, controller.GetPortMapping());
  EXPECT_EQ(0, controller.ResetControlCore(0xF));
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(0u, controller.Impl()->GetControlCoreResetState(p));
  // Applet operator registers of the design (four single-link operators).
  EXPECT_EQ(3, controller.GetAppletMasterId(2));
  EXPECT_EQ(0, controller.GetAppletExtensionId(2));
}

}  // namespace
}  // namespace cxplink_test
