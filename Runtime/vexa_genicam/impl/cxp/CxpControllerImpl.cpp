/*
 * Sets up and serves one CoaXPress board at the register level. The constructor first resolves
 * firmware register addresses by name, then derives the transceiver kind and port count from which
 * registers exist. It then reads the packet-size and packet-log settings and, through
 * BoardPortUsers, sets up the ports that this handle alone uses. The destructor hands the ports
 * back and idles the LEDs of those it used last. LED modes and control-core reset states are
 * cached under portStateLock_ beside the registers. Read and Write treat address 0 as a register
 * the design lacks.
 */
#include "cxp/CxpControllerImpl.h"

#include <sstream>
#include <string>

#include "BoardPorts.h"
#include "DiscoveryInfo.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "cxp/CBufferRW.h"
#include "outside/BoardTypes.h"
#include "vexa/templates/platform/TweakProperties.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {
namespace {

using tools::logging::kLevelDetail;
using tools::logging::kLevelInfo;
using tools::logging::kLevelTrace;
using tools::logging::kLevelWarning;

// Source location that Trace puts into its records.
constexpr const char* kSourceFile = "Runtime/vexa_genicam/impl/CxpControllerImpl";
constexpr int32_t kMaxControlPacketSize = 2048;
constexpr uint32_t kPcapLinkType = 147;
// What an opening sets up on a port that it alone uses: its control core reset, then held; its LED
// on (on with its packets logged); and what the port's last user leaves: its LED idle.
constexpr uint32_t kCoreReset = 7;
constexpr uint32_t kCoreHeld = 6;
constexpr int32_t kLedOn = 1;
constexpr int32_t kLedLogging = 2;
constexpr int32_t kLedIdle = 2;

// Indexed by CxpReg, so the order of entries must follow that enum; the static_assert checks only
// the count. A count of 4 marks a per-port register whose name gets the port index appended.
constexpr CxpRegisterEntry kTable[] = {
    {"wCxpPowerEnablePower", 1},
    {"rCxpPowerEnablePower", 1},
    {"CxpPowerStatus_", 4},
    {"CxpPowerSense_", 4},
    {"CxpPowerVin_", 4},
    {"CxpPowerAdIn_", 4},
    {"CxpPowerShuntVoltage_", 4},
    {"CxpPowerBusVoltage_", 4},
    {"CxpTransceiverGtxRxReset", 1},
    {"CxpTransceiverRxPlllDet", 1},
    {"CxpTransceiverRxResetDone", 1},
    {"CxpTransceiverNotInTable_", 4},
    {"CxpTransceiverDisparityError_", 4},
    {"CxpTransceiverGtxDrpAddress_", 4},
    {"CxpTransceiverGtxDrpWriteData_", 4},
    {"CxpTransceiverGtxSetBitRate_", 4},
    {"CxpTransceiverGtxDrpReady", 1},
    {"CxpTransceiverGtxSetBitRateDone", 1},
    {"CxpTransceiverRxStatus", 1},
    {"CxpTransceiverStatus_", 4},
    {"CxpControlCoreReset_", 4},
    {"CxpTxCmdWriteData_", 4},
    {"CxpRxCmdAckPacketData_", 4},
    {"CxpTxCmdPacketSent", 1},
    {"wDiscoverySelect", 1},
    {"rDiscoverySelect", 1},
    {"DiscoveryAppletMasterID", 1},
    {"DiscoveryAppletExtensionID", 1},
    {"StreamPacketSize", 1},
    {"CxpLedModeSelectWrite_", 4},
    {"CxpLedModeSelectRead_", 4},
    {"CxpTransceiverDownLinkBitRate_", 4},
    {"CxpTransceiverUpLinkBitRate_", 4},
};
static_assert(std::size(kTable) == static_cast<size_t>(CxpReg::kCount));

// A non-positive address from the design lookup becomes 0, the value every caller treats as
// absent.
uint32_t Lookup(KelDesign* design, const std::string& name) {
  const int32_t address = KelGetRegisterByName(design, name.c_str());
  return address > 0 ? static_cast<uint32_t>(address) : 0;
}

}  // namespace

// No bound check: reg must be below CxpReg::kCount.
const CxpRegisterEntry& CxpRegisterTableEntry(CxpReg reg) {
  return kTable[static_cast<size_t>(reg)];
}

