// The link connect sequence of a camera: settles which camera ports and applet ports its links
// use, records its connection parameters in the discovery information, locks the links,
// routes the ports, writes master id and packet sizes into the camera, configures the links,
// confirms that the camera that answers is the camera of the handle, and checks the camera's
// topology against the applet's camera operator.
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace vexa::genicam {

namespace {

// Marks a link slot's camera port or applet port as not assigned. It is also the value that ends
// the walk over a master's link ports in ConnectLinkLayout.
constexpr uint32_t kUnset = 0xFFFFFFFF;

constexpr uint64_t kCxpMasterHostConnectionId = 0x4008;
constexpr uint64_t kCxpStreamPacketSizeMax = 0x4010;
constexpr uint64_t kCxpConnectionConfig = 0x4014;
constexpr uint64_t kClhsMasterIdRegister = 0x10000;
// Passed as the timeout of the camera register reads in KeepCameraStreamPacketSize and
// CheckTopologyLocked.
constexpr uint32_t kTopologyReadTimeoutMs = 200;
constexpr uint8_t kSwap = 1;

std::string Str(int64_t value) {
  return std::to_string(value);
}

}  // namespace

// Prefixes each step with a fixed-width tag, so the steps of one link connection line up in the
// board's trace.
void VGCCameraInterface::Trace(const char* step) {
  board_->TraceLine(std::string("[LinkConnect       ] ") + step);
}

// Runs under connectLock_ and under the link work of the camera's ports, in that order, for the
// whole sequence. Every return after the try leaves the link either confirmed, or marked failed
// through SetLinkFailed. The early returns and anything thrown before the try leave the link flags
// as they were.
int VGCCameraInterface::LinkConnect() {
  Logger* logger = GetLogger();
  if (board_ == nullptr) {
    Log(logger, 5, [] { return std::string("No physical interface for camera found"); });
    return status::kInvalidCamera;
  }
  RecursiveLockGuard connecting(connectLock_);
  const CameraLinkWork work = board_->HoldLinkWork(LinkWorkPorts());
  Trace("Entered.");
  // Camera Link needs neither value. Every other interface needs both before any step runs.
  // Example: a CoaXPress camera with linkSpeed_ 0 returns kIncompleteDiscovery here and touches
  // nothing.
  if (interfaceKind_ != kInterfaceCameraLink && (linkSpeed_ == 0 || streamPacketSize_ == 0)) {
    Log(logger, 5, [] { return std::string("No link speed or no stream packet size set"); });
    return status::kIncompleteDiscovery;
  }
  // A link connection that fails leaves nothing linked that it did not check: whatever step
  // failed, the camera is neither linked nor watched, and reaches no camera, until a link
  // connection confirms it. A topology mismatch comes after the camera was confirmed.
  int result = status::kInternal;
  try {
    result = LinkConnectSteps(board_->GetDiscoveryInfo(true));
  } catch (...) {
    SetLinkFailed();
    throw;
  }
  // kLayoutMismatch comes only after the identity was confirmed, so the link stays up. Every other
  // failure clears it.
  if (result != status::kOk && result != status::kLayoutMismatch) SetLinkFailed();
  return result;
}

// A replaced camera does not get linkFailed_. AccessRefusal then keeps reporting kInvalidCamera
// for it rather than kLinkNotUp.
void VGCCameraInterface::SetLinkFailed() {
  linkConnected_.store(false);
  syncMonitorEnabled_.store(false);
  if (!replaced_.load()) linkFailed_.store(true);
}

// A replaced camera outranks a failed link.
int32_t VGCCameraInterface::AccessRefusal() const {
  if (replaced_.load()) return status::kInvalidCamera;
  if (linkFailed_.load()) return status::kLinkNotUp;
  return status::kOk;
}

// Pairs and records the links and locks them only when the camera is not linked or has come back.
// The master check, port mapping, camera configuration, identity check and topology check run on
// every call.
int VGCCameraInterface::LinkConnectSteps(DiscoveryInfo* info) {
  Logger* logger = GetLogger();
  if (info == nullptr) {
    // Without discovery information nothing can be paired or recorded.
    Log(logger, 5, [] { return std::string("No master for camera set or detected"); });
    return status::kNoMaster;
  }

  // A camera whose links were up may have lost them since (its power cut and back, its cable
  // pulled and plugged back): it has come back at the rate it starts at, and its links are
  // brought up again as at its first connection, from that rate.
  const bool comeBack = IsLinkConnected() && !IsLinkSynchronized(true);
  // An already linked camera whose links are still synchronized skips pairing and locking and goes
  // straight to the master check.
  if (!IsLinkConnected() || comeBack) {
    Log(logger, 2, [] { return std::string("Connecting camera..."); });
    uint32_t found = 0;
    uint32_t configured = 0;
    uint32_t needsLayout = 0;
    // Counts the slots with a camera port (found) and those that also have an applet port
    // (configured). Slots without an applet port become bits of needsLayout. The scan stops once
    // linkCount_ slots are found.
    for (uint32_t slot = 0; slot < kLinkSlots && found < linkCount_; ++slot) {
      const CameraLinkSlot link = LinkSlot(slot);
      if (link.fgPort != kUnset) {
        ++found;
        if (link.appletPort != kUnset) {
          ++configured;
        } else {
          needsLayout |= 1u << slot;
        }
      }
      // The check runs after every slot, so either every found slot has an applet port or none
      // does. Example: slot 0 unpaired gives found 1, configured 0, which passes. Slot 1 paired
      // then gives found 2, configured 1, which fails. If all slots are unpaired, configured stays
      // 0 and passes.
      if (configured > 0 && found != configured) {
        Log(logger, 5, [] {
          return std::string("Number of links configured does not match number of links found!");
        });
        Log(logger, 2,
            [&] { return "Links found: " + Str(found) + ", expected: " + Str(configured); });
        return status::kIncompleteDiscovery;
      }
    }

    // A nonzero mask pairs the links from the discovery information. A zero mask records the
    // pairing the slots already hold.
    const int layout = ConnectLinkLayout(info, needsLayout);
    if (layout != status::kOk) return layout;

    // Read after the layout step, which may have moved the master port.
    portIndex_ = info->GetMasterPort(GetMasterId());
    // Set only at the first connection. Later calls keep the rate the camera starts at, which a
    // come-back lock uses.
    if (discoverySpeed_ == 0) discoverySpeed_ = linkSpeed_.load();
    const int recorded = RecordConnectionParameters(info);
    if (recorded != status::kOk) return recorded;

    Log(logger, 2, [] { return std::string("Synchronize link speed..."); });
    const int locked =
        board_->LockLinks(static_cast<uint32_t>(info->GetLinkPortMask(GetMasterId(), -1)),
                          comeBack ? discoverySpeed_.load() : linkSpeed_.load());
    if (locked != status::kOk) {
      Log(logger, 5, [] { return std::string("Failed to detect the current link speed"); });
      return locked;
    }
    Trace("Link speed detected.");
    Log(logger, 2, [] { return std::string("Camera connected."); });
  }

  // Also checked when the pairing block was skipped, since a zero master id or a negative port
  // leaves no command port.
  if (GetMasterId() == 0 || portIndex_ < 0) {
    Log(logger, 5, [] { return std::string("No master for camera set or detected"); });
    return status::kNoMaster;
  }
  UpdatePortMapping(info);
  Trace("Discovery Mux updated.");

  // The camera is written to only when its command port is the applet port of its first link slot.
  // Otherwise the sequence goes on to the identity check.
  if (static_cast<uint32_t>(portIndex_) == LinkSlot(0).appletPort) {
    const int configuredCamera = ConfigureCamera();
    if (configuredCamera != status::kOk) return configuredCamera;
  }
  // The links are up: the camera that answers on them must be this one.
  const int identity = ConfirmIdentity();
  if (identity != status::kOk) return identity;

  // Both flags are set only once the answering camera is confirmed.
  linkConnected_.store(true);
  syncMonitorEnabled_.store(true);
  RestartSyncClock();
  Trace("Leaving.");
  // connectLock_ is already held here, so the Locked variant is used. A mismatch is reported, but
  // the link stays up.
  return CheckTopologyLocked() ? status::kOk : status::kLayoutMismatch;
}

// Either fills links_ from the discovery information for the slots in needsLayoutMask, or
// registers the slots' existing pairings in info.
int VGCCameraInterface::ConnectLinkLayout(DiscoveryInfo* info, uint32_t needsLayoutMask) {
  Logger* logger = GetLogger();
  const uint32_t masterId = GetMasterId();
  if (needsLayoutMask != 0) {
    Log(logger, 2, [] { return std::string("Determining camera link layout..."); });
    uint32_t link = kUnset;
    info->GetFirstLinkPort(masterId, &link, 0);
    // When the first discovered link index is above 0, the master port becomes that link's port.
    if (link != kUnset && link > 0) {
      info->SetMasterPort(masterId, static_cast<uint32_t>(info->GetLinkPort(masterId, link)));
    }
    const int allocated = VGCBoardInterface::Of(board_)->AllocateCameraOperators(info, masterId);
    if (allocated != status::kOk) return allocated;
    // Every discovered link takes its applet port from the pairing. A link index without a
    // slot in the camera has no port here either, and is reported like one.
    while (link != kUnset) {
      uint32_t fgPort = kUnset;
      if (GetLinkFgPort(link, &fgPort) != status::kOk || fgPort == kUnset) {
        Log(logger, 5, [] { return std::string("Discovery info contains unconnected ports!"); });
        Log(logger, 2,
            [&] { return "Camera master id: " + Str(masterId) + ", extension id: " + Str(link); });
        return status::kInternal;
      }
      const auto applet = static_cast<uint32_t>(info->GetPortAppletPort(fgPort));
      const auto appletMasterId = static_cast<uint32_t>(info->GetAppletPortMasterId(applet));
      const auto extensionId = static_cast<uint32_t>(info->GetAppletPortExtensionId(applet));
      {
        RecursiveLockGuard guard(fieldLock_);
        // Written under fieldLock_, the lock this class takes around the camera's recorded fields.
        links_[link] = {fgPort, applet, appletMasterId, extensionId};
      }
      info->GetNextLinkPort(masterId, static_cast<int32_t>(link), &link);
    }
    return status::kOk;
  }

  Log(logger, 2, [] { return std::string("Connecting ports..."); });
  try {
    uint32_t paired = 0;
    // Stops after linkCount_ pairings or at the last slot. Slots missing either port are skipped.
    for (uint32_t slot = 0; paired < linkCount_ && slot < kLinkSlots; ++slot) {
      const CameraLinkSlot link = LinkSlot(slot);
      if (link.fgPort == kUnset || link.appletPort == kUnset) continue;
      // The first paired slot sets the master port when it is not slot 0. Example: slot 0 unset
      // and slot 1 paired with applet port 3 sets the master port to 3.
      if (slot != 0 && paired == 0) info->SetMasterPort(masterId, link.appletPort);
      info->LinkCameraToAppletLink(static_cast<int32_t>(masterId), slot, link.appletMasterId,
                                   link.appletLinkOrderIndex);
      ++paired;
    }
  } catch (const std::exception& e) {
    Log(logger, 5, [&] { return std::string("Failed to connect ports on camera: ") + e.what(); });
    return status::kIncompleteDiscovery;
  } catch (...) {
    Log(logger, 5, [] { return std::string("Failed to connect ports on camera"); });
    return status::kIncompleteDiscovery;
  }
  return status::kOk;
}

// Logs the values first, so the record shows them even when writing them throws.
int VGCCameraInterface::RecordConnectionParameters(DiscoveryInfo* info) {
  Logger* logger = GetLogger();
  const uint32_t masterId = GetMasterId();
  Log(logger, 2, [] { return std::string("Setting camera connection parameters..."); });
  Log(logger, 2, [&] { return "Master ID: " + Str(masterId); });
  Log(logger, 2, [&] { return "Command port: " + Str(portIndex_); });
  Log(logger, 2, [&] { return "Bitrate: " + Str(linkSpeed_); });
  Log(logger, 2, [&] { return "Discovery Bitrate: " + Str(discoverySpeed_); });
  Log(logger, 2, [&] { return "Stream packet size: " + Str(streamPacketSize_); });
  Log(logger, 2, [&] { return "Control packet size: " + Str(controlPacketSize_); });
  try {
    // A Camera Link link has no bit rate of its own: its speed 0 is none to record.
    if (interfaceKind_ != kInterfaceCameraLink || linkSpeed_ != 0) {
      info->SetLinkBitRate(masterId, static_cast<int32_t>(linkSpeed_));
      info->SetDiscoveryBitRate(masterId, static_cast<int32_t>(discoverySpeed_));
    }
    // Packet sizes are recorded for every interface, Camera Link included.
    info->SetStreamPacketSize(masterId, streamPacketSize_);
    info->SetControlPacketSize(masterId, controlPacketSize_);
  } catch (const std::exception& e) {
    Log(logger, 5, [&] { return std::string("Failed to set connection parameters: ") + e.what(); });
    return status::kInternal;
  } catch (...) {
    Log(logger, 5, [] { return std::string("Failed to set connection parameters"); });
    return status::kInternal;
  }
  Trace("Masters connected.");
  return status::kOk;
}

// For CoaXPress, writes the master id, fetches the control packet size and sends the stream packet
// size before the link configuration. For Camera Link HS, writes the master id after it.
int VGCCameraInterface::ConfigureCamera() {
  Logger* logger = GetLogger();
  const uint32_t masterId = GetMasterId();
  const auto port = static_cast<uint32_t>(portIndex_);
  Log(logger, 2, [] { return std::string("Setting up total number of links..."); });
  const int links = VGCBoardInterface::Of(board_)->CountLinksOfMaster(masterId);
  // The link configuration needs the master's link count, so none or an error stops here.
  if (links <= 0) {
    Log(logger, 5, [] { return std::string("Failed to get total number of links!"); });
    return status::kInternal;
  }

  if (board_->IsCxp()) {
    Log(logger, 2, [] { return std::string("Setting camera master id and packet sizes..."); });
    // A master id the camera does not take is only logged. The connection goes on.
    if (board_->WriteRegisterFlagged(port, kCxpMasterHostConnectionId, masterId, kSwap) !=
        status::kOk) {
      Log(logger, 4, [] { return std::string("Failed to set the master id on the camera"); });
    }
    Trace("MasterHostLinkId set.");
    // Starts from the stored size, so a failed read keeps it. A successful read replaces it with
    // the camera's value.
    uint32_t controlPacketSize = controlPacketSize_.load();
    if (board_->GetControlPacketSizeMax(port, &controlPacketSize) != status::kOk) {
      Log(logger, 4,
          [] { return std::string("Failed to get the control packet size on the camera"); });
    }
    controlPacketSize_.store(controlPacketSize);
    Trace("Control packet size set.");
    if (streamPacketSize_ == 0) {
      Log(logger, 5, [] { return std::string("No stream packet size set"); });
      return status::kIncompleteDiscovery;
    }
    // A refused size does not stop the connection. KeepCameraStreamPacketSize adopts the camera's
    // own size.
    if (const int refused = board_->SetStreamPacketSize(port, streamPacketSize_);
        refused != status::kOk) {
      KeepCameraStreamPacketSize(port, refused);
    }
    Trace("Stream packet size set.");
  }

  Log(logger, 2, [] { return std::string("Setting the link speed..."); });
  const int configured =
      board_->SetLinkConfig(linkSpeed_, masterId, static_cast<uint32_t>(links), 0);
  if (configured != status::kOk) {
    Log(logger, 5,
        [] { return std::string("Failed to set the link speed and connect to the camera"); });
    return configured;
  }
  Trace("Link speed set and connected.");
  if (board_->IsClhs()) {
    Log(logger, 2, [] { return std::string("Setting camera master id..."); });
    if (board_->WriteRegisterFlagged(port, kClhsMasterIdRegister, masterId, kSwap) != status::kOk) {
      Log(logger, 4, [] { return std::string("Failed to set the master id on the camera"); });
    }
  }
  Log(logger, 2, [] { return std::string("Links physically connected."); });
  return status::kOk;
}

// The camera keeps its own stream packet size when it refuses the one it was sent: that is what
// the camera's STREAMPACKETSIZE then reads and a board configuration saves, never the refused
// one. The refusal is told; the link connection goes on with the camera's size.
void VGCCameraInterface::KeepCameraStreamPacketSize(uint32_t port, int refusal) {
  // Kept before it is overwritten, so the log names the size that was refused.
  const uint32_t refused = streamPacketSize_.load();
  uint32_t running = 0;
  const bool known = board_->ReadRegisterWithTimeout(port, kCxpStreamPacketSizeMax, &running, kSwap,
                                                     kTopologyReadTimeoutMs) == status::kOk;
  if (known) {
    streamPacketSize_.store(running);
    // Without discovery information, only the member takes the camera's size.
    if (DiscoveryInfo* info = board_->GetDiscoveryInfo(false)) {
      try {
        info->SetStreamPacketSize(GetMasterId(), running);
      } catch (const std::exception&) {
        // A master the record does not know keeps no packet size there.
      }
    }
  }
  Log(GetLogger(), 5, [&] {
    return "The camera on port " + Str(port) + " refuses the stream packet size " + Str(refused) +
           " (" + Str(refusal) + "): " +
           (known ? "it keeps " + Str(running) + " bytes, which its STREAMPACKETSIZE now reads"
                  : std::string("its own could not be read; STREAMPACKETSIZE keeps the size "
                                "sent"));
  });
}

// Returns kOk only when the camera on the command port tells a complete identity that matches the
// kept one. It sets replaced_ and linkFailed_ to match the outcome.
int VGCCameraInterface::ConfirmIdentity() {
  // The kept identity is copied under fieldLock_. The port read below then runs without the lock
  // held.
  std::optional<CameraInfoTexts> kept;
  {
    RecursiveLockGuard guard(fieldLock_);
    if (cameraInfoValid_) kept.emplace(cameraInfo_);
  }
  Logger* logger = GetLogger();
  const int32_t port = portIndex_.load();
  const std::optional<CameraInfoTexts> answering =
      board_->ReadCameraInfo(static_cast<uint32_t>(port));
  // No answer, an incomplete answer, or an answer that does not tell the kept identity all give
  // kLinkNotUp and leave replaced_ as it was.
  if (!answering || !answering->IsComplete() || (kept && !answering->TellsIdentityOf(*kept))) {
    Log(logger, 5, [&] {
      return "The camera on port " + Str(port) + " did not tell its identity; it is not linked";
    });
    return status::kLinkNotUp;
  }
  if (!kept) {
    // A camera whose identity was never read (made by a board configuration load) keeps the one
    // its first link connection reads: every later connection links only that camera.
    RecursiveLockGuard guard(fieldLock_);
    // Checked again under the lock, since another thread may have stored an identity after the
    // copy above.
    if (!cameraInfoValid_) SetCameraInfoLocked(&answering->Record());
    kept.emplace(cameraInfo_);
  }
  if (answering->IsSameCamera(*kept)) {
    replaced_.store(false);
    linkFailed_.store(false);
    return status::kOk;
  }
  // linkFailed_ is cleared, so AccessRefusal reports the replacement (kInvalidCamera) and not a
  // link failure.
  replaced_.store(true);
  linkFailed_.store(false);
  Log(logger, 5, [&] {
    return "Another camera answers on port " + Str(port) + ": " + answering->Identity() +
           " in place of " + kept->Identity() + "; a port scan takes it";
  });
  return status::kInvalidCamera;
}

std::string VGCCameraInterface::ReplacedText() const {
  return "its last link connection found another camera on port " + Str(portIndex_.load()) +
         " (an error record named both cameras): the handle reaches no camera until "
         "Vgc_LinkConnect finds its own camera there again, and a port scan gives the other "
         "camera a handle of its own";
}

// Copies the mapping from the discovery information into the board. The log reads it back from the
// board.
void VGCCameraInterface::UpdatePortMapping(DiscoveryInfo* info) {
  board_->SetPortMapping(info->GetPortMapping());
  Logger* logger = GetLogger();
  Log(logger, 2, [&] {
    std::ostringstream text;
    text << "Current link layout of board: 0x" << std::hex << board_->GetPortMapping();
    return text.str();
  });
}

// Public entry point. LinkConnectSteps already holds connectLock_ and calls CheckTopologyLocked
// directly.
bool VGCCameraInterface::CheckTopology() {
  RecursiveLockGuard connecting(connectLock_);
  return CheckTopologyLocked();
}

// topologyOk_ starts true and each failed check clears it. Missing counts return at once, while
// unconnected links are all logged before the result.
bool VGCCameraInterface::CheckTopologyLocked() {
  Logger* logger = GetLogger();
  Log(logger, 2, [] { return std::string("Checking topology..."); });
  topologyOk_ = true;
  DiscoveryInfo* info = board_->GetDiscoveryInfo(false);
  if (info == nullptr) {
    topologyOk_ = false;
    return false;
  }
  // The camera operator is the master id of the command port's applet port.
  const int32_t operatorId = info->GetAppletPortMasterId(static_cast<uint32_t>(portIndex_));
  const auto fk = static_cast<uint32_t>(operatorId);
  const int32_t operatorLinks = info->GetAppletLinkCount(fk);
  if (operatorLinks < 0) {
    topologyOk_ = false;
    return false;
  }

  const bool topologyFirmware = board_->HasTopologyCheckFirmware();
  // Without the firmware check, every applet link of the operator must have a partner port.
  if (!topologyFirmware) {
    for (int32_t extension = 0; extension < operatorLinks; ++extension) {
      const int32_t applet = info->FindAppletPort(fk, static_cast<uint32_t>(extension));
      if (info->GetAppletPortPartner(static_cast<uint32_t>(applet)) == -1) {
        Log(logger, 2, [&] {
          return "Camera operator requires " + Str(operatorLinks) + " links; link " + Str(applet) +
                 " is unconnected";
        });
        topologyOk_ = false;
      }
    }
  }

  // CoaXPress only: every camera link must reach the same operator, and the camera's configured
  // link count must fit it.
  if (board_->IsCxp()) {
    const uint32_t masterId = GetMasterId();
    const int32_t cameraLinks = info->GetLinkCount(masterId);
    if (cameraLinks < 0) {
      topologyOk_ = false;
      return false;
    }
    for (int32_t link = 0; link < cameraLinks; ++link) {
      const int32_t port = info->GetLinkPort(masterId, static_cast<uint32_t>(link));
      if (port == -1) {
        topologyOk_ = false;
        continue;
      }
      const int32_t applet = info->GetPortAppletPort(static_cast<uint32_t>(port));
      if (applet == -1 ||
          info->GetAppletPortMasterId(static_cast<uint32_t>(applet)) != operatorId) {
        Log(logger, 4, [&] {
          return "Camera has " + Str(cameraLinks) +
                 " active links; not all links are connected to the same camera operator";
        });
        topologyOk_ = false;
      }
    }
    // An unreadable configuration is logged and does not count as a mismatch.
    uint32_t connectionConfig = 0;
    if (board_->ReadRegisterWithTimeout(static_cast<uint32_t>(portIndex_), kCxpConnectionConfig,
                                        &connectionConfig, kSwap,
                                        kTopologyReadTimeoutMs) != status::kOk) {
      Log(logger, 4, [] { return std::string("Failed to read link configuration from camera"); });
      return topologyOk_;
    }
    // The upper 16 bits hold the link count. Example: 0x00040000 gives 4.
    const uint32_t configuredLinks = connectionConfig >> 16;
    if (configuredLinks == static_cast<uint32_t>(operatorLinks)) return topologyOk_;
    Log(logger, 3, [&] {
      return "Camera is configured to use " + Str(configuredLinks) +
             " links; camera operator provides " + Str(operatorLinks) + " links";
    });
    // With topology firmware, a camera using fewer links than the operator provides passes.
    // Example: 2 configured against 4 passes with that firmware and fails without it. More links
    // always fail.
    if (configuredLinks < static_cast<uint32_t>(operatorLinks) && topologyFirmware) {
      return topologyOk_;
    }
    Log(logger, 4,
        [] { return std::string("Applet topology does not match connected camera(s)"); });
    Log(logger, 3, [] {
      return std::string("Please check if the applet used matches the camera(s) connected");
    });
    topologyOk_ = false;
  }
  return topologyOk_;
}

}  // namespace vexa::genicam
