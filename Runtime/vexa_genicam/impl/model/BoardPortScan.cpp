// The board's port scan and camera-operator allocation: turning a discovery into camera
// objects, and pairing a discovered camera's links with a free camera operator (FK master) of
// the hardware design.
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace vexa::genicam {

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;
constexpr uint32_t kFirstDummyMasterId = 0x10000;
constexpr uint32_t kAppletPortsScanned = 4;

std::string Str(int64_t value) {
  return std::to_string(value);
}

// Set bits among bits 0 .. portCount - 1.
int CountPortBits(int32_t mask, uint32_t portCount) {
  const uint32_t ports = portCount < 32 ? portCount : 32;
  const uint32_t limit = ports == 32 ? 0xFFFFFFFFu : ((1u << ports) - 1);
  return static_cast<int>(std::bitset<32>(static_cast<uint32_t>(mask) & limit).count());
}

bool HasBit(int32_t mask, int32_t port) {
  return port >= 0 && port < 32 && (static_cast<uint32_t>(mask) >> port & 1u) != 0;
}

// Free FK masters (through their extension-0 applet ports, in applet-port order) whose port
// count passes the filter.
template <typename Filter>
std::vector<uint32_t> FreeFkMasters(const DiscoveryInfo& info, Filter&& accept) {
  std::vector<uint32_t> candidates;
  for (uint32_t port = 0; port < info.GetPortCount(); ++port) {
    const int32_t fk = info.GetAppletPortMasterId(port);
    if (info.GetAppletPortExtensionId(port) != 0 || fk == -1 ||
        info.GetAppletPortPartner(port) != -1) {
      continue;
    }
    if (accept(info.GetAppletLinkCount(static_cast<uint32_t>(fk)))) {
      candidates.push_back(static_cast<uint32_t>(fk));
    }
  }
  return candidates;
}

// Links the camera's links in ascending order with the FK master's extensions 0, 1, ... (at
// most maxLinks of them, -1: all).
void PairWithFkMaster(DiscoveryInfo& info, uint32_t masterId, uint32_t fk, int32_t maxLinks) {
  uint32_t link = kUnset;
  int32_t port = info.GetFirstLinkPort(masterId, &link, 0);
  if (port >= 0 && link > 0) {
    // The camera's master link is not on this board.
    info.SetMasterPort(masterId, static_cast<uint32_t>(info.FindAppletPort(fk, 0)));
  }
  for (uint32_t extension = 0; port >= 0; ++extension) {
    if (maxLinks >= 0 && extension >= static_cast<uint32_t>(maxLinks)) break;
    info.LinkCameraToAppletLink(static_cast<int32_t>(masterId), link, fk, extension);
    port = info.GetNextLinkPort(masterId, static_cast<int32_t>(link), &link);
  }
}

// True when the discovery gave at least one camera a camera operator: it got as far as the
// cameras, and a failure it reports concerns single cameras, not the board.
bool HasCameraWithOperator(const DiscoveryInfo& info) {
  std::vector<uint32_t> ids;
  info.GetMasterIds(ids, true);
  for (const uint32_t id : ids) {
    const int32_t port = info.GetMasterLinkPort(id);
    if (port >= 0 && info.GetPortAppletPort(static_cast<uint32_t>(port)) != -1) return true;
  }
  return false;
}

// The discovery time-out a scan hands its controller: at most CameraLinkWork::ScanLinkWaitLimitMs,
// with a record where the caller's is cut. A scan holds the link work of every port of its board
// through its discovery's wait for links too, so that wait is bounded below the link work's bound
// rather than letting other link work through: the Camera Link HS discovery waits its whole
// time-out while the board's own threads bring links up, and counts the links that this handle's
// threads see Ready at its end. Let in meanwhile, a link connection or configuration of another
// handle would take a camera's links down and back, and the scan's look right after it would miss
// the links this handle's threads had not seen come back yet; another handle's scan would run its
// discovery between this one's steps. The CoaXPress and Camera Link discoveries wait none of the
// time-out, only for their own bring-up of the links, bounded by their settings and their
// cameras' time-outs.
uint32_t DiscoveryWaitOfScan(uint32_t timeout, Logger* logger) {
  const uint32_t limit = CameraLinkWork::ScanLinkWaitLimitMs();
  if (timeout <= limit) return timeout;
  Log(logger, 4, [&] {
    return "The discovery time-out of " + Str(timeout) + " ms is cut to " + Str(limit) +
           " ms: a scan holds the link work of every port of the board while it waits for "
           "links, and a wait for the link work waits out a hold of " +
           Str(CameraLinkWork::WaitMs()) + " ms at most";
  });
  return limit;
}

}  // namespace

