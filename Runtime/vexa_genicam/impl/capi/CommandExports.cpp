// Commands: Vgc_executeCommand, Vgc_isCommandDone, and the acquisition start and stop commands.
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/FeatureAccess.h"
#include "capi/FeatureLookup.h"
#include "capi/PublicInterface.h"

namespace {

using namespace vexa::genicam::capi;

using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kInvalidFeature;
using vexa::genicam::status::kOk;

// Executes one of the camera's standard commands through the export, so that the call is
// checked and traced as the application's own would be.
int32_t ExecuteStandardCommand(VgcCameraHandle* camera, const char* command) {
  // A null handle is refused with kInvalidCamera before Vgc_executeCommand is entered, so its
  // trace never records the call.
  if (camera == nullptr) {
    LogFailure(CameraArgumentText(camera), "Invalid camera handle");
    return kInvalidCamera;
  }
  // The command names are fixed and non-empty, so the export's name check always passes; its
  // result, including its own trace, is returned unchanged.
  return Vgc_executeCommand(camera, command);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_executeCommand(VgcCameraHandle* camera, const char* featureName) {
  return GuardExport(__func__, [&]() -> int32_t {
    // Records the call with the camera text and the feature name, and each trace.Return records
    // the code returned.
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_executeCommand", args, [&] { return FeatureExtra(featureName); });
    // A null or empty name is refused with kInvalidFeature before any node lookup.
    if (featureName == nullptr || featureName[0] == '\0') {
      LogFailure(args, "Invalid feature Name ");
      return trace.Return(kInvalidFeature);
    }
    // Returns once the command is written; Vgc_isCommandDone tells when the camera has finished.
    return trace.Return(GuardFeatureAccess(
        args, [] { return std::string("executing command"); },
        [&] {
          GenApi::CCommandPtr node;
          // Any code other than kOk from the lookup is returned as it is, and the command is not
          // executed.
          const int32_t found = GetFeatureNode(camera, featureName, node, args);
          if (found != kOk) return found;
          node->Execute(true);
          return kOk;
        }));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_isCommandDone(VgcCameraHandle* camera, const char* featureName,
                                                uint32_t* done) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_isCommandDone", args, [&] { return FeatureExtra(featureName); });
    // The name is checked before the output pointer, and the first failing check's code is
    // returned without touching the node map.
    int32_t status = CheckFeatureName(featureName, args);
    if (status == kOk) status = CheckFeatureOutput(done, args);
    if (status != kOk) return trace.Return(status);
    return trace.Return(GuardFeatureAccess(
        args, [] { return std::string("getting command state"); },
        [&] {
          GenApi::CCommandPtr node;
          const int32_t found = GetFeatureNode(camera, featureName, node, args);
          if (found != kOk) return found;
          *done = node->IsDone(true) ? 1u : 0u;
          return kOk;
        }));
  });
}

// Each acquisition call is its own guarded export and nests Vgc_executeCommand, which is guarded
// and traced again.
extern "C" VGC_EXPORT int32_t Vgc_startAcquisition(VgcCameraHandle* camera) {
  return GuardExport(
      __func__, [&]() -> int32_t { return ExecuteStandardCommand(camera, "AcquisitionStart"); });
}

extern "C" VGC_EXPORT int32_t Vgc_stopAcquisition(VgcCameraHandle* camera) {
  return GuardExport(
      __func__, [&]() -> int32_t { return ExecuteStandardCommand(camera, "AcquisitionStop"); });
}
