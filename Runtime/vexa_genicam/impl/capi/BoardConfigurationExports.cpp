// Board configurations: Vgc_SaveBoardConfiguration and Vgc_LoadBoardConfiguration write and
// read the link layout of a board's cameras as a link-profile file. They write failure lines
// but open no call trace; the exports they call trace themselves.
#include <memory>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/FileExists.h"
#include "capi/PublicInterface.h"
#include "formats/CxpLinkConfiguration.h"
#include "model/VGCBoardInterface.h"

namespace {

using vexa::core::plex::CxpLinkConfiguration;
using vexa::genicam::ExclusiveHold;
using vexa::genicam::SharedHold;
using vexa::genicam::VGCBoardInterface;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kException;
using vexa::genicam::status::kFileAccess;
using vexa::genicam::status::kInvalidBoard;
using vexa::genicam::status::kInvalidFilename;
using vexa::genicam::status::kOk;

// A profile file that cannot be read as a link layout answers the code without a table row.
constexpr int32_t kInvalidProfile = vexa::genicam::status::kInvalidBuffer;
constexpr const char* kProfileKind = "cxp";

// Camera properties of the layout, all 32-bit unsigned integers. index: the link, or null for
// a camera-wide property.
int32_t SetProperty(VgcCameraHandle* camera, const char* name, uint32_t value,
                    uint32_t* index = nullptr) {
  return Vgc_setCameraPropertyWithType(camera, name, &value, VGC_PROPERTY_TYPE_UINT32, index);
}

int32_t GetProperty(VgcCameraHandle* camera, const char* name, uint32_t* value,
                    uint32_t* index = nullptr) {
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  return Vgc_getCameraPropertyWithType(camera, name, value, &type, index);
}

// Registers the camera of link group g at its master port and gives it the group's layout.
int32_t ApplyLinkGroup(VgcBoardHandle* board, const CxpLinkConfiguration& profile, uint32_t g) {
  VgcCameraHandle* camera = nullptr;
  const uint32_t masterPort = profile.GetMasterPhyIndex(g);
  if (const int32_t status = Vgc_getCamera(board, masterPort, &camera)) return status;
  const struct {
    const char* name;
    uint32_t value;
  } cameraProperties[] = {{"NROFLINKS", profile.GetLinkCount(g)},
                          {"MASTERID", profile.GetMasterId(g)},
                          {"STREAMPACKETSIZE", profile.GetStreamPacketSize(g)},
                          {"LINKSPEED", profile.GetSpeed(g)}};
  for (const auto& property : cameraProperties) {
    if (const int32_t status = SetProperty(camera, property.name, property.value)) return status;
  }
  for (uint32_t l = 0; l < profile.GetLinkCount(g); ++l) {
    const uint32_t port = profile.GetLinkPhyIndex(g, l);
    const char* role = port == masterPort ? "MASTERLINK" : "EXTENSIONLINK";
    if (const int32_t status = SetProperty(camera, role, l)) return status;
    uint32_t link = l;
    if (const int32_t status = SetProperty(camera, "FGPORT", port, &link)) return status;
    if (const int32_t status =
            SetProperty(camera, "APPLETPORT", profile.GetLinkFkIndex(g, l), &link)) {
      return status;
    }
  }
  return kOk;
}

// Replaces the board's cameras: held exclusively, as a port scan.
int32_t LoadBoardConfiguration(VgcBoardHandle* board, const char* file)
    REQUIRES(board->EntryLock()) {
  const auto profile = CxpLinkConfiguration::Create(kProfileKind);
  if (!profile) return kException;
  if (!FileExists(file)) return kInvalidFilename;
  profile->SetFileName(file);
  // The whole file is read and checked before the board is touched: a file that cannot be
  // read or is not a valid profile leaves the board's cameras as they are.
  if (!profile->Load() || !profile->IsValid()) return kInvalidProfile;
  for (uint32_t slot = 0; slot < VGCBoardInterface::kCameraSlots; ++slot) {
    board->RemoveCamera(slot);
  }
  for (uint32_t g = 0; g < profile->GetLinkGroupCount(); ++g) {
    if (const int32_t status = ApplyLinkGroup(board, *profile, g)) return status;
  }
  return kOk;
}

// Stores the layout of the camera at index into group `group`. *connected is false (and
// nothing is stored) when the camera's link is not connected.
int32_t StoreLinkGroup(VgcBoardHandle* board, uint32_t index, CxpLinkConfiguration& profile,
                       uint32_t group, bool* connected) {
  VgcCameraHandle* camera = nullptr;
  if (const int32_t status = Vgc_getCameraByIndex(board, index, &camera)) return status;
  uint32_t value = 0;
  if (const int32_t status = GetProperty(camera, "CONNECTED", &value)) return status;
  *connected = value != 0;
  if (!*connected) return kOk;
  const struct {
    const char* name;
    void (CxpLinkConfiguration::*store)(uint32_t, uint32_t);
  } cameraProperties[] = {{"STREAMPACKETSIZE", &CxpLinkConfiguration::SetStreamPacketSize},
                          {"LINKSPEED", &CxpLinkConfiguration::SetSpeed},
                          {"NROFLINKS", &CxpLinkConfiguration::SetLinkCount},
                          {"MASTERID", &CxpLinkConfiguration::SetMasterId}};
  for (const auto& property : cameraProperties) {
    if (const int32_t status = GetProperty(camera, property.name, &value)) return status;
    (profile.*property.store)(group, value);
  }
  for (uint32_t l = 0; l < profile.GetLinkCount(group); ++l) {
    uint32_t link = l;
    if (const int32_t status = GetProperty(camera, "FGPORT", &value, &link)) return status;
    profile.SetLinkPhyIndex(group, l, value);
    if (const int32_t status = GetProperty(camera, "APPLETPORT", &value, &link)) return status;
    profile.SetLinkFkIndex(group, l, value);
    if (const int32_t status = GetProperty(camera, "MASTERLINK", &value, &link)) return status;
    if (value != 0) profile.SetMasterPhyIndex(group, profile.GetLinkPhyIndex(group, l));
  }
  return kOk;
}

// Held shared for the whole save, so that no scan comes between the camera look-ups.
int32_t SaveBoardConfiguration(VgcBoardHandle* board, const char* file)
    REQUIRES_SHARED(board->EntryLock()) {
  const auto profile = CxpLinkConfiguration::Create(kProfileKind);
  if (!profile) return kException;
  profile->SetFileName(file);
  const int32_t cameraCount = Vgc_getCameraCount(board);
  profile->SetLinks(CxpLinkConfiguration::kMaxLinksPerGroup);
  profile->SetLinkGroupCount(static_cast<uint32_t>(cameraCount));
  // Cameras are saved up to the first one whose link is not connected.
  uint32_t stored = 0;
  for (; stored < profile->GetLinkGroupCount(); ++stored) {
    bool connected = false;
    if (const int32_t status = StoreLinkGroup(board, stored, *profile, stored, &connected)) {
      return status;
    }
    if (!connected) break;
  }
  profile->SetLinkGroupCount(stored);
  if (!profile->IsValid()) return kInvalidProfile;
  return profile->Save() ? kOk : kFileAccess;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_LoadBoardConfiguration(VgcBoardHandle* board, const char* file) {
  return GuardExport([&]() -> int32_t {
    if (board == nullptr) {
      LogFailure("Invalid Board Handle ");
      return kInvalidBoard;
    }
    if (file == nullptr || file[0] == '\0') {
      LogFailure("Invalid config file name");
      return kInvalidFilename;
    }
    try {
      const ExclusiveHold entry(board->EntryLock());
      return LoadBoardConfiguration(board, file);
    } catch (...) {
      return kException;
    }
  });
}

extern "C" VGC_EXPORT int32_t Vgc_SaveBoardConfiguration(VgcBoardHandle* board, const char* file) {
  return GuardExport([&]() -> int32_t {
    if (board == nullptr) {
      LogFailure("Invalid board  handle");
      return kInvalidBoard;
    }
    if (file == nullptr || file[0] == '\0') {
      LogFailure("Invalid config file name  ");
      return kInvalidFilename;
    }
    try {
      const SharedHold entry(board->EntryLock());
      return SaveBoardConfiguration(board, file);
    } catch (...) {
      return kException;
    }
  });
}
