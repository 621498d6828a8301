// Camera parameter files: Vgc_SaveCameraParameters and Vgc_LoadCameraParameters write and read
// the values of a connected camera's features as a parameter dump. They write failure lines but
// open no call trace. The dump is made whole in memory before the file is touched, and saved
// through the run-time's one save; the load reads the file whole under the lock that saves
// respect.
#include <GenApi/GenApi.h>

#include <sstream>
#include <string>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "filesave/BoundedFileRead.h"
#include "formats/ParameterDump.h"
#include "formats/TextFileSave.h"
#include "model/VGCCameraInterface.h"

namespace {

using namespace vexa::genicam::capi;

using vexa::genicam::TextFileSaved;
using vexa::genicam::status::kException;
using vexa::genicam::status::kFileAccess;
using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kInvalidFeature;
using vexa::genicam::status::kInvalidFilename;
using vexa::genicam::status::kNoGenICamConnection;
using vexa::genicam::status::kOk;

constexpr uint32_t kStopOnFailure = 1u;

// The checks both exports make, with their failure lines. 0 when the camera is connected and
// the file name is not empty.
int32_t CheckCameraAndFile(VgcCameraHandle* camera, const char* file, const char* cameraMessage,
                           const char* fileMessage) {
  if (camera == nullptr) {
    LogFailure(cameraMessage);
    return kInvalidCamera;
  }
  if (!camera->IsGenICamConnected()) {
    LogFailure("Invalid XML connection ");
    return kNoGenICamConnection;
  }
  if (file == nullptr || file[0] == '\0') {
    LogFailure(fileMessage);
    return kInvalidFilename;
  }
  return kOk;
}

GenApi::INodeMap* NodeMapOf(VgcCameraHandle* camera) {
  GenApi::CNodeMapRef* nodeMap = camera->GetNodeMap();
  return nodeMap != nullptr ? nodeMap->_Ptr() : nullptr;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_SaveCameraParameters(VgcCameraHandle* camera, const char* file) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (const int32_t status =
            CheckCameraAndFile(camera, file, "Invalid camera Handle", " Invalid param File Name")) {
      return status;
    }
    try {
      vexa::genicam::TextInMemory text;
      if (!vexa::genicam::SaveParameterDump(text, NodeMapOf(camera))) return kException;
      switch (
          vexa::genicam::SaveTextFile(file, text.str(), vexa::genicam::kMaxParameterFileBytes)) {
        case TextFileSaved::kSaved:
          return kOk;
        case TextFileSaved::kNotOpened:
          return kInvalidFilename;
        case TextFileSaved::kNotSaved:
          break;
      }
      return kFileAccess;
    } catch (...) {
      return kException;
    }
  });
}

extern "C" VGC_EXPORT int32_t Vgc_LoadCameraParameters(VgcCameraHandle* camera, const char* file,
                                                       uint32_t flags) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (const int32_t status =
            CheckCameraAndFile(camera, file, "Invalid camera handle", "Invalid param File Name")) {
      return status;
    }
    try {
      std::string text;
      switch (filesave::ReadBoundedFile(file, vexa::genicam::kMaxParameterFileBytes, text)) {
        case filesave::BoundedReadResult::kRead:
          break;
        case filesave::BoundedReadResult::kNoFile:
        case filesave::BoundedReadResult::kNotRegular:
          return kInvalidFilename;
        case filesave::BoundedReadResult::kTooLarge:
        case filesave::BoundedReadResult::kReadFailed:
        case filesave::BoundedReadResult::kWriterStayed:
          return kFileAccess;
      }
      std::istringstream in(text);
      const bool loaded = vexa::genicam::LoadParameterDump(
          in, NodeMapOf(camera), (flags & kStopOnFailure) != 0, nullptr, nullptr);
      return loaded ? kOk : kInvalidFeature;
    } catch (...) {
      return kException;
    }
  });
}
