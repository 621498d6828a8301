#include "CxpFirmware.h"

#include <algorithm>

#include "vexa_sim_control.h"

namespace vexa_sim::cxp {
namespace {

constexpr uint64_t kMarkerBit = 1ull << 32;
constexpr uint64_t kEndBit = 1ull << 33;
constexpr uint64_t kAckEmpty = 1ull << 33;
constexpr uint32_t kEndOfPacket = 0xFDFDFDFD;
constexpr uint64_t kErrorsPerMs = 1000;  // error counting of a link that is not locked

struct DrpRow {
  uint32_t mbps;
  uint32_t data[4];
};
constexpr uint32_t kDrpAddressesKind1[4] = {0x1B, 0x1C, 0x1F, 0x20};
constexpr DrpRow kDrpKind1[] = {{1250, {0x78C0, 0x20, 0x78C0, 0x20}},
                                {2500, {0x38C0, 0x20, 0x38C0, 0x20}},
                                {3125, {0x78C6, 0x20, 0x78C6, 0x20}},
                                {5000, {0x38C4, 0x20, 0x38C4, 0x20}},
                                {6250, {0x38C6, 0x20, 0x38C6, 0x20}}};
constexpr uint32_t kDrpAddressesKind2[3] = {0xA9, 0x5E, 0x88};
constexpr DrpRow kDrpKind2[] = {{1250, {0x1010, 0x1082, 0x22}},
                                {2500, {0x1020, 0x1082, 0x11}},
                                {3125, {0x1020, 0x1083, 0x11}},
                                {5000, {0x1040, 0x1082, 0x00}},
                                {6250, {0x1040, 0x1083, 0x00}}};
constexpr uint32_t kBitRateCodes[] = {1250, 2500, 3125, 5000, 6250, 10000, 12500};
constexpr uint32_t kCoreHeld = 7;  // a control core's state after a reset

}  // namespace

CxpFirmware::CxpFirmware(CxpBoardSetup setup,
                         const std::function<uint32_t(const std::string&)>& addressOf,
                         ResetRecorder record)
    : setup_(std::move(setup)), record_(std::move(record)) {
  Resolve(addressOf);
  for (const CameraPlug& plug : setup_.cameras) {
    auto camera = std::make_unique<SimCamera>(plug.setup);
    for (uint32_t link = 0; link < camera->Setup().connectedLinks; ++link) {
      const uint32_t port = plug.firstPort + link;
      if (port < portCount_ && phy_[port].camera == nullptr) {
        phy_[port].camera = camera.get();
        phy_[port].link = link;
      }
    }
    cameras_.push_back(std::move(camera));
  }
  ApplyPower(setup_.powerMask);
}

void CxpFirmware::Resolve(const std::function<uint32_t(const std::string&)>& addressOf) {
  struct Name {
    Role role;
    const char* name;
    bool perPort;
  };
  static const Name kNames[] = {
      {Role::kPowerEnableWrite, "wCxpPowerEnablePower", false},
      {Role::kPowerEnableRead, "rCxpPowerEnablePower", false},
      {Role::kPowerStatus, "CxpPowerStatus_", true},
      {Role::kPowerSense, "CxpPowerSense_", true},
      {Role::kPowerVin, "CxpPowerVin_", true},
      {Role::kPowerShunt, "CxpPowerShuntVoltage_", true},
      {Role::kPowerBus, "CxpPowerBusVoltage_", true},
      {Role::kGtxRxReset, "CxpTransceiverGtxRxReset", false},
      {Role::kRxPllDetect, "CxpTransceiverRxPlllDet", false},
      {Role::kRxResetDone, "CxpTransceiverRxResetDone", false},
      {Role::kNotInTable, "CxpTransceiverNotInTable_", true},
      {Role::kDisparity, "CxpTransceiverDisparityError_", true},
      {Role::kDrpAddress, "CxpTransceiverGtxDrpAddress_", true},
      {Role::kDrpWriteData, "CxpTransceiverGtxDrpWriteData_", true},
      {Role::kSetBitRate, "CxpTransceiverGtxSetBitRate_", true},
      {Role::kDrpReady, "CxpTransceiverGtxDrpReady", false},
      {Role::kSetBitRateDone, "CxpTransceiverGtxSetBitRateDone", false},
      {Role::kRxStatus, "CxpTransceiverRxStatus", false},
      {Role::kTransceiverStatus, "CxpTransceiverStatus_", true},
      {Role::kControlCoreReset, "CxpControlCoreReset_", true},
      {Role::kControlCoreReset, "CxpReset_", true},
      {Role::kCommandWrite, "CxpTxCmdWriteData_", true},
      {Role::kAckRead, "CxpRxCmdAckPacketData_", true},
      {Role::kPacketSent, "CxpTxCmdPacketSent", false},
      {Role::kDiscoverySelectWrite, "wDiscoverySelect", false},
      {Role::kDiscoverySelectRead, "rDiscoverySelect", false},
      {Role::kLedWrite, "CxpLedModeSelectWrite_", true},
      {Role::kLedRead, "CxpLedModeSelectRead_", true},
      {Role::kDownLinkBitRate, "CxpTransceiverDownLinkBitRate_", true},
      {Role::kUpLinkBitRate, "CxpTransceiverUpLinkBitRate_", true},
  };
  for (const Name& n : kNames) {
    for (uint32_t port = 0; port < (n.perPort ? 4u : 1u); ++port) {
      const std::string name = n.perPort ? n.name + std::to_string(port) : n.name;
      const uint32_t address = addressOf(name);
      if (address == 0 || served_.count(address) || addresses_.count({n.role, port})) continue;
      served_[address] = Served{n.role, port};
      addresses_[{n.role, port}] = address;
    }
  }
  // The ports of the design: those with a command channel.
  while (portCount_ < 4 && Has(Role::kCommandWrite, portCount_)) ++portCount_;
  drpKind1_ = setup_.family == 1;
}

bool CxpFirmware::Has(Role role, uint32_t port) const {
  return addresses_.count({role, port}) != 0;
}

std::vector<uint32_t> CxpFirmware::ServedAddresses() const {
  std::vector<uint32_t> out;
  for (const auto& [address, served] : served_) out.push_back(address);
  return out;
}

SimCamera* CxpFirmware::CameraOnPort(uint32_t port) {
  return port < portCount_ ? phy_[port].camera : nullptr;
}

uint32_t CxpFirmware::CameraLinkRateMbps(uint32_t port) const {
  if (port >= portCount_ || phy_[port].camera == nullptr) return 0;
  return phy_[port].camera->LinkRateMbps(phy_[port].link);
}

uint32_t CxpFirmware::PhysicalPortOf(uint32_t appletPort) const {
  return static_cast<uint32_t>((discoverySelect_ >> (4 * appletPort)) & 0xF);
}

bool CxpFirmware::Locked(uint32_t port) const {
  if (port >= portCount_) return false;
  const Phy& phy = phy_[port];
  if (phy.camera == nullptr || phy.rxReset || phy.hostMbps == 0) return false;
  const uint32_t cameraMbps = phy.camera->LinkRateMbps(phy.link);
  if (cameraMbps != phy.hostMbps) return false;
  // Boards with an uplink setting need the high-speed uplink exactly for 10 and 12.5 Gbit/s.
  if (Has(Role::kUpLinkBitRate, port) && phy.uplinkHigh != (cameraMbps >= 10000)) return false;
  return true;
}

void CxpFirmware::UpdateCounters(uint32_t port) {
  Phy& phy = phy_[port];
  const Clock::time_point now = Clock::now();
  if (!Locked(port)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - phy.lastCount);
    const uint64_t errors = std::max<uint64_t>(1, static_cast<uint64_t>(ms.count()) * kErrorsPerMs);
    phy.notInTable += errors;
    phy.disparity += errors / 2 + 1;
  }
  phy.lastCount = now;
}

