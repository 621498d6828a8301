/*
 * Implements the base of the board link controllers. The constructor reads board type, index and
 * firmware version once. Optional virtual operations get defaults that answer rather than fail.
 * PowerControl drives the virtual PowerOn and PowerOff, and the Map functions decode the virtual
 * GetPortMapping through port_mapping. Camera-operator calls go to the owning board. Link speeds
 * are atomics, and the trace flag, clock and stream share one recursive lock.
 */
#include "model/FirmwareControllerBase.h"

#include <iomanip>
#include <iostream>
#include <sstream>
#include <typeinfo>

#include <vexa/templates/platform/Clock.h>

#include "BoardPorts.h"
#include "StatusCodes.h"
#include "bindings/HalBinding.h"
#include "model/VGCBoardInterface.h"

namespace vexa::genicam {

namespace {
// Time the power stays off in mode 2 of PowerControl before it is switched on again.
constexpr uint32_t kPowerCycleOffMs = 1000;
}

// The HAL is asked only here and the values are kept for the controller's life: major 2, minor 5
// give firmware version 2 * 256 + 5 = 517 (0x0205), each part cut to its low byte first.
FirmwareControllerBase::FirmwareControllerBase(VHalDevice* halDevice, KelDesign* designHandle,
                                               VGCInterface* owner)
    : logger_(GetNamedLogger("vexa.genicam.FirmwareControllerBase")),
      halDevice_(halDevice),
      designHandle_(designHandle),
      owner_(owner),
      boardType_(VHalGetBoardInfoInt(halDevice, "board/type")),
      boardIndex_(VHalGetBoardIndex(halDevice, 0)),
      firmwareVersion_((VHalGetBoardInfoInt(halDevice, "firmware/major") & 0xFF) * 256 +
                       (VHalGetBoardInfoInt(halDevice, "firmware/minor") & 0xFF)),
      traceStream_(&std::cout) {}

FirmwareControllerBase::~FirmwareControllerBase() = default;

Logger* FirmwareControllerBase::GetLogger() {
  return logger_;
}

// --- defaults of the virtual operations ------------------------------------------------------

void FirmwareControllerBase::PostCreate() {}

// Only logs the board prefix at level 2, with an empty message, and reports success without
// switching anything.
int FirmwareControllerBase::PowerOn(uint32_t /*portMask*/) {
  LogWithPairs(
      GetLogger(), 2, [&] { return BoardLogPrefix(halDevice_); }, [] { return std::string(); });
  return status::kOk;
}

int FirmwareControllerBase::PowerOff(uint32_t /*portMask*/) {
  return status::kOk;
}

int FirmwareControllerBase::LockLinks(uint32_t, uint32_t) {
  return 0;
}

int FirmwareControllerBase::SetLinkConfig(uint32_t, uint32_t, uint32_t, DiscoveryInfo*) {
  return 0;
}

int FirmwareControllerBase::ResetControlCore(uint32_t) {
  return 0;
}

int FirmwareControllerBase::GetAppletExtensionId(uint32_t) {
  return -1;
}

int FirmwareControllerBase::GetAppletMasterId(uint32_t) {
  return -1;
}

int FirmwareControllerBase::SetPortMapping(PortMapping) {
  return -1;
}

// All sixteen entries are free here, so until a controller overrides this the Map functions turn
// every mask into 0 and every port into 0xF.
PortMapping FirmwareControllerBase::GetPortMapping() {
  return port_mapping::kAllFree;
}

int FirmwareControllerBase::GetStreamPacketSize(uint32_t, uint32_t* out) {
  if (out != nullptr) *out = 0;
  return 0;
}

int FirmwareControllerBase::SetStreamPacketSize(uint32_t, uint32_t) {
  return status::kUnknownProperty;
}

int FirmwareControllerBase::GetControlPacketSizeMax(uint32_t, uint32_t* out) {
  if (out != nullptr) *out = 0;
  return 0;
}

void FirmwareControllerBase::ClearAckBuffer(uint32_t) {}

// Goes through the virtual SetPortMapping, so a controller that overrides it receives the identity
// mapping (physical p to applet p); with the default here it answers -1.
int FirmwareControllerBase::ResetPortMapping() {
  return SetPortMapping(port_mapping::kIdentity);
}

int FirmwareControllerBase::SetBoardProperty(uint32_t, uint32_t, uint32_t) {
  return status::kUnknownProperty;
}

int FirmwareControllerBase::GetBoardProperty(uint32_t, void*, uint32_t, uint32_t*) {
  return status::kUnknownProperty;
}

uint32_t FirmwareControllerBase::GetPortCount() {
  return 0;
}

bool FirmwareControllerBase::IsReservedRegister(uint64_t) {
  return false;
}

bool FirmwareControllerBase::IsLinkSynchronized(uint32_t) {
  return true;
}

std::optional<CameraInfoTexts> FirmwareControllerBase::ReadCameraInfo(uint32_t) {
  return std::nullopt;
}

int FirmwareControllerBase::SetLinkSpeed(uint32_t, uint32_t) {
  return -1998;
}

int FirmwareControllerBase::SetControlCoreResetState(uint32_t, uint32_t) {
  return -1998;
}

uint64_t FirmwareControllerBase::CameraAnswers(uint32_t) {
  return 0;
}

// --- shared operations -----------------------------------------------------------------------

int FirmwareControllerBase::PowerControl(uint32_t portMask, uint32_t mode) {
  // Bits of ports the board does not have are ignored ("all ports" is 0xF on every board); a
  // mask that names none of the board's ports selects nothing, as a mask of 0 does.
  if ((portMask & PortsMask(GetPortCount())) == 0) return status::kInvalidPortMask;
  // Mode 2 stops at a refused off and returns its code without switching on; after a good off it
  // waits 1000 ms and returns the result of the on. Modes above 2 return success with nothing
  // switched.
  switch (mode) {
    case 0:
      return PowerOff(portMask);
    case 1:
      return PowerOn(portMask);
    case 2: {
      const int off = PowerOff(portMask);
      if (off != status::kOk) return off;
      vexa::templates::platform::SleepMilliseconds(kPowerCycleOffMs);
      return PowerOn(portMask);
    }
    default:
      return status::kOk;
  }
}

void FirmwareControllerBase::SetPortMappingEntry(PortMapping* mapping, uint32_t physical,
                                                 uint32_t applet) {
  port_mapping::SetEntry(mapping, physical, applet);
}

uint32_t FirmwareControllerBase::MapPhysicalMaskToApplet(uint32_t portMask) {
  // Reads the mapping through the virtual GetPortMapping on every call, so the controller's
  // current mapping is used; with the identity, physical mask 0x5 stays 0x5.
  return port_mapping::PhysicalMaskToApplet(GetPortMapping(), portMask);
}

uint32_t FirmwareControllerBase::MapAppletMaskToPhysical(uint32_t portMask) {
  return port_mapping::AppletMaskToPhysical(GetPortMapping(), portMask);
}

uint32_t FirmwareControllerBase::MapPhysicalPortToApplet(uint32_t port) {
  return port_mapping::AppletOfPhysical(GetPortMapping(), port);
}

uint32_t FirmwareControllerBase::MapAppletPortToPhysical(uint32_t port) {
  return port_mapping::PhysicalOfApplet(GetPortMapping(), port);
}

uint32_t FirmwareControllerBase::GetDownlinkSpeed(uint32_t port) const {
  // Ports 4 and above read 0 instead of indexing past the array; the atomics let the speeds be
  // read and written without any lock.
  return port < kPorts ? downlinkSpeed_[port].load() : 0;
}

void FirmwareControllerBase::SetDownlinkSpeed(uint32_t port, uint32_t value) {
  if (port < kPorts) downlinkSpeed_[port] = value;
}

uint32_t FirmwareControllerBase::GetUplinkSpeed(uint32_t port) const {
  return port < kPorts ? uplinkSpeed_[port].load() : 0;
}

void FirmwareControllerBase::SetUplinkSpeed(uint32_t port, uint32_t value) {
  if (port < kPorts) uplinkSpeed_[port] = value;
}

void FirmwareControllerBase::SetTraceEnabled(bool enabled) {
  RecursiveLockGuard guard(traceLock_);
  traceEnabled_ = enabled;
  // The clock restarts on every call, also when tracing is switched off, so trace times count from
  // the last switch.
  traceClock_.Start();
}

bool FirmwareControllerBase::IsTraceEnabled() const {
  RecursiveLockGuard guard(traceLock_);
  return traceEnabled_;
}

void FirmwareControllerBase::SetTraceStream(std::ostream* stream) {
  RecursiveLockGuard guard(traceLock_);
  traceStream_ = stream;
}

void FirmwareControllerBase::TraceLine(const std::string& text) {
  RecursiveLockGuard guard(traceLock_);
  if (!traceEnabled_ || traceStream_ == nullptr) return;
  // 12345 ms prints as "[ 12.345s] text": the seconds are padded with spaces to three places, the
  // milliseconds with zeros.
  const uint64_t elapsed = traceClock_.ElapsedMilliseconds(nullptr);
  std::ostream& out = *traceStream_;
  const std::streamsize width = out.width();
  const char fill = out.fill();
  out << "[" << std::setw(3) << std::setfill(' ') << elapsed / 1000 << "." << std::setw(3)
      << std::setfill('0') << elapsed % 1000;
  // The fill set above stays on the stream, so the caller's width and fill are put back before the
  // text is written.
  out.width(width);
  out.fill(fill);
  out << "s] " << text << std::endl;
}

std::string FirmwareControllerBase::BoardLogPrefix(VHalDevice* halDevice) {
  if (halDevice == nullptr) return "";
  std::ostringstream prefix;
  // The index is written in decimal; the stream then stays in hex for both the serial and the
  // board type.
  prefix << ",handle=(" << typeid(halDevice).name() << ")" << halDevice
         << ",board-index=" << std::dec << VHalGetBoardIndex(halDevice, 0)
         << ",board-serial=" << std::hex << VHalGetBoardInfoInt(halDevice, "board/serial")
         << ",board-type=" << VHalGetBoardInfoInt(halDevice, "board/type");
  return prefix.str();
}

int FirmwareControllerBase::AllocateCameraOperators(DiscoveryInfo* info, uint32_t masterId,
                                                    uint32_t /*flags*/) {
  // -1998 when the controller has no owner; otherwise the owning board's result is returned
  // unchanged.
  if (owner_ == nullptr) return -1998;
  return VGCBoardInterface::Of(owner_)->AllocateCameraOperators(info, masterId);
}

int FirmwareControllerBase::CollectPeerControllers(uint32_t masterId,
                                                   std::vector<HeldController>& out) {
  // Same rule as AllocateCameraOperators: no owner gives -1998, and out is left untouched.
  if (owner_ == nullptr) return -1998;
  return VGCBoardInterface::Of(owner_)->CollectPeerControllers(masterId, out);
}

}  // namespace vexa::genicam
