/*
 * Simulates the register side of a CoaXPress board: Resolve maps each design register name to a
 * role and port, and WriteRegister and ReadRegister dispatch on that role to change or report one
 * State kept in the board's StateSpace. Command words written to an applet port collect into that
 * port's packet run; the end marker routes the packet through a nibble of discoverySelect to a
 * physical port and, if that link is locked, to its camera, whose timed answers are queued as
 * acknowledgement words that TakeAckWord hands out as time passes. A link locks only when its
 * receiver is out of reset, its host rate (set by DRP writes or a bit-rate register) equals the
 * camera's rate, and the uplink setting fits; unlocked links keep growing their error counters.
 * Changes that reset or release a port are passed to the recorder.
 */
#include "CxpFirmware.h"

#include <algorithm>

#include "vexa_sim_control.h"

namespace vexa_sim::cxp {
namespace {

constexpr uint64_t kMarkerBit = 1ull << 32;
constexpr uint64_t kEndBit = 1ull << 33;
// Shares bit 33 with kEndBit: an acknowledgement read with this bit and no data means nothing is
// ready, while every real word read back has bit 33 clear.
constexpr uint64_t kAckEmpty = 1ull << 33;
// Matched on the command channel as the end of a packet, and also stored in each acknowledgement
// queue as the last word of every packet, where it carries the repeat count and spacing.
constexpr uint32_t kEndOfPacket = 0xFDFDFDFD;
// Each whole millisecond unlocked adds this to notInTable and half of it plus one to disparity.
constexpr uint64_t kErrorsPerMs = 1000;  // error counting of a link that is not locked

// A rate and the data words expected at each DRP address of its table; a row matches only when
// every pair of the table was written with exactly its data.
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
// These families use three addresses, so data[3] of their rows stays zero and is never compared.
constexpr uint32_t kDrpAddressesKind2[3] = {0xA9, 0x5E, 0x88};
constexpr DrpRow kDrpKind2[] = {{1250, {0x1010, 0x1082, 0x22}},
                                {2500, {0x1020, 0x1082, 0x11}},
                                {3125, {0x1020, 0x1083, 0x11}},
                                {5000, {0x1040, 0x1082, 0x00}},
                                {6250, {0x1040, 0x1083, 0x00}}};
// A bit-rate register value is an index here, e.g. code 2 gives 3125 Mbit/s; a code past the end
// gives 0, which never locks.
constexpr uint32_t kBitRateCodes[] = {1250, 2500, 3125, 5000, 6250, 10000, 12500};
// Bit 0 is set, so PutCore treats this state as held and drops any packet and answers under way.
constexpr uint32_t kCoreHeld = 7;  // a control core's state after a reset

}  // namespace

CxpFirmware::CxpFirmware(CxpBoardSetup setup,
                         const std::function<uint32_t(const std::string&)>& addressOf,
                         vexa::sim::StateSpace& space, ResetRecorder record)
    : setup_(std::move(setup)), record_(std::move(record)), space_(&space) {
  // Must come first: portCount_ comes from it, and the camera mapping and ApplyPower below both
  // depend on it.
  Resolve(addressOf);
  State initial{};
  // Nibble k holds k, so applet port k routes to physical port k until the host writes discovery
  // select.
  initial.discoverySelect = 0x7654321076543210ull;
  for (Core& core : initial.core) core.resetState = kCoreHeld;
  // Counting starts now, so the first UpdateCounters counts only the time since construction.
  for (Phy& phy : initial.phy) phy.lastCountNs = vexa::sim::StateTimeNow();
  state_ = space.Reserve(initial);
  for (const CameraPlug& plug : setup_.cameras) {
    auto camera = std::make_unique<SimCamera>(plug.setup, space);
    for (uint32_t link = 0; link < camera->Setup().connectedLinks; ++link) {
      const uint32_t port = plug.firstPort + link;
      // Links beyond the design's ports, or onto a port another camera already holds, are dropped;
      // the earlier camera keeps a contested port.
      if (port < portCount_ && cameraOnPort_[port] == nullptr) {
        cameraOnPort_[port] = camera.get();
        linkOnPort_[port] = link;
      }
    }
    // The camera is kept even if none of its links landed on a port.
    cameras_.push_back(std::move(camera));
  }
  // One run holds the packets of all four applet ports: applet port p's words start at p *
  // kPacketWords.
  packets_ = space.ReserveRun<uint32_t>(4 * kPacketWords);
  for (auto& acks : acks_) acks = vexa::sim::StateQueue<AckWord>(space, kAckWords);
  // ApplyPower rather than SetPower, so the starting power records no resets.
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
    // Per-port names get the suffix 0 to 3, e.g. "CxpReset_2"; other names are looked up once, as
    // port 0.
    for (uint32_t port = 0; port < (n.perPort ? 4u : 1u); ++port) {
      const std::string name = n.perPort ? n.name + std::to_string(port) : n.name;
      const uint32_t address = addressOf(name);
      // Address 0 means the design lacks the name; the first name to claim an address or a role
      // and port wins, so "CxpControlCoreReset_" takes precedence over "CxpReset_" when both
      // exist.
      if (address == 0 || served_.count(address) || addresses_.count({n.role, port})) continue;
      served_[address] = Served{n.role, port};
      addresses_[{n.role, port}] = address;
    }
  }
  // The ports of the design: those with a command channel.
  while (portCount_ < 4 && Has(Role::kCommandWrite, portCount_)) ++portCount_;
  // Family 1 uses the four-address DRP table; every other family uses the three-address one.
  drpKind1_ = setup_.family == 1;
}