void CxpFirmware::ClearCounters(uint32_t port) {
  phy_[port].notInTable = 0;
  phy_[port].disparity = 0;
  phy_[port].lastCount = Clock::now();
}

void CxpFirmware::ApplyPower(uint32_t mask) {
  powerMask_ = mask & ((1u << portCount_) - 1u);
  for (auto& camera : cameras_) {
    bool powered = false;
    for (uint32_t port = 0; port < portCount_; ++port) {
      if (phy_[port].camera == camera.get() && (powerMask_ >> port & 1u)) powered = true;
    }
    camera->SetPowered(powered);
  }
}

void CxpFirmware::Record(uint32_t port, uint32_t kind) const {
  if (record_) record_(port, kind);
}

void CxpFirmware::SetCoreState(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state) {
  const bool wasRunning = core_[port].resetState == 0;
  PutCore(regs, port, state);
  if (wasRunning != (state == 0)) {
    Record(port, state == 0 ? VEXA_SIM_RESET_CORE_RELEASED : VEXA_SIM_RESET_CORE);
  }
}

void CxpFirmware::PutCore(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state) {
  Core& core = core_[port];
  core.resetState = state;
  if (state & 1u) {
    core.collecting = false;
    core.acks.clear();
  }
  if (Has(Role::kControlCoreReset, port)) {
    regs.Set(addresses_.at({Role::kControlCoreReset, port}), state);
  }
}

