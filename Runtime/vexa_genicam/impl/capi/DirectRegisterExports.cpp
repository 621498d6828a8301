// Direct register and memory access by board and camera port, without a camera handle: the
// Vgc_DirectRegister* family. Not traced; failure lines carry no argument text.
//
// Checks, in this order: the length pointer of the memory reads, the data pointer, the board,
// the port (a port that the board's controller does not have is refused with -1208).
#include <string>

#include "BoardPorts.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"

namespace {

using namespace vexa::genicam::capi;
using vexa::genicam::SharedHold;
using vexa::genicam::VGCInterface;

using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kInvalidBoard;
using vexa::genicam::status::kInvalidBuffer;
using vexa::genicam::status::kInvalidPortMask;

// A failed argument check: its code and failure line.
struct Refusal {
  // The status the export answers, and the text of the failure line written with it.
  int32_t code;
  const char* message;
};
// Every memory read refuses a null length pointer with this record, whatever refusal it chose for
// its buffer.
constexpr Refusal kNullLength{kInvalidArgument, "Invalid buffer length"};
// The default refusal of a null value or buffer; a few exports pass their own record instead, with
// a different code or different text.
constexpr Refusal kNullData{kInvalidBuffer, "Invalid data"};

// Writes the line first, then answers the code, so each refusal is logged exactly once.
int32_t Refuse(const Refusal& refusal) {
  LogFailure(refusal.message);
  return refusal.code;
}

// The board and port checks shared by every member, each refusal with its record; access runs
// on the board's controls with the board's entry lock held shared, so a port scan comes wholly
// before or after it.
template <typename Access>
int32_t AtBoardPort(VgcBoardHandle* board, uint32_t port, Access&& access) {
  // Checked before the lock, because the lock lives on the board.
  if (board == nullptr) return Refuse({kInvalidBoard, "Invalid board handle"});
  // The hold is taken before the controller and port count are read, so the range check and the
  // access see the same set of ports.
  const SharedHold entry(board->EntryLock());
  auto* controller = board->GetController();
  // A board without a controller counts zero ports, so every port is refused. Example: with 2
  // ports, ports 0 and 1 pass and port 2 answers kInvalidPortMask.
  const uint32_t ports = controller != nullptr ? controller->GetPortCount() : 0;
  if (port >= ports) {
    LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
      return "Invalid port index " + std::to_string(port) + ": the board has " +
             vexa::genicam::BoardPortsText(ports);
    });
    return kInvalidPortMask;
  }
  return access(board->Controls());
}

int32_t RegisterRead(VgcBoardHandle* board, uint32_t port, uint64_t address, uint32_t* value,
                     const Refusal& nullValue) {
  // The caller picks the refusal, so exports that share this path can still answer different codes
  // and texts for a null value.
  if (value == nullptr) return Refuse(nullValue);
  return AtBoardPort(board, port, [&](VGCInterface& controls) {
    return controls.ReadMemoryRaw(port, address, value, sizeof *value, 1);
  });
}

// A memory read; hasTimeout chooses the caller's time-out over the board's.
int32_t MemoryRead(VgcBoardHandle* board, uint32_t port, uint64_t address, void* buffer,
                   const uint32_t* length, const Refusal& nullBuffer, bool hasTimeout,
                   uint32_t timeoutMs) {
  // *length is read only inside the access, after the board and port checks pass; this function
  // never writes back through it.
  if (length == nullptr) return Refuse(kNullLength);
  if (buffer == nullptr) return Refuse(nullBuffer);
  return AtBoardPort(board, port, [&](VGCInterface& controls) {
    // The time-out variants pass timeoutMs on as given; the others call the controls without a
    // time-out argument.
    return hasTimeout ? controls.ReadMemoryWithTimeout(port, address, buffer, *length, timeoutMs)
                      : controls.ReadMemory(port, address, buffer, *length);
  });
}

// There is no argument check here: the value arrives by value, so only the board and port can be
// refused.
int32_t RegisterWrite(VgcBoardHandle* board, uint32_t port, uint64_t address, uint32_t value,
                      int32_t byteSwap) {
  return AtBoardPort(board, port, [&](VGCInterface& controls) {
    // Any nonzero byteSwap is normalised to 1. Example: 0xFF and 1 both swap, and only 0 does not.
    return controls.WriteRegister(port, address, value, 0, byteSwap != 0 ? 1 : 0);
  });
}

