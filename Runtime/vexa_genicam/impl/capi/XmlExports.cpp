// The camera's GenICam connection from a description file on disk, its disconnection, and the
// board's copy of the description: Vgc_connectCameraWithExternalXml, Vgc_disconnectCamera,
// Vgc_getGenICamXML, Vgc_setGenICamXML.
#include <exception>
#include <memory>
#include <string>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/DescriptionArchive.h"
#include "capi/ExportGuard.h"
#include "capi/FeatureAccess.h"
#include "capi/PublicInterface.h"
#include "filesave/BoundedFileRead.h"
#include "model/CTransportLayer.h"
#include "model/GenICamManager.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace {

using vexa::core::ManagedDataArray;
using vexa::core::ManagedDataArrayPtr;
using vexa::genicam::VGCInterface;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kException;
using vexa::genicam::status::kFileAccess;
using vexa::genicam::status::kFileNotFound;
using vexa::genicam::status::kInvalidBuffer;
using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kInvalidFilename;
using vexa::genicam::status::kNoCxpInterface;
using vexa::genicam::status::kOk;

// The board's copy of the description, unzipped when it is a ZIP archive; null when the
// archive cannot be read. The copy of a loaded file ends with a zero byte.
ManagedDataArrayPtr BoardDescription(VGCInterface* board) {
  // The board is asked twice: first with a null buffer, which only reports the size into size,
  // then with the buffer to fill.
  auto copy = ManagedDataArray::Create();
  size_t size = 0;
  if (board->GetGenICamXml(nullptr, &size) != kOk) return nullptr;
  // The array is one byte longer than the description and zero-initialised by the "()", so the
  // copy always ends with a zero byte and can be read as a C string.
  copy->data.reset(new uint8_t[size + 1]());
  if (board->GetGenICamXml(copy->data.get(), &size) != kOk) return nullptr;
  // count is the description's length without the added zero byte.
  copy->count = size;
  // A ZIP archive is replaced by the description extracted from it, so callers only ever get a
  // plain description or null.
  return IsZipArchive(*copy) ? ExtractDescription(copy) : copy;
}

// Builds a node map from the board's copy and connects it to a new register port on the
// camera's master port; the camera receives both. On failure the camera is left disconnected.
int32_t ConnectNodeMap(VgcCameraHandle* camera, VGCInterface* board,
                       const ApiArgumentFormatter& args) {
  auto nodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
  // Every load failure goes through here: it frees the new node map, marks the camera
  // disconnected, logs the reason and answers kException.
  const auto failLoad = [&](const std::string& text) {
    nodeMap.reset();
    camera->SetGenICamConnected(false);
    LogFailureWith(args, [&] { return "Failed to connect load node map from file: " + text; });
    return kException;
  };
  try {
    const ManagedDataArrayPtr description = BoardDescription(board);
    // BoardDescription also answers null when the board's copy cannot be read, and that takes this
    // path too.
    if (!description) return failLoad("the ZIP archive holds no readable description");
    // The text ends at the zero byte that BoardDescription appended, or earlier if the description
    // holds one.
    nodeMap->_LoadXMLFromString(
        GenICam::gcstring(reinterpret_cast<const char*>(description->data.get())));
  } catch (const std::exception& error) {
    // Both standard and GenICam exceptions from the load end in failLoad, so neither leaves this
    // function.
    return failLoad(error.what());
  } catch (const GenICam::GenericException& error) {
    return failLoad(error.GetDescription());
  }
  // The port is owned here until the camera takes it, so every early return frees it.
  auto port =
      std::make_unique<vexa::genicam::CTransportLayer>(board, camera, camera->GetMasterPort());
  if (!nodeMap->_Connect(port.get(), "Device")) {
    // The node map goes first because it was connected to the port and may refer to it.
    nodeMap.reset();
    port.reset();
    camera->SetGenICamConnected(false);
    LogFailure(args, "Failed to connect node map to transport layer");
    return kException;
  }
  // The camera's old node map goes before its old port, which it may refer to.
  camera->SetNodeMap(nullptr);
  // release hands ownership of the port to the camera. The port is stored before the node map that
  // refers to it.
  camera->SetTransportLayer(port.release());
  camera->SetNodeMap(nodeMap.release());
  camera->SetGenICamConnected(true);
  return kOk;
}

