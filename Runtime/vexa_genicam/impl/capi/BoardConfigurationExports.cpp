// Board configurations: Vgc_SaveBoardConfiguration and Vgc_LoadBoardConfiguration write and
// read the link layout of a board's cameras as a link-profile file. They write failure lines
// but open no call trace; the exports they call trace themselves.
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "cameralink/CameraLinkController.h"
#include "capi/ApiTrace.h"
#include "capi/CameraPropertyWrites.h"
#include "capi/ExportGuard.h"
#include "capi/LinkGroupLayout.h"
#include "capi/PublicInterface.h"
#include "filesave/BoundedFileRead.h"
#include "filesave/FileReasons.h"
#include "filesave/FileStep.h"
#include "formats/CxpLinkConfiguration.h"
#include "formats/TextFileSave.h"
#include "model/FirmwareControllerBase.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace {

using vexa::core::plex::CxpLinkConfiguration;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::ExclusiveHold;
using vexa::genicam::FirmwareControllerBase;
using vexa::genicam::SharedHold;
using vexa::genicam::VGCBoardInterface;
using vexa::genicam::VGCCameraInterface;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kException;
using vexa::genicam::status::kFileAccess;
using vexa::genicam::status::kInternal;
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
int32_t GetProperty(VgcCameraHandle* camera, const char* name, uint32_t* value,
                    uint32_t* index = nullptr) {
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  return Vgc_getCameraPropertyWithType(camera, name, value, &type, index);
}

// What the board offers a layout.
BoardLayoutLimits LimitsOf(VgcBoardHandle* board) REQUIRES_SHARED(board->EntryLock()) {
  BoardLayoutLimits limits;
  if (FirmwareControllerBase* controller = board->GetController()) {
    limits.portCount = controller->GetPortCount();
    if (board->IsCxp()) limits.coaxpressBoardType = controller->GetBoardType();
    if (auto* cameraLink = dynamic_cast<vexa::genicam::CameraLinkController*>(controller)) {
      for (uint32_t port = 0; port < limits.portCount; ++port) {
        if (const auto owner = cameraLink->ExtensionLinkOwner(port)) {
          limits.extensionPortOwners.emplace(port, *owner);
        }
      }
    }
  }
  limits.linksNeedRateAndPacketSize = board->GetInterfaceKind() != kInterfaceCameraLink;
  for (uint32_t slot = 0; slot < VGCBoardInterface::kCameraSlots; ++slot) {
    const VGCCameraInterface* camera = board->GetCamera(slot);
    if (camera != nullptr && !camera->IsDummy() && camera->GetLinkSpeed() != 0) {
      limits.cameraSpeeds.emplace(camera->GetMasterId(), camera->GetLinkSpeed());
    }
  }
  return limits;
}

// The one record of a file the load refuses, or of a layout the save will not write: what it
// names, and why. At the level of errors, which a log shows unless it shows none.
void LogRefusal(const char* what, const char* file, int32_t status, const std::string& reason) {
  LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
    return std::string(what) + " '" + file + "' (" + std::to_string(status) + "): " + reason;
  });
}

constexpr const char* kBoardConfigurationFile = "Board configuration";
constexpr const char* kLoadRefused = "Board configuration refused: file";
constexpr const char* kSaveRefused = "Board configuration not saved: file";

// Pairs link `slot` of camera with its applet port in layout, as connecting the camera pairs
// it: the camera's master port then reads the applet port it will use, and a camera whose master
// link is on another board (its first link here is not its link 0) is known by its master id.
void PairLink(const VGCCameraInterface& camera, uint32_t slot, bool firstLink,
              DiscoveryInfo& layout) {
  const uint32_t masterId = camera.GetMasterId();
  uint32_t appletPort = kUnset;
  uint32_t appletMasterId = kUnset;
  uint32_t appletLinkOrderIndex = kUnset;
  camera.GetLinkAppletPort(slot, &appletPort);
  camera.GetLinkAppletMasterId(slot, &appletMasterId);
  camera.GetLinkAppletLinkOrderIndex(slot, &appletLinkOrderIndex);
  if (firstLink && slot != 0) layout.SetMasterPort(masterId, appletPort);
  layout.LinkCameraToAppletLink(static_cast<int32_t>(masterId), slot, appletMasterId,
                                appletLinkOrderIndex);
}

