/*
 * Simulates the register side of a two-channel CLHS frame grabber design. The constructor reserves
 * the board's state in the StateSpace and builds a simulated camera, X-Core, PHY and companion
 * device for each channel. It then resolves register names to addresses through addressOf.
 * WriteRegister and ReadRegister look the address up in targets_ and act on its role. A command
 * written to the Tx command register reaches the channel's camera only while the X-Core is
 * released and the link is up, and the camera's answers are queued back into the X-Core. Rising
 * and falling reset lines are reported through the reset recorder, and injected faults are counted
 * down per channel as answers, transfers or MDIO commands use them up.
 */
#include "ClhsFirmware.h"

#include <unistd.h>

#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"

namespace vexa_sim::clhs {

// What a mapped register does; WriteRegister and ReadRegister each handle only the roles that take
// writes or give reads, and let the rest fall to their default.
enum class ClhsFirmware::Role {
  kControlCoreReset,
  kTxData,
  kTxCommand,
  kTxStatus,
  kTxRevision,
  kRxData,
  kRxStatus,
  kLinkRxStatus,
  kLostPackages,
  kReceivedPackages,
  kSentPackages,
  kNotInTable,
  kPcsSetup,
  kPcsStatus,
  kPcsCounter,
  kLed,
  kGtxSetup,
  kGtxStatus,
  kSharedGtxStatus,
  kMdioRead,
  kMdioWrite,
  kNetworkReset,
  kTransceiverReset,
  kTransceiverLocked,
  kRxResetDone,
  kTxResetDone,
  kDiscoverySelectWrite,
  kDiscoverySelectRead,
  kAppletMasterIds,
  kAppletExtensionIds,
  kGrabberStatusWrite,
  kGrabberStatusRead,
};

namespace {

// An MDIO status read sees kMdioBusy once after each command; kMdioError replaces the result when
// an MDIO error fault is spent on that command.
constexpr uint64_t kMdioBusy = uint64_t{1} << 17;
constexpr uint64_t kMdioError = uint64_t{1} << 18;
// Port addresses of a channel's PHY and companion device.
constexpr uint32_t kPhyPort[2] = {0, 1};
constexpr uint32_t kCompanionPort[2] = {31, 15};
// An X-Core's reset state after a reset, as at power-up.
constexpr uint64_t kXCoreHeld = 0x3F;

// The count of answers or transfers a fault kind spoils; null for an unknown kind.
uint32_t* FaultCounter(ChannelFaults& faults, uint32_t fault) {
  // Answer faults go to the camera with each command and X-Core faults to the Tx/Rx status reads,
  // while the MDIO and late counts are spent here in the firmware; InjectFault stores the fault's
  // parameter separately.
  switch (fault) {
    case VEXA_SIM_CLHS_SILENCE:
      return &faults.answer.silence;
    case VEXA_SIM_CLHS_PENDING:
      return &faults.answer.pending;
    case VEXA_SIM_CLHS_ERROR_STATUS:
      return &faults.answer.errors;
    case VEXA_SIM_CLHS_WRONG_ID:
      return &faults.answer.wrongRequestId;
    case VEXA_SIM_CLHS_SHORT_ACK:
      return &faults.answer.shortAcks;
    case VEXA_SIM_CLHS_TX_BUSY:
      return &faults.xcore.txBusy;
    case VEXA_SIM_CLHS_TX_FULL:
      return &faults.xcore.txFull;
    case VEXA_SIM_CLHS_RX_ERROR:
      return &faults.xcore.rxError;
    case VEXA_SIM_CLHS_MDIO_ERROR:
      return &faults.mdioErrors;
    case VEXA_SIM_CLHS_STALL:
      return &faults.answer.stalls;
    case VEXA_SIM_CLHS_LATE:
      return &faults.lateAnswers;
    default:
      return nullptr;
  }
}

}  // namespace

ClhsFirmware::ClhsFirmware(const ClhsBoardSetup& setup,
                           const std::function<uint32_t(const std::string&)>& addressOf,
                           vexa::sim::StateSpace& space, ResetRecorder record)
    : setup_(setup), record_(std::move(record)), space_(&space) {
  // The initial state is built first and then reserved. Each channel's cable comes from its bit of
  // cableMask, so a mask of 0b10 plugs in channel 1 only, and both X-Cores start held.
  State initial{};
  initial.portMapping = 0x7654321076543210ull;
  for (uint32_t c = 0; c < 2; ++c) {
    initial.channel[c].cable = (setup.cableMask >> c & 1) != 0 ? 1 : 0;
    initial.channel[c].controlCoreReset = kXCoreHeld;
  }
  state_ = space.Reserve(initial);
  for (uint32_t c = 0; c < 2; ++c) {
    Channel& channel = channels_[c];
    // With a dual-link camera, channel 1 shares channel 0's camera object and speaks on its link
    // 1. Otherwise each channel gets its own camera, with two links when it is dual-link or an
    // extension; an extension channel uses link 1. For board 0, channel 1 the camera is named
    // "CLHS01".
    if (setup.dualLinkCamera && c == 1) {
      channel.camera = channels_[0].camera;
      channel.link = 1;
    } else {
      const bool extension = (setup.extensionMask >> c & 1) != 0;
      const uint32_t links = setup.dualLinkCamera || extension ? 2 : 1;
      channel.camera = std::make_shared<ClhsSimCamera>(
          links, "CLHS" + std::to_string(setup.boardIndex) + std::to_string(c), space);
      channel.link = extension ? 1 : 0;
    }
    channel.xcore = ClhsXCore(space);
    channel.phy = ClhsPhy(space);
    channel.companion = ClhsPhy(space);
  }
  MapRegisters(addressOf);
}

// A per-channel name gets the channel digit appended, as in "GtxSetup_1", and an address of 0
// means the design has no such register. Shared names map to kBothChannels, which the register
// handlers treat as channel 0. Finding the shared "GtxStatus" changes which gtxSetup bit holds the
// transceiver, and finding the unsuffixed "MdioReadReg" puts both channels on one MDIO bus.
void ClhsFirmware::MapRegisters(const std::function<uint32_t(const std::string&)>& addressOf) {
  struct Name {
    const char* name;
    Role role;
    bool perChannel;
  };
  static const Name kNames[] = {
      {"ClhsControlCoreReset_", Role::kControlCoreReset, true},
      {"ClhsTxCmdData_", Role::kTxData, true},
      {"ClhsTxCmdCommand_", Role::kTxCommand, true},
      {"ClhsTxCmdStatus_", Role::kTxStatus, true},
      {"ClhsTxRevision_", Role::kTxRevision, true},
      {"ClhsRxCmdData_", Role::kRxData, true},
      {"ClhsRxCmdStatus_", Role::kRxStatus, true},
      {"ClhsLinkRxStatus_", Role::kLinkRxStatus, true},
      {"ClhsLostPackages_", Role::kLostPackages, true},
      {"ClhsXCoreReceivedPackage_", Role::kReceivedPackages, true},
      {"ClhsXCoreSendPackage_", Role::kSentPackages, true},
      {"ClhsTransceiverNotInTable_", Role::kNotInTable, true},
      {"PcsSetup_", Role::kPcsSetup, true},
      {"PcsStatus_", Role::kPcsStatus, true},
      {"PcsPacketCounter_", Role::kPcsCounter, true},
      {"LEDModeWrite_", Role::kLed, true},
      {"GtxSetup_", Role::kGtxSetup, true},
      {"GtxStatus_", Role::kGtxStatus, true},
      {"GtxStatus", Role::kSharedGtxStatus, false},
      {"MdioReadReg_", Role::kMdioRead, true},
      {"MdioWrite_", Role::kMdioWrite, true},
      {"MdioReadReg", Role::kMdioRead, false},
      {"MdioWrite", Role::kMdioWrite, false},
      {"NetworkControllerReset", Role::kNetworkReset, false},
      {"ClhsTransceiverReset", Role::kTransceiverReset, false},
      {"ClhsTransceiverLocked", Role::kTransceiverLocked, false},
      {"ClhsTransceiverRxResetDone", Role::kRxResetDone, false},
      {"ClhsTransceiverTxResetDone", Role::kTxResetDone, false},
      {"DiscoverySelectWrite", Role::kDiscoverySelectWrite, false},
      {"DiscoverySelectRead", Role::kDiscoverySelectRead, false},
      {"DiscoveryAppletMasterID", Role::kAppletMasterIds, false},
      {"DiscoveryAppletExtensionID", Role::kAppletExtensionIds, false},
      {"GrabberStatusWrite", Role::kGrabberStatusWrite, false},
      {"GrabberStatusRead", Role::kGrabberStatusRead, false},
  };
  for (const Name& entry : kNames) {
    for (uint32_t c = 0; c < (entry.perChannel ? 2u : 1u); ++c) {
      const std::string name = entry.perChannel ? entry.name + std::to_string(c) : entry.name;
      const uint32_t address = addressOf(name);
      if (address == 0) continue;
      targets_.emplace(address, Target{entry.role, entry.perChannel ? c : kBothChannels});
      if (entry.role == Role::kSharedGtxStatus) sharedGtx_ = true;
      if (entry.role == Role::kMdioRead && !entry.perChannel) singleMdioBus_ = true;
    }
  }
}

std::vector<uint32_t> ClhsFirmware::ServedAddresses() const {
  std::vector<uint32_t> addresses;
  for (const auto& [address, target] : targets_) addresses.push_back(address);
  return addresses;
}

// On an MDIO board, the network reset or the channel's bit of transceiverReset holds the
// transceiver; a value of 0b10 holds channel 1 only. Other boards use the channel's GTX set-up:
// bit 0 when the design has a shared GTX status, bit 4 otherwise.
bool ClhsFirmware::TransceiverHeld(uint32_t c) const {
  if (setup_.mdioBoard) return S().networkReset != 0 || (S().transceiverReset >> c & 1) != 0;
  return (S().channel[c].gtxSetup & (sharedGtx_ ? 0x1 : 0x10)) != 0;
}

// The link is up only with a cable, a camera that is not relinking and a released transceiver. On
// an MDIO board the PHY must also be set up and not held not-ready.
bool ClhsFirmware::LinkUpLocked(uint32_t c, Clock::time_point now) const {
  const Channel& channel = channels_[c];
  if (S().channel[c].cable == 0 || !channel.camera || channel.camera->Relinking(now) ||
      TransceiverHeld(c)) {
    return false;
  }
  return !setup_.mdioBoard || (channel.phy.SetUp() && !channel.phy.Held(now));
}

// The control core reset must be entirely 0, not just partly released, and the link must be up.
bool ClhsFirmware::XCoreRunning(uint32_t c, Clock::time_point now) const {
  return S().channel[c].controlCoreReset == 0 && LinkUpLocked(c, now);
}

uint64_t ClhsFirmware::GtxStatus(uint32_t c, Clock::time_point now) const {
  // Low nibble: reset done flags, cleared while the set-up register holds bits 2 and 3;
  // bits 4 and 5: no signal.
  const uint64_t done = 0xF & ~(S().channel[c].gtxSetup & 0xC);
  // For example, a gtxSetup of 0x4 gives done = 0xB, and a link that is down adds 0x30, giving
  // 0x3B.
  return done | (LinkUpLocked(c, now) ? 0 : 0x30);
}

// Bit 0 is cleared when either set-up holds bit 2, and bits 1 and 2 follow bit 1 of each channel's
// set-up. A down link sets 0x28 for channel 0 and 0x50 for channel 1. With setup0 = 0x2 and
// channel 1 down, the result is 0x7 & ~0x2 | 0x50 = 0x55.
uint64_t ClhsFirmware::SharedGtxStatus(Clock::time_point now) const {
  const uint64_t setup0 = S().channel[0].gtxSetup;
  const uint64_t setup1 = S().channel[1].gtxSetup;
  uint64_t status = 0x7;
  if ((setup0 | setup1) & 0x4) status &= ~uint64_t{0x1};
  if (setup0 & 0x2) status &= ~uint64_t{0x2};
  if (setup1 & 0x2) status &= ~uint64_t{0x4};
  if (!LinkUpLocked(0, now)) status |= 0x28;
  if (!LinkUpLocked(1, now)) status |= 0x50;
  return status;
}

void ClhsFirmware::MdioCommand(uint32_t bus, uint64_t command, Clock::time_point now) {
  MdioBus& state = S().bus[bus];
  // The next status read reports busy once. The issuing thread is remembered, and a new command
  // arriving before the previous issuer has read a result without the busy bit counts as an
  // overlap, which WithPhy reports.
  state.busyReads = 1;
  if (state.pendingWriter != 0) ++state.overlaps;
  state.pendingWriter = gettid();
  // Command layout: operation in bits 42-43, port in bits 37-41, device in bits 32-36, register in
  // bits 16-31 and data in bits 0-15.
  const uint32_t operation = static_cast<uint32_t>(command >> 42 & 3);
  const uint32_t port = static_cast<uint32_t>(command >> 37 & 31);
  const uint32_t device = static_cast<uint32_t>(command >> 32 & 31);
  const uint32_t reg = static_cast<uint32_t>(command >> 16 & 0xFFFF);
  const uint16_t data = static_cast<uint16_t>(command);
  // The channel whose device answers; on a bus of its own, nobody else's.
  uint32_t channel = bus;
  // On a single shared bus either channel's devices can answer, so the port decides the channel;
  // on per-channel buses only the bus's own ports count. For example, port 15 on a shared bus
  // reaches channel 1's companion.
  ClhsPhy* target = nullptr;
  for (uint32_t c = 0; c < 2 && target == nullptr; ++c) {
    if (!singleMdioBus_ && c != bus) continue;
    if (port == kPhyPort[c]) target = &channels_[c].phy;
    if (port == kCompanionPort[c]) target = &channels_[c].companion;
    if (target != nullptr) channel = c;
  }
  // The fault is charged to the channel whose device was addressed, or to the bus's own channel
  // when no device matches. A spent fault still leaves the busy read and the overlap tracking in
  // place.
  uint32_t& errors = S().channel[channel].faults.mdioErrors;
  if (errors > 0) {
    --errors;
    state.status = kMdioError;
    return;
  }
  state.status = 0;
  if (target == nullptr) {
    // A read from a port with no device gives 0xFFFF, and a write to such a port gives 0;
    // operations other than 1 and 3 also leave the status at 0.
    state.status = operation == 3 ? 0xFFFF : 0;  // nobody answers on the bus
  } else if (operation == 1) {
    // Reset counts and the set-up flag are sampled before the write, so a write that resets the
    // PHY, or first sets it up, is recorded. Writes to the companion are never recorded.
    const uint32_t resets = target->Resets() + target->SoftResets();
    const bool setUp = target->SetUp();
    target->Write(device, reg, data);
    if (target == &channels_[channel].phy) {
      if (target->Resets() + target->SoftResets() != resets) Record(channel, VEXA_SIM_RESET_PHY);
      if (!setUp && target->SetUp()) Record(channel, VEXA_SIM_RESET_PHY_SETUP);
    }
  } else if (operation == 3) {
    // The register's value becomes the status that the following MdioStatus reads return.
    state.status = target->Read(device, reg, LinkUpLocked(channel, now), now);
    if (target == &channels_[channel].phy && target->TakeReadyAgain()) {
      Record(channel, VEXA_SIM_RESET_PHY_READY);
    }
  }
}

// The first read after a command returns the status with kMdioBusy set, and later reads return the
// status alone. Only the issuing thread's own non-busy read clears the pending writer.
uint64_t ClhsFirmware::MdioStatus(uint32_t bus) {
  MdioBus& state = S().bus[bus];
  if (state.busyReads > 0) {
    --state.busyReads;
    return state.status | kMdioBusy;
  }
  if (state.pendingWriter == gettid()) state.pendingWriter = 0;
  return state.status;
}

// With no recorder set, events are dropped.
void ClhsFirmware::Record(uint32_t port, uint32_t kind) const {
  if (record_) record_(port, kind);
}

// Only a change is recorded: false to true records `reset`, true to false records `released`, and
// an unchanged value records nothing.
void ClhsFirmware::RecordChange(uint32_t port, bool before, bool after, uint32_t reset,
                                uint32_t released) const {
  if (before != after) Record(port, after ? reset : released);
}

// No reset events are recorded here. Cables, cameras, PHYs, counters, faults, txRevision, the PCS
// set-up and the LED mode all stay as they were.
void ClhsFirmware::DesignConfigured(vexa::sim::RegisterFile& regs) {
  (void)regs;
  // The design's registers start again; the PHYs outside it keep what they were given.
  for (uint32_t c = 0; c < channels_.size(); ++c) {
    S().channel[c].controlCoreReset = kXCoreHeld;
    channels_[c].xcore.Reset();
    S().channel[c].gtxSetup = 0;
  }
  S().networkReset = 0;
  S().transceiverReset = 0;
  S().grabberStatus = 0;
}

// An address that is not served is ignored. Each write returns 0, and a shared target acts on
// channel 0.
int32_t ClhsFirmware::WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address,
                                    uint64_t value) {
  (void)regs;
  const auto it = targets_.find(address);
  if (it == targets_.end()) return 0;
  const Target target = it->second;
  const uint32_t c = target.channel == kBothChannels ? 0 : target.channel;
  Channel& channel = channels_[c];
  ChannelState& state = S().channel[c];
  const Clock::time_point now = Clock::now();
  switch (target.role) {
    case Role::kControlCoreReset:
      // Any nonzero write resets the X-Core again, but only a change between zero and nonzero is
      // recorded.
      RecordChange(c, state.controlCoreReset != 0, value != 0, VEXA_SIM_RESET_CORE,
                   VEXA_SIM_RESET_CORE_RELEASED);
      state.controlCoreReset = value;
      if (value != 0) channel.xcore.Reset();
      break;
    case Role::kTxData:
      channel.xcore.WriteData(value);
      break;
    // Nothing happens until WriteCommand yields a message. If the X-Core is not running, the
    // command never reaches the camera and the X-Core reports a failed send. A late fault shifts
    // every answer to this command by lateMs.
    case Role::kTxCommand: {
      Message command;
      if (!channel.xcore.WriteCommand(value, command)) break;
      if (!XCoreRunning(c, now)) {
        channel.xcore.SetSendFailed(true);
        break;
      }
      channel.xcore.SetSendFailed(false);
      ++state.sent;
      Clock::time_point visibleAt = now;
      if (state.faults.lateAnswers > 0) {
        --state.faults.lateAnswers;
        visibleAt += std::chrono::milliseconds(state.faults.lateMs);
      }
      for (const Message& answer :
           channel.camera->Handle(channel.link, command, state.faults.answer, now)) {
        channel.xcore.Deliver(answer, visibleAt);
        ++state.received;
      }
      break;
    }
    case Role::kTxRevision:
      state.txRevision = value;
      break;
    case Role::kPcsSetup:
      state.pcsSetup = value;
      break;
    case Role::kLed:
      state.led = static_cast<uint32_t>(value);
      break;
    case Role::kGtxSetup:
      // Only a change in the bits that GtxResetBits selects is recorded as a transceiver reset or
      // release.
      RecordChange(c, (state.gtxSetup & GtxResetBits()) != 0, (value & GtxResetBits()) != 0,
                   VEXA_SIM_RESET_TRANSCEIVER, VEXA_SIM_RESET_TRANSCEIVER_RELEASED);
      state.gtxSetup = value;
      break;
    case Role::kMdioWrite:
      MdioCommand(c, value, now);
      break;
    case Role::kNetworkReset:
      RecordChange(VEXA_SIM_WHOLE_BOARD, S().networkReset != 0, value != 0, VEXA_SIM_RESET_NETWORK,
                   VEXA_SIM_RESET_NETWORK_RELEASED);
      S().networkReset = value;
      break;
    case Role::kTransceiverReset:
      // Each channel's bit is compared on its own, so going from 0b01 to 0b10 records channel 0
      // released and channel 1 reset.
      for (uint32_t each = 0; each < channels_.size(); ++each) {
        RecordChange(each, (S().transceiverReset >> each & 1) != 0, (value >> each & 1) != 0,
                     VEXA_SIM_RESET_TRANSCEIVER, VEXA_SIM_RESET_TRANSCEIVER_RELEASED);
      }
      S().transceiverReset = value;
      break;
    case Role::kDiscoverySelectWrite:
      S().portMapping = value;
      break;
    case Role::kGrabberStatusWrite:
      // Only a rising bit 0 records the global-done event; DesignConfigured clears the status so
      // that it can rise again.
      if ((S().grabberStatus & 1) == 0 && (value & 1) != 0) {
        Record(VEXA_SIM_WHOLE_BOARD, VEXA_SIM_RESET_GLOBAL_DONE);
      }
      S().grabberStatus = value;
      break;
    default:  // read-only registers ignore writes
      break;
  }
  return 0;
}

