// Link connection of a board's cameras and the board's low-level link profile:
// Vgc_LinkConnect (also Vgc_CxpConnect), Vgc_LinkDisconnect (also Vgc_CxpDisconnect),
// Vgc_StoreLowLevelLinkProfile, Vgc_RestoreLowLevelLinkProfile. None of them is traced.
#include <exception>
#include <string>
#include <vector>

#include "DiscoveryInfo.h"
#include "ExceptionStatus.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/FileSaveExportGuard.h"
#include "capi/PublicInterface.h"
#include "filesave/FileStep.h"
#include "formats/LowLevelLinkProfile.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"
#include "vexa/tools/logging/Logger.h"

namespace {

using vexa::genicam::DiscoveryException;
using vexa::genicam::SharedHold;
using vexa::genicam::VGCCameraInterface;
using namespace vexa::genicam::capi;
namespace status = vexa::genicam::status;

void LogConnectFailure(const std::exception& error) {
  LogApiRecord(vexa::tools::logging::kLevelError, nullptr,
               [&] { return std::string("Failed to connect camera: ") + error.what(); });
}

// Runs connect() and turns its exceptions into codes: a DiscoveryException's own code, -1019
// for the board lock, -1999 for any other.
template <typename ConnectFn>
int32_t GuardLinkConnect(ConnectFn&& connect) {
  try {
    return connect();
  } catch (const DiscoveryException& error) {
    LogConnectFailure(error);
    return error.GetCode();
  } catch (const std::exception& error) {
    LogConnectFailure(error);
    return status::OfException(error);
  } catch (...) {
  }
  return status::kException;
}

// Connects one camera of the board: no scan of the board may delete it meanwhile (board names
// the lock for the compiler's check). Two connects of one camera take turns on the camera's
// connect lock.
int32_t ConnectCamera([[maybe_unused]] VgcBoardHandle* board, VGCCameraInterface* camera)
    REQUIRES_SHARED(board->EntryLock()) {
  return GuardLinkConnect([&] { return camera->LinkConnect(); });
}

// Connects every camera of the board: a placeholder that a scan registered for a free port is
// passed over, as an empty slot is (one set up by hand is connected by its handle). The result
// is the code of the last camera that failed (0 when none did); an exception ends the loop.
int32_t ConnectAllCameras(VgcBoardHandle* board) REQUIRES_SHARED(board->EntryLock()) {
  std::vector<VGCCameraInterface*> cameras;
  const uint32_t count = board->GetCameraCount();
  for (uint32_t slot = 0; slot < count; ++slot) {
    VGCCameraInterface* camera = board->GetCamera(slot);
    if (camera != nullptr && !camera->IsDummy()) cameras.push_back(camera);
  }
  return GuardLinkConnect([&] {
    int32_t result = status::kOk;
    for (VGCCameraInterface* camera : cameras) {
      const int32_t code = camera->LinkConnect();
      if (code != status::kOk) result = code;
    }
    return result;
  });
}

// The profile exports' common checks: 0, or -1991 with "Invalid parameter" when board or file
// name is missing.
int32_t CheckProfileArguments(VgcBoardHandle* board, const char* fileName) {
  if (board == nullptr || fileName == nullptr || fileName[0] == '\0') {
    LogFailure("Invalid parameter");
    return status::kInvalidArgument;
  }
  return status::kOk;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_LinkConnect(VgcBoardHandle* board, VgcCameraHandle* camera) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) return status::kInvalidBoard;
    const SharedHold entry(board->EntryLock());
    return camera != nullptr ? ConnectCamera(board, camera) : ConnectAllCameras(board);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_CxpConnect(VgcBoardHandle* board, VgcCameraHandle* camera) {
  return GuardExport(__func__, [&]() -> int32_t { return Vgc_LinkConnect(board, camera); });
}

extern "C" VGC_EXPORT int32_t Vgc_LinkDisconnect(VgcCameraHandle* camera) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (camera == nullptr) {
      LogFailure("Invalid camera handle");
      return status::kInvalidCamera;
    }
    return camera->DisableSyncMonitor();
  });
}

extern "C" VGC_EXPORT int32_t Vgc_CxpDisconnect(VgcCameraHandle* camera) {
  return GuardExport(__func__, [&]() -> int32_t { return Vgc_LinkDisconnect(camera); });
}

// The profile's file is read, and saved, without the board's lock: one that waits for another
// process's lock on the file holds up no other call on the board. A store's snapshot and write,
// and a restore's read and apply, are one step in the order of this process's saves and loads of
// the file.
extern "C" VGC_EXPORT int32_t Vgc_StoreLowLevelLinkProfile(VgcBoardHandle* board,
                                                           const char* fileName) {
  return GuardFileSaveExport(__func__, vexa::genicam::kLowLevelProfile, fileName, [&]() -> int32_t {
    if (const int32_t refused = CheckProfileArguments(board, fileName)) return refused;
    const filesave::FileStep step(fileName, filesave::FileStep::Kind::kSave);
    std::string text;
    {
      const SharedHold entry(board->EntryLock());
      if (const int32_t status = board->LowLevelLinkProfileText(fileName, text)) return status;
    }
    return vexa::genicam::SaveLowLevelLinkProfile(fileName, text);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_RestoreLowLevelLinkProfile(VgcBoardHandle* board,
                                                             const char* fileName) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (const int32_t refused = CheckProfileArguments(board, fileName)) return refused;
    const filesave::FileStep step(fileName, filesave::FileStep::Kind::kLoad);
    const vexa::genicam::LowLevelLinkProfileFile read =
        vexa::genicam::ReadLowLevelLinkProfile(fileName);
    const SharedHold entry(board->EntryLock());
    std::string refusal;
    const int32_t status = board->RestoreLowLevelLinkProfile(read, &refusal);
    // One error record of a refused file: what it names, and why.
    if (status != status::kOk) {
      LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
        return "Low-level link profile refused: file '" + std::string(fileName) + "' (" +
               std::to_string(status) + "): " + refusal;
      });
    }
    return status;
  });
}
