// The simulated CoaXPress board firmware against its design profiles: command channel with
// markers, packet-sent flags and acknowledgement FIFO, port routing, control-core reset,
// transceiver rates and link lock, error counters, power over CoaXPress.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "CxpFirmware.h"
#include "SimCameraRegisters.h"
#include "SimHost.h"

using namespace cxp_test;
namespace sim = vexa_sim::cxp;

namespace {

class MapRegisters : public vexa::sim::RegisterFile {
 public:
  uint64_t Get(uint32_t address) const override {
    auto it = values.find(address);
    return it == values.end() ? 0 : it->second;
  }
  void Set(uint32_t address, uint64_t value) override { values[address] = value; }
  std::map<uint32_t, uint64_t> values;
};

// A board running one of the CoaXPress designs, driven register by register.
class Board {
 public:
  Board(const std::string& design, int family, std::vector<sim::CameraPlug> cameras,
        uint32_t power = 0xF) {
    std::ifstream in(std::string(getenv("VEXA_SOURCE_DIR")) + "/Platform/vexa_hal/cxp/designs/" +
                     design + ".design");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string keyword, name, address;
      if (fields >> keyword >> name >> address && keyword == "register") {
        addresses_[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
      }
    }
    sim::CxpBoardSetup setup{family, power, std::move(cameras)};
    firmware_ = std::make_unique<sim::CxpFirmware>(
        setup, [this](const std::string& name) { return Address(name); }, space_);
  }
  uint32_t Address(const std::string& name) const {
    auto it = addresses_.find(name);
    return it == addresses_.end() ? 0 : it->second;
  }
  void Write(const std::string& name, uint64_t value) {
    ASSERT_NE(0u, Address(name)) << name;
    firmware_->WriteRegister(regs_, Address(name), value);
  }
  uint64_t Read(const std::string& name) {
    uint64_t value = regs_.Get(Address(name));
    firmware_->ReadRegister(regs_, Address(name), value);
    return value;
  }
  // Pushes a command packet into an applet port and collects the acknowledgement words.
  std::vector<uint32_t> Command(uint32_t appletPort, const ControlCommand& command) {
    const std::string port = std::to_string(appletPort);
    const std::vector<uint8_t> bytes = sim::EncodeCommand(command);
    Write("CxpTxCmdWriteData_" + port, 0x1FBFBFBFBull);
    for (size_t i = 0; i < bytes.size(); i += 4) {
      Write("CxpTxCmdWriteData_" + port,
            bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (uint32_t{bytes[i + 3]} << 24));
    }
    Write("CxpTxCmdWriteData_" + port, 0x3FDFDFDFDull);
    std::vector<uint32_t> words;
    for (uint64_t v; !((v = Read("CxpRxCmdAckPacketData_" + port)) >> 33 & 1);) {
      words.push_back(static_cast<uint32_t>(v));
    }
    return words;
  }
  sim::CxpFirmware& Firmware() { return *firmware_; }

 private:
  std::map<std::string, uint32_t> addresses_;
  MapRegisters regs_;
  vexa::sim::StateSpace space_;  // where the firmware and its cameras keep their state
  std::unique_ptr<sim::CxpFirmware> firmware_;
};

sim::CameraPlug Camera(uint32_t port, uint32_t links = 1) {
  sim::CameraPlug plug;
  plug.firstPort = port;
  plug.setup.connectedLinks = links;
  return plug;
}

// Family 3: control core out of reset, downlink rate code and uplink speed.
void BringUp(Board& board, uint32_t port, uint64_t rateCode) {
  const std::string p = std::to_string(port);
  board.Write("CxpControlCoreReset_" + p, 0);
  board.Write("CxpTransceiverUpLinkBitRate_" + p, rateCode >= 5 ? 1 : 0);
  board.Write("CxpTransceiverDownLinkBitRate_" + p, rateCode);
}

}  // namespace

TEST(SimFirmware, CommandChannelOverLockedLink) {
  Board board("cxp12_x4", 3, {Camera(0)});
  EXPECT_EQ(4u, board.Firmware().PortCount());
  // Control core held in reset after power-up: the packet does not leave.
  EXPECT_TRUE(board.Command(0, Read(0, 4)).empty());
  EXPECT_EQ(0u, board.Read("CxpTxCmdPacketSent") & 1u);
  BringUp(board, 0, 4);  // 6250 Mbit/s while the camera sends at 3125: no lock, no answer
  EXPECT_TRUE(board.Command(0, Read(0, 4)).empty());
  EXPECT_EQ(1u, board.Read("CxpTxCmdPacketSent") & 1u);
  EXPECT_EQ(0u, board.Read("CxpTransceiverStatus_0") >> 48 & 1u);
  BringUp(board, 0, 2);  // 3125 Mbit/s
  EXPECT_EQ(1u, board.Read("CxpTransceiverStatus_0") >> 48 & 1u);
  const std::vector<uint32_t> words = board.Command(0, Read(0, 4));
  // code, size, data, CRC, end of packet (the firmware drops the packet type)
  ASSERT_EQ(5u, words.size());
  EXPECT_EQ(0u, words[0]);
  EXPECT_EQ(0x04000000u, words[1]);
  EXPECT_EQ(0xE59AA7C0u, words[2]);
  EXPECT_EQ(static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(words.data()), 12)) ^
                0xFFFFFFFFu,
            words[3]);
  EXPECT_EQ(0xFDFDFDFDu, words[4]);
}

