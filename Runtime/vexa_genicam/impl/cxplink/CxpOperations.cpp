// Everyday operations of the CoaXPress controller: camera memory and register access, the
// applet's topology registers and port mapping, packet sizes, board properties, link health,
// camera device information and the smaller control operations.
#include <array>
#include <cstring>
#include <vector>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "bindings/HalBinding.h"
#include "cxp/CBufferRW.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpBootstrap.h"
#include "cxplink/CxpController.h"

namespace vexa::genicam {

using namespace cxplink;
using status::kInternal;
using status::kInvalidArgument;
using status::kInvalidLinkIndex;
using status::kInvalidPointer;
using status::kOk;
using status::kUnknownProperty;

namespace {

constexpr uint32_t kPacketSizeReadTimeoutMs = 250;
constexpr uint32_t kPacketSizeWriteTimeoutMs = 200;
constexpr uint32_t kCameraInfoTimeoutMs = 200;
constexpr int64_t kHealthIntervalNs = 100000000;  // 100 ms
// Bit 33 of a word read from the acknowledgement buffer is set when the buffer holds no more
// words.
constexpr uint64_t kAckBufferEmptyBit = 1ull << 33;
constexpr uint32_t kAllPortsMask = 0xF;

// Returns the 4-bit field at `index` (0 to 15). Example: value 0x3210 with index 2 gives 2.
uint32_t Nibble(uint64_t value, uint32_t index) {
  return static_cast<uint32_t>((value >> (4 * index)) & 0xF);
}

// CoaXPress control packets carry 32-bit addresses: an access must lie wholly below 2^32.
bool IsControlAddressRange(uint64_t address, uint32_t length) {
  constexpr uint64_t kAddressSpace = 1ull << 32;
  // The check is written as a subtraction so that the sum cannot overflow. Example: address
  // 0xFFFFFFFC with length 4 passes, but with length 8 it fails.
  return address < kAddressSpace && length <= kAddressSpace - address;
}

}  // namespace

// --- memory and register access ----------------------------------------------------------------

int CxpController::WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                               uint8_t swap, uint32_t timeout) {
  // The 64-bit address is narrowed only after the range check, so no access wraps below 2^32.
  if (!impl_) return kInvalidPointer;
  if (!IsControlAddressRange(address, length)) return kInvalidArgument;
  return impl_->WriteMemoryPadded(port, static_cast<uint32_t>(address), buffer, length, swap != 0,
                                  AccessTimeout(timeout));
}

int CxpController::WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer,
                                  uint32_t length, uint8_t swap, uint32_t timeout) {
  if (!impl_) return kInvalidPointer;
  if (!IsControlAddressRange(address, length)) return kInvalidArgument;
  // Unlike WriteRegister, this path always requests an acknowledgement.
  return impl_->WriteMemoryWithAckMode(port, static_cast<uint32_t>(address), buffer, length,
                                       swap != 0, kCxpAckRequired, AccessTimeout(timeout));
}

int CxpController::WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap,
                                 uint32_t ackMode, uint32_t timeout) {
  if (!impl_) return kInvalidPointer;
  if (!IsControlAddressRange(address, 4)) return kInvalidArgument;
  // Writes exactly one 32-bit word, with the caller's acknowledgement mode.
  return impl_->WriteMemoryWithAckMode(port, static_cast<uint32_t>(address), &value, 4, swap != 0,
                                       ackMode, AccessTimeout(timeout));
}

int CxpController::ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                              uint32_t timeout) {
  if (!impl_) return kInvalidPointer;
  if (!IsControlAddressRange(address, length)) return kInvalidArgument;
  // Unlike ReadMemoryRaw, this path takes no swap choice; padding is left to ReadMemoryPadded.
  return impl_->ReadMemoryPadded(port, static_cast<uint32_t>(address), buffer, length,
                                 AccessTimeout(timeout));
}

int CxpController::ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                 uint8_t swap, uint32_t timeout) {
  if (!impl_) return kInvalidPointer;
  if (!IsControlAddressRange(address, length)) return kInvalidArgument;
  return impl_->ReadMemory(port, static_cast<uint32_t>(address), buffer, length, swap != 0,
                           AccessTimeout(timeout));
}

// --- topology registers and port mapping --------------------------------------------------------