// For an address that is not served, `value` is left unchanged and 0 is returned.
int32_t ClhsFirmware::ReadRegister(vexa::sim::RegisterFile& regs, uint32_t address,
                                   uint64_t& value) {
  (void)regs;
  const auto it = targets_.find(address);
  if (it == targets_.end()) return 0;
  const Target target = it->second;
  const uint32_t c = target.channel == kBothChannels ? 0 : target.channel;
  Channel& channel = channels_[c];
  ChannelState& state = S().channel[c];
  const Clock::time_point now = Clock::now();
  const bool up = LinkUpLocked(c, now);
  switch (target.role) {
    case Role::kControlCoreReset:
      value = state.controlCoreReset;
      break;
    case Role::kTxStatus:
      value = channel.xcore.TxStatus(state.faults.xcore);
      break;
    case Role::kTxRevision:
      value = state.txRevision;
      break;
    case Role::kRxData:
      value = channel.xcore.RxData();
      break;
    case Role::kRxStatus:
      value = channel.xcore.RxStatus(state.faults.xcore);
      break;
    case Role::kLinkRxStatus:
      // A down link reads 0; an up link reads 0x1BF with the X-Core released and 0x81 while it is
      // held.
      value = !up ? 0 : state.controlCoreReset == 0 ? 0x1BF : 0x81;
      break;
    case Role::kLostPackages:
      value = 0;
      break;
    case Role::kReceivedPackages:
      // A running link with revision messages enabled sees the camera's revision messages.
      if (XCoreRunning(c, now) && state.txRevision != 0) ++state.received;
      // Only the low 16 bits are reported, in bits 32-47; a count of 0x10002 reads as 0x200000000.
      value = (state.received & 0xFFFF) << 32;
      break;
    case Role::kSentPackages:
      value = (state.sent & 0xFFFF) << 32;
      break;
    case Role::kNotInTable:
      // The count rises by one with each read while the link is down and stays still while it is
      // up.
      if (!up) ++state.notInTable;
      value = state.notInTable;
      break;
    case Role::kPcsSetup:
      value = state.pcsSetup;
      break;
    case Role::kPcsStatus:
      value = up ? 1 : 0;
      break;
    case Role::kPcsCounter:
      // Bits 16..23 stand still on a good link and move while it is down.
      if (!up) state.pcsCounter = (state.pcsCounter + 0x10000) & 0xFFFFFF;
      value = state.pcsCounter;
      break;
    case Role::kLed:
      value = state.led;
      break;
    case Role::kGtxSetup:
      value = state.gtxSetup;
      break;
    case Role::kGtxStatus:
      value = GtxStatus(c, now);
      break;
    case Role::kSharedGtxStatus:
      value = SharedGtxStatus(now);
      break;
    case Role::kMdioRead:
      value = MdioStatus(c);
      break;
    case Role::kTransceiverLocked:
      value = (TransceiverHeld(0) ? 0 : 1) | (TransceiverHeld(1) ? 0 : 2);
      break;
    case Role::kRxResetDone:
    case Role::kTxResetDone:
      value = (TransceiverHeld(0) ? 0 : 0xF) | (TransceiverHeld(1) ? 0 : 0xF0);
      break;
    case Role::kDiscoverySelectWrite:
    case Role::kDiscoverySelectRead:
      value = S().portMapping;
      break;
    case Role::kAppletMasterIds:
      value = setup_.appletMasterIds;
      break;
    case Role::kAppletExtensionIds:
      value = setup_.appletExtensionIds;
      break;
    case Role::kGrabberStatusWrite:
    case Role::kGrabberStatusRead:
      value = S().grabberStatus;
      break;
    // The roles that land here are Tx data, Tx command, MDIO write, network reset and transceiver
    // reset, so a network reset reads 0 even after it is written.
    default:  // write-only registers read 0
      value = 0;
      break;
  }
  return 0;
}

