// Scenario layer over the CoaXPress firmware of a simulated board: camera behaviour that the
// link tests need beyond the simulated camera's own, produced on the command and
// acknowledgement channel between the host and the CoaXPress firmware module.
//
// The layer is a firmware module of its own. Its name sorts before "cxp", so on a board that
// uses it, it is attached first and claims the command-write, acknowledgement-read, Discovery
// Select and transceiver-status registers; the CoaXPress firmware's claims of those addresses
// then fail, and the layer hands every access on to the CoaXPress firmware itself.
//
// Board keys (all optional; without any the layer is not attached), per physical port p:
//   coax_scenario.port<p>.standard = 0xC0A79AE5  value the camera link on port p answers for
//                                                its Standard register
//   coax_scenario.port<p>.holdlinks = n          the link on port p stays dark (its lock bit
//                                                never sets) after power-up and after every
//                                                connection reset of its camera, until the
//                                                camera is given a ConnectionConfig of at
//                                                least n links
//   coax_scenario.port<p>.lateack = 0            milliseconds by which the acknowledgement of a
//                                                ConnectionConfig write sent over port p comes
//                                                late (the new configuration applies at once;
//                                                the answers after it wait their turn)
// and for the whole board:
//   coax_scenario.writelog = 1                   attach the layer only for its write log
// Every register write sent to a camera is logged per camera, the latest kWriteLog of them
// (vexa_sim_cxp_scenario.h). The layer's state lives in the board's state, one for every program
// on the board.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoardRegistry.h"
#include "CxpFirmware.h"
#include "SimBoard.h"
#include "SimControlPacket.h"
#include "outside/BoardTypes.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim_cxp_scenario.h"

namespace vexa_sim::cxp {
namespace {

constexpr uint64_t kMarkerBit = 1ull << 32;
constexpr uint64_t kEndBit = 1ull << 33;
constexpr uint64_t kAckEmpty = 1ull << 33;
constexpr uint32_t kStartOfPacket = 0xFBFBFBFB;
constexpr uint32_t kEndOfPacket = 0xFDFDFDFD;
constexpr uint64_t kLockBit = 1ull << 48;
constexpr uint32_t kRegStandard = 0x0000;
constexpr uint32_t kRegConnectionReset = 0x4000;
constexpr uint32_t kRegConnectionConfig = 0x4014;
constexpr uint32_t kPorts = 4;
constexpr uint32_t kPacketWords = 4096;
constexpr uint32_t kReplacementWords = 64;
constexpr uint32_t kLateWords = 4096;
constexpr uint32_t kWriteLog = 2048;

struct PortScenario {
  std::optional<uint32_t> standard;
  uint32_t holdLinks = 0;  // 0: never held
  uint32_t lateAckMs = 0;
};

struct WriteEntry {
  uint32_t address;
  uint32_t value;
};

class ScenarioLayer : public vexa::sim::FirmwareModule {
 public:
  ScenarioLayer(vexa::sim::BoardContext& board, std::array<PortScenario, kPorts> ports)
      : board_(board), ports_(ports), space_(&board.State()) {
    State initial{};
    initial.mapping = 0x7654321076543210ull;
    for (uint32_t p = 0; p < kPorts; ++p) {
      commandWrite_[p] = board.RegisterAddress("CxpTxCmdWriteData_" + std::to_string(p));
      ackRead_[p] = board.RegisterAddress("CxpRxCmdAckPacketData_" + std::to_string(p));
      status_[p] = board.RegisterAddress("CxpTransceiverStatus_" + std::to_string(p));
      initial.held[p] = ports_[p].holdLinks != 0 ? 1 : 0;
    }
    discoverySelect_ = board.RegisterAddress("wDiscoverySelect");
    state_ = space_->Reserve(initial);
    packets_ = space_->ReserveRun<uint32_t>(kPorts * kPacketWords);
    for (uint32_t p = 0; p < kPorts; ++p) {
      replacement_[p] = vexa::sim::StateQueue<uint32_t>(*space_, kReplacementWords);
      late_[p] = vexa::sim::StateQueue<uint32_t>(*space_, kLateWords);
      writeLog_[p] = vexa::sim::StateQueue<WriteEntry>(*space_, kWriteLog);
    }
  }