DiscoveryInfo* CxpController::GetDiscoveryInfo(bool refresh) {
  DiscoveryInfo* info = impl_->GetDiscoveryInfo();
  // Without `refresh`, or without discovery data, the stored information is returned untouched.
  if (!refresh || info == nullptr) return info;
  // If the register is absent, the master value stays 1 and the extension value stays 0; read
  // statuses are not checked.
  uint64_t masters = 1;
  if (const uint32_t address = impl_->RegisterAddress(CxpReg::kAppletMasterId); address != 0) {
    VHalRegisterRead(GetHalDevice(), address, &masters);
  }
  Record(2, [&] { return "Applet masters: 0x" + Hex(masters); });
  uint64_t extensions = 0;
  if (const uint32_t address = impl_->RegisterAddress(CxpReg::kAppletExtensionId); address != 0) {
    VHalRegisterRead(GetHalDevice(), address, &extensions);
  }
  Record(2, [&] { return "Applet extensions: 0x" + Hex(extensions); });
  const uint32_t portCount = impl_->GetPortCount();
  for (uint32_t i = 0; i < portCount; ++i) {
    // Port i gets nibble i of each register.
    info->SetAppletPort(i, Nibble(masters, i), Nibble(extensions, i));
  }
  info->SetAppletPortsKnown();
  return info;
}

// An absent register gives the default value 1, which is nibble 0 = 1 and 0 for every other index.
// A failed read, or an index of 16 or more, gives 0.
int CxpController::GetAppletMasterId(uint32_t index) {
  uint64_t value = 1;
  if (const uint32_t address = impl_->RegisterAddress(CxpReg::kAppletMasterId); address != 0) {
    if (VHalRegisterRead(GetHalDevice(), address, &value) != kOk) return 0;
  }
  return index < 16 ? static_cast<int>(Nibble(value, index)) : 0;
}

int CxpController::GetAppletExtensionId(uint32_t index) {
  const uint32_t address = impl_->RegisterAddress(CxpReg::kAppletExtensionId);
  uint64_t value = 0;
  if (address == 0 || VHalRegisterRead(GetHalDevice(), address, &value) != kOk) return 0;
  return index < 16 ? static_cast<int>(Nibble(value, index)) : 0;
}

PortMapping CxpController::GetPortMapping() {
  // Without a Discovery Select register, the identity mapping is reported.
  PortMapping mapping = port_mapping::kIdentity;
  if (const uint32_t address = impl_->RegisterAddress(CxpReg::kDiscoverySelectRead); address != 0) {
    VHalRegisterRead(GetHalDevice(), address, &mapping);
  }
  return mapping;
}

int CxpController::SetPortMapping(PortMapping mapping) {
  const uint32_t writeAddress = impl_->RegisterAddress(CxpReg::kDiscoverySelectWrite);
  const uint32_t readAddress = impl_->RegisterAddress(CxpReg::kDiscoverySelectRead);
  // A board lacking either register has no mapping to change, and this counts as success.
  if (writeAddress == 0 || readAddress == 0) {
    Record(2, [] { return std::string("No Discovery Select interface"); });
    return kOk;
  }
  RecursiveLockGuard guard(lock_);
  // A mapping the board has already changes no routing: no control core is held for it, so a
  // link connection leaves the cores that other handles and programs run as they are.
  uint64_t old = ~0ull;
  // If the read fails, `old` stays all ones, and the mapping is written.
  if (VHalRegisterRead(GetHalDevice(), readAddress, &old) == kOk && old == mapping) return kOk;
  const uint32_t portCount = Firmware().GetPortCount();
  std::array<uint32_t, CxpControllerImpl::kMaxPorts> states{};
  // The reset state of each core is saved before all cores are held, so the states can be restored
  // after the change.
  for (uint32_t i = 0; i < portCount; ++i) states[i] = Firmware().GetControlCoreResetState(i);
  // Every control core is held in reset while the routing changes.
  Firmware().SetControlCoreReset(kAllPortsMask, kCoreResetHold);
  const int result = Firmware().WritePortMapping(mapping);
  // Each control core takes over the state of the core that served its physical port before.
  for (uint32_t i = 0; i < portCount; ++i) {
    // Example with four ports: new mapping 0x3201 puts physical port 1 on core 0. Under the
    // identity mapping 0x3210, core 1 served physical port 1, so core 0 gets states[1].
    const uint32_t physical = Nibble(mapping, i);
    // A core mapped to no existing physical port stays held in reset.
    if (physical >= portCount) continue;
    for (uint32_t j = 0; j < portCount; ++j) {
      if (Nibble(old, j) == physical) Firmware().SetControlCoreReset(1u << i, states[j]);
    }
  }
  return result;
}