bool CxpFirmware::Has(Role role, uint32_t port) const {
  return addresses_.count({role, port}) != 0;
}

// Comes out in ascending address order, as served_ is an ordered map.
std::vector<uint32_t> CxpFirmware::ServedAddresses() const {
  std::vector<uint32_t> out;
  for (const auto& [address, served] : served_) out.push_back(address);
  return out;
}

SimCamera* CxpFirmware::CameraOnPort(uint32_t port) {
  return port < portCount_ ? cameraOnPort_[port] : nullptr;
}

uint32_t CxpFirmware::CameraLinkRateMbps(uint32_t port) const {
  if (port >= portCount_ || cameraOnPort_[port] == nullptr) return 0;
  return cameraOnPort_[port]->LinkRateMbps(linkOnPort_[port]);
}

// Takes the nibble at 4 * appletPort, e.g. 0x...21 gives physical port 1 for applet port 1; a
// nibble naming a port beyond the design makes Locked false, so that port's packets are lost.
uint32_t CxpFirmware::PhysicalPortOf(uint32_t appletPort) const {
  return static_cast<uint32_t>((S().discoverySelect >> (4 * appletPort)) & 0xF);
}

bool CxpFirmware::Locked(uint32_t port) const {
  if (port >= portCount_) return false;
  const Phy& phy = S().phy[port];
  // No power bit is checked here; the camera's reported rate must match the host rate exactly.
  if (cameraOnPort_[port] == nullptr || phy.rxReset != 0 || phy.hostMbps == 0) return false;
  const uint32_t cameraMbps = cameraOnPort_[port]->LinkRateMbps(linkOnPort_[port]);
  if (cameraMbps != phy.hostMbps) return false;
  // Boards with an uplink setting need the high-speed uplink exactly for 10 and 12.5 Gbit/s.
  if (Has(Role::kUpLinkBitRate, port) && (phy.uplinkHigh != 0) != (cameraMbps >= 10000)) {
    return false;
  }
  return true;
}

void CxpFirmware::UpdateCounters(uint32_t port) {
  const int64_t now = vexa::sim::StateTimeNow();
  // Evaluated before taking the reference, as Locked reads the same state.
  const bool locked = Locked(port);
  Phy& phy = S().phy[port];
  if (!locked) {
    // Whole milliseconds only, and never negative: 3.5 ms elapsed counts as 3.
    const int64_t ms = std::max<int64_t>(0, (now - phy.lastCountNs) / 1000000);
    // At least one error per call, so even back-to-back reads of an unlocked link see the counters
    // grow; 3 ms gives 3000 notInTable and 1501 disparity errors.
    const uint64_t errors = std::max<uint64_t>(1, static_cast<uint64_t>(ms) * kErrorsPerMs);
    phy.notInTable += errors;
    phy.disparity += errors / 2 + 1;
  }
  // Advanced on locked links too, so time spent locked never turns into errors later.
  phy.lastCountNs = now;
}

void CxpFirmware::ClearCounters(uint32_t port) {
  Phy& phy = S().phy[port];
  phy.notInTable = 0;
  phy.disparity = 0;
  phy.lastCountNs = vexa::sim::StateTimeNow();
}

