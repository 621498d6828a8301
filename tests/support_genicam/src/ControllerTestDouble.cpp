/*
 * Simulates a camera link: each port's camera memory is a sparse byte map, and every controller
 * operation is first logged as a ControllerCall through Record. Record also applies any injected
 * failure. Reads and writes then go through ReadBytes and WriteBytes, which count camera answers,
 * swap words on request, and peek or poke that memory. One mutex guards all state, and each helper
 * takes it on its own, so no method holds it while calling another that locks.
 */
#include "genicam_test/ControllerTestDouble.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace genicam_test {

namespace {

// Reverses the four bytes unconditionally, so 0x11223344 becomes 0x44332211; PokeRegister and
// PeekRegister each apply it once, so a register poked reads back unchanged.
uint32_t ByteSwap(uint32_t value) {
  return __builtin_bswap32(value);
}

}  // namespace

// The two HAL handles are null; the board's controls are passed only when a board is given.
ControllerTestDouble::ControllerTestDouble(VGCBoardInterface* board)
    : FirmwareControllerBase(nullptr, nullptr, board != nullptr ? &board->Controls() : nullptr) {}

// --- simulated camera memory -----------------------------------------------------------------

void ControllerTestDouble::PokeMemory(uint32_t port, uint64_t address, const void* data,
                                      size_t length) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Each byte is its own map entry keyed by address, so writes need not be contiguous and a later
  // poke overwrites only the bytes it covers.
  for (size_t i = 0; i < length; ++i) memory_[port][address + i] = bytes[i];
}

std::vector<uint8_t> ControllerTestDouble::PeekMemory(uint32_t port, uint64_t address,
                                                      size_t length) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Zero-filled first, so unwritten addresses and ports never poked read as 0 without an entry
  // being created.
  std::vector<uint8_t> bytes(length, 0);
  const auto camera = memory_.find(port);
  if (camera == memory_.end()) return bytes;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = camera->second.find(address + i);
    if (byte != camera->second.end()) bytes[i] = byte->second;
  }
  return bytes;
}

void ControllerTestDouble::PokeRegister(uint32_t port, uint64_t address, uint32_t value) {
  const uint32_t bigEndian = ByteSwap(value);
  // On a little-endian host, PokeRegister(0, 0x100, 0x11223344) stores 11 22 33 44 at 0x100 to
  // 0x103.
  PokeMemory(port, address, &bigEndian, sizeof(bigEndian));
}

uint32_t ControllerTestDouble::PeekRegister(uint32_t port, uint64_t address) const {
  uint32_t bigEndian = 0;
  const std::vector<uint8_t> bytes = PeekMemory(port, address, sizeof(bigEndian));
  std::memcpy(&bigEndian, bytes.data(), sizeof(bigEndian));
  return ByteSwap(bigEndian);
}

// --- injection -------------------------------------------------------------------------------

void ControllerTestDouble::FailOperation(const std::string& operation, int status, uint32_t times,
                                         uint32_t after) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Status 0 erases the entry, which also ends a ThrowFromOperation injection.
  if (status == 0) {
    failures_.erase(operation);
  } else {
    // Replaces any earlier injection for the operation, resetting its passing and remaining
    // counts.
    failures_[operation] = Failure{status, times, false, after};
  }
}

void ControllerTestDouble::SetLinkSynchronized(uint32_t port, bool synchronized) {
  std::lock_guard<std::mutex> guard(mutex_);
  synchronized_[port] = synchronized;
}

void ControllerTestDouble::ReserveRegisters(uint64_t first, uint64_t last) {
  std::lock_guard<std::mutex> guard(mutex_);
  reserved_.emplace_back(first, last);
}

void ControllerTestDouble::SetAppletLayout(const std::vector<std::pair<int, int>>& layout) {
  std::lock_guard<std::mutex> guard(mutex_);
  appletLayout_ = layout;
}

void ControllerTestDouble::SetDiscovery(std::function<int(DiscoveryInfo&)> discovery) {
  std::lock_guard<std::mutex> guard(mutex_);
  discovery_ = std::move(discovery);
}

void ControllerTestDouble::SetCameraInfo(VgcCameraInfo* info, bool complete) {
  std::lock_guard<std::mutex> guard(mutex_);
  cameraInfo_ = info;
  cameraInfoComplete_ = complete;
}

void ControllerTestDouble::SetControlPacketSizeMax(uint32_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  controlPacketSizeMax_ = bytes;
}

// --- recorded calls --------------------------------------------------------------------------

std::vector<ControllerCall> ControllerTestDouble::Calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

std::vector<ControllerCall> ControllerTestDouble::CallsOf(const std::string& operation) const {
  std::vector<ControllerCall> matching;
  // Calls returns a copy made under the lock, so the filtering runs unlocked.
  for (const ControllerCall& call : Calls()) {
    if (call.operation == operation) matching.push_back(call);
  }
  return matching;
}

