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
#include "filesave/FileReasons.h"
#include "formats/ParameterDump.h"
#include "formats/TextFileSave.h"
#include "model/CTransportLayer.h"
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
    // A camera not connected is an answer, no failure (as for the feature calls): a detail record.
    LogApiRecord(vexa::tools::logging::kLevelDetail, nullptr,
                 [] { return std::string("Invalid XML connection "); });
    return kNoGenICamConnection;
  }
  if (file == nullptr || file[0] == '\0') {
    LogFailure(fileMessage);
    return kInvalidFilename;
  }
  return kOk;
}

constexpr const char* kParameterFile = "Camera parameter file";

// The one error record of a parameter file the load refuses: what it names, its code and why.
template <typename Reason>
void LogLoadRefusal(const char* file, int32_t status, const Reason& reason) {
  LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
    return std::string(kParameterFile) + " refused: file '" + file + "' (" +
           std::to_string(status) + "): " + reason();
  });
}

// Keeps the name of a feature line the load could not set (the last one; a load that stops at
// the first failure reports only that one). `context` is the std::string that holds it.
void NoteRefusedFeature(void* context, const char* featureName, bool success) {
  if (!success) *static_cast<std::string*>(context) = featureName;
}

GenApi::INodeMap* NodeMapOf(VgcCameraHandle* camera) {
  GenApi::CNodeMapRef* nodeMap = camera->GetNodeMap();
  return nodeMap != nullptr ? nodeMap->_Ptr() : nullptr;
}

// What the camera answered at the register port its node map reads through: the values it gave,
// its answers of any kind, and whether it still answers its first bootstrap register.
vexa::genicam::CameraAnswers AnswersOf(VgcCameraHandle* camera) {
  vexa::genicam::CTransportLayer* port = camera->GetTransportLayer();
  if (port == nullptr) return {[] { return uint64_t{0}; }, nullptr, [] { return false; }};
  return {[port] { return port->Answers(); }, [port] { return port->AnswersHeard(); },
          [port] { return port->ReadsBootstrapRegister(); }};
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
      if (!vexa::genicam::SaveParameterDump(text, NodeMapOf(camera), AnswersOf(camera))) {
        vexa::genicam::RecordNotSaved(kParameterFile, file,
                                      "the camera stopped answering while its features were read");
        return kException;
      }
      switch (vexa::genicam::SaveTextFile(kParameterFile, file, text.str(),
                                          vexa::genicam::kMaxParameterFileBytes)) {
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
      int systemError = 0;
      const filesave::BoundedReadResult read = filesave::ReadBoundedFile(
          file, vexa::genicam::kMaxParameterFileBytes, text, &systemError);
      if (read != filesave::BoundedReadResult::kRead) {
        const bool noFile = read == filesave::BoundedReadResult::kNoFile ||
                            read == filesave::BoundedReadResult::kNotRegular;
        const int32_t status = noFile ? kInvalidFilename : kFileAccess;
        LogLoadRefusal(file, status, [&] {
          return filesave::ReadFailureReason(read, systemError,
                                             vexa::genicam::kMaxParameterFileBytes);
        });
        return status;
      }
      std::istringstream in(text);
      const bool stopOnFailure = (flags & kStopOnFailure) != 0;
      std::string refused;
      const bool loaded = vexa::genicam::LoadParameterDump(in, NodeMapOf(camera), stopOnFailure,
                                                           &refused, &NoteRefusedFeature);
      if (!loaded) {
        LogLoadRefusal(file, kInvalidFeature, [&] {
          return refused.empty() ? std::string("the camera's features do not load from it")
                                 : "feature " + refused +
                                       " cannot be found or set, and the load "
                                       "stops at the first such feature";
        });
        return kInvalidFeature;
      }
      return kOk;
    } catch (...) {
      return kException;
    }
  });
}
