// Camera memory and register access by camera handle: Vgc_memoryReadFromCamera(WithTimeout),
// Vgc_stringReadFromCamera, Vgc_memoryWriteToCamera(WithTimeout), Vgc_registerReadFromCamera,
// Vgc_registerWriteToCamera. Not traced; failure lines carry no argument text.
//
// Registers are 32-bit big-endian values in the camera and host-order values here; memory
// bytes pass unconverted. Transfers are limited to lengths below 4 GiB.
#include <cstring>
#include <memory>
#include <new>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace {

using vexa::genicam::VGCBoardInterface;
using vexa::genicam::VGCInterface;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kException;
using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kLinkNotUp;
using vexa::genicam::status::kNoCxpInterface;
using vexa::genicam::status::kOk;
// Lengths are later cast to uint32_t, so this bound keeps the cast exact: a length of 4294967296
// would otherwise become 0.
constexpr uint64_t kMaxTransferLength = UINT32_MAX;

// Both ends are refused: a length of 0, and any length above 4294967295. The reads and the timed
// write use this; the untimed write checks only the upper bound.
bool IsSupportedLength(uint64_t length) {
  return length != 0 && length <= kMaxTransferLength;
}

uint32_t MasterPortOf(VgcCameraHandle* camera) {
  return static_cast<uint32_t>(camera->GetMasterPort());
}

// A camera of a board that may reach it: 0, or the code. Another camera that answers on the
// camera's port, or one that no link connection confirmed since one failed, is not reached
// through it.
int32_t CheckCamera(VgcCameraHandle* camera) {
  // A camera that has lost its board cannot be reached at all, so it is refused with
  // kNoCxpInterface before AccessRefusal is asked.
  if (camera == nullptr) return kInvalidCamera;
  if (camera->GetBoard() == nullptr) return kNoCxpInterface;
  const int32_t refusal = camera->AccessRefusal();
  // Only kInvalidCamera is logged here, with the camera's replacement text. Every other refusal
  // code goes back to the caller without a record.
  if (refusal == kInvalidCamera) {
    LogApiRecord(vexa::tools::logging::kLevelError, nullptr,
                 [camera] { return "Invalid camera handle: " + camera->ReplacedText(); });
  }
  return refusal;
}

// The common read body. Reads of lengths that are not a multiple of 4 go through a scratch
// buffer of the next multiple of 4, except on Camera Link, which transfers single bytes.
int32_t ReadCameraMemory(VgcCameraHandle* camera, void* buffer, uint64_t address, uint64_t length,
                         bool hasTimeout, uint32_t timeoutMs) {
  if (const int32_t status = CheckCamera(camera); status != kOk) return status;
  // CheckCamera returned 0 above, so the board pointer is known to be non-null here.
  VGCInterface* board = camera->GetBoard();
  // CheckedMemoryRead has already limited length to 1..4294967295, so this cast keeps the value.
  const auto bytes = static_cast<uint32_t>(length);
  const bool widen = camera->GetInterfaceKind() != kInterfaceCameraLink && bytes % 4 != 0;
  std::unique_ptr<uint8_t[]> scratch;
  uint32_t transfer = bytes;
  if (widen) {
    // Rounding up would wrap for 4294967293 to 4294967295, so those lengths are refused instead of
    // reading into a buffer that is too small.
    if (bytes > kMaxTransferLength - 3) return kInvalidArgument;
    // This rounds up to the next multiple of 4. For example, 10 bytes give (10 + 3) & ~3 = 12, so
    // 12 bytes are read into the scratch buffer and 10 are copied out.
    transfer = (bytes + 3u) & ~3u;
    // The allocation cannot throw, so a large failed allocation returns kException and no
    // std::bad_alloc reaches the guard.
    scratch.reset(new (std::nothrow) uint8_t[transfer]);
    if (!scratch) return kException;
  }
  void* target = widen ? scratch.get() : buffer;
  const uint32_t port = MasterPortOf(camera);
  const int32_t status =
      hasTimeout ? board->ReadMemoryRawWithTimeout(port, address, target, transfer, timeoutMs)
                 : board->ReadMemoryRaw(port, address, target, transfer, 0);
  // Only the requested bytes are copied, and only on success. When the read fails, the caller's
  // buffer is left as it was.
  if (status == kOk && widen) std::memcpy(buffer, scratch.get(), bytes);
  return status;
}