// Makes the camera of link group g, registered nowhere yet, at the port of its first link on
// this board (its master port; for a camera whose master link is on another board, the port
// at which the port scan registers it too), and gives it the group's layout, each link in its
// slot, with the ports entered in layout. The properties are set as an application sets them.
int32_t MakeGroupCamera(VgcBoardHandle* board, const char* file,
                        const CxpLinkConfiguration& profile, uint32_t g,
                        const std::vector<uint32_t>& slots, const BoardLayoutLimits& limits,
                        DiscoveryInfo& layout, std::unique_ptr<VGCCameraInterface>& made)
    REQUIRES(board->EntryLock()) {
  auto camera = board->MakeCamera(profile.GetLinkPhyIndex(g, slots.front()));
  CameraTarget target{*camera, board->Controls(), layout};
  const auto set = [&](const char* name, uint32_t value, const uint32_t* link = nullptr) {
    std::string why;
    const int32_t status = WriteCameraProperty(target, name, value, link, &why);
    if (status != kOk) {
      LogRefusal(kLoadRefused, file, status,
                 "<linkgroup> " + std::to_string(g + 1) + ": the camera refuses " + name + " " +
                     std::to_string(value) + ": " + why);
    }
    return status;
  };
  const struct {
    const char* name;
    uint32_t value;
  } cameraProperties[] = {{"NROFLINKS", profile.GetLinkCount(g)},
                          {"MASTERID", profile.GetMasterId(g)},
                          {"STREAMPACKETSIZE", profile.GetStreamPacketSize(g)}};
  for (const auto& property : cameraProperties) {
    if (const int32_t status = set(property.name, property.value)) return status;
  }
  // Speed 0 keeps the bit rate of the board's camera of that master id; on a Camera Link board
  // there may be none (its links have no bit rate of their own).
  if (const uint32_t speed = CameraSpeedOf(profile, g, limits); speed != 0) {
    if (const int32_t status = set("LINKSPEED", speed)) return status;
  }
  for (const uint32_t slot : slots) {
    if (const int32_t status = set(slot == 0 ? "MASTERLINK" : "EXTENSIONLINK", slot)) {
      return status;
    }
    if (const int32_t status = set("FGPORT", profile.GetLinkPhyIndex(g, slot), &slot)) {
      return status;
    }
    if (const int32_t status = set("APPLETPORT", profile.GetLinkFkIndex(g, slot), &slot)) {
      return status;
    }
    PairLink(*camera, slot, slot == slots.front(), layout);
  }
  camera->SetFromBoardConfiguration(true);
  made = std::move(camera);
  return kOk;
}

// Reads and parses the link-profile file `file`, taking no lock of the board: a file that another
// process keeps locked for writing is waited for while every other call on the board goes on. 0
// with the profile, or the load's code (the refusal recorded).
int32_t ReadProfile(const char* file, std::shared_ptr<CxpLinkConfiguration>& profile) {
  profile = CxpLinkConfiguration::Create(kProfileKind);
  if (!profile) return kException;
  if (!filesave::OpensForReading(file)) {
    // The open's error (a failed OpensForReading closes nothing).
    const int error = errno;
    LogRefusal(kLoadRefused, file, kInvalidFilename,
               filesave::ReadFailureReason(filesave::BoundedReadResult::kNoFile, error, 0));
    return kInvalidFilename;
  }
  profile->SetFileName(file);
  if (!profile->Load() || !profile->IsValid()) {
    const uint32_t line = profile->LastErrorLine();
    LogRefusal(
        kLoadRefused, file, kInvalidProfile,
        (line == 0 ? std::string() : "line " + std::to_string(line) + ": ") + profile->LastError());
    return kInvalidProfile;
  }
  return kOk;
}

// Replaces the board's cameras by those of the profile read from `file`: held exclusively, as a
// port scan. The profile is checked against the board, and the new cameras and discovery record
// are built aside, before the board changes in one step; a failure on the way, memory included,
// leaves the board, its cameras and their handles as they were.
int32_t LoadBoardConfiguration(VgcBoardHandle* board, const char* file,
                               const CxpLinkConfiguration& profile) REQUIRES(board->EntryLock()) {
  const BoardLayoutLimits limits = LimitsOf(board);
  if (const LayoutVerdict verdict = CheckLinkLayout(profile, limits); verdict.status != kOk) {
    LogRefusal(kLoadRefused, file, verdict.status, verdict.reason);
    return verdict.status;
  }
  DiscoveryInfo* record = board->Controls().GetDiscoveryInfo(false);
  if (record == nullptr) return kInternal;
  // The record as the file leaves it: the applet's ports as they are, the cameras the file's.
  const std::unique_ptr<DiscoveryInfo> layout = record->Snapshot();
  layout->ClearCameras();
  VGCBoardInterface::CameraSet cameras;
  uint32_t made = 0;
  for (uint32_t g = 0; g < profile.GetLinkGroupCount(); ++g) {
    const std::vector<uint32_t> slots = LinkSlotsOf(profile, g);
    if (slots.empty()) {
      LogApiRecord(kInformationLevel, nullptr, [g] {
        return "Link group " + std::to_string(g) + " has no link on this board, skipped";
      });
      continue;
    }
    if (const int32_t status =
            MakeGroupCamera(board, file, profile, g, slots, limits, *layout, cameras[made])) {
      return status;
    }
    ++made;
  }
  board->ReplaceCameras(cameras, *record, *layout);
  return kOk;
}