void CxpFirmware::SetReceiverResets(uint32_t mask) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    const bool held = mask >> port & 1u;
    if (held == phy_[port].rxReset) continue;
    phy_[port].rxReset = held;
    if (held) ClearCounters(port);
    Record(port, held ? VEXA_SIM_RESET_TRANSCEIVER : VEXA_SIM_RESET_TRANSCEIVER_RELEASED);
  }
}

void CxpFirmware::SetPower(uint32_t mask) {
  const uint32_t before = powerMask_;
  ApplyPower(mask);
  for (uint32_t port = 0; port < portCount_; ++port) {
    const bool on = powerMask_ >> port & 1u;
    if (on != (before >> port & 1u)) {
      Record(port, on ? VEXA_SIM_RESET_POWER_ON : VEXA_SIM_RESET_POWER);
    }
  }
}

void CxpFirmware::ApplyReset(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t kind,
                             std::chrono::steady_clock::time_point) {
  const bool onPort = port < portCount_;
  switch (kind) {
    case VEXA_SIM_RESET_CORE:
    case VEXA_SIM_RESET_CORE_RELEASED:
      if (port < std::size(core_)) {
        PutCore(regs, port, kind == VEXA_SIM_RESET_CORE ? kCoreHeld : 0);
      }
      break;
    case VEXA_SIM_RESET_TRANSCEIVER:
    case VEXA_SIM_RESET_TRANSCEIVER_RELEASED:
      if (onPort) {
        phy_[port].rxReset = kind == VEXA_SIM_RESET_TRANSCEIVER;
        ClearCounters(port);
      }
      break;
    case VEXA_SIM_RESET_POWER:
    case VEXA_SIM_RESET_POWER_ON:
      if (onPort) {
        const uint32_t bit = 1u << port;
        ApplyPower(kind == VEXA_SIM_RESET_POWER_ON ? powerMask_ | bit : powerMask_ & ~bit);
      }
      break;
    case VEXA_SIM_RESET_BIT_RATE:
      // Set to the other program's rate, the receiver no longer takes this program's camera
      // until this program sets its rate again.
      if (onPort) {
        phy_[port].hostMbps = 0;
        ClearCounters(port);
      }
      break;
    case VEXA_SIM_RESET_DESIGN:
      for (uint32_t p = 0; p < std::size(core_); ++p) PutCore(regs, p, kCoreHeld);
      for (uint32_t p = 0; p < portCount_; ++p) {
        phy_[p].rxReset = false;
        phy_[p].hostMbps = 0;
        ClearCounters(p);
      }
      break;
    default:
      break;
  }
}

void CxpFirmware::ApplyDrp(uint32_t port) {
  Phy& phy = phy_[port];
  const uint32_t* addresses = drpKind1_ ? kDrpAddressesKind1 : kDrpAddressesKind2;
  const size_t pairs = drpKind1_ ? 4 : 3;
  const DrpRow* rows = drpKind1_ ? kDrpKind1 : kDrpKind2;
  phy.hostMbps = 0;
  for (size_t r = 0; r < 5; ++r) {
    bool match = true;
    for (size_t i = 0; i < pairs && match; ++i) {
      auto it = phy.drp.find(addresses[i]);
      match = it != phy.drp.end() && it->second == rows[r].data[i];
    }
    if (match) phy.hostMbps = rows[r].mbps;
  }
}