void CxpFirmware::ApplyPower(uint32_t mask) {
  // Power bits for ports the design lacks are dropped, e.g. two ports and mask 0xF store 0x3.
  const uint32_t powerMask = mask & ((1u << portCount_) - 1u);
  S().powerMask = powerMask;
  for (auto& camera : cameras_) {
    bool powered = false;
    for (uint32_t port = 0; port < portCount_; ++port) {
      // A camera with several links is powered if any one of its ports has power.
      if (cameraOnPort_[port] == camera.get() && (powerMask >> port & 1u)) powered = true;
    }
    camera->SetPowered(powered);
  }
}

void CxpFirmware::Record(uint32_t port, uint32_t kind) const {
  if (record_) record_(port, kind);
}

void CxpFirmware::SetCoreState(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state) {
  // Running means state exactly 0; only a change between 0 and nonzero is recorded, so 7 to 3
  // records nothing although PutCore still clears the channel.
  const bool wasRunning = S().core[port].resetState == 0;
  PutCore(regs, port, state);
  if (wasRunning != (state == 0)) {
    Record(port, state == 0 ? VEXA_SIM_RESET_CORE_RELEASED : VEXA_SIM_RESET_CORE);
  }
}

void CxpFirmware::PutCore(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state) {
  Core& core = S().core[port];
  core.resetState = state;
  // Any state with bit 0 set drops the packet being collected, every queued answer and the read
  // positions within it.
  if (state & 1u) {
    core.collecting = 0;
    acks_[port].Clear();
    core.ackRead = 0;
    core.ackSent = 0;
  }
  // Keeps the reset register showing the state when the change comes from DesignConfigured rather
  // than a write.
  if (Has(Role::kControlCoreReset, port)) {
    regs.Set(addresses_.at({Role::kControlCoreReset, port}), state);
  }
}

void CxpFirmware::SetReceiverResets(uint32_t mask) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    const bool held = mask >> port & 1u;
    // Counters are cleared on every write that holds the port, even if it was already held.
    if (held) ClearCounters(port);
    // Only a change of held state updates rxReset and is recorded.
    if (held == (S().phy[port].rxReset != 0)) continue;
    S().phy[port].rxReset = held ? 1 : 0;
    Record(port, held ? VEXA_SIM_RESET_TRANSCEIVER : VEXA_SIM_RESET_TRANSCEIVER_RELEASED);
  }
}

void CxpFirmware::SetPower(uint32_t mask) {
  // Taken from the already masked state, so bits for ports the design lacks never record changes.
  const uint32_t before = S().powerMask;
  ApplyPower(mask);
  for (uint32_t port = 0; port < portCount_; ++port) {
    const bool on = S().powerMask >> port & 1u;
    if (on != (before >> port & 1u)) {
      Record(port, on ? VEXA_SIM_RESET_POWER_ON : VEXA_SIM_RESET_POWER);
    }
  }
}

void CxpFirmware::DesignConfigured(vexa::sim::RegisterFile& regs) {
  // Every core held, every receiver without its rate and out of reset: the design's start.
  for (uint32_t p = 0; p < 4; ++p) PutCore(regs, p, kCoreHeld);
  // With hostMbps cleared no port locks until the host sets a rate; PutCore here records no reset.
  for (uint32_t p = 0; p < portCount_; ++p) {
    S().phy[p].rxReset = 0;
    S().phy[p].hostMbps = 0;
    ClearCounters(p);
  }
}

void CxpFirmware::ApplyDrp(uint32_t port) {
  Phy& phy = S().phy[port];
  const size_t pairs = drpKind1_ ? 4 : 3;
  const DrpRow* rows = drpKind1_ ? kDrpKind1 : kDrpKind2;
  // Cleared first, so a partial or unknown combination leaves the receiver without a rate.
  phy.hostMbps = 0;
  // All five rows are checked, and a later matching row replaces an earlier one.
  for (size_t r = 0; r < 5; ++r) {
    bool match = true;
    for (size_t i = 0; i < pairs && match; ++i) {
      // drp[i] counts only once it has been written; e.g. on the three-address table, 0x1020,
      // 0x1083 and 0x11 at its three addresses match the 3125 row.
      match = (phy.drpWritten >> i & 1u) != 0 && phy.drp[i] == rows[r].data[i];
    }
    if (match) phy.hostMbps = rows[r].mbps;
  }
}