TEST(SimFirmware, ErrorCountersCountWhileRatesDiffer) {
  Board board("cxp12_x4", 3, {Camera(0)});
  BringUp(board, 0, 1);  // 2500 against the camera's 3125
  const uint64_t a = board.Read("CxpTransceiverStatus_0") & 0xFFFFFF;
  const uint64_t b = board.Read("CxpTransceiverStatus_0") & 0xFFFFFF;
  EXPECT_NE(a, b);
  BringUp(board, 0, 2);
  const uint64_t c = board.Read("CxpTransceiverStatus_0") & 0xFFFFFF;
  EXPECT_EQ(c, board.Read("CxpTransceiverStatus_0") & 0xFFFFFF);
  // An empty port never locks.
  EXPECT_NE(board.Read("CxpTransceiverStatus_3") & 0xFFFFFF,
            board.Read("CxpTransceiverStatus_3") & 0xFFFFFF);
}

TEST(SimFirmware, DiscoverySelectRoutesAppletPorts) {
  Board board("cxp12_x4", 3, {Camera(1)});
  BringUp(board, 1, 2);
  board.Write("CxpControlCoreReset_0", 0);
  EXPECT_TRUE(board.Command(0, Read(0, 4)).empty());  // applet port 0 is fed by the empty port 0
  board.Write("wDiscoverySelect", 0x7654321076543201ull);
  EXPECT_EQ(0x7654321076543201ull, board.Read("rDiscoverySelect"));
  EXPECT_EQ(5u, board.Command(0, Read(0, 4)).size());
}

TEST(SimFirmware, DrpProgrammingSetsTheRate) {
  Board board("cxp6_x4", 1, {Camera(2)});
  EXPECT_EQ(0u, board.Address("CxpControlCoreReset_2"));  // this design has the fallback names
  board.Write("CxpReset_2", 0);
  const uint32_t pairs[4][2] = {{0x1B, 0x78C6}, {0x1C, 0x20}, {0x1F, 0x78C6}, {0x20, 0x20}};
  for (const auto& pair : pairs) {
    board.Write("CxpTransceiverGtxDrpAddress_2", pair[0]);
    board.Write("CxpTransceiverGtxDrpWriteData_2", pair[1]);
  }
  EXPECT_EQ(5u, board.Command(2, Read(0, 4)).size());
  board.Write("CxpTransceiverGtxRxReset", 0x4);  // receiver held in reset: link down
  EXPECT_EQ(0u, board.Read("CxpTransceiverRxResetDone") & 0x4);
  EXPECT_TRUE(board.Command(2, Read(0, 4)).empty());
  board.Write("CxpTransceiverGtxRxReset", 0);
  EXPECT_EQ(0xFu, board.Read("CxpTransceiverRxPlllDet"));
  board.Write("CxpLedModeSelectWrite_2", 8);
  EXPECT_EQ(8u, board.Read("CxpLedModeSelectRead_2"));
}

TEST(SimFirmware, PowerOverCoaXPress) {
  Board board("cxp6_x2", 2, {Camera(0)}, 0x0);
  board.Write("CxpControlCoreReset_0", 0);
  board.Write("CxpTransceiverGtxSetBitRate_0", 2);
  // The first read after the change still shows the done bit from before it, the next one the
  // change busy; then it is in effect.
  EXPECT_EQ(0x3u, board.Read("CxpTransceiverGtxSetBitRateDone"));
  EXPECT_EQ(0x2u, board.Read("CxpTransceiverGtxSetBitRateDone"));
  EXPECT_EQ(0x3u, board.Read("CxpTransceiverGtxSetBitRateDone"));
  EXPECT_TRUE(board.Command(0, Read(0, 4)).empty());  // unpowered camera
  EXPECT_EQ(0x1u, board.Read("CxpPowerStatus_0"));
  board.Write("wCxpPowerEnablePower", 0xF);
  EXPECT_EQ(0x3u, board.Read("rCxpPowerEnablePower"));  // two ports only
  EXPECT_EQ(0x4u, board.Read("CxpPowerStatus_0"));      // powered, camera drawing current
  EXPECT_EQ(0x2u, board.Read("CxpPowerStatus_1"));      // powered, nothing plugged in
  EXPECT_EQ(5u, board.Command(0, Read(0, 4)).size());
}

TEST(SimFirmware, WaitAcknowledgementBecomesVisibleLater) {
  Board board("cxp12_x1", 3, {Camera(0)});
  BringUp(board, 0, 2);
  board.Firmware().CameraOnPort(0)->InjectFault(sim::CameraFault::kWait, 1, 200);
  const std::vector<uint32_t> first = board.Command(0, Write(sim::reg::kGain, BigEndian(0)));
  ASSERT_EQ(5u, first.size());  // the wait ack only
  EXPECT_EQ(0x04040404u, first[0]);
  std::vector<uint32_t> final;
  for (int i = 0; i < 200 && final.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (uint64_t v; !((v = board.Read("CxpRxCmdAckPacketData_0")) >> 33 & 1);) {
      final.push_back(static_cast<uint32_t>(v));
    }
  }
  ASSERT_FALSE(final.empty());
  EXPECT_EQ(0x01010101u, final[0]);
}