void CxpFirmware::SendPacket(uint32_t appletPort) {
  Core& core = core_[appletPort];
  const uint32_t port = PhysicalPortOf(appletPort);
  if (core.resetState & 1u) return;  // control core held in reset: nothing leaves
  packetSent_ |= 1ull << appletPort;
  if (!Locked(port)) return;  // lost on a link that is down
  std::vector<uint8_t> bytes;
  for (uint32_t word : core.packet) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
  }
  SimCamera* camera = phy_[port].camera;
  if (!bytes.empty() && camera->TakeCommandCorruption()) bytes.back() ^= 0x01;
  const Clock::time_point now = Clock::now();
  // The answers are queued whole or not at all: memory that runs out meanwhile loses them, as a
  // damaged link would, and leaves no packet without its end for the next command's to join.
  const size_t queued = core.acks.size();
  try {
    for (const TimedAck& ack : camera->HandleCommand(phy_[port].link, bytes)) {
      // The firmware drops the packet type (and the tag of a tagged acknowledgement).
      const size_t skip = ack.bytes.size() >= 4 && ack.bytes[0] == 0x06 ? 8 : 4;
      const Clock::time_point at = now + std::chrono::milliseconds(ack.delayMs);
      for (size_t i = skip; i + 4 <= ack.bytes.size(); i += 4) {
        const uint32_t word = ack.bytes[i] | (ack.bytes[i + 1] << 8) | (ack.bytes[i + 2] << 16) |
                              (uint32_t{ack.bytes[i + 3]} << 24);
        core.acks.push_back(AckWord{at, word});
      }
      core.acks.push_back(AckWord{at, kEndOfPacket});
    }
  } catch (...) {
    core.acks.resize(queued);
    throw;
  }
}

uint64_t CxpFirmware::PowerStatus(uint32_t port) const {
  const bool on = powerMask_ >> port & 1u;
  const bool load = on && phy_[port].camera != nullptr;
  // Readings of a camera drawing about 600 mA at 24 V.
  switch (setup_.family) {
    case 1:
    case 2:
      return on ? (load ? 0x4 : 0x2) : 0x1;
    case 3: {
      const uint64_t state = on ? (load ? 4 : 2) : 1;
      const uint64_t current = load ? 3000 : 0;  // x 0.2 mA
      const uint64_t voltage = on ? 6000 : 0;    // x 4 mV
      return (state << 30) | (voltage << 16) | current;
    }
    default:
      return 0;
  }
}

uint64_t CxpFirmware::TransceiverStatus(uint32_t port) {
  UpdateCounters(port);
  const Phy& phy = phy_[port];
  uint64_t status = (phy.notInTable & 0xFFFFFF) | ((phy.disparity & 0xFFFFFF) << 24);
  if (Locked(port)) status |= 1ull << 48;
  status |= 1ull << 49;  // ready for a bit-rate change
  return status;
}

int32_t CxpFirmware::WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address,
                                   uint64_t value) {
  const Served s = served_.at(address);
  const uint32_t p = s.port;
  switch (s.role) {
    case Role::kPowerEnableWrite:
      SetPower(static_cast<uint32_t>(value));
      break;
    case Role::kGtxRxReset:
      SetReceiverResets(static_cast<uint32_t>(value));
      break;
    case Role::kDrpAddress:
      if (p < portCount_ && phy_[p].drpWrite.Busy()) break;  // lost: the DRP is busy
      drpAddress_[p] = static_cast<uint32_t>(value);
      break;
    case Role::kDrpWriteData:
      if (p < portCount_ && !phy_[p].drpWrite.Busy()) {
        const uint32_t before = phy_[p].hostMbps;
        phy_[p].drp[drpAddress_[p]] = static_cast<uint32_t>(value);
        ApplyDrp(p);
        if (phy_[p].hostMbps != before) Record(p, VEXA_SIM_RESET_BIT_RATE);
        // Family 1 transceivers have no ready bit: their writes take effect at once.
        if (!drpKind1_) phy_[p].drpWrite.Start();
      }
      break;
    case Role::kSetBitRate:
      // The rate takes effect when the change finishes; a write while it is busy is lost.
      if (p < portCount_ && !phy_[p].rateChange.Busy()) {
        phy_[p].pendingMbps = value < std::size(kBitRateCodes) ? kBitRateCodes[value] : 0;
        phy_[p].rateChange.Start();
      }
      break;
    case Role::kDownLinkBitRate:
      if (p < portCount_) {
        phy_[p].hostMbps = value < std::size(kBitRateCodes) ? kBitRateCodes[value] : 0;
        ClearCounters(p);  // a rate change restarts the receiver
        Record(p, VEXA_SIM_RESET_BIT_RATE);
      }
      break;
    case Role::kUpLinkBitRate:
      if (p < portCount_ && phy_[p].uplinkHigh != (value == 1)) {
        phy_[p].uplinkHigh = value == 1;
        Record(p, VEXA_SIM_RESET_BIT_RATE);
      }
      break;
    case Role::kControlCoreReset:
      SetCoreState(regs, p, static_cast<uint32_t>(value));
      break;
    case Role::kCommandWrite: {
      Core& core = core_[p];
      const uint32_t word = static_cast<uint32_t>(value);
      if ((value & (kMarkerBit | kEndBit)) == kMarkerBit && word == 0xFBFBFBFB) {
        core.collecting = true;
        core.packet.clear();
        packetSent_ &= ~(1ull << p);
      } else if ((value & (kMarkerBit | kEndBit)) == (kMarkerBit | kEndBit) &&
                 word == kEndOfPacket) {
        if (core.collecting && p < portCount_) SendPacket(p);
        core.collecting = false;
      } else if (core.collecting && (value & (kMarkerBit | kEndBit)) == 0) {
        core.packet.push_back(word);
      }
      break;
    }
    case Role::kDiscoverySelectWrite:
      discoverySelect_ = value;
      break;
    case Role::kLedWrite:
      if (Has(Role::kLedRead, p)) regs.Set(addresses_.at({Role::kLedRead, p}), value);
      break;
    default:
      return 0;  // read-only status registers keep their content
  }
  regs.Set(address, value);
  return 0;
}