// --- packet sizes --------------------------------------------------------------------------------

int CxpController::GetStreamPacketSize(uint32_t port, uint32_t* out) {
  // The value is read with swap enabled and a fixed timeout instead of a caller timeout.
  return impl_->ReadMemory(port, kRegStreamPacketSizeMax, out, 4, true, kPacketSizeReadTimeoutMs);
}

int CxpController::SetStreamPacketSize(uint32_t port, uint32_t value) {
  return impl_->WriteRegisterValue(port, kRegStreamPacketSizeMax, value, true, kCxpAckRequired,
                                   kPacketSizeWriteTimeoutMs);
}

int CxpController::GetControlPacketSizeMax(uint32_t port, uint32_t* out) {
  return impl_->ReadMemory(port, kRegControlPacketSizeMax, out, 4, true, kPacketSizeReadTimeoutMs);
}

// --- control cores, link speed, acknowledgement buffer -------------------------------------------

int CxpController::ResetControlCore(uint32_t portMask) {
  RecursiveLockGuard guard(lock_);
  // The cores step through hold, receive and running in that order. A failing step returns at once
  // and leaves the cores in the last state reached.
  for (const uint32_t state : {kCoreResetHold, kCoreResetReceive, kCoreRunning}) {
    const int status = Firmware().SetControlCoreReset(portMask, state);
    if (status != kOk) return status;
  }
  return kOk;
}

int CxpController::SetControlCoreResetState(uint32_t portMask, uint32_t state) {
  if (!impl_) return kInternal;
  return impl_->SetControlCoreReset(portMask, state);
}

uint64_t CxpController::CameraAnswers(uint32_t port) {
  return impl_ ? impl_->AnswersHeard(port) : 0;
}

// Same order as the lock sequence (uplink, fixed wait, downlink), but no lock is awaited. Only
// ports 0 to 3 are accepted.
int CxpController::SetLinkSpeed(uint32_t port, uint32_t speed) {
  if (port >= 4) return kInvalidArgument;
  if (!impl_) return kInternal;
  const int status = impl_->SetUplinkBitRate(1u << port, speed);
  if (status != kOk) return status;
  Record(2, [&] {
    return "Waiting " + std::to_string(settings_.waitAfterUplinkSpeedChangedMs) + " milliseconds";
  });
  SleepMs(settings_.waitAfterUplinkSpeedChangedMs);
  return impl_->SetDownlinkBitRate(1u << port, speed);
}

void CxpController::ClearAckBuffer(uint32_t port) {
  RecursiveLockGuard guard(lock_);
  // Ports from 4 on, like a board without the register, are treated as having no interface.
  const uint32_t address = port < 4 ? Firmware().RegisterAddress(CxpReg::kAckRead, port) : 0;
  if (address == 0) {
    Record(4, [] { return std::string("No valid interface"); });
    return;
  }
  // Whoever sends to the port's camera meanwhile keeps its answer.
  Firmware().LockPortForRegisters(port);
  // The guard takes over the port lock just acquired and releases it when the function returns.
  const CameraPortExchangeGuard exchange(Firmware().GetPortExchange(port), kAdoptLock);
  // Drained words are kept only when level-2 logging would show them.
  const bool keep = GetLogger() != nullptr && GetLogger()->IsEnabled(2);
  std::vector<uint64_t> words;
  uint32_t count = 0;
  // At most kMaxDrainWords are read. The loop stops at the first word that has the empty bit set.
  for (uint32_t i = 0; i < CxpControllerImpl::kMaxDrainWords; ++i) {
    uint64_t value = 0;
    VHalRegisterRead(GetHalDevice(), address, &value);
    if ((value & kAckBufferEmptyBit) != 0) break;
    ++count;
    if (keep) words.push_back(value);
  }
  // An already empty buffer logs nothing.
  if (count == 0) return;
  Record(4, [&] {
    return "Cleared " + std::to_string(count) + " words from buffer on port " +
           std::to_string(port);
  });
  for (size_t i = 0; i < words.size(); ++i) {
    Record(2, [&] { return "[AckBuffer] [#" + std::to_string(i) + "] " + Hex(words[i]); });
  }
}

