// Port scan, camera lookup and availability: Vgc_scanPortsEx, Vgc_scanPorts,
// Vgc_getCameraCount, Vgc_getCamera, Vgc_getCameraByIndex, Vgc_isCameraAvailable,
// Vgc_isCameraAvailableAtIndex.
#include <exception>

#include "BoardPorts.h"
#include "ExceptionStatus.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace {

using vexa::genicam::SharedHold;
using vexa::genicam::VGCCameraInterface;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kException;
using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kInvalidBoard;
using vexa::genicam::status::kInvalidPortMask;
using vexa::genicam::status::kOk;
constexpr uint32_t kInformationLevel = 2;

// The formatter captures board and port by reference, so it must not outlive the variables passed
// in; the exports pass their own parameters.
ApiArgumentFormatter BoardAndPortText(VgcBoardHandle* const& board, const uint32_t& port,
                                      const char* key) {
  return [&board, &port, key] {
    return FormatHandle(kBoardHandleType, board) + "," + key + "=" + std::to_string(port);
  };
}

// The number of the board's camera ports (those of its controller); ports beyond are refused.
uint32_t BoardPortCount(VgcBoardHandle* board) {
  // Holds the entry lock in shared mode only while reading the controller; a board with no
  // controller counts 0 ports, so every port index is refused.
  const SharedHold entry(board->EntryLock());
  auto* controller = board->GetController();
  return controller != nullptr ? controller->GetPortCount() : 0;
}

// Finds the camera holding port, or creates and registers one for it, in one step. 0, or the
// registration's code (nothing is made then).
int32_t FindOrAddCamera(VgcBoardHandle* board, uint32_t port, VgcCameraHandle** camera,
                        const ApiArgumentFormatter& args) REQUIRES_SHARED(board->EntryLock()) {
  // created is set only when the board made a new camera, and only then is the information record
  // written; any failing code is logged as a full board.
  bool created = false;
  const int32_t status = board->FindOrAddCamera(port, camera, &created);
  if (status != kOk) {
    LogFailure(args, "No free camera slot on the board");
  } else if (created) {
    LogApiRecord(kInformationLevel, &args,
                 [] { return std::string("New camera interface created"); });
  }
  return status;
}

}  // namespace

// The mask is checked before the board, so mask 0 with a null board gives kInvalidPortMask. A
// std::exception is mapped to a status through OfException; any other exception falls through to
// kException.
extern "C" VGC_EXPORT int32_t Vgc_scanPortsEx(VgcBoardHandle* board, uint32_t portMask,
                                              uint32_t discoveryTimeout, uint32_t speed,
                                              uint32_t flags) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = [&] {
      return ",port-mask=" + std::to_string(portMask) + FormatHandle(kBoardHandleType, board);
    };
    VGC_TRACE_CALL(trace, "Vgc_scanPortsEx", args, [&] {
      return "Speed: " + std::to_string(static_cast<int32_t>(speed)) +
             "; Flags: " + std::to_string(flags);
    });
    if (portMask == 0) {
      LogFailure(args, "Invalid Port Mask ");
      return trace.Return(kInvalidPortMask);
    }
    if (board == nullptr) {
      LogFailure(args, "Invalid board handle");
      return trace.Return(kInvalidBoard);
    }
    try {
      return trace.Return(board->ScanPorts(portMask, discoveryTimeout, speed, flags));
    } catch (const std::exception& error) {
      LogFailureWith(
          args, [&] { return std::string("Exception while scanning ports: ") + error.what(); });
      return trace.Return(vexa::genicam::status::OfException(error));
    } catch (...) {
      LogFailure(args, "Exception while scanning ports");
    }
    return trace.Return(kException);
  });
}