void ControllerTestDouble::ClearCalls() {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.clear();
}

void ControllerTestDouble::ThrowFromOperation(const std::string& operation) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Status is ignored for a throwing entry, and it has no passing calls.
  failures_[operation] = Failure{0, 0, true};
}

int ControllerTestDouble::Record(const ControllerCall& call) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Logged before any failure is applied, so failing and throwing calls still appear in Calls. The
  // throw check comes before passing, so an `after` count never delays a throw.
  calls_.push_back(call);
  const auto failure = failures_.find(call.operation);
  if (failure == failures_.end()) return 0;
  if (failure->second.throws) throw std::bad_alloc();
  // Example: FailOperation("ReadMemory", 5, 2, 1). The first call passes (passing 1 to 0), the
  // second and third answer 5 (remaining 2 to 1 to 0, and the third erases the entry), and the
  // fourth answers 0.
  if (failure->second.passing > 0) {
    --failure->second.passing;
    return 0;
  }
  const int status = failure->second.status;
  // A remaining of 0 means forever, so it is never decremented.
  if (failure->second.remaining != 0 && --failure->second.remaining == 0) {
    failures_.erase(failure);
  }
  return status;
}

int ControllerTestDouble::RecordTransfer(const ControllerCall& call) {
  const int status = Record(call);
  // Record has already released the lock, so it is taken again here; if Record throws, answers_ is
  // left unchanged.
  std::lock_guard<std::mutex> guard(mutex_);
  // Success always counts as an answer; an injected failure counts only after
  // AnswerFailedTransfers(true).
  if (status == 0 || failedTransfersAnswered_) ++answers_[call.port];
  return status;
}

void ControllerTestDouble::AnswerFailedTransfers(bool answered) {
  std::lock_guard<std::mutex> guard(mutex_);
  failedTransfersAnswered_ = answered;
}

uint64_t ControllerTestDouble::CameraAnswers(uint32_t port) {
  std::lock_guard<std::mutex> guard(mutex_);
  // operator[] makes an entry of 0 for a port never seen.
  return answers_[port];
}

// --- memory and register access --------------------------------------------------------------

int ControllerTestDouble::WriteBytes(const ControllerCall& call, const void* buffer, uint8_t swap) {
  const int status = RecordTransfer(call);
  // An injected failure returns before memory is touched, so a failed write leaves the camera's
  // bytes unchanged.
  if (status != 0) return status;
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(buffer),
                             static_cast<const uint8_t*>(buffer) + call.length);
  if (swap != 0) {
    // Reverses each whole 4-byte word and leaves a trailing one to three bytes as they are: with
    // length 6, bytes 0 to 3 are reversed and bytes 4 and 5 are kept.
    for (size_t word = 0; word + 4 <= bytes.size(); word += 4) {
      std::reverse(bytes.begin() + word, bytes.begin() + word + 4);
    }
  }
  PokeMemory(call.port, call.address, bytes.data(), bytes.size());
  return 0;
}

int ControllerTestDouble::ReadBytes(const ControllerCall& call, void* buffer, uint8_t swap) {
  const int status = RecordTransfer(call);
  if (status != 0) return status;
  std::vector<uint8_t> bytes = PeekMemory(call.port, call.address, call.length);
  if (swap != 0) {
    for (size_t word = 0; word + 4 <= bytes.size(); word += 4) {
      std::reverse(bytes.begin() + word, bytes.begin() + word + 4);
    }
  }
  // The caller's buffer must hold call.length bytes, since PeekMemory always returns that many.
  std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

int ControllerTestDouble::WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                      uint32_t length, uint8_t swap, uint32_t timeout) {
  // Initialiser order follows ControllerCall: operation, port, address, length, value, timeout,
  // swap, ackMode.
  return WriteBytes({"WriteMemory", port, address, length, 0, timeout, swap, 0}, buffer, swap);
}

int ControllerTestDouble::WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer,
                                         uint32_t length, uint8_t swap, uint32_t timeout) {
  return WriteBytes({"WriteMemoryRaw", port, address, length, 0, timeout, swap, 0}, buffer, swap);
}

int ControllerTestDouble::WriteRegister(uint32_t port, uint64_t address, uint32_t value,
                                        uint8_t swap, uint32_t ackMode, uint32_t timeout) {
  // Stores the four host-order bytes of value, reversed when swap is set, and also logs the value
  // itself.
  return WriteBytes({"WriteRegister", port, address, 4, value, timeout, swap, ackMode}, &value,
                    swap);
}

int ControllerTestDouble::ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                     uint32_t timeout) {
  // ReadMemory never swaps and logs swap as 0.
  return ReadBytes({"ReadMemory", port, address, length, 0, timeout, 0, 0}, buffer, 0);
}

