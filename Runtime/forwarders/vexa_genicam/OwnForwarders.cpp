// The exports with rules of their own: the use-counted calls that bind the camera-control
// library and keep a count per handed-out handle, the calls that give a count back, the
// availability and information getters that answer 0 or null, and the link calls that fall back
// to their CoaXPress-named twins.

#include "CameraControlLibrary.h"
#include "ErrorTable.h"
#include "ForwardedDeclarations.h"
#include "ForwarderExport.h"
#include "vexa/core/plex/LibraryInitController.h"

using namespace vexa::core::plex;

namespace {

// Takes one use count and binds the library when nothing is bound yet; the count is given back
// when the object ends unless Keep was called. Throws std::bad_alloc when counting or binding
// runs out of memory (nothing stays bound then).
class UseCountedCall {
 public:
  UseCountedCall() { LoaderLibraryInitSingleton::Instance(); }
  void Keep() { count_.Dismiss(); }

 private:
  LibraryInitGuard count_;  // taken before the singleton is asked for
};

// Runs a use-counted call. No exception leaves an export: a call that runs out of memory while
// it counts or binds gives its count back and answers unbound, as when the library cannot be
// loaded; the next use-counted call tries again.
template <typename Result, typename Call>
Result AnswerUnboundOnFailure(Result unbound, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return unbound;
  }
}

// A call that hands out a handle through *handle: the count stays with the handle only when the
// library answered 0 and the handle is set, so a caller's stale value after a failure does not
// keep the library bound.
template <typename Function, typename Handle, typename... Arguments>
int32_t CallKeepingCountForHandle(ForwardedEntry slot, Handle** handle, Arguments... arguments) {
  if (handle == nullptr) return kInvalidArgument;
  return AnswerUnboundOnFailure(kLibraryNotLoaded, [&]() -> int32_t {
    UseCountedCall call;
    Function entry;
    int32_t status = LookUpEntry(slot, &entry);
    if (status != 0) return status;
    status = entry(arguments...);
    if (status == 0 && *handle != nullptr) call.Keep();
    return status;
  });
}

// The entry of a link call, or of its CoaXPress-named twin when the library lacks it.
template <typename Function>
int32_t LookUpWithTwin(ForwardedEntry slot, ForwardedEntry twin, Function* entry) {
  const int32_t status = LookUpEntry(slot, entry);
  if (status != kEntryMissing) return status;
  return LookUpEntry(twin, entry);
}

}  // namespace

