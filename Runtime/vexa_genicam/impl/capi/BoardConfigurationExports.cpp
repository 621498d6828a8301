// Board configurations: Vgc_SaveBoardConfiguration and Vgc_LoadBoardConfiguration write and
// read the link layout of a board's cameras as a link-profile file. They write failure lines
// but open no call trace; the exports they call trace themselves.
#include <memory>
#include <string>
#include <vector>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/FileExists.h"
#include "capi/LinkGroupLayout.h"
#include "capi/PublicInterface.h"
#include "formats/CxpLinkConfiguration.h"
#include "model/FirmwareControllerBase.h"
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
constexpr uint32_t kUnset = CxpLinkConfiguration::kUnset;
constexpr uint32_t kInformationLevel = 2;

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

// Registers the camera of link group g at the port of its first link on this board (its master
// port; for a camera whose master link is on another board, the port at which the port scan
// registers it too) and gives it the group's layout, each link in its slot. A group with no
// link on this board is skipped.
int32_t ApplyLinkGroup(VgcBoardHandle* board, const CxpLinkConfiguration& profile, uint32_t g) {
  const std::vector<uint32_t> slots = LinkSlotsOf(profile, g);
  if (slots.empty()) {
    LogApiRecord(kInformationLevel, nullptr, [g] {
      return "Link group " + std::to_string(g) + " has no link on this board, skipped";
    });
    return kOk;
  }
  VgcCameraHandle* camera = nullptr;
  if (const int32_t status =
          Vgc_getCamera(board, profile.GetLinkPhyIndex(g, slots.front()), &camera)) {
    return status;
  }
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
  for (const uint32_t slot : slots) {
    const char* role = slot == 0 ? "MASTERLINK" : "EXTENSIONLINK";
    if (const int32_t status = SetProperty(camera, role, slot)) return status;
    uint32_t link = slot;
    if (const int32_t status =
            SetProperty(camera, "FGPORT", profile.GetLinkPhyIndex(g, slot), &link)) {
      return status;
    }
    if (const int32_t status =
            SetProperty(camera, "APPLETPORT", profile.GetLinkFkIndex(g, slot), &link)) {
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
  // The whole file is read and every group checked against the board before the board is
  // touched: a file that cannot be read, is not a valid profile or names what the board lacks
  // leaves the board's cameras as they are.
  if (!profile->Load() || !profile->IsValid()) return kInvalidProfile;
  auto* controller = board->GetController();
  const uint32_t portCount = controller != nullptr ? controller->GetPortCount() : 0;
  for (uint32_t g = 0; g < profile->GetLinkGroupCount(); ++g) {
    if (const int32_t status = CheckLinkGroup(*profile, g, portCount)) return status;
  }
  for (uint32_t slot = 0; slot < VGCBoardInterface::kCameraSlots; ++slot) {
    board->RemoveCamera(slot);
  }
  for (uint32_t g = 0; g < profile->GetLinkGroupCount(); ++g) {
    if (const int32_t status = ApplyLinkGroup(board, *profile, g)) return status;
  }
  return kOk;
}

// Stores the layout of camera into group `group`: its links in the slots they are in (both
// ports set), until the camera's link count; the master port from the slot that holds the
// master link.
int32_t StoreLinkGroup(VgcCameraHandle* camera, CxpLinkConfiguration& profile, uint32_t group) {
  const struct {
    const char* name;
    void (CxpLinkConfiguration::*store)(uint32_t, uint32_t);
  } cameraProperties[] = {{"STREAMPACKETSIZE", &CxpLinkConfiguration::SetStreamPacketSize},
                          {"LINKSPEED", &CxpLinkConfiguration::SetSpeed},
                          {"NROFLINKS", &CxpLinkConfiguration::SetLinkCount},
                          {"MASTERID", &CxpLinkConfiguration::SetMasterId}};
  uint32_t value = 0;
  for (const auto& property : cameraProperties) {
    if (const int32_t status = GetProperty(camera, property.name, &value)) return status;
    (profile.*property.store)(group, value);
  }
  uint32_t stored = 0;
  for (uint32_t slot = 0;
       slot < CxpLinkConfiguration::kMaxLinksPerGroup && stored < profile.GetLinkCount(group);
       ++slot) {
    uint32_t link = slot;
    uint32_t port = kUnset;
    uint32_t appletPort = kUnset;
    if (const int32_t status = GetProperty(camera, "FGPORT", &port, &link)) return status;
    if (const int32_t status = GetProperty(camera, "APPLETPORT", &appletPort, &link)) {
      return status;
    }
    if (port == kUnset || appletPort == kUnset) continue;
    profile.SetLinkPhyIndex(group, slot, port);
    profile.SetLinkFkIndex(group, slot, appletPort);
    if (const int32_t status = GetProperty(camera, "MASTERLINK", &value, &link)) return status;
    if (value != 0) profile.SetMasterPhyIndex(group, port);
    ++stored;
  }
  return kOk;
}

// Held shared for the whole save, so that no scan comes between the camera look-ups.
int32_t SaveBoardConfiguration(VgcBoardHandle* board, const char* file)
    REQUIRES_SHARED(board->EntryLock()) {
  const auto profile = CxpLinkConfiguration::Create(kProfileKind);
  if (!profile) return kException;
  profile->SetFileName(file);
  profile->SetLinks(CxpLinkConfiguration::kMaxLinksPerGroup);
  // Every connected camera, in slot order; a camera that is not connected (the dummy camera of
  // a free port, a link that is down) is left out.
  uint32_t groups = 0;
  for (uint32_t index = 0; index < VGCBoardInterface::kCameraSlots; ++index) {
    VgcCameraHandle* camera = nullptr;
    if (const int32_t status = Vgc_getCameraByIndex(board, index, &camera)) return status;
    if (camera == nullptr) continue;
    uint32_t connected = 0;
    if (const int32_t status = GetProperty(camera, "CONNECTED", &connected)) return status;
    if (connected == 0) continue;
    profile->SetLinkGroupCount(groups + 1);
    if (const int32_t status = StoreLinkGroup(camera, *profile, groups)) return status;
    ++groups;
  }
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
