/*
 * Wraps one board's controller. Most calls pass straight through to controller_, some reordering
 * or fixing arguments (the access timeout, the swap and acknowledge values). A few answer a
 * neutral value when no controller is set. The class also holds the board's stored GenICam
 * description, a heap copy guarded by xmlLock_ that SetGenICamXml and LoadGenICamXmlFile replace
 * and GetGenICamXml copies out, with a size query when no buffer is given. HoldLinkWork turns a
 * camera's port mask into the link-work hold that the camera interface takes around link
 * connection and configuration.
 */
#include "model/VGCInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "DiscoveryInfo.h"
#include "ExceptionStatus.h"
#include "StatusCodes.h"
#include "cameralink/CameraLinkController.h"
#include "model/GenICamManager.h"

namespace vexa::genicam {

VGCInterface::~VGCInterface() {
  // The controller is deleted first; the description buffer is then freed under xmlLock_.
  delete controller_;
  controller_ = nullptr;
  RecursiveLockGuard guard(xmlLock_);
  FreeXmlBuffer();
}

// The logger is looked up when the board is made, before the board is shared.
VGCInterface::VGCInterface() : logger_(GetNamedLogger("vexa.genicam.VGCInterface")) {}

Logger* VGCInterface::GetLogger() {
  return logger_;
}

int VGCInterface::DiscoverCameras(uint32_t portMask, uint32_t timeout, uint32_t speed,
                                  uint32_t flags) {
  try {
    // The controller takes timeout and speed before the port mask, unlike this wrapper's order.
    return controller_->Discovery(timeout, speed, portMask, flags);
  } catch (const std::exception& e) {
    Log(GetLogger(), 5,
        [&] { return std::string("Exception while discovering cameras: ") + e.what(); });
    // A failed discovery is not a success: report the topology code, the board lock's or a
    // general failure.
    if (const auto* discovery = dynamic_cast<const DiscoveryException*>(&e)) {
      return discovery->GetCode();
    }
    return status::OfException(e);
  }
}

uint32_t VGCInterface::GetCameraCount() {
  return 0;
}

// --- controller wrappers ---------------------------------------------------------------------

DiscoveryInfo* VGCInterface::GetDiscoveryInfo(bool refresh) {
  // Answers null without a controller, as IsReservedRegister, IsLinkSynchronized, ReadCameraInfo,
  // CameraAnswers and the trace calls answer false, nullopt, 0 or nothing; the remaining wrappers
  // call controller_ directly and need one set.
  return controller_ == nullptr ? nullptr : controller_->GetDiscoveryInfo(refresh);
}

int VGCInterface::LockLinks(uint32_t portMask, uint32_t speed) {
  return controller_->LockLinks(portMask, speed);
}

CameraLinkWork VGCInterface::HoldLinkWork(uint32_t portMask) {
  // With no controller the hold names board 0 and no ports.
  if (controller_ == nullptr) return CameraLinkWork(0, 0, GetLogger());
  // Capped at 32 so the mask fits in 32 bits; 32 ports gets all ones directly, since 1u << 32 is
  // undefined.
  const uint32_t ports = std::min<uint32_t>(controller_->GetPortCount(), 32);
  const uint32_t all = ports == 32 ? 0xFFFFFFFFu : (1u << ports) - 1;
  // A mask naming no port of the board holds every port. Example: 4 ports give all = 0xF; mask 0x5
  // holds 0x5, while mask 0x30 or 0 holds 0xF.
  const uint32_t held = (portMask & all) != 0 ? portMask & all : all;
  return CameraLinkWork(controller_->GetBoardIndex(), held, GetLogger());
}

int VGCInterface::SetLinkConfig(uint32_t speed, uint32_t masterId, uint32_t linkCount,
                                uint32_t /*ignored*/) {
  // The controller takes the master id before the speed; the fourth argument is dropped and null
  // is passed last.
  return controller_->SetLinkConfig(masterId, speed, linkCount, nullptr);
}

int VGCInterface::GetAppletExtensionId(uint32_t port) {
  return controller_->GetAppletExtensionId(port);
}

int VGCInterface::GetAppletMasterId(uint32_t port) {
  return controller_->GetAppletMasterId(port);
}

int VGCInterface::SetPortMapping(PortMapping mapping) {
  return controller_->SetPortMapping(mapping);
}

PortMapping VGCInterface::GetPortMapping() {
  return controller_->GetPortMapping();
}

int VGCInterface::SetStreamPacketSize(uint32_t port, uint32_t value) {
  return controller_->SetStreamPacketSize(port, value);
}

int VGCInterface::GetControlPacketSizeMax(uint32_t port, uint32_t* out) {
  return controller_->GetControlPacketSizeMax(port, out);
}

int VGCInterface::SetBoardProperty(uint32_t id, uint32_t arg, uint32_t value) {
  return controller_->SetBoardProperty(id, arg, value);
}

int VGCInterface::GetBoardProperty(uint32_t id, void* value, uint32_t type, uint32_t* arg) {
  return controller_->GetBoardProperty(id, value, type, arg);
}

bool VGCInterface::IsReservedRegister(uint64_t address) {
  return controller_ != nullptr && controller_->IsReservedRegister(address);
}

bool VGCInterface::IsLinkSynchronized(uint32_t port) {
  return controller_ != nullptr && controller_->IsLinkSynchronized(port);
}

std::optional<CameraInfoTexts> VGCInterface::ReadCameraInfo(uint32_t port) {
  if (controller_ == nullptr) return std::nullopt;
  return controller_->ReadCameraInfo(port);
}

uint64_t VGCInterface::CameraAnswers(uint32_t port) {
  return controller_ != nullptr ? controller_->CameraAnswers(port) : 0;
}

int VGCInterface::ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length) {
  // Uses the board's accessTimeout_; the WithTimeout variants pass the caller's timeout instead.
  return controller_->ReadMemory(port, address, buffer, length, accessTimeout_);
}