  // Addresses the layer takes from the CoaXPress firmware.
  std::vector<uint32_t> ClaimedAddresses() const {
    std::vector<uint32_t> out = {discoverySelect_};
    for (uint32_t p = 0; p < kPorts; ++p)
      out.insert(out.end(), {commandWrite_[p], ackRead_[p], status_[p]});
    out.erase(std::remove(out.begin(), out.end(), 0u), out.end());
    return out;
  }

  int32_t WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t value) override {
    CxpFirmware* firmware = Firmware();
    if (firmware == nullptr) return -1;
    if (address == discoverySelect_) S().mapping = value;
    for (uint32_t a = 0; a < kPorts; ++a) {
      if (address == commandWrite_[a]) Collect(a, value);
    }
    const int32_t status = firmware->WriteRegister(regs, address, value);
    for (uint32_t a = 0; a < kPorts; ++a) {
      if (address == commandWrite_[a] && S().port[a].complete != 0) Observe(a);
    }
    return status;
  }

  int32_t ReadRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t& value) override {
    CxpFirmware* firmware = Firmware();
    if (firmware == nullptr) return -1;
    for (uint32_t a = 0; a < kPorts; ++a) {
      if (address == ackRead_[a] && HoldBackLateAck(regs, *firmware, a, value)) return 0;
    }
    const int32_t status = firmware->ReadRegister(regs, address, value);
    for (uint32_t a = 0; a < kPorts; ++a) {
      if (address == ackRead_[a] && value != kAckEmpty && !replacement_[a].Empty()) {
        const bool end = static_cast<uint32_t>(value) == kEndOfPacket;
        value = replacement_[a].Front();
        replacement_[a].Pop();
        if (end) replacement_[a].Clear();
      }
    }
    for (uint32_t p = 0; p < kPorts; ++p) {
      if (address == status_[p] && S().held[p] != 0) value &= ~kLockBit;
    }
    return status;
  }

  // Copies the write log of the camera on physical port `port` (and clears it with `clear`);
  // false without a camera.
  bool TakeWriteLog(uint32_t port, std::vector<WriteEntry>* out, bool clear) {
    SimCamera* camera = Camera(port);
    if (camera == nullptr) return false;
    vexa::sim::StateQueue<WriteEntry>& log = writeLog_[FirstPortOf(camera)];
    if (out != nullptr) {
      out->clear();
      for (uint32_t i = 0; i < log.Size(); ++i) out->push_back(log.At(i));
    }
    if (clear) log.Clear();
    return true;
  }
  SimCamera* Camera(uint32_t port) {
    CxpFirmware* firmware = Firmware();
    return firmware != nullptr ? firmware->CameraOnPort(port) : nullptr;
  }

 private:
  struct PortState {
    uint32_t collecting;
    uint32_t complete;
    uint32_t packetWords;
    uint32_t takeLate;
    int64_t lateReleaseNs;
  };
  struct State {
    uint64_t mapping;
    uint32_t held[kPorts];  // per physical port
    PortState port[kPorts];  // per applet port
  };

  State& S() { return (*space_)[state_]; }

  // The CoaXPress firmware of the board, found once every module is attached.
  CxpFirmware* Firmware() {
    if (firmware_ != nullptr) return firmware_;
    auto* board = dynamic_cast<vexa::sim::SimBoard*>(&board_);
    if (board == nullptr) return nullptr;
    for (const auto& module : board->Modules()) {
      if (auto* firmware = dynamic_cast<CxpFirmware*>(module.get())) firmware_ = firmware;
    }
    return firmware_;
  }

  // The first physical port of a camera's links: its write log's.
  uint32_t FirstPortOf(SimCamera* camera) {
    for (uint32_t p = 0; p < kPorts; ++p) {
      if (Firmware()->CameraOnPort(p) == camera) return p;
    }
    return 0;
  }