// Same as Vgc_scanPortsEx with flags 0; the nested GuardExport wraps the inner export's own guard.
extern "C" VGC_EXPORT int32_t Vgc_scanPorts(VgcBoardHandle* board, uint32_t portMask,
                                            uint32_t discoveryTimeout, uint32_t speed) {
  return GuardExport(__func__, [&]() -> int32_t {
    return Vgc_scanPortsEx(board, portMask, discoveryTimeout, speed, 0);
  });
}

// Returns the count itself, or the negative kInvalidBoard for a null board, and writes no trace.
extern "C" VGC_EXPORT int32_t Vgc_getCameraCount(VgcBoardHandle* board) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) return kInvalidBoard;
    const SharedHold entry(board->EntryLock());
    return static_cast<int32_t>(board->GetCameraCount());
  });
}

extern "C" VGC_EXPORT int32_t Vgc_getCamera(VgcBoardHandle* board, uint32_t portIndex,
                                            VgcCameraHandle** camera) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = BoardAndPortText(board, portIndex, "port-index");
    VGC_TRACE_CALL(trace, "Vgc_getCamera", args);
    if (board == nullptr) {
      LogFailure(args, "Invalid board handle");
      return trace.Return(kInvalidBoard);
    }
    if (camera == nullptr) {
      LogFailure(args, "Invalid camera handle pointer");
      return trace.Return(kInvalidArgument);
    }
    // Example: on a board whose controller has 4 ports, portIndex 4 is refused with
    // kInvalidPortMask before any camera is looked up or created.
    if (const uint32_t ports = BoardPortCount(board); portIndex >= ports) {
      LogFailureWith(args, [&] {
        return "Invalid port index " + std::to_string(portIndex) + ": the board has " +
               vexa::genicam::BoardPortsText(ports);
      });
      return trace.Return(kInvalidPortMask);
    }
    // Starting at kException means that an exception thrown while the camera is created returns
    // kException and appends no handle to the trace.
    int32_t status = kException;
    try {
      const SharedHold entry(board->EntryLock());
      status = FindOrAddCamera(board, portIndex, camera, args);
    } catch (...) {
      LogFailure(args, "Not enough memory to create a camera interface");
    }
    if (status == kOk) trace.AppendHandle(kCameraHandleType, *camera);
    return trace.Return(status);
  });
}

// *camera receives GetCamera's result as it is, and the call reports 0 whenever the board and the
// output pointer are given; no trace is written.
extern "C" VGC_EXPORT int32_t Vgc_getCameraByIndex(VgcBoardHandle* board, uint32_t index,
                                                   VgcCameraHandle** camera) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) return kInvalidBoard;
    const SharedHold entry(board->EntryLock());
    VGCCameraInterface* found = board->GetCamera(index);
    if (camera == nullptr) return kInvalidArgument;
    *camera = found;
    return kOk;
  });
}

// Answers 1 or 0 rather than a status code, so a null board reads the same as a port with no
// camera.
extern "C" VGC_EXPORT int32_t Vgc_isCameraAvailable(VgcBoardHandle* board, uint32_t portIndex) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = BoardAndPortText(board, portIndex, "port-index");
    VGC_TRACE_CALL(trace, "Vgc_isCameraAvailable", args);
    if (board == nullptr) return trace.Return(0);
    const SharedHold entry(board->EntryLock());
    return trace.Return(board->IsCameraAvailableAtPort(portIndex) ? 1 : 0);
  });
}

// Unlike Vgc_isCameraAvailable, index selects a camera slot of the board rather than a physical
// port.
extern "C" VGC_EXPORT int32_t Vgc_isCameraAvailableAtIndex(VgcBoardHandle* board, uint32_t index) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = BoardAndPortText(board, index, "index");
    VGC_TRACE_CALL(trace, "Vgc_isCameraAvailableAtIndex", args);
    if (board == nullptr) return trace.Return(0);
    const SharedHold entry(board->EntryLock());
    return trace.Return(board->IsCameraAvailableInSlot(index) ? 1 : 0);
  });
}
