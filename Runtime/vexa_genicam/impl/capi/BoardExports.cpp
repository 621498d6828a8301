// Board initialisation and release: Vgc_initBoardEx, Vgc_initBoard, Vgc_freeBoard.
#include <exception>
#include <new>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/templates/platform/InterProcessLock.h"

namespace {

using vexa::core::plex::LibraryInitController;
using vexa::core::plex::LibraryInitGuard;
using vexa::genicam::VGCBoardInterface;
using vexa::templates::platform::InterProcessLockError;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kBoardLockUnusable;
using vexa::genicam::status::kException;
using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kInvalidBoard;
using vexa::genicam::status::kNoMemory;
using vexa::genicam::status::kOk;
constexpr uint32_t kDefaultPortMask = 0xFFFF;

// The first user of the process initialises the library on the application's behalf; the
// release callback returns that count when the last count goes. Whether a board's count is the
// first is decided when the count is taken: two boards initialised at the same moment both
// read a count of 2 afterwards, and the library's own count (which keeps its logger alive past
// the last board) would then be taken by neither.
void InitialiseLibraryForFirstUser(const LibraryInitGuard& useCount) {
  if (useCount.IsFirstUser()) {
    LibraryInitController::Register(&GenICamInit, &GenICamDeinit);
  }
}

// Creates the board's link controller. An exception of the controller deletes the board and
// answers -1999; one of the board's register lock -1019, with a record that tells what is wrong
// with the lock's object and what to do.
int32_t CreateBoardController(VGCBoardInterface* board, Fg_Struct* fg, uint32_t controllerFlag,
                              uint32_t portMask, const ApiArgumentFormatter& args) {
  try {
    return board->CreateController(fg, static_cast<uint8_t>(controllerFlag & 1u), portMask);
  } catch (const InterProcessLockError& error) {
    LogFailureWith(args, [&] {
      return std::string("Exception while creating the link controller: ") + error.what() + ": " +
             error.Description();
    });
    return kBoardLockUnusable;
  } catch (const std::exception& error) {
    LogFailureWith(args, [&] {
      return std::string("Exception while creating the link controller: ") + error.what();
    });
  } catch (...) {
    LogFailure(args, "Exception while creating the link controller");
  }
  return kException;
}

int32_t InitBoard(Fg_Struct* fg, uint32_t controllerFlag, VgcBoardHandle** board, uint32_t portMask,
                  ApiTraceGuard& trace, const ApiArgumentFormatter& args) {
  if (fg == nullptr) {
    LogFailure(args, "Invalid FG handle");
    return kInvalidArgument;
  }
  if (board == nullptr) {
    LogFailure(args, "Invalid board handle pointer");
    return kInvalidArgument;
  }
  VGCBoardInterface* created = nullptr;
  try {
    created = new VGCBoardInterface();
  } catch (...) {
    *board = nullptr;
    LogFailure(args, "Not enough memory to allocate board handle");
    return kNoMemory;
  }
  const int32_t status = CreateBoardController(created, fg, controllerFlag, portMask, args);
  if (status != kOk) {
    delete created;
    *board = nullptr;
    return status;
  }
  // The board is listed now: nothing from here on fails (the trace drops what it has no memory
  // for), so no failed initialisation leaves a board behind.
  trace.AppendHandle(kBoardHandleType, created);
  *board = created;
  return kOk;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_initBoardEx(Fg_Struct* fg, uint32_t controllerFlag,
                                              VgcBoardHandle** board, uint32_t portMask,
                                              int32_t /*reserved*/) {
  return GuardExport(__func__, [&]() -> int32_t {
    LibraryInitGuard useCount;
    int32_t status = kException;
    {
      ApiTraceGuard trace;
      const ApiArgumentFormatter args = [&] {
        return FormatBoardDescription(fg) + ",port-mask=" + std::to_string(portMask) +
               FormatHandle(kGrabberType, fg);
      };
      try {
        InitialiseLibraryForFirstUser(useCount);
        VGC_TRACE_CALL(trace, "Vgc_initBoardEx", args);
        status = InitBoard(fg, controllerFlag, board, portMask, trace, args);
      } catch (...) {
        status = kException;
      }
      trace.Return(status);
    }
    // The board keeps the use count taken for it.
    if (status == kOk) useCount.Dismiss();
    return status;
  });
}

extern "C" VGC_EXPORT int32_t Vgc_initBoard(Fg_Struct* fg, uint32_t controllerFlag,
                                            VgcBoardHandle** board) {
  return GuardExport(__func__, [&]() -> int32_t {
    return Vgc_initBoardEx(fg, controllerFlag, board, kDefaultPortMask, 0);
  });
}

extern "C" VGC_EXPORT void Vgc_freeBoard(VgcBoardHandle* board) {
  GuardVoidExport([&] {
    {
      ApiTraceGuard trace;
      const ApiArgumentFormatter args = [&] { return FormatHandle(kBoardHandleType, board); };
      VGC_TRACE_CALL(trace, "Vgc_freeBoard", args);
      if (board == nullptr) {
        LogFailure(args, "Invalid board handle");
        trace.Return(kInvalidBoard);
        return;
      }
      delete board;
      trace.Return(kOk);
    }
    LibraryInitController::Deinit();
  });
}