int ControllerTestDouble::ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer,
                                        uint32_t length, uint8_t swap, uint32_t timeout) {
  return ReadBytes({"ReadMemoryRaw", port, address, length, 0, timeout, swap, 0}, buffer, swap);
}

// --- discovery, links and ports --------------------------------------------------------------

DiscoveryInfo* ControllerTestDouble::GetDiscoveryInfo(bool refresh) {
  // The injected status is ignored (a throwing injection still throws), and info_ is always
  // returned; refresh is logged as value 1 or 0.
  Record({"GetDiscoveryInfo", 0, 0, 0, refresh ? 1u : 0u, 0, 0, 0});
  return &info_;
}

int ControllerTestDouble::LockLinks(uint32_t portMask, uint32_t speed) {
  return Record({"LockLinks", portMask, 0, 0, speed, 0, 0, 0});
}

int ControllerTestDouble::SetLinkConfig(uint32_t masterId, uint32_t speed, uint32_t linkCount,
                                        DiscoveryInfo* info) {
  // Logs masterId in the port field, linkCount in length, and whether info was given in the swap
  // field; info itself is not used.
  return Record({"SetLinkConfig", masterId, 0, linkCount, speed, 0, info == nullptr ? 0u : 1u, 0});
}

int ControllerTestDouble::GetAppletExtensionId(uint32_t index) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Neither applet getter is logged or subject to injection; an index past the layout answers -1.
  return index < appletLayout_.size() ? appletLayout_[index].second : -1;
}

int ControllerTestDouble::GetAppletMasterId(uint32_t index) {
  std::lock_guard<std::mutex> guard(mutex_);
  return index < appletLayout_.size() ? appletLayout_[index].first : -1;
}

int ControllerTestDouble::SetPortMapping(PortMapping mapping) {
  // The mapping is logged in the address field; an injected failure leaves mapping_ unchanged.
  const int status = Record({"SetPortMapping", 0, mapping, 0, 0, 0, 0, 0});
  if (status != 0) return status;
  std::lock_guard<std::mutex> guard(mutex_);
  mapping_ = mapping;
  return 0;
}

PortMapping ControllerTestDouble::GetPortMapping() {
  std::lock_guard<std::mutex> guard(mutex_);
  return mapping_;
}

int ControllerTestDouble::SetStreamPacketSize(uint32_t port, uint32_t value) {
  return Record({"SetStreamPacketSize", port, 0, 0, value, 0, 0, 0});
}

int ControllerTestDouble::GetControlPacketSizeMax(uint32_t port, uint32_t* out) {
  const int status = Record({"GetControlPacketSizeMax", port, 0, 0, 0, 0, 0, 0});
  // out is written only on success, so a failure leaves the caller's value as it was.
  if (status == 0 && out != nullptr) {
    std::lock_guard<std::mutex> guard(mutex_);
    *out = controlPacketSizeMax_;
  }
  return status;
}

int ControllerTestDouble::Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask,
                                    uint32_t flags) {
  const int status = Record({"Discovery", portMask, 0, 0, speed, timeout, flags, 0});
  if (status != 0) return status;
  std::function<int(DiscoveryInfo&)> discovery;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The callback is copied under the lock and run after it is released, so it may call methods
    // of this double that lock mutex_ without deadlocking.
    discovery = discovery_;
  }
  return discovery ? discovery(info_) : 0;
}

bool ControllerTestDouble::IsReservedRegister(uint64_t address) {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::any_of(reserved_.begin(), reserved_.end(), [address](const auto& range) {
    // Ranges include both ends, so ReserveRegisters(0x10, 0x1f) reserves 0x1f. This query is not
    // logged.
    return address >= range.first && address <= range.second;
  });
}

bool ControllerTestDouble::IsLinkSynchronized(uint32_t port) {
  Record({"IsLinkSynchronized", port, 0, 0, 0, 0, 0, 0});
  std::lock_guard<std::mutex> guard(mutex_);
  const auto state = synchronized_.find(port);
  // A port never set counts as synchronized; the injected status of IsLinkSynchronized is ignored.
  return state == synchronized_.end() || state->second;
}

std::optional<vexa::genicam::CameraInfoTexts> ControllerTestDouble::ReadCameraInfo(uint32_t port) {
  Record({"ReadCameraInfo", port, 0, 0, 0, 0, 0, 0});
  std::lock_guard<std::mutex> guard(mutex_);
  // The info pointer is not owned and must outlive its use here; null answers nullopt.
  if (cameraInfo_ == nullptr) return std::nullopt;
  return vexa::genicam::CameraInfoTexts(*cameraInfo_, cameraInfoComplete_);
}

}  // namespace genicam_test
