// What the feature exports share: the camera-handle argument text, the "Feature: " extra text of
// their trace, the tests of the name and the output argument, and the guard that turns the
// exceptions of a feature access into codes.
#pragma once

#include <GenApi/GenApi.h>

#include <exception>
#include <functional>
#include <string>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/PublicInterface.h"

namespace vexa::genicam::capi {

// The argument text of a camera handle; refers to the export's own variable.
inline ApiArgumentFormatter CameraArgumentText(VgcCameraHandle* const& camera) {
  return [&camera] { return FormatHandle(kCameraHandleType, camera); };
}

// "Feature: <name>", the extra text of a feature export's trace.
inline std::string FeatureExtra(const char* name) {
  return "Feature: " + FormatText(name);
}

// -1102 with "Invalid feature name" for a null or empty name, else 0.
inline int32_t CheckFeatureName(const char* name, const ApiArgumentFormatter& args) {
  if (name != nullptr && name[0] != '\0') return 0;
  LogFailure(args, "Invalid feature name");
  return status::kInvalidFeature;
}

// -1991 with "Invalid value pointer" for a null output, else 0.
inline int32_t CheckFeatureOutput(const void* output, const ApiArgumentFormatter& args) {
  if (output != nullptr) return 0;
  LogFailure(args, "Invalid value pointer");
  return status::kInvalidArgument;
}

// Runs access() (lookup and GenApi calls) and returns its status. An exception of the standard
// family (a failed camera access among them) writes "Exception while <action>: <message>" and
// answers -1999; an exception of the GenICam engine writes "GenICam exception while <action>:
// <description>" and answers -1198; anything else answers -1999. action() is called only when
// a failure line is written.
template <typename Access>
int32_t GuardFeatureAccess(const ApiArgumentFormatter& args,
                           const std::function<std::string()>& action, Access&& access) {
  try {
    return access();
  } catch (const std::exception& error) {
    LogFailureWith(args, [&] { return "Exception while " + action() + ": " + error.what(); });
    return status::kException;
  } catch (const GenICam::GenericException& error) {
    LogFailureWith(args, [&] {
      return "GenICam exception while " + action() + ": " + error.GetDescription();
    });
    return status::kGenICamException;
  } catch (...) {
    return status::kException;
  }
}

}  // namespace vexa::genicam::capi
