// Connection profiles: Vgc_LoadConnectionProfile brings a board up from a link-profile file
// (board, layout, links, GenICam connections) through the exports an application would call,
// and Vgc_UnloadConnectionProfile takes it down again. The record's camera handles are the
// caller's to read until the next scan or board configuration load of its board; the unload
// acts on the cameras the board holds when it runs, so it uses none of them.
#include <cstddef>
#include <memory>
#include <new>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"

namespace {

using namespace vexa::genicam::capi;
using vexa::genicam::VGCBoardInterface;

using vexa::genicam::status::kException;
using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kLayoutMismatch;
using vexa::genicam::status::kOk;

// Per-camera results of the record.
constexpr uint32_t kNoCamera = 0;
constexpr uint32_t kLinkFailed = 1;
constexpr uint32_t kGenICamFailed = 2;
constexpr uint32_t kConnected = 3;

// The record is part of the C interface: its layout must not change.
static_assert(offsetof(VgcConnectionProfile, cameraCount) == 8, "packed on 4 bytes");
static_assert(offsetof(VgcConnectionProfile, cameras) == 12, "packed on 4 bytes");
static_assert(offsetof(VgcConnectionProfile, cameraInfos) == 20, "packed on 4 bytes");
static_assert(offsetof(VgcConnectionProfile, results) == 28, "packed on 4 bytes");
static_assert(sizeof(VgcConnectionProfile) == 36, "packed on 4 bytes");

// Frees the record and its arrays (not the board).
void FreeRecord(VgcConnectionProfile* record) {
  delete[] record->cameras;
  delete[] record->cameraInfos;
  delete[] record->results;
  delete record;
}

struct RecordDeleter {
  void operator()(VgcConnectionProfile* record) const { FreeRecord(record); }
};
using RecordPtr = std::unique_ptr<VgcConnectionProfile, RecordDeleter>;

// Allocates the three arrays for count cameras (entries zero).
bool AllocateArrays(VgcConnectionProfile& record, int32_t count) {
  const auto entries = static_cast<size_t>(count);
  record.cameras = new (std::nothrow) VgcCameraHandle* [entries] {};
  record.cameraInfos = new (std::nothrow) const VgcCameraInfo* [entries] {};
  record.results = new (std::nothrow) uint32_t[entries]{};
  if (record.cameras == nullptr || record.cameraInfos == nullptr || record.results == nullptr) {
    return false;
  }
  record.cameraCount = count;
  return true;
}

// Links and connects the camera at index; the outcome as the record's result.
uint32_t ConnectCameraAt(VgcConnectionProfile& record, uint32_t index) {
  VgcCameraHandle*& camera = record.cameras[index];
  if (Vgc_getCameraByIndex(record.board, index, &camera) != kOk) {
    camera = nullptr;
    return kNoCamera;
  }
  // A layout that differs from the applet's still leaves the links up: the connect answers it
  // only once they are.
  const int32_t linked = Vgc_LinkConnect(record.board, camera);
  if (linked != kOk && linked != kLayoutMismatch) return kLinkFailed;
  record.cameraInfos[index] = Vgc_getCameraInfo(camera);
  return Vgc_connectCamera(camera) == kOk ? kConnected : kGenICamFailed;
}

// Fills the record from the board it holds; per-camera failures are only recorded.
int32_t BringUpCameras(VgcConnectionProfile& record, const char* file) {
  if (const int32_t status = Vgc_LoadBoardConfiguration(record.board, file)) return status;
  const int32_t count = Vgc_getCameraCount(record.board);
  if (count < 0) return count;
  if (!AllocateArrays(record, count)) return kException;
  for (int32_t i = 0; i < count; ++i) {
    record.results[i] = ConnectCameraAt(record, static_cast<uint32_t>(i));
  }
  return kOk;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_LoadConnectionProfile(Fg_Struct* fg, const char* file,
                                                        VgcConnectionProfile** profile) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (fg == nullptr || file == nullptr || file[0] == '\0' || profile == nullptr) {
      LogFailure("Invalid parameter");
      return kInvalidArgument;
    }
    *profile = nullptr;
    // Memory that runs out for the record answers -1999; the board initialisation's code, -1018
    // among them, is passed on.
    RecordPtr record(new (std::nothrow) VgcConnectionProfile{});
    if (!record) return kException;
    if (const int32_t status = Vgc_initBoard(fg, 0, &record->board)) return status;
    if (const int32_t status = BringUpCameras(*record, file)) {
      Vgc_freeBoard(record->board);
      return status;
    }
    *profile = record.release();
    return kOk;
  });
}

extern "C" VGC_EXPORT int32_t Vgc_UnloadConnectionProfile(VgcConnectionProfile* profile) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (profile == nullptr) return kInvalidArgument;
    // The cameras the board holds now: a scan or a load since the profile's load has deleted
    // those the record names.
    for (uint32_t slot = 0; slot < VGCBoardInterface::kCameraSlots; ++slot) {
      VgcCameraHandle* camera = nullptr;
      if (Vgc_getCameraByIndex(profile->board, slot, &camera) != kOk || camera == nullptr) continue;
      Vgc_disconnectCamera(camera);
      Vgc_LinkDisconnect(camera);
    }
    Vgc_freeBoard(profile->board);
    FreeRecord(profile);
    return kOk;
  });
}