  // A late ConnectionConfig acknowledgement on applet port a: the acknowledgement is taken off
  // the line as soon as the camera sends it and comes back once its delay has passed; the
  // answers the camera sends after it wait behind it, as a camera answers in order. True when
  // `value` holds the word to answer (or the empty mark).
  bool HoldBackLateAck(vexa::sim::RegisterFile& regs, CxpFirmware& firmware, uint32_t a,
                       uint64_t& value) {
    vexa::sim::StateQueue<uint32_t>& late = late_[a];
    while (S().port[a].takeLate != 0) {
      uint64_t word = kAckEmpty;
      firmware.ReadRegister(regs, ackRead_[a], word);
      if (word == kAckEmpty) break;
      late.Push(static_cast<uint32_t>(word));
      if (static_cast<uint32_t>(word) == kEndOfPacket) S().port[a].takeLate = 0;
    }
    if (S().port[a].takeLate != 0 || late.Empty()) return false;
    if (vexa::sim::StateTimeNow() < S().port[a].lateReleaseNs) {
      value = kAckEmpty;
      return true;
    }
    value = late.Front();
    late.Pop();
    return true;
  }

  uint32_t PhysicalPortOf(uint32_t appletPort) {
    return static_cast<uint32_t>((S().mapping >> (4 * appletPort)) & 0xF);
  }

  // Follows the command words of applet port a as the firmware collects them.
  void Collect(uint32_t a, uint64_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    const uint64_t flags = value & (kMarkerBit | kEndBit);
    PortState& port = S().port[a];
    port.complete = 0;
    if (flags == kMarkerBit && word == kStartOfPacket) {
      port.collecting = 1;
      port.packetWords = 0;
    } else if (flags == (kMarkerBit | kEndBit) && word == kEndOfPacket) {
      port.complete = port.collecting;
      port.collecting = 0;
    } else if (port.collecting != 0 && flags == 0 && port.packetWords < kPacketWords) {
      space_->Set(packets_, uint64_t{a} * kPacketWords + port.packetWords, word);
      ++port.packetWords;
    }
  }

  // A command went out on applet port a: log it and set up the scenario's answer.
  void Observe(uint32_t a) {
    S().port[a].complete = 0;
    std::vector<uint8_t> bytes;
    const uint32_t words = std::min(S().port[a].packetWords, kPacketWords);
    for (uint32_t i = 0; i < words; ++i) {
      const uint32_t word = space_->Get(packets_, uint64_t{a} * kPacketWords + i);
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
    }
    const DecodedCommand decoded = DecodeControlCommand(bytes);
    if (!decoded.command) return;
    const ControlCommand& command = *decoded.command;
    const uint32_t port = PhysicalPortOf(a);
    if (port >= kPorts) return;
    SimCamera* camera = Firmware()->CameraOnPort(port);
    if (camera == nullptr) return;
    if (command.opcode == 1) {
      uint32_t value = 0;
      for (size_t i = 0; i < 4 && i < command.data.size(); ++i)
        value = (value << 8) | command.data[i];
      vexa::sim::StateQueue<WriteEntry>& log = writeLog_[FirstPortOf(camera)];
      if (log.Full()) log.Pop();
      log.Push(WriteEntry{command.address, value});
      if (command.address == kRegConnectionReset && value == 1) Hold(camera, ~0u);
      if (command.address == kRegConnectionConfig) {
        Hold(camera, value >> 16);
        if (ports_[port].lateAckMs != 0) {
          late_[a].Clear();
          S().port[a].takeLate = 1;
          S().port[a].lateReleaseNs = vexa::sim::StateTimeNow() + int64_t{ports_[port].lateAckMs} * 1000000;
        }
      }
    } else if (command.address == kRegStandard && command.size == 4 && ports_[port].standard) {
      const uint32_t magic = *ports_[port].standard;
      const std::vector<uint8_t> ack =
          EncodeAck(decoded.tagged, decoded.tag, 0,
                    {static_cast<uint8_t>(magic >> 24), static_cast<uint8_t>(magic >> 16),
                     static_cast<uint8_t>(magic >> 8), static_cast<uint8_t>(magic)});
      // As the firmware passes it on: without the packet type (and tag).
      const size_t skip = ack[0] == 0x06 ? 8 : 4;
      replacement_[a].Clear();
      for (size_t i = skip; i + 4 <= ack.size(); i += 4) {
        replacement_[a].Push(ack[i] | (ack[i + 1] << 8) | (ack[i + 2] << 16) |
                             (uint32_t{ack[i + 3]} << 24));
      }
      replacement_[a].Push(kEndOfPacket);
    }
  }

