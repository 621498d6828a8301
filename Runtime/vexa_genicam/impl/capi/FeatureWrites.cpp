// Typed feature writes: Vgc_setBooleanValue, Vgc_setIntegerValue, Vgc_setFloatValue,
// Vgc_setStringValue. Each writes with verification, so the engine checks the feature's access,
// range and increment and the camera's answer.
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/FeatureAccess.h"
#include "capi/FeatureLookup.h"
#include "capi/PublicInterface.h"

namespace {

using namespace vexa::genicam::capi;

using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kOk;
using vexa::genicam::status::kWriteToReadOnly;

// "Feature: <name>; Value: <value>", the extra text of a write's trace.
std::string WriteExtra(const char* name, const std::string& value) {
  // The name part comes from FeatureExtra and the value is appended as given, so value text "4"
  // ends the line with "; Value: 4".
  return FeatureExtra(name) + "; Value: " + value;
}

// The write body of every type: lookup over T, refusal of a read-only feature, the verified
// write.
template <typename T, typename Value>
int32_t WriteFeatureValue(VgcCameraHandle* camera, const char* name, const Value& value,
                          const ApiArgumentFormatter& args) {
  // The lookup, the access check and the write all run inside the guard. An exception from the
  // node map or from SetValue becomes -1999 or -1198, and any other exception becomes -1999.
  return GuardFeatureAccess(
      args, [name] { return std::string("setting feature ") + name; },
      [&] {
        GenApi::CPointer<T> node;
        const int32_t status = GetFeatureNode(camera, name, node, args);
        if (status != kOk) return status;
        // Only read-only is refused here with its own code. Any other mode that forbids writing
        // reaches SetValue, and the guard maps its exceptions.
        if (node->GetAccessMode() == GenApi::RO) {
          LogFailureWith(args, [name] { return std::string("Feature ") + name + " is read only"; });
          return kWriteToReadOnly;
        }
        node->SetValue(value, true);
        return kOk;
      });
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_setBooleanValue(VgcCameraHandle* camera, const char* featureName,
                                                  uint32_t value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_setBooleanValue", args,
                   [&] { return WriteExtra(featureName, std::to_string(value)); });
    // The writes check only the name up front. A null camera is left to GetFeatureNode, which
    // answers -1000 from inside the guard.
    const int32_t status = CheckFeatureName(featureName, args);
    if (status != kOk) return trace.Return(status);
    // Any nonzero value sets the feature to true: 2 and 1 both write true, and only 0 writes
    // false.
    return trace.Return(WriteFeatureValue<GenApi::IBoolean>(camera, featureName, value != 0, args));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setIntegerValue(VgcCameraHandle* camera, const char* featureName,
                                                  int64_t value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_setIntegerValue", args,
                   [&] { return WriteExtra(featureName, std::to_string(value)); });
    const int32_t status = CheckFeatureName(featureName, args);
    if (status != kOk) return trace.Return(status);
    // A negative value is refused with -1991 before any lookup, so this export never writes a
    // negative integer to a feature.
    if (value < 0) {
      LogFailure(args, "Invalid value ");
      return trace.Return(kInvalidArgument);
    }
    return trace.Return(WriteFeatureValue<GenApi::IInteger>(camera, featureName, value, args));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setFloatValue(VgcCameraHandle* camera, const char* featureName,
                                                double value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_setFloatValue", args,
                   [&] { return WriteExtra(featureName, FormatFloat(value)); });
    const int32_t status = CheckFeatureName(featureName, args);
    if (status != kOk) return trace.Return(status);
    // Unlike the integer write, no sign test is made here: a negative float is passed on to the
    // engine.
    return trace.Return(WriteFeatureValue<GenApi::IFloat>(camera, featureName, value, args));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setStringValue(VgcCameraHandle* camera, const char* featureName,
                                                 const char* value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_setStringValue", args,
                   [&] { return WriteExtra(featureName, FormatText(value)); });
    const int32_t status = CheckFeatureName(featureName, args);
    if (status != kOk) return trace.Return(status);
    // A null value is refused with -1991 after the name check. An empty string passes and is
    // written as it is.
    if (value == nullptr) {
      LogFailure(args, "Invalid value");
      return trace.Return(kInvalidArgument);
    }
    // The C string is wrapped in a gcstring for IString's SetValue.
    return trace.Return(
        WriteFeatureValue<GenApi::IString>(camera, featureName, GenICam::gcstring(value), args));
  });
}