int32_t ConnectWithExternalXml(VgcCameraHandle* camera, const char* path,
                               const ApiArgumentFormatter& args) {
  // The checks run in order of cost: handle, name, then an actual open of the file.
  if (camera == nullptr) {
    LogFailure(args, "Invalid camera handle");
    return kInvalidCamera;
  }
  if (path == nullptr) {
    LogFailure(args, "Invalid file name");
    return kInvalidFilename;
  }
  if (!filesave::OpensForReading(path)) {
    LogFailure(args, "File not found");
    return kFileNotFound;
  }
  VGCInterface* board = camera->GetBoard();
  // A missing board returns without a failure line.
  if (board == nullptr) return kNoCxpInterface;
  // The scope lives until the return, so it covers both the file load and ConnectNodeMap.
  vexa::genicam::GenICamEnvironmentScope environment;
  // The board keeps the loaded file as its copy, which ConnectNodeMap then reads back through
  // BoardDescription.
  if (board->LoadGenICamXmlFile(path) != kOk) {
    LogFailure(args, "Failed to load file");
    return kFileAccess;
  }
  return ConnectNodeMap(camera, board, args);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_connectCameraWithExternalXml(VgcCameraHandle* camera,
                                                               const char* path) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    // The argument text is built once and reused by the trace and every failure line of the call.
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_connectCameraWithExternalXml", args,
                   [&] { return "File: " + FormatText(path); });
    try {
      return trace.Return(ConnectWithExternalXml(camera, path, args));
    } catch (const std::exception& error) {
      LogFailureWith(
          args, [&] { return std::string("Exception while connecting camera: ") + error.what(); });
    } catch (...) {
      LogFailure(args, "Exception while connecting camera");
    }
    return trace.Return(kException);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_disconnectCamera(VgcCameraHandle* camera) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = CameraArgumentText(camera);
    VGC_TRACE_CALL(trace, "Vgc_disconnectCamera", args);
    if (camera == nullptr) {
      LogFailure(args, "Invalid camera handle");
      return trace.Return(kInvalidCamera);
    }
    // Neither the node map nor the transport layer is freed here; the next ConnectNodeMap replaces
    // both.
    camera->SetGenICamConnected(false);
    camera->DisableSyncMonitor();
    return trace.Return(kOk);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_getGenICamXML(VgcCameraHandle* camera, char* buffer,
                                                size_t* size) {
  return GuardExport(__func__, [&]() -> int32_t {
    // size is checked before the camera; buffer may be null, which asks only for the size.
    if (size == nullptr) {
      LogFailure("Invalid buffer size");
      return kInvalidBuffer;
    }
    if (camera == nullptr) {
      LogFailure("Invalid camera handle");
      return kInvalidCamera;
    }
    VGCInterface* board = camera->GetBoard();
    if (board == nullptr) return kNoCxpInterface;
    // A failing copy answers -1999 without a failure line.
    try {
      // The caller's size is kept because the board receives size and can write to it.
      const size_t given = *size;
      const int32_t result = board->GetGenICamXml(buffer, size);
      // kInvalidArgument means the buffer is too small. The lambda asks the board again for the
      // needed size only when the error record is written. For example, given 100 and needed 5000,
      // the record reads "a buffer of 100 bytes does not hold the description's 5000 …".
      if (result == vexa::genicam::status::kInvalidArgument) {
        LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
          size_t needed = 0;
          board->GetGenICamXml(nullptr, &needed);
          return "Vgc_getGenICamXML: a buffer of " + std::to_string(given) +
                 " bytes does not hold the description's " + std::to_string(needed) +
                 " (a null buffer asks for the size); nothing written (" +
                 std::to_string(result) + ")";
        });
      }
      return result;
    } catch (...) {
      return kException;
    }
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setGenICamXML(VgcCameraHandle* camera, const char* text,
                                                size_t size) {
  return GuardExport(__func__, [&]() -> int32_t {
    // An empty string is refused even when size is not zero.
    if (text == nullptr || text[0] == '\0') {
      LogFailure("Invalid buffer");
      return kInvalidBuffer;
    }
    if (size == 0) {
      LogFailure("Invalid buffer size");
      return kInvalidBuffer;
    }
    // Unlike the buffer checks, a null camera or a missing board returns without a failure line.
    if (camera == nullptr) return kInvalidCamera;
    VGCInterface* board = camera->GetBoard();
    if (board == nullptr) return kNoCxpInterface;
    // No memory for the copy: -1018, and the board keeps its previous copy.
    return board->SetGenICamXml(text, size);
  });
}
