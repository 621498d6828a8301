// Final link: the port mapping of the discovered topology, then per camera the link count of
// its camera operator and the first bit rate that works; and the link configuration itself.
#include <vector>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpBootstrap.h"
#include "cxplink/CxpController.h"

namespace vexa::genicam {

using namespace cxplink;
using status::kInvalidBuffer;
using status::kInvalidCamera;
using status::kLinkNotUp;
using status::kOk;

// The discovered port mapping is written first: a null info gives kInvalidBuffer and a failing
// mapping write gives its status, and in both cases no camera is negotiated.
int CxpController::SetFinalLink(DiscoveryInfo* info, uint32_t userSpeed, uint32_t flags) {
  Located(1, __LINE__, [] { return std::string("Starting SetFinalLink"); });
  // The getter takes the controller's recursive lock, which a caller that already holds it can
  // take again.
  const uint32_t taken = GetLinksTakenAsTheyWere();
  int result = kInvalidBuffer;
  if (info != nullptr) result = SetPortMapping(info->GetPortMapping());
  if (info != nullptr && result == kOk) {
    std::vector<uint32_t> masters;
    info->GetMasterIds(masters, false);
    // Every camera is tried; the result is the last camera's status (an earlier camera's
    // failure is reported by its records). A camera whose links other users have up runs as
    // they configured it.
    for (const uint32_t id : masters) {
      const int32_t masterLinkPort = info->GetMasterLinkPort(id);
      // Example: taken 0b0100 and a master link on port 2 give asItIs, so the camera keeps the
      // link other users set up; a negative link port is always negotiated.
      const bool asItIs = masterLinkPort >= 0 && (taken >> masterLinkPort & 1u) != 0;
      result = asItIs ? kOk : NegotiateFinalLink(info, id, userSpeed, static_cast<uint8_t>(flags));
      // A failing camera gets no identity record; its status stands only until a later camera
      // overwrites result.
      if (result != kOk) continue;
      const int32_t masterPort = info->GetMasterPort(id);
      const std::optional<CameraInfoTexts> texts =
          ReadCameraInfo(static_cast<uint32_t>(masterPort));
      // Without the texts nothing is logged, and result stays 0 for this camera.
      if (!texts) continue;
      const VgcCameraInfo& camera = texts->Record();
      Record(3, [&] {
        auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
        return "Camera on port " +
               std::to_string(info->GetAppletPortPartner(static_cast<uint32_t>(masterPort))) +
               " is a " + text(camera.DeviceVendorName) + " " + text(camera.DeviceModelName) +
               " using " + std::to_string(info->GetLinkCount(id)) + " links at " +
               Gbps(static_cast<uint32_t>(info->GetLinkBitRate(id))) + " Gbit/s";
      });
    }
  }
  Located(1, __LINE__, [&] { return "Ending SetFinalLink " + std::to_string(result); });
  return result;
}

int CxpController::NegotiateFinalLink(DiscoveryInfo* info, uint32_t id, uint32_t userSpeed,
                                      uint8_t flags) {
  const int32_t masterPort = info->GetMasterPort(id);
  const int32_t linkCount = info->GetLinkCount(id);
  // This is -1 without a command port, so no negative index is cast before the check below rejects
  // it.
  const int32_t appletLinks =
      masterPort < 0 ? -1
                     : info->GetAppletLinkCount(static_cast<uint32_t>(
                           info->GetAppletPortMasterId(static_cast<uint32_t>(masterPort))));
  if (masterPort < 0) {
    Record(5, [] { return std::string("Invalid command port"); });
    return -1;
  }
  if (linkCount < 1 || appletLinks < 1) {
    Record(5, [] { return std::string("Invalid number of links"); });
    return -1;
  }
  const uint32_t port = static_cast<uint32_t>(masterPort);
  std::vector<uint32_t> candidates;
  // 12500 and 10000 are tried only on high-speed boards and for cameras of protocol revision
  // 0x20000 or later; otherwise the list starts at 6250.
  if (IsHighSpeedBoard() && info->GetProtocolRevision(id) >= 0x20000) {
    candidates = {12500, 10000};
  }
  candidates.insert(candidates.end(), {6250, 5000, 3125, 2500, 1250});
  Record(2, [&] {
    return "Negotiating final link configuration for camera with master id " + std::to_string(id) +
           " at link " + std::to_string(masterPort);
  });

  // The smaller of the camera's and the operator's link counts is used: 4 and 2 give 2.
  int32_t links = std::min(linkCount, appletLinks);
  uint32_t config = 0;
  if (ReadCameraRegister(port, kRegConnectionConfig, &config) != kOk) {
    Record(4, [] { return std::string("Failed to read back link configuration from camera"); });
  } else {
    const uint32_t currentSpeed = MbpsOfConfig(config);
    const uint32_t currentLinks = config >> 16;
    if (static_cast<int64_t>(currentSpeed) != info->GetLinkBitRate(id)) {
      Record(4, [] {
        return std::string("Discovered camera speed and CurrentConfig register do not match");
      });
    }
    // A camera running more links than the operator takes is first cut down at its current speed.
    // The count it then reports becomes links, even where it differs from appletLinks.
    if (currentLinks > static_cast<uint32_t>(appletLinks)) {
      Record(2, [&] {
        return "Camera is configured with " + std::to_string(currentLinks) +
               ", the operator wants " + std::to_string(appletLinks);
      });
      SetLinkConfig(id, currentSpeed, static_cast<uint32_t>(appletLinks), info);
      if (ReadCameraRegister(port, kRegConnectionConfig, &config) != kOk) {
        Record(4, [] {
          return std::string("Failed to read back new link configuration from camera");
        });
      } else {
        links = static_cast<int32_t>(config >> 16);
        if (links != appletLinks) {
          Record(4, [&] {
            return "Failed to set camera configuration to " + std::to_string(appletLinks) +
                   " links; this will probably result in a topology mismatch";
          });
        }
      }
    }
  }

  // Surplus links leave the topology. A link index without a port makes DiscoveryInfo throw,
  // which ends the discovery with a reported failure.
  for (int32_t i = links; i < linkCount; ++i) {
    // With linkCount 4 and links 2, link indices 2 and 3 lose their port and camera assignment.
    info->SetCameraPort(static_cast<uint32_t>(info->GetLinkPort(id, static_cast<uint32_t>(i))),
                        static_cast<uint32_t>(-1), static_cast<uint32_t>(-1));
  }
  const uint32_t linkTotal = static_cast<uint32_t>(std::max(links, 0));

  // The order of tries is the user's speed, then the camera's default when the flag is set, then
  // the candidates from fastest down; the first SetLinkConfig that succeeds ends the negotiation.
  if (userSpeed != 0) {
    Record(2, [&] { return "Trying " + Gbps(userSpeed) + " Gbps (user defined speed)..."; });
    if (SetLinkConfig(id, userSpeed, linkTotal, info) == kOk) return kOk;
  }
  if ((flags & kFlagUseConnectionConfigDefault) != 0) {
    uint32_t defaultConfig = 0;
    // A failed read or a speed code outside the table gives 0, and the default is skipped.
    const uint32_t rate =
        ReadCameraRegister(port, kRegConnectionConfigDefault, &defaultConfig) == kOk
            ? MbpsOfConfig(defaultConfig)
            : 0;
    if (rate != 0) {
      Record(2, [&] { return "Trying " + Gbps(rate) + " Gbps (camera default speed)..."; });
      if (SetLinkConfig(id, rate, linkTotal, info) == kOk) return kOk;
    }
  }
  int status = kOk;
  for (const uint32_t rate : candidates) {
    Record(2, [&] { return "Trying " + Gbps(rate) + " Gbps..."; });
    status = SetLinkConfig(id, rate, linkTotal, info);
    if (status == kOk) return kOk;
  }
  // The candidate list always holds at least the five fixed rates, so this is the status of the
  // last try, at 1250 Mbit/s.
  return status;
}

int CxpController::SetLinkConfig(uint32_t id, uint32_t speed, uint32_t linkCount,
                                 DiscoveryInfo* info) {
  TraceLine("[CXP::SetLinkConfig] ... Entered.");
  if (info == nullptr) info = impl_->GetDiscoveryInfo();
  const int32_t masterLinkPort = info->GetMasterLinkPort(id);
  if (masterLinkPort < 0) return kLinkNotUp;
  // Camera commands go to the applet port that the port mapping routes the physical master link
  // port to.
  const uint32_t commandPort = MapPhysicalPortToApplet(static_cast<uint32_t>(masterLinkPort));
  const uint32_t config = CxpControllerImpl::MakeConnectionConfig(speed, linkCount);

  uint32_t current = 0;
  // Nothing is written when the recorded bit rate already equals speed and the camera's register
  // reads back the exact word: there is then neither a relock nor a pause.
  if (info->GetLinkBitRate(id) == static_cast<int64_t>(speed) &&
      ReadCameraRegister(commandPort, kRegConnectionConfig, &current) == kOk && current == config) {
    Record(2, [&] {
      return "Current camera configuration matches desired settings: " + std::to_string(linkCount) +
             " links, " + Gbps(speed) + " Gbps";
    });
    return kOk;
  }
  Record(2, [&] {
    return "Configuring the camera: " + std::to_string(linkCount) + " links, " + Gbps(speed) +
           " Gbps...";
  });
  // The write asks for an optional acknowledgement; on failure the recorded bit rate is left as it
  // was.
  if (WriteCameraRegister(commandPort, kRegConnectionConfig, config, kCxpAckOptional) != kOk) {
    Record(5, [] { return std::string("Camera configuration failed."); });
    return kLinkNotUp;
  }
  TraceLine("[CXP::SetLinkConfig] ... Camera configuration change requested.");
  const uint32_t mask =
      static_cast<uint32_t>(info->GetLinkPortMask(id, static_cast<int32_t>(linkCount)));
  // Only the ports of the first linkCount links are relocked, with the camera-config wait as the
  // least pause; since lockedMask is null, all of them must lock.
  const int status = LockLinksAtSpeed(mask, speed, nullptr, settings_.waitAfterCameraConfigDoneMs);
  if (status != kOk) {
    // Clearing the recorded rate keeps the skip check above from accepting a later call at this
    // speed without writing the camera again.
    info->ClearLinkBitRate(id);
    return status;
  }
  TraceLine("[CXP::SetLinkConfig] ... Link speed changed.");
  if (settings_.receiveAckPacketOnLinkConfig) {
    // An acknowledgement of the ConnectionConfig write that arrived after the relock.
    SleepMs(settings_.commandAckTimeoutMs);
    impl_->CleanDataBuffer(commandPort);
  }
  TraceLine("[CXP::SetLinkConfig] ... Leaving.");
  info->SetLinkBitRate(id, static_cast<int32_t>(speed));
  return kOk;
}

// The locked ports must all belong to one camera. Example: mask 0b0011 with port 0 unassigned and
// port 1 on master 2 gives id 2. With port 0 on master 2 and port 1 unassigned, the result is
// kInvalidCamera, since an unassigned port after the first master counts as a different camera.
int CxpController::ReconfigurePartialLock(uint32_t lockedMask, uint32_t speed) {
  DiscoveryInfo* info = GetDiscoveryInfo(false);
  if (info == nullptr) return kInvalidCamera;
  int32_t id = -1;
  for (uint32_t port = 0; port < 4; ++port) {
    if ((lockedMask & (1u << port)) == 0) continue;
    const int32_t portMaster = info->GetPortMasterId(port);
    if (portMaster == -1 && id == -1) continue;
    if (id == -1) {
      id = portMaster;
    } else if (portMaster != id) {
      return kInvalidCamera;
    }
  }
  if (id == -1) return kInvalidCamera;
  const uint32_t masterId = static_cast<uint32_t>(id);
  const int32_t masterLinkPort = info->GetMasterLinkPort(masterId);
  if (masterLinkPort == -1) return kInvalidCamera;
  const uint32_t commandPort = MapPhysicalPortToApplet(static_cast<uint32_t>(masterLinkPort));
  uint32_t connectionId = 0;
  const int status = ReadCameraRegister(commandPort, kRegDeviceConnectionId, &connectionId);
  if (status != kOk) return status;
  // Only a camera answering DeviceConnectionId 0 on its command port is reconfigured; any other
  // value gives kInvalidCamera.
  if (connectionId != 0) return kInvalidCamera;
  // The link count is the operator's count for the command port, not the camera's.
  const int32_t links =
      info->GetAppletLinkCount(static_cast<uint32_t>(info->GetAppletPortMasterId(commandPort)));
  return SetLinkConfig(masterId, speed, static_cast<uint32_t>(links), info);
}

}  // namespace vexa::genicam