// Stores the layout of camera into group `group`: its links in the slots they are in (both
// ports set), until the camera's link count; the master port from the slot that holds the
// master link. The number of links stored, or a property read's code (negative).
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
  int32_t stored = 0;
  for (uint32_t slot = 0; slot < CxpLinkConfiguration::kMaxLinksPerGroup &&
                          static_cast<uint32_t>(stored) < profile.GetLinkCount(group);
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
  return stored;
}

// A camera the board runs (connected, no dummy camera of a free port), or one that a load
// registered and that waits for its links to be connected.
bool IsSaved(const VGCCameraInterface& camera) {
  return !camera.IsDummy() && (camera.IsLinkConnected() || camera.IsFromBoardConfiguration());
}

// Fills `profile` with the board's layout: held shared, so that no scan comes between the camera
// look-ups. What the save writes, its load takes: a layout the board could not load back is
// refused with the load's code, and nothing is to be written.
int32_t ProfileOfBoard(VgcBoardHandle* board, const char* file, CxpLinkConfiguration& profile)
    REQUIRES_SHARED(board->EntryLock()) {
  profile.SetLinks(CxpLinkConfiguration::kMaxLinksPerGroup);
  uint32_t groups = 0;
  for (uint32_t index = 0; index < VGCBoardInterface::kCameraSlots; ++index) {
    VgcCameraHandle* camera = nullptr;
    if (const int32_t status = Vgc_getCameraByIndex(board, index, &camera)) return status;
    if (camera == nullptr || !IsSaved(*camera)) continue;
    profile.SetLinkGroupCount(groups + 1);
    const int32_t stored = StoreLinkGroup(camera, profile, groups);
    if (stored < 0) return stored;
    if (stored == 0) {
      // A group without links is one the load skips: the camera is left out.
      LogApiRecord(kInformationLevel, nullptr, [index] {
        return "Camera " + std::to_string(index) +
               " has no link on an applet port of this board, not saved";
      });
      profile.SetLinkGroupCount(groups);
      continue;
    }
    ++groups;
  }
  if (const LayoutVerdict verdict = CheckLinkLayout(profile, LimitsOf(board));
      verdict.status != kOk) {
    LogRefusal(kSaveRefused, file, verdict.status, verdict.reason);
    return verdict.status;
  }
  return profile.IsValid() ? kOk : kInvalidProfile;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_LoadBoardConfiguration(VgcBoardHandle* board, const char* file) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) {
      LogFailure("Invalid Board Handle ");
      return kInvalidBoard;
    }
    if (file == nullptr || file[0] == '\0') {
      LogFailure("Invalid config file name");
      return kInvalidFilename;
    }
    try {
      // The read and the apply are one step in the order of this process's saves and loads of
      // the file: the board gets what the file held at the load's turn.
      const filesave::FileStep step(file, filesave::FileStep::Kind::kLoad);
      std::shared_ptr<CxpLinkConfiguration> profile;
      if (const int32_t status = ReadProfile(file, profile)) return status;
      const ExclusiveHold entry(board->EntryLock());
      return LoadBoardConfiguration(board, file, *profile);
    } catch (...) {
      return kException;
    }
  });
}

extern "C" VGC_EXPORT int32_t Vgc_SaveBoardConfiguration(VgcBoardHandle* board, const char* file) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) {
      LogFailure("Invalid board  handle");
      return kInvalidBoard;
    }
    if (file == nullptr || file[0] == '\0') {
      LogFailure("Invalid config file name  ");
      return kInvalidFilename;
    }
    try {
      const auto profile = CxpLinkConfiguration::Create(kProfileKind);
      if (!profile) return kException;
      profile->SetFileName(file);
      // The snapshot and the write are one step in the order of this process's saves and loads
      // of the file: a save that answers later never has its file overwritten by an older
      // snapshot.
      const filesave::FileStep step(file, filesave::FileStep::Kind::kSave);
      {
        const SharedHold entry(board->EntryLock());
        if (const int32_t status = ProfileOfBoard(board, file, *profile)) return status;
      }
      // Written without the board's lock: a save that waits for another process's lock on the
      // file holds up no other call on the board.
      return profile->Save() ? kOk : kFileAccess;
    } catch (const std::bad_alloc&) {
      return vexa::genicam::NotSavedForMemory(kBoardConfigurationFile, file);
    } catch (...) {
      return kException;
    }
  });
}