int VGCBoardInterface::ScanPorts(uint32_t portMask, uint32_t timeout, uint32_t speed,
                                 uint32_t flags) {
  // A second scan would delete this one's cameras, reset the discovery record under it and
  // register its cameras beside this one's; any other board-level call would meet cameras
  // deleted or half registered.
  ExclusiveHold scan(entryLock_);
  // No link work of another handle or thread comes between: the scan finds the cameras as their
  // links are once it is done, never down for a link configuration or half connected.
  const CameraLinkWork work = HoldLinkWork(0);
  DeleteAllCameras();
  const int result = VGCInterface::DiscoverCameras(
      portMask, DiscoveryWaitOfScan(timeout, GetLogger()), speed, flags);
  const bool boardFailed = result != status::kOk && result != status::kLayoutMismatch;
  DiscoveryInfo* controllerInfo = GetDiscoveryInfo(false);
  if (controllerInfo == nullptr) return boardFailed ? result : status::kInternal;
  // A consistent copy: the controller may change its record on other threads meanwhile.
  const std::unique_ptr<DiscoveryInfo> snapshot = controllerInfo->Snapshot();
  const DiscoveryInfo& info = *snapshot;
  // A failure of single cameras is returned, but the cameras that work are registered.
  if (boardFailed && !HasCameraWithOperator(info)) return result;
  Logger* logger = GetLogger();
  // The monitoring thread sees the cameras of this scan only once all are registered and
  // sorted.
  RecursiveLockGuard cameras(cameraLock_);

  std::vector<uint32_t> ids;
  info.GetMasterIds(ids, true);
  Log(logger, 2, [&] { return "Found " + Str(ids.size()) + " cameras"; });

  for (const uint32_t masterId : ids) {
    uint32_t link = kUnset;
    for (int32_t found = info.GetFirstLinkPort(masterId, &link, 0); found >= 0;
         found = info.GetNextLinkPort(masterId, static_cast<int32_t>(link), &link)) {
      const int32_t port = info.GetLinkPort(masterId, link);
      VGCCameraInterface* camera = FindCameraByMasterId(masterId);
      std::unique_ptr<VGCCameraInterface> fresh;
      if (camera == nullptr || !camera->IsLinkConnected()) {
        Log(logger, 2, [&] {
          return "Registering new camera with master id " + Str(masterId) + " at port " + Str(port);
        });
        fresh = MakeCamera(static_cast<uint32_t>(port));
        camera = fresh.get();
        camera->SetLinkConnected(true);
        camera->SetSyncMonitorEnabled(false);
        camera->SetGenICamConnected(false);
        camera->SetDummy(false);
        const int32_t links = info.GetAssignedLinkCount(masterId);
        camera->SetLinkCount(static_cast<uint32_t>(links));
        Log(logger, 2, [&] { return "Number of links: " + Str(links); });
        camera->SetMasterId(masterId);
        const int32_t commandPort = info.GetMasterPort(masterId);
        camera->SetPortIndex(static_cast<uint32_t>(commandPort));
        Log(logger, 2, [&] { return "Command port: " + Str(commandPort); });
        const int32_t rate = info.GetLinkBitRate(masterId);
        camera->SetLinkSpeed(rate);
        Log(logger, 2, [&] { return "Bitrate: " + Str(rate); });
        const int32_t discoveryRate = info.GetDiscoveryBitRate(masterId);
        camera->SetDiscoverySpeed(static_cast<uint32_t>(discoveryRate));
        Log(logger, 2, [&] { return "Discovery Bitrate: " + Str(discoveryRate); });
        const int32_t streamSize = info.GetStreamPacketSize(masterId);
        camera->SetStreamPacketSize(static_cast<uint32_t>(streamSize));
        Log(logger, 2, [&] { return "Stream packet size: " + Str(streamSize); });
        const int32_t controlSize = info.GetControlPacketSize(masterId);
        camera->SetControlPacketSize(static_cast<uint32_t>(controlSize));
        Log(logger, 2, [&] { return "Control packet size: " + Str(controlSize); });
        camera->SetCameraInfo(info.GetCameraInfo(masterId));
      }
      const int32_t appletPort = info.GetPortAppletPort(static_cast<uint32_t>(port));
      if (appletPort != -1) {
        const auto applet = static_cast<uint32_t>(appletPort);
        camera->SetLinkAppletPort(link, applet);
        camera->SetLinkAppletMasterId(link,
                                      static_cast<uint32_t>(info.GetAppletPortMasterId(applet)));
        camera->SetLinkAppletLinkOrderIndex(
            link, static_cast<uint32_t>(info.GetAppletPortExtensionId(applet)));
        camera->SetLinkFgPort(link, static_cast<uint32_t>(port));
      }
      if (fresh) RegisterScannedCamera(fresh);
    }
  }

  std::vector<uint32_t> freeMasterPorts;
  for (uint32_t applet = 0; applet < kAppletPortsScanned; ++applet) {
    if (info.GetAppletPortPartner(applet) == -1 && info.GetAppletPortMasterId(applet) != -1 &&
        info.GetAppletPortExtensionId(applet) == 0) {
      freeMasterPorts.push_back(applet);
    }
  }
  Log(logger, 2,
      [&] { return "Found " + Str(freeMasterPorts.size()) + " unconnected FK master ports."; });

  const PortMapping mapping = info.GetPortMapping();
  uint32_t dummyId = kFirstDummyMasterId;
  for (const uint32_t applet : freeMasterPorts) {
    const uint32_t physical = port_mapping::PhysicalOfApplet(mapping, applet);
    if (physical == port_mapping::kFreeEntry) continue;
    const auto fk = static_cast<uint32_t>(info.GetAppletPortMasterId(applet));
    const int32_t count = info.GetAppletLinkCount(fk);
    if (FindCameraByFgPort(physical) == nullptr) {
      Log(logger, 2, [&] { return "Registering dummy camera at port " + Str(physical); });
      auto dummy = MakeCamera(physical);
      dummy->SetLinkConnected(true);
      dummy->SetSyncMonitorEnabled(false);
      dummy->SetGenICamConnected(false);
      dummy->SetDummy(true);
      dummy->SetLinkCount(static_cast<uint32_t>(count));
      dummy->SetMasterId(dummyId);
      dummy->SetPortIndex(applet);
      dummy->SetLinkSpeed(0);
      dummy->SetDiscoverySpeed(0);
      dummy->SetStreamPacketSize(0);
      dummy->SetControlPacketSize(0);
      for (int32_t extension = 0; extension < count; ++extension) {
        const int32_t appletPort = info.FindAppletPort(fk, static_cast<uint32_t>(extension));
        const uint32_t fgPort =
            port_mapping::PhysicalOfApplet(mapping, static_cast<uint32_t>(appletPort));
        if (appletPort < 0 || fgPort == port_mapping::kFreeEntry) continue;
        const uint32_t slot = count < 4 ? extension + 1 : extension;
        dummy->SetLinkFgPort(slot, fgPort);
        dummy->SetLinkAppletPort(slot, static_cast<uint32_t>(appletPort));
        dummy->SetLinkAppletMasterId(slot, fk);
        dummy->SetLinkAppletLinkOrderIndex(slot, static_cast<uint32_t>(extension));
      }
      RegisterScannedCamera(dummy);
    }
    ++dummyId;
  }

  SortCamerasByPort();
  return result;
}

