// Typed feature reads: Vgc_getBooleanValue, Vgc_getIntegerValue, Vgc_getFloatValue,
// Vgc_getStringValue.
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/CameraStrings.h"
#include "capi/ExportGuard.h"
#include "capi/FeatureAccess.h"
#include "capi/FeatureLookup.h"
#include "capi/PublicInterface.h"

namespace {

using namespace vexa::genicam::capi;

using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kOk;
using vexa::genicam::status::kReadFromWriteOnly;

// The read body of the Boolean, Integer and Float reads.
template <typename T, typename Value>
int32_t ReadFeatureValue(VgcCameraHandle* camera, const char* name, Value* value,
                         const ApiArgumentFormatter& args) {
  // The lookup, the access check and the read all run inside the guard. An exception from the node
  // map or from GetValue becomes -1999 or -1198, and *value is left untouched.
  return GuardFeatureAccess(
      args, [name] { return std::string("getting feature ") + name; },
      [&] {
        GenApi::CPointer<T> node;
        const int32_t status = GetFeatureNode(camera, name, node, args);
        if (status != kOk) return status;
        // Only write-only is refused here. Any other mode that forbids reading reaches GetValue,
        // and an engine exception from it becomes -1198 through the guard.
        if (node->GetAccessMode() == GenApi::WO) {
          LogFailureWith(args,
                         [name] { return std::string("Feature ") + name + " is write only"; });
          return kReadFromWriteOnly;
        }
        *value = node->GetValue(false, false);
        return kOk;
      });
}

// The name, then the output pointer, as the Boolean, Integer and Float reads check them.
int32_t CheckReadArguments(const char* name, const void* output, const ApiArgumentFormatter& args) {
  // The name is checked before the output, so a call with both missing reports only the invalid
  // name (-1102).
  const int32_t status = CheckFeatureName(name, args);
  return status != kOk ? status : CheckFeatureOutput(output, args);
}

template <typename T, typename Value>
int32_t CheckedRead(VgcCameraHandle* camera, const char* name, Value* value,
                    const ApiArgumentFormatter& args) {
  // The arguments are checked before the camera handle, which GetFeatureNode tests later. So a
  // null camera with an empty name answers -1102, not -1000.
  const int32_t status = CheckReadArguments(name, value, args);
  return status != kOk ? status : ReadFeatureValue<T>(camera, name, value, args);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_getBooleanValue(VgcCameraHandle* camera, const char* featureName,
                                                  uint32_t* value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_getBooleanValue", args, [&] { return FeatureExtra(featureName); });
    int32_t status = CheckReadArguments(featureName, value, args);
    if (status != kOk) return trace.Return(status);
    // The Boolean is read into a local bool and then widened to 1 or 0, so the uint32_t output is
    // written only when the read succeeds.
    bool state = false;
    status = ReadFeatureValue<GenApi::IBoolean>(camera, featureName, &state, args);
    if (status == kOk) *value = state ? 1u : 0u;
    return trace.Return(status);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_getIntegerValue(VgcCameraHandle* camera, const char* featureName,
                                                  int64_t* value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_getIntegerValue", args, [&] { return FeatureExtra(featureName); });
    return trace.Return(CheckedRead<GenApi::IInteger>(camera, featureName, value, args));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_getFloatValue(VgcCameraHandle* camera, const char* featureName,
                                                double* value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_getFloatValue", args, [&] { return FeatureExtra(featureName); });
    return trace.Return(CheckedRead<GenApi::IFloat>(camera, featureName, value, args));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_getStringValue(VgcCameraHandle* camera, const char* featureName,
                                                 const char** value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_getStringValue", args, [&] { return FeatureExtra(featureName); });
    // Unlike the other reads, the string read checks the camera before the name and the output. So
    // a null camera answers -1000 even when the name is empty.
    if (camera == nullptr) {
      LogFailure(args, "Invalid camera handle");
      return trace.Return(kInvalidCamera);
    }
    int32_t status = CheckReadArguments(featureName, value, args);
    if (status != kOk) return trace.Return(status);
    // The failure line here says "getting string value" without the feature name, unlike the
    // failure lines of the other reads.
    status = GuardFeatureAccess(
        args, [] { return std::string("getting string value"); },
        [&] {
          GenApi::CStringPtr node;
          const int32_t found = GetFeatureNode(camera, featureName, node, args);
          if (found != kOk) return found;
          // The engine's string is copied into a std::string and handed to StoreCameraString with
          // the camera; the pointer that call returns is what the caller receives.
          const GenICam::gcstring text = node->GetValue(false, false);
          *value = StoreCameraString(camera, std::string(text.c_str()));
          return kOk;
        });
    return trace.Return(status);
  });
}