  // Holds or releases the held links of `camera` for a configuration of `links` links
  // (~0: connection reset, every held link dark again).
  void Hold(SimCamera* camera, uint32_t links) {
    for (uint32_t p = 0; p < kPorts; ++p) {
      if (ports_[p].holdLinks == 0 || Firmware()->CameraOnPort(p) != camera) continue;
      S().held[p] = links == ~0u || links < ports_[p].holdLinks ? 1 : 0;
    }
  }

  vexa::sim::BoardContext& board_;
  std::array<PortScenario, kPorts> ports_;
  vexa::sim::StateSpace* space_;
  CxpFirmware* firmware_ = nullptr;
  uint32_t commandWrite_[kPorts] = {};
  uint32_t ackRead_[kPorts] = {};
  uint32_t status_[kPorts] = {};
  uint32_t discoverySelect_ = 0;
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateSpace::Run<uint32_t> packets_;  // kPacketWords per applet port
  vexa::sim::StateQueue<uint32_t> replacement_[kPorts];
  vexa::sim::StateQueue<uint32_t> late_[kPorts];
  vexa::sim::StateQueue<WriteEntry> writeLog_[kPorts];  // per camera, at its first port
};

std::unique_ptr<vexa::sim::FirmwareModule> CreateScenarioLayer(vexa::sim::BoardContext& board) {
  const vexa::sim::BoardDescription& d = board.Description();
  if (!vexa::boards::IsCoaXPressBoard(d.type)) return nullptr;
  std::array<PortScenario, kPorts> ports;
  bool any = false;
  for (uint32_t p = 0; p < kPorts; ++p) {
    const std::string key = "coax_scenario.port" + std::to_string(p) + ".";
    if (d.Get(key + "standard")) {
      ports[p].standard = static_cast<uint32_t>(d.GetNumber(key + "standard", 0).value_or(0));
    }
    ports[p].holdLinks = static_cast<uint32_t>(d.GetNumber(key + "holdlinks", 0).value_or(0));
    ports[p].lateAckMs = static_cast<uint32_t>(d.GetNumber(key + "lateack", 0).value_or(0));
    any = any || ports[p].standard || ports[p].holdLinks != 0 || ports[p].lateAckMs != 0;
  }
  // Looked up whatever the ports say, so the key always counts as read.
  const bool writeLog = d.GetNumber("coax_scenario.writelog", 0).value_or(0) != 0;
  if (!any && !writeLog) return nullptr;
  auto layer = std::make_unique<ScenarioLayer>(board, ports);
  for (uint32_t address : layer->ClaimedAddresses()) board.Claim(address, layer.get());
  return layer;
}

template <typename Fn>
int32_t WithLayer(uint32_t board, Fn fn) {
  return vexa::sim::WithModule<ScenarioLayer>(board, fn);
}

}  // namespace
}  // namespace vexa_sim::cxp

VEXA_SIM_REGISTER_MODULE("coax_scenario", &vexa_sim::cxp::CreateScenarioLayer);

using vexa_sim::cxp::ScenarioLayer;
using vexa_sim::cxp::WriteEntry;

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpScenarioWriteLog(
    uint32_t board, uint32_t port, uint32_t* addresses, uint32_t* values, uint32_t capacity) {
  if (addresses == nullptr || values == nullptr) return -2;
  return vexa_sim::cxp::WithLayer(board, [&](ScenarioLayer& layer) -> int32_t {
    std::vector<WriteEntry> log;
    if (!layer.TakeWriteLog(port, &log, false)) return -1;
    uint32_t n = 0;
    for (; n < capacity && n < log.size(); ++n) {
      addresses[n] = log[n].address;
      values[n] = log[n].value;
    }
    return static_cast<int32_t>(n);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpScenarioClearWriteLog(
    uint32_t board, uint32_t port) {
  return vexa_sim::cxp::WithLayer(board, [&](ScenarioLayer& layer) -> int32_t {
    return layer.TakeWriteLog(port, nullptr, true) ? 0 : -1;
  });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpScenarioPlugCamera(
    uint32_t board, uint32_t port, uint32_t plugged) {
  if (plugged > 1) return -2;
  return vexa_sim::cxp::WithLayer(board, [&](ScenarioLayer& layer) -> int32_t {
    vexa_sim::cxp::SimCamera* camera = layer.Camera(port);
    if (camera == nullptr) return -1;
    camera->SetPowered(plugged == 1);
    return 0;
  });
}
