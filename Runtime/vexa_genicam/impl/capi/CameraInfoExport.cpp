// Vgc_getCameraInfo: the camera's device information texts.
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCCameraInterface.h"

// Returns the camera's device information, or null. A null handle logs a failure, traces
// kInvalidCamera and returns null. An exception from GetCameraInfo is swallowed, so the caller
// sees null, as it does when GuardExportOr catches anything else. Either way the returned pointer,
// null or not, is appended to the trace as a camera-info handle.
extern "C" VGC_EXPORT const VgcCameraInfo* Vgc_getCameraInfo(VgcCameraHandle* camera) {
  using namespace vexa::genicam::capi;
  using vexa::genicam::status::kInvalidCamera;
  return GuardExportOr<const VgcCameraInfo*>(__func__, nullptr, [&]() -> const VgcCameraInfo* {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = [&] { return FormatHandle(kCameraHandleType, camera); };
    VGC_TRACE_CALL(trace, "Vgc_getCameraInfo", args);
    if (camera == nullptr) {
      LogFailure(args, "Invalid camera handle");
      trace.Return(kInvalidCamera);
      return nullptr;
    }
    const VgcCameraInfo* info = nullptr;
    try {
      info = camera->GetCameraInfo();
    } catch (...) {
      // A camera whose information cannot be read has none.
    }
    trace.AppendHandle(kCameraInfoType, info);
    return info;
  });
}