int VGCInterface::ReadMemoryWithTimeout(uint32_t port, uint64_t address, void* buffer,
                                        uint32_t length, uint32_t timeout) {
  return controller_->ReadMemory(port, address, buffer, length, timeout);
}

int VGCInterface::ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                uint8_t swap) {
  // swap is passed through here, while ReadMemoryRawWithTimeout always sends 0 in its place.
  return controller_->ReadMemoryRaw(port, address, buffer, length, swap, accessTimeout_);
}

int VGCInterface::ReadMemoryRawWithTimeout(uint32_t port, uint64_t address, void* buffer,
                                           uint32_t length, uint32_t timeout) {
  return controller_->ReadMemoryRaw(port, address, buffer, length, 0, timeout);
}

int VGCInterface::ReadRegister(uint32_t port, uint64_t address, void* buffer) {
  // A register read is a 4-byte raw read with swap 1 and the board's access timeout.
  return ReadMemoryRaw(port, address, buffer, 4, 1);
}

int VGCInterface::ReadRegisterWithTimeout(uint32_t port, uint64_t address, void* buffer,
                                          uint8_t swap, uint32_t timeout) {
  return controller_->ReadMemoryRaw(port, address, buffer, 4, swap, timeout);
}

int VGCInterface::WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                              uint32_t /*flag*/) {
  // flag is not forwarded; the last two controller arguments are 0.
  return controller_->WriteMemory(port, address, buffer, length, 0, 0);
}

int VGCInterface::WriteMemoryWithTimeout(uint32_t port, uint64_t address, const void* buffer,
                                         uint32_t length, uint32_t timeout) {
  return controller_->WriteMemory(port, address, buffer, length, 0, timeout);
}

int VGCInterface::WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t ackMode,
                                uint8_t swap) {
  // The controller takes swap before ackMode, the reverse of this wrapper's order; the timeout is
  // 0.
  return controller_->WriteRegister(port, address, value, swap, ackMode, 0);
}

int VGCInterface::WriteRegisterWithTimeout(uint32_t port, uint64_t address, uint32_t value,
                                           uint32_t timeout, uint8_t ackMode, uint8_t swap) {
  return controller_->WriteRegister(port, address, value, swap, ackMode, timeout);
}

int VGCInterface::WriteRegisterFlagged(uint32_t port, uint64_t address, uint32_t value,
                                       uint8_t swap) {
  // Same as WriteRegister with ackMode 0.
  return controller_->WriteRegister(port, address, value, swap, 0, 0);
}

int VGCInterface::PowerControl(uint32_t portMask, uint32_t mode) {
  return controller_->PowerControl(portMask, mode);
}

int VGCInterface::PowerCycle(uint32_t portMask) {
  // PowerControl with mode 2 for the given ports.
  return PowerControl(portMask, 2);
}

void VGCInterface::SetConnectionTrace(bool enabled) {
  if (controller_ != nullptr) controller_->SetTraceEnabled(enabled);
}

void VGCInterface::TraceLine(const std::string& text) {
  if (controller_ != nullptr) controller_->TraceLine(text);
}