CxpControllerImpl::CxpControllerImpl(CxpSpeedStore speeds, VHalDevice* device, KelDesign* design,
                                     uint32_t boardType)
    : logger_(tools::logging::Logging::GetLogger("vexa.genicam.CxpController")),
      device_(device),
      speeds_(std::move(speeds)),
      boardType_(boardType),
      family_(boards::CoaXPressBoardFamily(boardType)),
      boardIndex_(VHalGetBoardIndex(device, 0)),
      registerLock_(MakeBoardRegisterLock(boardIndex_, kRegisterLockWaitMs, logger_)),
      ports_{{boardIndex_, 0, kExchangeWaitMs, logger_, kPortStateKind},
             {boardIndex_, 1, kExchangeWaitMs, logger_, kPortStateKind},
             {boardIndex_, 2, kExchangeWaitMs, logger_, kPortStateKind},
             {boardIndex_, 3, kExchangeWaitMs, logger_, kPortStateKind}},
      users_(
          boardIndex_, kMaxPorts,
          [this](uint32_t port) -> CameraPortExchange& { return ports_[port]; }, logger_) {
  // Order matters: DetectNrPorts reads registers_, and DiscoveryInfo, the packet logs and
  // SetUpAlone rely on portCount_.
  if (design != nullptr) ResolveRegisters(design);
  DetectNrPorts();

  // When the table's core-reset names are missing, the fallback stem plus port index is tried.
  // Only port 0's address decides whether the interface exists.
  if (RegisterAddress(CxpReg::kControlCoreReset, 0) > 0) {
    coreResetInterface_ = true;
  } else if (design != nullptr) {
    for (uint32_t port = 0; port < kMaxPorts; ++port) {
      registers_[static_cast<size_t>(CxpReg::kControlCoreReset) * 4 + port] =
          Lookup(design, kCxpFallbackCoreResetStem + std::to_string(port));
    }
    coreResetInterface_ = RegisterAddress(CxpReg::kControlCoreReset, 0) > 0;
  }
  if (!coreResetInterface_) Record(kLevelWarning, "Failed to detect CXP core interface type");
  discoveryInfo_ = std::make_unique<DiscoveryInfo>(portCount_);

  // A size of 0 or beyond the CoaXPress limit means the limit; a negative or tiny one could
  // not carry a single data word.
  const int32_t setting =
      templates::platform::TweakProperties::Get<int>("CXP::MaxControlPacketSize");
  // Examples: 0 or 3000 gives 2048, 10 is raised to 28, and 512 stays 512.
  if (setting <= 0 || setting > kMaxControlPacketSize) {
    maxControlPacketSize_ = kMaxControlPacketSize;
  } else {
    maxControlPacketSize_ = std::max<int32_t>(setting, kMinControlPacketBytes);
  }
  if (Log()->IsEnabled(kLevelInfo)) {
    Record(kLevelInfo, "Using VEXA_CXP_MAX_CONTROL_PACKET_SIZE                (bytes) = " +
                           std::to_string(maxControlPacketSize_));
  }

  const bool logPackets = templates::platform::TweakProperties::Get<bool>("Global::EnablePCAP");
  if (logPackets) {
    const uint32_t board = VHalGetBoardIndex(device_, 0);
    for (uint32_t port = 0; port < portCount_; ++port) {
      // Example: board 1, port 2 gives "packetlog-phy-cxp-1-0-2".
      packetLogs_[port] = std::make_unique<PacketLogFile>(
          "packetlog-phy-cxp-" + std::to_string(board) + "-0-" + std::to_string(port),
          kPcapLinkType, true);
    }
  }

  const int32_t ledMode = logPackets ? kLedLogging : kLedOn;
  // The callback returns aloneMask unchanged after setting those ports up.
  users_.SetUpAlone(PortsMask(portCount_), [this, ledMode](uint32_t aloneMask, uint32_t) {
    SetUpPortsAlone(aloneMask, ledMode);
    return aloneMask;
  });
}

// Where a lock is not to be had within its bound, or the users' files fail, the LEDs stay as they
// are: the lock's record says why, and the board's release goes on.
CxpControllerImpl::~CxpControllerImpl() {
  // A destructor must not let an exception escape, so every one is swallowed here.
  try {
    users_.Leave(PortsMask(portCount_), [this](uint32_t lastMask) { LeavePortsIdle(lastMask); });
  } catch (...) {
  }
}