void CxpFirmware::SendPacket(uint32_t appletPort) {
  // A copy: the checks below read the core as it was when the end word arrived.
  const Core core = S().core[appletPort];
  const uint32_t port = PhysicalPortOf(appletPort);
  if (core.resetState & 1u) return;  // control core held in reset: nothing leaves
  // Set before the link check, so the host sees the packet leave even when it is lost or damaged.
  S().packetSent |= 1ull << appletPort;
  if (!Locked(port)) return;  // lost on a link that is down
  if (core.packetOverflow != 0) return;  // damaged on the way
  std::vector<uint8_t> bytes;
  const uint32_t words = std::min(core.packetWords, kPacketWords);
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t word = space_->Get(packets_, uint64_t{appletPort} * kPacketWords + i);
    // Each word goes out low byte first.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
  }
  SimCamera* camera = cameraOnPort_[port];
  // A corruption taken from the camera flips the lowest bit of the last byte.
  if (!bytes.empty() && camera->TakeCommandCorruption()) bytes.back() ^= 0x01;
  const int64_t now = vexa::sim::StateTimeNow();
  const std::vector<TimedAck> acks = camera->HandleCommand(linkOnPort_[port], bytes);
  std::vector<AckWord> answer;
  for (size_t first = 0; first < acks.size();) {
    // A run of the same packet, equally spaced, stands once with the count of its sendings.
    size_t last = first;
    // The second copy always joins and fixes the period; later copies join only at that same
    // spacing, e.g. identical answers at 0, 100 and 200 ms become one entry repeated twice, 100 ms
    // apart.
    while (last + 1 < acks.size() && acks[last + 1].bytes == acks[first].bytes &&
           (last + 1 == first + 1 ||
            acks[last + 1].delayMs - acks[last].delayMs == acks[first + 1].delayMs -
                                                                acks[first].delayMs)) {
      ++last;
    }
    const TimedAck& ack = acks[first];
    // The firmware drops the packet type (and the tag of a tagged acknowledgement).
    const size_t skip = ack.bytes.size() >= 4 && ack.bytes[0] == 0x06 ? 8 : 4;
    // Every word of the entry becomes readable at the first copy's delay after now.
    const int64_t at = now + int64_t{ack.delayMs} * 1000000;
    // Trailing bytes that do not fill a word are dropped.
    for (size_t i = skip; i + 4 <= ack.bytes.size(); i += 4) {
      const uint32_t word = ack.bytes[i] | (ack.bytes[i + 1] << 8) | (ack.bytes[i + 2] << 16) |
                            (uint32_t{ack.bytes[i + 3]} << 24);
      answer.push_back(AckWord{at, word, 0, 0});
    }
    const int64_t againNs =
        last > first ? int64_t{acks[first + 1].delayMs - ack.delayMs} * 1000000 : 0;
    // again and againNs are 0 for an answer sent once.
    answer.push_back(AckWord{at, kEndOfPacket, static_cast<uint32_t>(last - first), againNs});
    first = last + 1;
  }
  // The answers are queued whole or not at all: a queue that has no room for them loses them,
  // as a damaged link would, and leaves no packet without its end for the next command's to join.
  vexa::sim::StateQueue<AckWord>& queue = acks_[appletPort];
  if (answer.size() > queue.Capacity() - queue.Size()) return;
  for (const AckWord& word : answer) queue.Push(word);
}

// Words are released in order: the front packet's data words, then its end word, then, while
// repeats remain, the whole packet again at each later copy's time, and only then are its words
// popped.
uint64_t CxpFirmware::TakeAckWord(uint32_t port) {
  vexa::sim::StateQueue<AckWord>& queue = acks_[port];
  Core& core = S().core[port];
  if (queue.Empty()) return kAckEmpty;
  // The front packet's end word tells how often it comes, and how far apart.
  uint32_t end = 0;
  while (end < queue.Size() && queue.At(end).word != kEndOfPacket) ++end;
  const AckWord last = queue.At(end);
  const uint32_t sent = std::min(core.ackSent, last.again);
  // The n-th repeat becomes readable n * againNs after the first copy, e.g. the second repeat at
  // 200 ms for a 100 ms period.
  const int64_t visibleAt = queue.Front().visibleAtNs + int64_t{sent} * last.againNs;
  if (visibleAt > vexa::sim::StateTimeNow()) return kAckEmpty;
  // The clamp keeps the read position on the end word at most.
  const uint32_t read = std::min(core.ackRead, end);
  const uint32_t word = queue.At(read).word;
  if (read < end) {
    core.ackRead = read + 1;
  } else if (sent < last.again) {
    core.ackRead = 0;  // the packet comes again
    core.ackSent = sent + 1;
  } else {
    for (uint32_t i = 0; i <= end; ++i) queue.Pop();
    core.ackRead = 0;
    core.ackSent = 0;
  }
  return word;
}