int32_t MemoryWrite(VgcBoardHandle* board, uint32_t port, uint64_t address, const void* buffer,
                    uint32_t length, bool hasTimeout, uint32_t timeoutMs) {
  // A null buffer is the only argument refused here; a zero length goes on to the controls
  // unchecked.
  if (buffer == nullptr) return Refuse(kNullData);
  return AtBoardPort(board, port, [&](VGCInterface& controls) {
    return hasTimeout ? controls.WriteMemoryWithTimeout(port, address, buffer, length, timeoutMs)
                      : controls.WriteMemory(port, address, buffer, length, 0);
  });
}

}  // namespace

extern "C" {

// The 32-bit address widens to 64 bits on its way to RegisterRead; a null value answers
// kInvalidBuffer with "Invalid data".
VGC_EXPORT int32_t Vgc_DirectRegisterRead(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                          uint32_t* value) {
  return GuardExport(
      __func__, [&]() -> int32_t { return RegisterRead(board, port, address, value, kNullData); });
}

VGC_EXPORT int32_t Vgc_DirectRegisterRead64(VgcBoardHandle* board, uint32_t port, uint64_t address,
                                            uint32_t* value) {
  return GuardExport(__func__, [&]() -> int32_t {
    // Same code as the 32-bit read, but the failure text begins in lower case.
    return RegisterRead(board, port, address, value, Refusal{kInvalidBuffer, "invalid data"});
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterReadMem(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                             void* buffer, uint32_t* length) {
  return GuardExport(__func__, [&]() -> int32_t {
    // A null buffer answers kInvalidArgument here, whereas ReadMem64 answers kInvalidBuffer for
    // the same fault.
    return MemoryRead(board, port, address, buffer, length,
                      Refusal{kInvalidArgument, "Invalid data"}, false, 0);
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterReadMem64(VgcBoardHandle* board, uint32_t port,
                                               uint64_t address, void* buffer, uint32_t* length) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryRead(board, port, address, buffer, length, kNullData, false, 0);
  });
}

// Differs from ReadMem64 only in the 32-bit address and the caller's time-out.
VGC_EXPORT int32_t Vgc_DirectRegisterReadMemWithTimeOut(VgcBoardHandle* board, uint32_t port,
                                                        uint32_t address, void* buffer,
                                                        uint32_t* length, uint32_t timeoutMs) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryRead(board, port, address, buffer, length, kNullData, true, timeoutMs);
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterReadMemWithTimeOut64(VgcBoardHandle* board, uint32_t port,
                                                          uint64_t address, void* buffer,
                                                          uint32_t* length, uint32_t timeoutMs) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryRead(board, port, address, buffer, length, kNullData, true, timeoutMs);
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterWrite(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                           uint32_t value, int32_t byteSwap) {
  // The 32- and 64-bit writes differ only in the width of the address they accept.
  return GuardExport(
      __func__, [&]() -> int32_t { return RegisterWrite(board, port, address, value, byteSwap); });
}

VGC_EXPORT int32_t Vgc_DirectRegisterWrite64(VgcBoardHandle* board, uint32_t port, uint64_t address,
                                             uint32_t value, int32_t byteSwap) {
  return GuardExport(
      __func__, [&]() -> int32_t { return RegisterWrite(board, port, address, value, byteSwap); });
}

// Without a time-out of its own, the write runs through WriteMemory.
VGC_EXPORT int32_t Vgc_DirectRegisterWriteMem(VgcBoardHandle* board, uint32_t port,
                                              uint32_t address, const void* buffer,
                                              uint32_t length) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryWrite(board, port, address, buffer, length, false, 0);
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterWriteMem64(VgcBoardHandle* board, uint32_t port,
                                                uint64_t address, const void* buffer,
                                                uint32_t length) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryWrite(board, port, address, buffer, length, false, 0);
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterWriteMemWithTimeOut(VgcBoardHandle* board, uint32_t port,
                                                         uint32_t address, const void* buffer,
                                                         uint32_t length, uint32_t timeoutMs) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryWrite(board, port, address, buffer, length, true, timeoutMs);
  });
}

VGC_EXPORT int32_t Vgc_DirectRegisterWriteMemWithTimeOut64(VgcBoardHandle* board, uint32_t port,
                                                           uint64_t address, const void* buffer,
                                                           uint32_t length, uint32_t timeoutMs) {
  return GuardExport(__func__, [&]() -> int32_t {
    return MemoryWrite(board, port, address, buffer, length, true, timeoutMs);
  });
}

}  // extern "C"