// Lock order per port: exchange first, then the register lock. Both end with each iteration, so
// WritePortMapping afterwards takes the register lock itself. The core is left held (6), not
// running.
void CxpControllerImpl::SetUpPortsAlone(uint32_t aloneMask, int32_t ledMode) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    if (((aloneMask >> port) & 1u) == 0) continue;
    const CameraPortExchangeGuard exchange(ports_[port]);
    const NamedLockGuard guard(registerLock_);
    WriteControlCoreReset(1u << port, kCoreReset);
    WriteLedMode(ledMode, port);
    WriteControlCoreReset(1u << port, kCoreHeld);
  }
  // Every core is held meanwhile, and nobody else uses a port.
  if (aloneMask != 0 && aloneMask == PortsMask(portCount_)) {
    // Runs only when every detected port is used alone; a mask of 0, as with no detected ports,
    // writes nothing.
    WritePortMapping(port_mapping::kIdentity);
  }
}

int CxpControllerImpl::WritePortMapping(PortMapping mapping) {
  const uint32_t address = RegisterAddress(CxpReg::kDiscoverySelectWrite);
  // A design without the discovery-select register answers 0 and logs nothing.
  if (address == 0) return 0;
  int32_t status = 0;
  {
    const NamedLockGuard guard(registerLock_);
    status = Write(address, mapping);
  }
  if (Log()->IsEnabled(kLevelDetail)) {
    std::ostringstream text;
    text << "Discovery Select value changed to " << std::hex << mapping;
    Record(kLevelDetail, text.str());
  }
  return status;
}

void CxpControllerImpl::LeavePortsIdle(uint32_t lastMask) {
  try {
    for (uint32_t port = 0; port < portCount_; ++port) {
      // Only lock errors are caught here; any other exception goes on to the destructor's
      // catch-all.
      if (((lastMask >> port) & 1u) == 0) continue;
      const CameraPortExchangeGuard exchange(ports_[port]);
      const NamedLockGuard guard(registerLock_);
      WriteLedMode(kLedIdle, port);
    }
  } catch (const templates::platform::InterProcessLockError&) {
  }
}

void CxpControllerImpl::ResolveRegisters(KelDesign* design) {
  for (size_t r = 0; r < std::size(kTable); ++r) {
    for (uint32_t port = 0; port < kTable[r].count; ++port) {
      // Example: "CxpPowerStatus_" for port 2 looks up "CxpPowerStatus_2". A single register fills
      // only slot 0, leaving slots 1..3 at 0.
      const std::string name =
          kTable[r].count == 1 ? kTable[r].name : kTable[r].name + std::to_string(port);
      registers_[r * 4 + port] = Lookup(design, name);
    }
  }
}

uint32_t CxpControllerImpl::RegisterAddress(CxpReg reg, uint32_t port) const {
  // The bound is kMaxPorts, not portCount_, so a port past the detected count still returns
  // whatever address was resolved.
  return port < kMaxPorts ? registers_[static_cast<size_t>(reg) * 4 + port] : 0;
}

void CxpControllerImpl::DetectNrPorts() {
  // any looks at all four slots of a register, has at one port's slot.
  auto any = [this](CxpReg reg) {
    return cxp::CBufferRW::AnyNonZero(&registers_[static_cast<size_t>(reg) * 4], 4);
  };
  auto has = [this](CxpReg reg, uint32_t port = 0) { return RegisterAddress(reg, port) > 0; };
  transceiverKind_ = kTransceiverNone;
  portCount_ = 0;
  const bool drp = any(CxpReg::kDrpAddress) && any(CxpReg::kDrpWriteData);
  // Only families 1, 2 and 3 yield ports; any other family leaves 0 ports and kind none.
  if (family_ == 1 && drp) {
    transceiverKind_ = kTransceiverDrp1;
    portCount_ = 4;
  }
  if (family_ == 2) {
    if (drp) {
      transceiverKind_ = kTransceiverDrp2;
      portCount_ = 4;
    }
    if (portCount_ == 0 && has(CxpReg::kSetBitRateDone) && has(CxpReg::kSetBitRate, 0)) {
      transceiverKind_ = has(CxpReg::kRxStatus) ? kTransceiverBitRateRxStatus : kTransceiverBitRate;
      portCount_ = 1;
      if (has(CxpReg::kSetBitRate, 1)) portCount_ = 2;
      // Counts are 1, 2 or 4 only. For example, bit-rate registers for ports 0, 1 and 2 but not 3
      // give 2 ports.
      if (portCount_ == 2 && has(CxpReg::kSetBitRate, 2) && has(CxpReg::kSetBitRate, 3)) {
        portCount_ = 4;
      }
    }
  }
  if (family_ == 3 && has(CxpReg::kTransceiverStatus, 0) && has(CxpReg::kDownLinkBitRate, 0)) {
    transceiverKind_ = kTransceiverStatus;
    portCount_ = 1;
    if (has(CxpReg::kTransceiverStatus, 1) && has(CxpReg::kDownLinkBitRate, 1)) portCount_ = 2;
    // As for family 2, except that ports 2 and 3 need both the status and the downlink bit-rate
    // registers.
    if (portCount_ == 2 && has(CxpReg::kTransceiverStatus, 2) &&
        has(CxpReg::kTransceiverStatus, 3) && has(CxpReg::kDownLinkBitRate, 2) &&
        has(CxpReg::kDownLinkBitRate, 3)) {
      portCount_ = 4;
    }
  }
  if (Log()->IsEnabled(kLevelTrace)) {
    std::ostringstream text;
    text << "DetectNrPorts - NrPorts " << portCount_ << "GtxIf" << transceiverKind_
         << " Board Type:" << std::hex << boardType_;
    Trace(__LINE__, text.str());
  }
}