int32_t CxpFirmware::ReadRegister(vexa::sim::RegisterFile& regs, uint32_t address,
                                  uint64_t& value) {
  (void)regs;
  const Served s = served_.at(address);
  const uint32_t p = s.port;
  auto eachPort = [&](const std::function<bool(uint32_t)>& bit) {
    uint64_t mask = 0;
    for (uint32_t port = 0; port < portCount_; ++port) mask |= uint64_t{bit(port)} << port;
    return mask;
  };
  switch (s.role) {
    case Role::kPowerEnableRead:
      value = powerMask_;
      break;
    case Role::kPowerStatus:
      value = p < portCount_ ? PowerStatus(p) : 0;
      break;
    case Role::kPowerSense:
      value = p < portCount_ && (powerMask_ >> p & 1u) && phy_[p].camera ? 1500 : 0;  // x 0.4 mA
      break;
    case Role::kPowerVin:
      value = p < portCount_ && (powerMask_ >> p & 1u) ? 960 : 0;  // x 25 mV
      break;
    case Role::kPowerShunt:
      value = p < portCount_ && (powerMask_ >> p & 1u) && phy_[p].camera ? 3000 : 0;
      break;
    case Role::kPowerBus:
      value = p < portCount_ && (powerMask_ >> p & 1u) ? 6000 : 0;
      break;
    case Role::kRxPllDetect:
    case Role::kRxResetDone:
      value = eachPort([&](uint32_t port) { return !phy_[port].rxReset; });
      break;
    case Role::kDrpReady:
      value = eachPort([&](uint32_t port) { return phy_[port].drpWrite.ReadDoneBit(); });
      break;
    case Role::kSetBitRateDone:
      value = eachPort([&](uint32_t port) {
        Phy& phy = phy_[port];
        const bool wasBusy = phy.rateChange.Busy();
        const bool done = phy.rateChange.ReadDoneBit();
        if (wasBusy && !phy.rateChange.Busy()) {
          phy.hostMbps = phy.pendingMbps;
          ClearCounters(port);  // a rate change restarts the receiver
          Record(port, VEXA_SIM_RESET_BIT_RATE);
        }
        return done;
      });
      break;
    case Role::kRxStatus:
      value = 0;
      for (uint32_t port = 0; port < portCount_; ++port) {
        if (Locked(port)) value |= 1ull << (2 * port + 1);
      }
      break;
    case Role::kNotInTable:
    case Role::kDisparity:
      if (p < portCount_) {
        UpdateCounters(p);
        value = s.role == Role::kNotInTable ? phy_[p].notInTable : phy_[p].disparity;
      }
      break;
    case Role::kTransceiverStatus:
      value = p < portCount_ ? TransceiverStatus(p) : 0;
      break;
    case Role::kPacketSent:
      value = packetSent_;
      break;
    case Role::kDiscoverySelectRead:
      value = discoverySelect_;
      break;
    case Role::kAckRead: {
      std::deque<AckWord>& acks = core_[p].acks;
      if (!acks.empty() && acks.front().visibleAt <= Clock::now()) {
        value = acks.front().word;
        acks.pop_front();
      } else {
        value = kAckEmpty;
      }
      break;
    }
    default:
      break;  // written registers read back what they hold
  }
  return 0;
}

}  // namespace vexa_sim::cxp