extern "C" {

VGC_FORWARDER_EXPORT int32_t Vgc_initBoard(Fg_Struct* fg, uint32_t controllerFlag,
                                           VgcBoardHandle** board) {
  return CallKeepingCountForHandle<decltype(&Vgc_initBoard)>(ForwardedEntry::Vgc_initBoard, board,
                                                             fg, controllerFlag, board);
}

VGC_FORWARDER_EXPORT int32_t Vgc_initBoardEx(Fg_Struct* fg, uint32_t controllerFlag,
                                             VgcBoardHandle** board, uint32_t portMask,
                                             int32_t reserved) {
  return CallKeepingCountForHandle<decltype(&Vgc_initBoardEx)>(
      ForwardedEntry::Vgc_initBoardEx, board, fg, controllerFlag, board, portMask, reserved);
}

VGC_FORWARDER_EXPORT int32_t Vgc_LoadConnectionProfile(Fg_Struct* fg, const char* file,
                                                       VgcConnectionProfile** profile) {
  return CallKeepingCountForHandle<decltype(&Vgc_LoadConnectionProfile)>(
      ForwardedEntry::Vgc_LoadConnectionProfile, profile, fg, file, profile);
}

VGC_FORWARDER_EXPORT void Vgc_freeBoard(VgcBoardHandle* board) {
  if (board == nullptr) return;
  decltype(&Vgc_freeBoard) entry;
  if (LookUpEntry(ForwardedEntry::Vgc_freeBoard, &entry) != 0) return;
  entry(board);
  LibraryInitController::Deinit();
}

VGC_FORWARDER_EXPORT int32_t Vgc_UnloadConnectionProfile(VgcConnectionProfile* profile) {
  if (profile == nullptr) return kInvalidArgument;
  decltype(&Vgc_UnloadConnectionProfile) entry;
  if (const int32_t status = LookUpEntry(ForwardedEntry::Vgc_UnloadConnectionProfile, &entry)) {
    return status;
  }
  const int32_t status = entry(profile);
  LibraryInitController::Deinit();
  return status;
}

// While the camera-control library cannot be reached, the text comes from the forwarder's own
// copy of its table: the codes the forwarder answers then (-40020, -40019) have their texts too,
// and the answer is never null, as the header promises.
VGC_FORWARDER_EXPORT const char* Vgc_getErrorDescription(int32_t code) {
  return AnswerUnboundOnFailure(vexa::genicam::DescribeStatus(code), [&]() -> const char* {
    UseCountedCall call;
    decltype(&Vgc_getErrorDescription) entry;
    if (LookUpEntry(ForwardedEntry::Vgc_getErrorDescription, &entry) != 0) {
      return vexa::genicam::DescribeStatus(code);
    }
    return entry(code);
  });
}

VGC_FORWARDER_EXPORT int32_t Vgc_callInternalFunction(int32_t function, void* argument,
                                                      void* reserved) {
  return AnswerUnboundOnFailure(kLibraryNotLoaded, [&]() -> int32_t {
    UseCountedCall call;
    decltype(&Vgc_callInternalFunction) entry;
    if (const int32_t status = LookUpEntry(ForwardedEntry::Vgc_callInternalFunction, &entry)) {
      return status;
    }
    return entry(function, argument, reserved);
  });
}

VGC_FORWARDER_EXPORT int32_t Vgc_isCameraAvailable(VgcBoardHandle* board, uint32_t portIndex) {
  decltype(&Vgc_isCameraAvailable) entry;
  if (board == nullptr || LookUpEntry(ForwardedEntry::Vgc_isCameraAvailable, &entry) != 0) {
    return 0;
  }
  return entry(board, portIndex);
}

VGC_FORWARDER_EXPORT int32_t Vgc_isCameraAvailableAtIndex(VgcBoardHandle* board, uint32_t index) {
  decltype(&Vgc_isCameraAvailableAtIndex) entry;
  if (board == nullptr || LookUpEntry(ForwardedEntry::Vgc_isCameraAvailableAtIndex, &entry) != 0) {
    return 0;
  }
  return entry(board, index);
}

VGC_FORWARDER_EXPORT const VgcCameraInfo* Vgc_getCameraInfo(VgcCameraHandle* camera) {
  decltype(&Vgc_getCameraInfo) entry;
  if (camera == nullptr || LookUpEntry(ForwardedEntry::Vgc_getCameraInfo, &entry) != 0) {
    return nullptr;
  }
  return entry(camera);
}

VGC_FORWARDER_EXPORT int32_t Vgc_getCamera(VgcBoardHandle* board, uint32_t portIndex,
                                           VgcCameraHandle** camera) {
  if (board == nullptr || camera == nullptr) return kInvalidArgument;
  decltype(&Vgc_getCamera) entry;
  if (const int32_t status = LookUpEntry(ForwardedEntry::Vgc_getCamera, &entry)) return status;
  return entry(board, portIndex, camera);
}

VGC_FORWARDER_EXPORT int32_t Vgc_getCameraByIndex(VgcBoardHandle* board, uint32_t index,
                                                  VgcCameraHandle** camera) {
  if (board == nullptr || camera == nullptr) return kInvalidArgument;
  decltype(&Vgc_getCameraByIndex) entry;
  if (const int32_t status = LookUpEntry(ForwardedEntry::Vgc_getCameraByIndex, &entry)) {
    return status;
  }
  return entry(board, index, camera);
}

VGC_FORWARDER_EXPORT int32_t Vgc_CxpConnect(VgcBoardHandle* board, VgcCameraHandle* camera) {
  if (board == nullptr || camera == nullptr) return kInvalidArgument;
  decltype(&Vgc_CxpConnect) entry;
  if (const int32_t status = LookUpEntry(ForwardedEntry::Vgc_CxpConnect, &entry)) return status;
  return entry(board, camera);
}

VGC_FORWARDER_EXPORT int32_t Vgc_LinkConnect(VgcBoardHandle* board, VgcCameraHandle* camera) {
  if (board == nullptr || camera == nullptr) return kInvalidArgument;
  decltype(&Vgc_LinkConnect) entry;
  if (const int32_t status =
          LookUpWithTwin(ForwardedEntry::Vgc_LinkConnect, ForwardedEntry::Vgc_CxpConnect, &entry)) {
    return status;
  }
  return entry(board, camera);
}

VGC_FORWARDER_EXPORT int32_t Vgc_LinkDisconnect(VgcCameraHandle* camera) {
  if (camera == nullptr) return kInvalidArgument;
  decltype(&Vgc_LinkDisconnect) entry;
  if (const int32_t status = LookUpWithTwin(ForwardedEntry::Vgc_LinkDisconnect,
                                            ForwardedEntry::Vgc_CxpDisconnect, &entry)) {
    return status;
  }
  return entry(camera);
}

}  // extern "C"