// Cameras are configured before they are registered, so that the monitoring thread never sees
// a half-made one.
void VGCBoardInterface::RegisterScannedCamera(std::unique_ptr<VGCCameraInterface>& camera) {
  if (AddCameraLocked(camera.get(), -1) == status::kOk) camera.release();
}

int VGCBoardInterface::AllocateCameraOperators(DiscoveryInfo* info, uint32_t masterId) {
  Logger* logger = GetLogger();
  const uint32_t portCount = info->GetPortCount();
  const int32_t linkCount = info->GetLinkCount(masterId);
  const int32_t cameraMask = info->GetLinkPortMask(masterId, -1);
  const int32_t masterLinkPort = info->GetMasterLinkPort(masterId);
  if (linkCount < 1 || cameraMask < 1) {
    Log(logger, 5, [] { return std::string("No ports to be configured!"); });
    return status::kNoCamera;
  }

  if (!info->AppletPortsKnown()) {
    for (uint32_t port = 0; port < portCount; ++port) {
      if (info->GetAppletPortMasterId(port) == -1 || info->GetAppletPortExtensionId(port) == -1) {
        info->SetAppletPort(port, static_cast<uint32_t>(GetAppletMasterId(port)),
                            static_cast<uint32_t>(GetAppletExtensionId(port)));
      }
    }
    info->SetAppletPortsKnown();
  }

  try {
    // a) FK masters with exactly the camera's number of links: the largest port overlap wins.
    std::vector<uint32_t> candidates =
        portCount == 0 ? std::vector<uint32_t>()
                       : FreeFkMasters(*info, [&](int32_t n) { return n == linkCount; });
    if (!candidates.empty()) {
      Log(logger, 2, [] {
        return std::string(
            "Free FK masters with matching number of ports found, looking for best match...");
      });
      uint32_t chosen = candidates.front();
      int bestScore = 0;
      for (const uint32_t candidate : candidates) {
        const int32_t overlap = info->GetAppletPortMask(candidate) & cameraMask;
        const int score = CountPortBits(overlap, portCount);
        if (score > bestScore || (score == bestScore && HasBit(overlap, masterLinkPort))) {
          chosen = candidate;
          bestScore = score;
        }
      }
      PairWithFkMaster(*info, masterId, chosen, -1);
      return status::kOk;
    }

    // b) Camera Link HS only: one single-port FK master per link.
    if (GetInterfaceKind() == kInterfaceClhs) {
      candidates = FreeFkMasters(*info, [](int32_t n) { return n == 1; });
      if (candidates.size() >= static_cast<size_t>(linkCount)) {
        Log(logger, 2, [] {
          return std::string(
              "Enough free FK masters with single port found, looking for best matches (CLHS "
              "only)...");
        });
        uint32_t link = kUnset;
        int32_t port = info->GetFirstLinkPort(masterId, &link, 0);
        if (link != 0) {
          info->SetMasterPort(masterId,
                              static_cast<uint32_t>(info->FindAppletPort(candidates[0], 0)));
        }
        for (size_t i = 0; port >= 0 && i < candidates.size(); ++i) {
          info->LinkCameraToAppletLink(static_cast<int32_t>(masterId), link, candidates[i], 0);
          port = info->GetNextLinkPort(masterId, static_cast<int32_t>(link), &link);
        }
        return status::kOk;
      }
    }

    // c) FK masters with fewer ports: the most ports, then the largest overlap.
    candidates = FreeFkMasters(*info, [&](int32_t n) { return n < linkCount; });
    if (!candidates.empty()) {
      Log(logger, 2, [] {
        return std::string(
            "Free FK masters with lower number of ports found, looking for best match...");
      });
      uint32_t chosen = candidates.front();
      int32_t bestLinks = -1;
      int bestScore = -1;
      for (const uint32_t candidate : candidates) {
        const int32_t n = info->GetAppletLinkCount(candidate);
        const int32_t overlap =
            info->GetLinkPortMask(masterId, n) & info->GetAppletPortMask(candidate);
        const int score = CountPortBits(overlap, portCount);
        if (n > bestLinks ||
            (n == bestLinks &&
             (score > bestScore || (score == bestScore && HasBit(overlap, masterLinkPort))))) {
          chosen = candidate;
          bestLinks = n;
          bestScore = score;
        }
      }
      PairWithFkMaster(*info, masterId, chosen, info->GetAppletLinkCount(chosen));
      return status::kOk;
    }

    // d) FK masters with more ports: the last that covers the camera's lowest link.
    candidates = FreeFkMasters(*info, [&](int32_t n) { return n > linkCount; });
    if (!candidates.empty()) {
      Log(logger, 2, [] {
        return std::string(
            "Free FK masters with higher number of ports found, looking for best match...");
      });
      uint32_t chosen = candidates.front();
      const int32_t lowestLink = info->GetLinkPortMask(masterId, 1);
      for (size_t i = 1; i < candidates.size(); ++i) {
        if ((info->GetAppletPortMask(candidates[i]) & lowestLink) != 0) chosen = candidates[i];
      }
      PairWithFkMaster(*info, masterId, chosen, -1);
      return status::kOk;
    }
  } catch (...) {
    Log(logger, 5, [] { return std::string("Exception while configuring ports!"); });
    return status::kInternal;
  }

  Log(logger, 5, [] {
    return std::string(
        "Allocating camera operator failed: No matching operator found for connected camera");
  });
  return status::kInternal;
}

}  // namespace vexa::genicam