// The buffer and the length are checked before the camera, so a null buffer is reported as
// kInvalidArgument even when the camera handle is null too.
int32_t CheckedMemoryRead(VgcCameraHandle* camera, void* buffer, uint64_t address, uint64_t length,
                          bool hasTimeout, uint32_t timeoutMs, const char* nullBufferMessage) {
  if (buffer == nullptr) {
    LogFailure(nullBufferMessage);
    return kInvalidArgument;
  }
  if (!IsSupportedLength(length)) {
    LogFailure("Invalid length");
    return kInvalidArgument;
  }
  return ReadCameraMemory(camera, buffer, address, length, hasTimeout, timeoutMs);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_memoryReadFromCamera(VgcCameraHandle* camera, void* buffer,
                                                       uint64_t address, size_t length) {
  return GuardExport(__func__, [&]() -> int32_t {
    return CheckedMemoryRead(camera, buffer, address, length, false, 0, "Invalid buffer");
  });
}

extern "C" VGC_EXPORT int32_t Vgc_memoryReadFromCameraWithTimeout(VgcCameraHandle* camera,
                                                                  void* buffer, uint64_t address,
                                                                  size_t length,
                                                                  uint32_t timeoutMs) {
  return GuardExport(__func__, [&]() -> int32_t {
    return CheckedMemoryRead(camera, buffer, address, length, true, timeoutMs, "Invalid buffer");
  });
}

// The length is a uint32_t, so only a length of 0 fails the length check. No terminating zero is
// added: the buffer receives exactly the bytes read.
extern "C" VGC_EXPORT int32_t Vgc_stringReadFromCamera(VgcCameraHandle* camera, char* buffer,
                                                       uint64_t address, uint32_t length) {
  return GuardExport(__func__, [&]() -> int32_t {
    return CheckedMemoryRead(camera, buffer, address, length, false, 0, "Invalid data");
  });
}

extern "C" VGC_EXPORT int32_t Vgc_memoryWriteToCamera(VgcCameraHandle* camera, const void* data,
                                                      uint64_t address, size_t length) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (data == nullptr) {
      LogFailure("Invalid buffer");
      return kInvalidArgument;
    }
    // Unlike the timed write, a length of 0 passes this check and is handed on to WriteMemory.
    if (length > kMaxTransferLength) {
      LogFailure("Invalid length");
      return kInvalidArgument;
    }
    const int32_t status = CheckCamera(camera);
    if (status != kOk) return status;
    return camera->GetBoard()->WriteMemory(MasterPortOf(camera), address, data,
                                           static_cast<uint32_t>(length), 0);
  });
}

// This uses the same length rule as the reads, so 0 is refused here.
extern "C" VGC_EXPORT int32_t Vgc_memoryWriteToCameraWithTimeout(VgcCameraHandle* camera,
                                                                 const void* data, uint64_t address,
                                                                 size_t length,
                                                                 uint32_t timeoutMs) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (data == nullptr) {
      LogFailure("Invalid buffer");
      return kInvalidArgument;
    }
    if (!IsSupportedLength(length)) {
      LogFailure("Invalid length");
      return kInvalidArgument;
    }
    const int32_t status = CheckCamera(camera);
    if (status != kOk) return status;
    return camera->GetBoard()->WriteMemoryWithTimeout(MasterPortOf(camera), address, data,
                                                      static_cast<uint32_t>(length), timeoutMs);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_registerReadFromCamera(VgcCameraHandle* camera, uint32_t* value,
                                                         uint64_t address) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (value == nullptr) {
      LogFailure("Invalid data");
      return kInvalidArgument;
    }
    if (const int32_t status = CheckCamera(camera); status != kOk) return status;
    // The link check comes after the handle check and before any transfer, so an unsynchronised
    // link returns kLinkNotUp without touching the camera.
    if (!camera->IsLinkSynchronized(true)) return kLinkNotUp;
    // The bytes are preset. *value is written only when the read succeeds, so on failure the
    // caller's value is left unchanged.
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const int32_t status =
        camera->GetBoard()->ReadMemoryRaw(MasterPortOf(camera), address, bytes, sizeof bytes, 0);
    // The camera's big-endian register becomes a host value. For example, the bytes 00 00 01 02
    // give 258.
    if (status == kOk) *value = vexa::genicam::ReadBigEndian32(bytes);
    return status;
  });
}

// The value is taken by value, so there is no pointer to check. The same handle and link checks as
// the register read come first.
extern "C" VGC_EXPORT int32_t Vgc_registerWriteToCamera(VgcCameraHandle* camera, uint32_t value,
                                                        uint64_t address) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (const int32_t status = CheckCamera(camera); status != kOk) return status;
    if (!camera->IsLinkSynchronized(true)) return kLinkNotUp;
    return camera->GetBoard()->WriteRegister(MasterPortOf(camera), address, value, 0, 1);
  });
}