int32_t VGCInterface::GetCameraLinkXml(const uint32_t* port, char** data, size_t* size) {
  // Only the Camera Link controller reads description files this way.
  auto* controller = dynamic_cast<CameraLinkController*>(controller_);
  // Any other controller kind, or a null size, throws a plain std::exception, which callers must
  // catch.
  if (controller == nullptr || size == nullptr) throw std::exception();
  // size is in and out: the caller's capacity goes in as a 64-bit count, and the controller's
  // count is written back whatever status it returns.
  uint64_t count = *size;
  const int32_t status = controller->ReadCameraXmlFile(port, data, &count);
  *size = static_cast<size_t>(count);
  return status;
}

// --- stored GenICam description --------------------------------------------------------------

bool VGCInterface::AllocateXmlBuffer(size_t size) {
  // The new buffer comes first: when it cannot be had, the stored copy stays as it was.
  uint8_t* buffer = nullptr;
  if (size > 0) {
    // Zero-filled; size 0 allocates nothing and leaves the board with no buffer and size 0.
    buffer = new (std::nothrow) uint8_t[size]();
    if (buffer == nullptr) return false;
  }
  delete[] xmlBuffer_;
  xmlBuffer_ = buffer;
  // Cleared here; SetGenICamXml sets it again only after the copy is done.
  xmlPresent_ = false;
  xmlSize_ = size;
  return true;
}

void VGCInterface::FreeXmlBuffer() {
  if (xmlBuffer_ == nullptr) return;
  delete[] xmlBuffer_;
  xmlBuffer_ = nullptr;
  xmlPresent_ = false;
  // No copy is kept, so none is reported.
  xmlSize_ = 0;
}

int VGCInterface::SetGenICamXml(const void* data, size_t size) {
  // Argument checks come before the lock; a null data pointer is refused even for size 0.
  if (data == nullptr) return status::kInvalidArgument;
  if (size == 0) return status::kNoData;
  RecursiveLockGuard guard(xmlLock_);
  // A failed allocation returns kNoMemory with the previous description intact.
  if (!AllocateXmlBuffer(size)) return status::kNoMemory;
  std::memcpy(xmlBuffer_, data, size);
  xmlPresent_ = true;
  return status::kOk;
}

int VGCInterface::LoadGenICamXmlFile(const char* path) {
  GenICamEnvironmentScope environment;
  if (path == nullptr) return status::kInvalidFilename;
  // fclose runs on every return path through the unique_ptr deleter.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (!file) return status::kInvalidFilename;
  // A folder opens too, but has no length to read.
  std::error_code error;
  // The error_code overload keeps the check from throwing; a failed check counts as not a regular
  // file.
  if (!std::filesystem::is_regular_file(path, error)) return status::kFileAccess;
  try {
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return status::kFileAccess;
    const long length = std::ftell(file.get());
    if (length < 0) return status::kFileAccess;
    // An empty file is kNoData, the same answer SetGenICamXml gives for size 0.
    if (length == 0) return status::kNoData;
    // One extra zero byte follows the content and is stored with it: a 100-byte file is stored as
    // 101 bytes ending in a zero byte.
    std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1, 0);
    std::rewind(file.get());
    if (std::fread(buffer.data(), 1, static_cast<size_t>(length), file.get()) !=
        static_cast<size_t>(length)) {
      return status::kFileAccess;
    }
    return SetGenICamXml(buffer.data(), buffer.size());
  } catch (...) {
    // Also catches a failed allocation of the vector.
    return status::kException;
  }
}

int VGCInterface::GetGenICamXml(void* buffer, size_t* size) {
  RecursiveLockGuard guard(xmlLock_);
  // A null buffer is a size query: *size receives the stored size, 0 when nothing is stored.
  if (buffer == nullptr) {
    if (size == nullptr) return status::kInvalidArgument;
    *size = xmlSize_;
    return status::kOk;
  }
  // A buffer smaller than the stored size is refused with *size untouched, so callers query the
  // size first.
  if (size == nullptr || *size < xmlSize_) return status::kInvalidArgument;
  const size_t capacity = *size;
  *size = xmlSize_;
  if (xmlBuffer_ != nullptr) {
    std::memcpy(buffer, xmlBuffer_, xmlSize_);
  } else if (capacity > 0) {
    // Nothing stored: an empty text, where the caller's buffer has room for it.
    static_cast<char*>(buffer)[0] = '\0';
  }
  return status::kOk;
}

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  // Most significant byte first: the bytes 12, 34, 56, 78 in hex give 0x12345678.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

}  // namespace vexa::genicam