// With no camera on a powered port only the middle state shows, and on the packed format current
// stays 0.
uint64_t CxpFirmware::PowerStatus(uint32_t port) const {
  const bool on = S().powerMask >> port & 1u;
  const bool load = on && cameraOnPort_[port] != nullptr;
  // Readings of a camera drawing about 600 mA at 24 V.
  switch (setup_.family) {
    case 1:
    case 2:
      return on ? (load ? 0x4 : 0x2) : 0x1;
    case 3: {
      // Family 3 packs the state from bit 30, the voltage from bit 16 and the current in the low
      // bits; 3000 x 0.2 mA is 600 mA and 6000 x 4 mV is 24 V.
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
  // Brought up to date first, so the counts include the time since the last read.
  UpdateCounters(port);
  const Phy& phy = S().phy[port];
  // Each counter is cut to its low 24 bits here; bit 48 shows lock, and bit 49 is always set.
  uint64_t status = (phy.notInTable & 0xFFFFFF) | ((phy.disparity & 0xFFFFFF) << 24);
  if (Locked(port)) status |= 1ull << 48;
  status |= 1ull << 49;  // ready for a bit-rate change
  return status;
}

int32_t CxpFirmware::WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address,
                                   uint64_t value) {
  // Only addresses from ServedAddresses are claimed for this module; at() throws for any other.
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
      // A busy DRP drops the address, though the register itself still stores the value below.
      if (p < portCount_ && Busy(S().phy[p].drpReadsLeft)) break;  // lost: the DRP is busy
      S().drpAddress[p] = static_cast<uint32_t>(value);
      break;
    case Role::kDrpWriteData:
      if (p < portCount_ && !Busy(S().phy[p].drpReadsLeft)) {
        Phy& phy = S().phy[p];
        const uint32_t before = phy.hostMbps;
        const uint32_t* addresses = drpKind1_ ? kDrpAddressesKind1 : kDrpAddressesKind2;
        const size_t pairs = drpKind1_ ? 4 : 3;
        for (size_t i = 0; i < pairs; ++i) {
          // Data for an address outside the table stores nothing, but ApplyDrp still re-evaluates
          // the rate.
          if (addresses[i] != S().drpAddress[p]) continue;
          phy.drp[i] = static_cast<uint32_t>(value);
          phy.drpWritten |= 1u << i;
        }
        ApplyDrp(p);
        if (phy.hostMbps != before) Record(p, VEXA_SIM_RESET_BIT_RATE);
        // Family 1 transceivers have no ready bit: their writes take effect at once.
        if (!drpKind1_) StartOperation(phy.drpReadsLeft);
      }
      break;
    case Role::kSetBitRate:
      // The rate takes effect when the change finishes; a write while it is busy is lost.
      if (p < portCount_ && !Busy(S().phy[p].rateReadsLeft)) {
        // The rate waits in pendingMbps until reads of the done register finish the change.
        S().phy[p].pendingMbps = value < std::size(kBitRateCodes) ? kBitRateCodes[value] : 0;
        StartOperation(S().phy[p].rateReadsLeft);
      }
      break;
    case Role::kDownLinkBitRate:
      if (p < portCount_) {
        // Takes effect at once and is recorded even when the rate is unchanged.
        S().phy[p].hostMbps = value < std::size(kBitRateCodes) ? kBitRateCodes[value] : 0;
        ClearCounters(p);  // a rate change restarts the receiver
        Record(p, VEXA_SIM_RESET_BIT_RATE);
      }
      break;
    case Role::kUpLinkBitRate:
      // Value 1 selects the high-speed uplink, any other value the low one; only a change is
      // recorded.
      if (p < portCount_ && (S().phy[p].uplinkHigh != 0) != (value == 1)) {
        S().phy[p].uplinkHigh = value == 1 ? 1 : 0;
        Record(p, VEXA_SIM_RESET_BIT_RATE);
      }
      break;
    case Role::kControlCoreReset:
      SetCoreState(regs, p, static_cast<uint32_t>(value));
      break;
    case Role::kCommandWrite: {
      Core& core = S().core[p];
      const uint32_t word = static_cast<uint32_t>(value);
      if ((value & (kMarkerBit | kEndBit)) == kMarkerBit && word == 0xFBFBFBFB) {
        core.collecting = 1;
        core.packetWords = 0;
        core.packetOverflow = 0;
        // Clearing the sent bit at the start lets the host poll for this packet's send.
        S().packetSent &= ~(1ull << p);
      } else if ((value & (kMarkerBit | kEndBit)) == (kMarkerBit | kEndBit) &&
                 word == kEndOfPacket) {
        // An end word without a start is ignored, as is one on an applet port beyond the design.
        if (core.collecting != 0 && p < portCount_) SendPacket(p);
        S().core[p].collecting = 0;
      } else if (core.collecting != 0 && (value & (kMarkerBit | kEndBit)) == 0) {
        if (core.packetWords < kPacketWords) {
          space_->Set(packets_, uint64_t{p} * kPacketWords + core.packetWords, word);
          ++core.packetWords;
        } else {
          // Further words are dropped and the packet is lost when its end word arrives.
          core.packetOverflow = 1;
        }
      }
      break;
    }
    case Role::kDiscoverySelectWrite:
      S().discoverySelect = value;
      break;
    case Role::kLedWrite:
      if (Has(Role::kLedRead, p)) regs.Set(addresses_.at({Role::kLedRead, p}), value);
      break;
    default:
      // Roles not handled above are not stored into the register file.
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
  // Builds a mask with bit p set when the test holds for port p, for the design's ports only.
  auto eachPort = [&](const std::function<bool(uint32_t)>& bit) {
    uint64_t mask = 0;
    for (uint32_t port = 0; port < portCount_; ++port) mask |= uint64_t{bit(port)} << port;
    return mask;
  };
  const uint32_t powerMask = S().powerMask;
  switch (s.role) {
    case Role::kPowerEnableRead:
      value = powerMask;
      break;
    case Role::kPowerStatus:
      value = p < portCount_ ? PowerStatus(p) : 0;
      break;
    case Role::kPowerSense:
      value = p < portCount_ && (powerMask >> p & 1u) && cameraOnPort_[p] ? 1500 : 0;  // x 0.4 mA
      break;
    case Role::kPowerVin:
      value = p < portCount_ && (powerMask >> p & 1u) ? 960 : 0;  // x 25 mV
      break;
    case Role::kPowerShunt:
      value = p < portCount_ && (powerMask >> p & 1u) && cameraOnPort_[p] ? 3000 : 0;
      break;
    case Role::kPowerBus:
      value = p < portCount_ && (powerMask >> p & 1u) ? 6000 : 0;
      break;
    case Role::kRxPllDetect:
    case Role::kRxResetDone:
      // Both registers show 1 for each port whose receiver is out of reset.
      value = eachPort([&](uint32_t port) { return S().phy[port].rxReset == 0; });
      break;
    case Role::kDrpReady:
      // Each read of this register advances the DRP operation of every port.
      value = eachPort([&](uint32_t port) { return ReadDoneBit(S().phy[port].drpReadsLeft); });
      break;
    case Role::kSetBitRateDone:
      value = eachPort([&](uint32_t port) {
        Phy& phy = S().phy[port];
        const bool wasBusy = Busy(phy.rateReadsLeft);
        const bool done = ReadDoneBit(phy.rateReadsLeft);
        // The rate is applied on the second read after the write, which itself still shows busy:
        // the first read returns done, the second busy, the third and later done.
        if (wasBusy && !Busy(phy.rateReadsLeft)) {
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
        // A locked port p sets bit 2p+1, e.g. ports 0 and 2 locked give 0x22.
        if (Locked(port)) value |= 1ull << (2 * port + 1);
      }
      break;
    case Role::kNotInTable:
    case Role::kDisparity:
      if (p < portCount_) {
        // Unlike the status register, these reads return the full 64-bit counts.
        UpdateCounters(p);
        value = s.role == Role::kNotInTable ? S().phy[p].notInTable : S().phy[p].disparity;
      }
      break;
    case Role::kTransceiverStatus:
      value = p < portCount_ ? TransceiverStatus(p) : 0;
      break;
    case Role::kPacketSent:
      value = S().packetSent;
      break;
    case Role::kDiscoverySelectRead:
      value = S().discoverySelect;
      break;
    case Role::kAckRead:
      // The read consumes the word, so the next read returns the following one.
      value = TakeAckWord(p);
      break;
    default:
      break;  // written registers read back what they hold
  }
  return 0;
}

}  // namespace vexa_sim::cxp