// --- properties, link health, camera information -------------------------------------------------

uint32_t CxpController::GetPortCount() {
  return impl_->GetPortCount();
}

bool CxpController::IsReservedRegister(uint64_t address) {
  // Only word-aligned addresses from the connection-reset register up to the
  // connection-configuration register count as reserved.
  return address >= kRegConnectionReset && address <= kRegConnectionConfig && address % 4 == 0;
}

int CxpController::GetBoardProperty(uint32_t id, void* value, uint32_t /*type*/, uint32_t* arg) {
  // kPropCxpPowerAdIn is rejected although it lies inside the accepted id range.
  if (id < kPropClhsLinkState || id > kPropCxpTransceiverDisparityError ||
      id == kPropCxpPowerAdIn) {
    return kUnknownProperty;
  }
  if (value == nullptr) return kInvalidArgument;
  // Link detection needs no port and always reports 1.
  if (id == kPropClhsLinkDetectionEnable) {
    *static_cast<uint32_t*>(value) = 1;
    return kOk;
  }
  // Ports 0 to 3 only: the per-port tables of the firmware access layer hold four entries.
  if (arg == nullptr || *arg >= 4) return kInvalidLinkIndex;
  const uint32_t port = *arg;
  // Power readings are written as double, and the other properties as uint32_t; the caller's
  // buffer must match.
  switch (id) {
    case kPropClhsLinkState:
      *static_cast<uint32_t*>(value) = IsLinkSynchronized(port) ? 1 : 0;
      break;
    case kPropCxpPowerStatus:
      *static_cast<uint32_t*>(value) = impl_->ReadPoCxpStatus(port);
      break;
    case kPropCxpPowerVin:
      *static_cast<double*>(value) = impl_->ReadPoCxpValueB(port);
      break;
    case kPropCxpPowerSense:
      *static_cast<double*>(value) = impl_->ReadPoCxpValueA(port);
      break;
    case kPropCxpTransceiverNotInTable:
      *static_cast<uint32_t*>(value) = static_cast<uint32_t>(impl_->GetNotInTableErrorCount(port));
      break;
    default:  // kPropCxpTransceiverDisparityError
      *static_cast<uint32_t*>(value) = static_cast<uint32_t>(impl_->GetDisparityErrorCount(port));
      break;
  }
  return kOk;
}

bool CxpController::IsLinkSynchronized(uint32_t port) {
  // The health baseline covers ports 0 to 3; a port beyond has no link to watch.
  if (port >= 4) return false;
  const RecursiveLockGuard link(links_[port].lock);
  LinkBaseline& baseline = links_[port].baseline;
  // Within 100 ms of the last baseline, the stored result is returned without reading a register.
  if (MonotonicNanoseconds() - baseline.timeNs < kHealthIntervalNs) return baseline.locked;
  const uint64_t count = impl_->GetNotInTableErrorCount(port);
  // The count is as of its read, which may have waited for the board's register lock (another
  // program's register sequence): the time it covers ends there too.
  const int64_t now = MonotonicNanoseconds();
  const uint64_t ms = static_cast<uint64_t>((now - baseline.timeNs) / 1000000);
  // The unsigned difference counts the errors since the baseline.
  const uint64_t errors = count - baseline.errorCount;
  // Example: with 5 errors per millisecond allowed and 150 ms elapsed, the limit is 750, so 749
  // errors keep the link synchronized and 750 do not.
  const bool synchronized =
      errors < static_cast<uint64_t>(settings_.errorsPerMillisecondBeforeDesync) * ms;
  // The baseline is renewed whatever the outcome, so the next judgement covers only the following
  // interval.
  baseline.errorCount = count;
  baseline.locked = synchronized;
  baseline.timeNs = now;
  if (!synchronized) {
    LogWithPairs(
        GetLogger(), 4, [&] { return ",port-index=" + std::to_string(port); },
        [&] {
          return "Transceiver is no longer synchronized: " + std::to_string(errors) +
                 " errors in " + std::to_string(ms) + " milliseconds";
        });
    // A desynchronized link gets a full reset of its control core.
    impl_->SetControlCoreReset(1u << port, kCoreResetFull);
  }
  return synchronized;
}

