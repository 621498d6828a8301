// Enumerations: Vgc_getEnumerationValue, Vgc_getEnumerationValueAsString,
// Vgc_setEnumerationValue.
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/CameraStrings.h"
#include "capi/ExportGuard.h"
#include "capi/FeatureAccess.h"
#include "capi/FeatureLookup.h"
#include "capi/PublicInterface.h"

namespace {

using namespace vexa::genicam::capi;

using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kInvalidBuffer;
using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kOk;
using vexa::genicam::status::kReadFromWriteOnly;

// Given to GuardFeatureAccess as a callable that produces the operation's text; both reads share
// it.
std::string GettingEnumValue() {
  return "getting enum value";
}

// The failure line of an entry name the enumeration does not have: the Part's text, the feature,
// the entry and the entries it offers, so that a misspelt name shows beside the right one.
std::string NoSuchEntry(const char* featureName, const char* entryName,
                        GenApi::IEnumeration& node) {
  // Example: for feature PixelFormat, entry Mono9 and entries Mono8 and Mono10, the line reads
  // "Invalid enum value: the enumeration PixelFormat has no entry Mono9 (its entries: Mono8,
  // Mono10)". An empty list ends in "(its entries:)".
  std::string text = std::string("Invalid enum value: the enumeration ") + featureName +
                     " has no entry " + entryName + " (its entries:";
  GenApi::StringList_t entries;
  node.GetSymbolics(entries);
  const char* separator = " ";
  for (const GenICam::gcstring& entry : entries) {
    text += separator;
    text += entry.c_str();
    separator = ", ";
  }
  return text + ")";
}

// Looks the enumeration up and refuses a write-only one, as both reads do.
int32_t FindReadableEnumeration(VgcCameraHandle* camera, const char* name,
                                GenApi::CEnumerationPtr& node, const ApiArgumentFormatter& args) {
  // A failed lookup's status is passed on as is; GetFeatureNode is handed args for its own
  // reporting.
  const int32_t status = GetFeatureNode(camera, name, node, args);
  if (status != kOk) return status;
  // Only write-only access is refused here; every other mode goes on to the read.
  if (node->GetAccessMode() == GenApi::WO) {
    LogFailure(args, "Value is write only");
    return kReadFromWriteOnly;
  }
  return kOk;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_getEnumerationValue(VgcCameraHandle* camera,
                                                      const char* featureName, int64_t* value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_getEnumerationValue", args,
                   [&] { return FeatureExtra(featureName); });
    // The name is checked before the output pointer. Unlike the string read, this export does not
    // test the camera itself before the lookup.
    int32_t status = CheckFeatureName(featureName, args);
    if (status == kOk) status = CheckFeatureOutput(value, args);
    if (status != kOk) return trace.Return(status);
    return trace.Return(GuardFeatureAccess(args, GettingEnumValue, [&] {
      GenApi::CEnumerationPtr node;
      const int32_t found = FindReadableEnumeration(camera, featureName, node, args);
      if (found != kOk) return found;
      *value = node->GetIntValue(false, false);
      return kOk;
    }));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_getEnumerationValueAsString(VgcCameraHandle* camera,
                                                              const char* featureName,
                                                              const char** value) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_getEnumerationValueAsString", args,
                   [&] { return FeatureExtra(featureName); });
    // The camera is tested first, so a null camera answers kInvalidCamera even when the name or
    // output pointer is also bad.
    if (camera == nullptr) {
      LogFailure(args, "Invalid camera handle");
      return trace.Return(kInvalidCamera);
    }
    int32_t status = CheckFeatureName(featureName, args);
    if (status == kOk) status = CheckFeatureOutput(value, args);
    if (status != kOk) return trace.Return(status);
    return trace.Return(GuardFeatureAccess(args, GettingEnumValue, [&] {
      GenApi::CEnumerationPtr node;
      const int32_t found = FindReadableEnumeration(camera, featureName, node, args);
      if (found != kOk) return found;
      // A current value that yields no valid entry is answered as bad data in the feature, not as
      // a missing feature.
      const GenApi::CEnumEntryPtr entry = node->GetCurrentEntry(false, false);
      if (!entry.IsValid()) {
        LogFailure(args, "Invalid data in feature");
        return kInvalidBuffer;
      }
      *value = StoreCameraString(camera, std::string(entry->GetSymbolic().c_str()));
      return kOk;
    }));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setEnumerationValue(VgcCameraHandle* camera,
                                                      const char* featureName,
                                                      const char* entryName) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_setEnumerationValue", args,
                   [&] { return FeatureExtra(featureName) + "; Value: " + FormatText(entryName); });
    // Only the feature name goes through the shared check; a null entry name is refused separately
    // with kInvalidArgument.
    const int32_t status = CheckFeatureName(featureName, args);
    if (status != kOk) return trace.Return(status);
    if (entryName == nullptr) {
      LogFailure(args, "Invalid value");
      return trace.Return(kInvalidArgument);
    }
    return trace.Return(GuardFeatureAccess(
        args, [] { return std::string("setting enum value"); },
        [&] {
          GenApi::CEnumerationPtr node;
          // No write-only or read-only test is made before the write; the node is looked up as for
          // the reads.
          const int32_t found = GetFeatureNode(camera, featureName, node, args);
          if (found != kOk) return found;
          // A name with no match yields null, and the failure line then lists the valid names.
          GenApi::IEnumEntry* entry = node->GetEntryByName(GenICam::gcstring(entryName));
          if (entry == nullptr) {
            LogFailureWith(args, [&] { return NoSuchEntry(featureName, entryName, *node); });
            return kInvalidArgument;
          }
          // The entry is found by its name but written by its integer value, without verification.
          node->SetIntValue(entry->GetValue(), false);
          return kOk;
        }));
  });
}