const PacketLogFile* CxpControllerImpl::GetPacketLog(uint32_t port) const {
  return port < kMaxPorts ? packetLogs_[port].get() : nullptr;
}

void CxpControllerImpl::SetPortLedMode(int32_t mode, uint32_t port) {
  // Checks against kMaxPorts rather than portCount_.
  if (port >= kMaxPorts) return;
  NamedLockGuard guard(registerLock_);
  WriteLedMode(mode, port);
}

void CxpControllerImpl::WriteLedMode(int32_t mode, uint32_t port) {
  {
    const MutexGuard portState(portStateLock_);
    // The cache is updated even when the design has no LED register, so GetPortLedMode reports the
    // mode asked for.
    ledMode_[port] = mode;
  }
  const uint32_t address = RegisterAddress(CxpReg::kLedModeWrite, port);
  // A negative mode is sign-extended to 64 bits before the write.
  if (address != 0) Write(address, static_cast<uint64_t>(static_cast<int64_t>(mode)));
}

int32_t CxpControllerImpl::GetPortLedMode(uint32_t port) const {
  if (port >= kMaxPorts) return 0;
  const MutexGuard portState(portStateLock_);
  return ledMode_[port];
}

uint32_t CxpControllerImpl::GetControlCoreResetState(uint32_t port) {
  const MutexGuard portState(portStateLock_);
  // The array starts at 0, so a port never written reads as running.
  return port < portCount_ ? coreResetState_[port] : 0xFFFFFFFFu;
}

uint32_t CxpControllerImpl::PortsUsedAlone(uint32_t portMask) {
  return users_.UsedAlone(portMask);
}

void CxpControllerImpl::NoteCoresRunning(uint32_t appletMask) {
  const MutexGuard portState(portStateLock_);
  for (uint32_t port = 0; port < portCount_; ++port) {
    // Ports at or beyond portCount_ in the mask are ignored.
    if (((appletMask >> port) & 1u) != 0) coreResetState_[port] = 0;
  }
}

uint32_t CxpControllerImpl::MakeConnectionConfig(uint32_t mbps, uint32_t links) {
  // Example: 5000 Mbit/s on 4 links gives (4 << 16) | 0x40 = 0x40040. A rate missing from the
  // table leaves the speed bits 0.
  return (links << 16) | cxp::CBufferRW::MbpsToSpeedCode(mbps);
}

tools::logging::Logger* CxpControllerImpl::Log() {
  return logger_;
}

void CxpControllerImpl::Record(uint32_t level, const std::string& message) {
  if (Log()->IsEnabled(level)) {
    Log()->Log(level, tools::logging::ThreadRecord(message).c_str(), 0, 0);
  }
}

void CxpControllerImpl::Trace(int line, const std::string& message) {
  // Unlike Record, this does not check the level itself; callers check kLevelTrace first, as
  // DetectNrPorts does.
  Log()->Log(kLevelTrace, tools::logging::LocatedRecord(kSourceFile, line, message).c_str(), 0, 0);
}

int32_t CxpControllerImpl::Read(uint32_t address, uint64_t* value) {
  *value = 0;
  if (address == 0) return 0;  // the design lacks the register: nothing to read
  return VHalRegisterRead(device_, address, value);
}

int32_t CxpControllerImpl::Write(uint32_t address, uint64_t value) {
  if (address == 0) return 0;  // the design lacks the register: nothing to write
  return VHalRegisterWrite(device_, address, value);
}

}  // namespace vexa::genicam