bool ClhsFirmware::InjectFault(uint32_t c, uint32_t fault, uint32_t count, uint32_t param) {
  // The channel is folded to c & 1, so 3 means channel 1. An unknown kind returns false and
  // changes nothing, and a count replaces what was left.
  ChannelFaults& faults = S().channel[c & 1].faults;
  uint32_t* counter = FaultCounter(faults, fault);
  if (counter == nullptr) return false;
  *counter = count;
  // Pending and stall share pendingMs, so injecting either one also sets the delay of the other.
  if (fault == VEXA_SIM_CLHS_PENDING || fault == VEXA_SIM_CLHS_STALL) {
    faults.answer.pendingMs = param;
  }
  if (fault == VEXA_SIM_CLHS_SILENCE) faults.answer.answeredFirst = param;
  if (fault == VEXA_SIM_CLHS_ERROR_STATUS) faults.answer.errorStatus = param;
  if (fault == VEXA_SIM_CLHS_LATE) faults.lateMs = param;
  return true;
}

void ClhsFirmware::SetCable(uint32_t c, bool plugged) {
  S().channel[c & 1].cable = plugged ? 1 : 0;
}

bool ClhsFirmware::LinkUp(uint32_t c) {
  return LinkUpLocked(c & 1, Clock::now());
}

uint32_t ClhsFirmware::LedMode(uint32_t c) {
  return S().channel[c & 1].led;
}

// With a dual-link camera, both channels hand over the same camera object, with link 0 and link 1.
bool ClhsFirmware::WithCamera(uint32_t c, const std::function<void(ClhsSimCamera&, uint32_t)>& fn) {
  Channel& channel = channels_[c & 1];
  if (!channel.camera) return false;
  fn(*channel.camera, channel.link);
  return true;
}

// The overlap count comes from the channel's own bus, or from bus 0 when the channels share one.
bool ClhsFirmware::WithPhy(uint32_t c, const std::function<void(const ClhsPhy&, uint32_t)>& fn) {
  if (!setup_.mdioBoard) return false;
  fn(channels_[c & 1].phy, S().bus[singleMdioBus_ ? 0 : c & 1].overlaps);
  return true;
}

bool ClhsFirmware::HoldPhyNotReady(uint32_t c, uint32_t ms) {
  if (!setup_.mdioBoard) return false;
  // The PHY stays not ready until `ms` milliseconds from now.
  channels_[c & 1].phy.HoldNotReady(Clock::now() + std::chrono::milliseconds(ms));
  return true;
}

}  // namespace vexa_sim::clhs