std::optional<CameraInfoTexts> CxpController::ReadCameraInfo(uint32_t port) {
  DiscoveryInfo* info = impl_->GetDiscoveryInfo();
  if (info == nullptr) return std::nullopt;
  const int32_t partner = info->GetAppletPortPartner(port);
  // Without a partner port, or with a negative master id, there is no camera to read from.
  const int32_t masterId = partner < 0 ? -1 : info->GetPortMasterId(static_cast<uint32_t>(partner));
  if (masterId < 0) return std::nullopt;
  const uint32_t id = static_cast<uint32_t>(masterId);

  struct Text {
    const char* name;
    uint32_t address;
    uint32_t size;
    const char* failure;
  };
  // The sizes 32+32+48+32+32+16+16 make 208 bytes; with one terminator each, they give the 215
  // bytes of scratch below.
  static constexpr Text kTexts[] = {
      {"DeviceVendorName", 0x2000, 32, "Failed to read camera info manufacturer id"},
      {"DeviceModelName", 0x2020, 32, "Failed to read camera info device name"},
      {"DeviceManufacturerInfo", 0x2040, 48, "Failed to read camera info manufacturer info"},
      {"DeviceVersion", 0x2070, 32, "Failed to read camera info device version"},
      {"DeviceFirmwareVersion", 0x2090, 32, "Failed to read camera info device firmware version"},
      {"DeviceSerialNumber", 0x20B0, 16, "Failed to read camera info device serial number"},
      {"DeviceUserId", 0x20C0, 16, "Failed to read camera info device user id"},
  };
  // Each text with its terminating zero, one after the other.
  std::array<char, 215> scratch{};
  size_t offset = 0;
  for (const Text& text : kTexts) {
    char* slot = scratch.data() + offset;
    // Each slot reserves one byte more than its text. Since scratch starts zeroed, every text read
    // in stays terminated.
    offset += text.size + 1;
    const bool firmwareVersion = std::strcmp(text.name, "DeviceFirmwareVersion") == 0;
    int status = kOk;
    if (firmwareVersion && info->GetProtocolRevision(id) < 0) {
      // A camera that no discovery met (one a board configuration made) has its protocol
      // revision read here; a camera that refuses it has none, as one below 1.1.
      uint32_t revision = 0;
      status = impl_->ReadMemory(port, kRegRevision, &revision, 4, true, kCameraInfoTimeoutMs,
                                 kLinkWaitBudgetMs);
      if (status == kOk) info->SetProtocolRevision(id, static_cast<int32_t>(revision));
      // A refusal leaves the revision negative, which the next check treats as below 1.1.
      if (cxp::CBufferRW::IsRefusal(status)) status = kOk;
    }
    // An unknown revision, or one below 0x10001, stores no firmware version and skips reading it.
    if (status == kOk && firmwareVersion && info->GetProtocolRevision(id) < 0x10001) {
      info->SetCameraDeviceInfo(id, text.name, nullptr);
      continue;
    }
    if (status == kOk) {
      status = impl_->ReadMemoryPadded(port, text.address, slot, text.size, kCameraInfoTimeoutMs,
                                       kLinkWaitBudgetMs);
    }
    if (status == kOk) {
      info->SetCameraDeviceInfo(id, text.name, slot);
      continue;
    }
    Record(2, [&] { return std::string(text.failure); });
    if (cxp::CBufferRW::IsRefusal(status)) {
      // The camera has no such text: that is its answer.
      info->SetCameraDeviceInfo(id, text.name, "n/a");
    } else {
      // No answer: the camera would not answer the texts after it either. The information is
      // not whole, and the camera is read again later.
      info->SetUnreadCameraDeviceInfo(id, text.name, nullptr);
      // Texts after the one that failed stay unset, and the information gathered so far is still
      // returned.
      break;
    }
  }
  return info->GetCameraInfo(id);
}

}  // namespace vexa::genicam
