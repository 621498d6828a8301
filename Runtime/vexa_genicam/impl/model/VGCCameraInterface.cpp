/*
 * Keeps the state of one camera on a board. Single-valued settings and flags live in atomics that
 * are read and written one at a time. The link records, node map, register port, stored strings
 * and device information sit behind the recursive field lock. The constructor fixes the board,
 * interface kind, logger and initial wait, seeds the control packet size and link speed for
 * kInterfaceClhs and kInterfaceCxp, and starts the sync clock. Derived answers (master port, link
 * work ports, link synchronisation) combine these fields with the board's discovery information,
 * and the device information is read lazily through the board.
 */
#include "model/VGCCameraInterface.h"

#include <GenApi/GenApi.h>
#include <vexa/templates/platform/Clock.h>
#include <vexa/templates/platform/TweakProperties.h>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "model/CTransportLayer.h"
#include "model/VGCInterface.h"

namespace vexa::genicam {

namespace {

namespace platform = vexa::templates::platform;

// Same value as the unset marker of every CameraLinkSlot field; used as a link number, it selects
// the camera-wide applet master id instead of a slot.
constexpr uint32_t kUnset = 0xFFFFFFFF;
// Bounds the link count, which may be at most this, and each slot's port, applet port and order
// index, which must be below it.
constexpr uint32_t kMaxLinks = 4;

// The grace period after creation or connection; a negative setting is a period that never
// ends, so the camera's link is never checked.
int32_t ReadInitialWait() {
  // Read once, in the constructor; with the default 0 the grace period lasts only while no
  // millisecond has passed since the clock was restarted, because the test is elapsed <= wait.
  return platform::TweakProperties::Get<int>("VGC::SyncMonitorInitialWaitInMs", 0, nullptr);
}

}  // namespace

// The logger is looked up here, before the camera is shared, so that no caller fills it in.
VGCCameraInterface::VGCCameraInterface(VGCInterface* board, uint32_t portIndex)
    : board_(board),
      interfaceKind_(board != nullptr ? board->GetInterfaceKind() : kInterfaceNone),
      logger_(GetNamedLogger("vexa.genicam.VGCCameraInterface")),
      initialWaitMs_(ReadInitialWait()),
      portIndex_(static_cast<int32_t>(portIndex)) {
  // Other interface kinds, and a camera made without a board (kInterfaceNone), keep control packet
  // size and link speed at 0 until they are set.
  if (interfaceKind_ == kInterfaceClhs) {
    controlPacketSize_ = 0x2000;
    linkSpeed_ = 10000;
  } else if (interfaceKind_ == kInterfaceCxp) {
    controlPacketSize_ = 0x200;
    linkSpeed_ = 3125;
  }
  // Starts the first grace period at creation, so a new camera counts as synchronised until
  // initialWaitMs_ has passed.
  RestartSyncClock();
}

// The last owner: no other thread reaches the camera any more.
VGCCameraInterface::~VGCCameraInterface() NO_THREAD_SAFETY_ANALYSIS {
  delete nodeMap_;
  delete transportLayer_;
}

Logger* VGCCameraInterface::GetLogger() {
  return logger_;
}

int VGCCameraInterface::SetLinkSpeed(int32_t speed) {
  if (!IsSupportedBitRate(speed)) return status::kInvalidLinkSpeed;
  linkSpeed_.store(static_cast<uint32_t>(speed));
  return status::kOk;
}

int VGCCameraInterface::SetLinkCount(uint32_t count) {
  // Counts 0 through 4 pass, 0 included; 5 and above are refused and leave the stored count as it
  // was.
  if (count > kMaxLinks) return status::kInvalidArgument;
  linkCount_.store(count);
  return status::kOk;
}

int VGCCameraInterface::SetStreamPacketSize(uint32_t bytes) {
  // Any size is taken, 0 included; this setter never fails.
  streamPacketSize_.store(bytes);
  return status::kOk;
}

void VGCCameraInterface::SetGenICamConnected(bool connected) {
  if (!connected) {
    // The node map refers to the register port: it goes first.
    SetNodeMap(nullptr);
    SetTransportLayer(nullptr);
  }
  genicamConnected_.store(connected);
}

int VGCCameraInterface::DisableSyncMonitor() {
  syncMonitorEnabled_.store(false);
  return status::kOk;
}

GenApi::CNodeMapRef* VGCCameraInterface::GetNodeMap() const {
  RecursiveLockGuard guard(fieldLock_);
  return nodeMap_;
}

void VGCCameraInterface::SetNodeMap(GenApi::CNodeMapRef* nodeMap) {
  RecursiveLockGuard guard(fieldLock_);
  // Passing the pointer already held does nothing, so setting the same node map again does not
  // delete the map it then keeps; SetNodeMap(nullptr) deletes the held map and clears the field.
  if (nodeMap_ == nodeMap) return;
  delete nodeMap_;
  nodeMap_ = nodeMap;
}

CTransportLayer* VGCCameraInterface::GetTransportLayer() const {
  RecursiveLockGuard guard(fieldLock_);
  return transportLayer_;
}

void VGCCameraInterface::SetTransportLayer(CTransportLayer* port) {
  RecursiveLockGuard guard(fieldLock_);
  // Same rule as SetNodeMap: the held port is not deleted by setting it again.
  if (transportLayer_ == port) return;
  delete transportLayer_;
  transportLayer_ = port;
}

const char* VGCCameraInterface::KeepString(const std::string& text) {
  RecursiveLockGuard guard(fieldLock_);
  // A text already in the set returns the existing element, so equal strings share one copy;
  // std::set nodes never move, so the pointer stays valid until the set is destroyed with the
  // camera.
  return stringValueCache_.insert(text).first->c_str();
}

// --- link slots ------------------------------------------------------------------------------

CameraLinkSlot* VGCCameraInterface::GetLinkSlot(uint32_t link) {
  // Answers null for link 4 and above; takes no lock, so the pointer is only for use while no
  // other thread reaches the camera.
  return link < kLinkSlots ? &links_[link] : nullptr;
}

CameraLinkSlot VGCCameraInterface::LinkSlot(uint32_t link) const {
  RecursiveLockGuard guard(fieldLock_);
  return links_[link];
}

int VGCCameraInterface::GetSlotField(uint32_t link, uint32_t CameraLinkSlot::*field,
                                     uint32_t* out) const {
  if (link >= kLinkSlots) return status::kInvalidArgument;
  RecursiveLockGuard guard(fieldLock_);
  // The whole record is copied under the lock, then the chosen field is read through the member
  // pointer; *out is written only on success.
  const CameraLinkSlot slot = links_[link];
  *out = slot.*field;
  return status::kOk;
}

int VGCCameraInterface::SetSlotField(uint32_t link, uint32_t CameraLinkSlot::*field, uint32_t value,
                                     uint32_t bound) {
  // With bound kMaxLinks, SetLinkFgPort(1, 3) is stored but SetLinkFgPort(1, 4) is refused, so
  // these setters can never write the unset marker back.
  if (link >= kLinkSlots || value >= bound) return status::kInvalidArgument;
  RecursiveLockGuard guard(fieldLock_);
  CameraLinkSlot slot = links_[link];
  slot.*field = value;
  links_[link] = slot;
  return status::kOk;
}

int VGCCameraInterface::GetLinkFgPort(uint32_t link, uint32_t* out) const {
  return GetSlotField(link, &CameraLinkSlot::fgPort, out);
}

int VGCCameraInterface::SetLinkFgPort(uint32_t link, uint32_t port) {
  return SetSlotField(link, &CameraLinkSlot::fgPort, port, kMaxLinks);
}

int VGCCameraInterface::GetLinkAppletPort(uint32_t link, uint32_t* out) const {
  return GetSlotField(link, &CameraLinkSlot::appletPort, out);
}

int VGCCameraInterface::SetLinkAppletPort(uint32_t link, uint32_t port) {
  return SetSlotField(link, &CameraLinkSlot::appletPort, port, kMaxLinks);
}

int VGCCameraInterface::GetLinkAppletLinkOrderIndex(uint32_t link, uint32_t* out) const {
  return GetSlotField(link, &CameraLinkSlot::appletLinkOrderIndex, out);
}

int VGCCameraInterface::SetLinkAppletLinkOrderIndex(uint32_t link, uint32_t index) {
  return SetSlotField(link, &CameraLinkSlot::appletLinkOrderIndex, index, kMaxLinks);
}

int VGCCameraInterface::GetLinkAppletMasterId(uint32_t link, uint32_t* out) const {
  // A camera-wide id other than kUnset answers for any link without a range check, so link 7 then
  // also succeeds; only while it is unset do the slot value and the link bound apply.
  const uint32_t cameraWide = cameraAppletMasterId_.load();
  if (cameraWide != kUnset) {
    *out = cameraWide;
    return status::kOk;
  }
  return GetSlotField(link, &CameraLinkSlot::appletMasterId, out);
}

int VGCCameraInterface::SetLinkAppletMasterId(uint32_t link, uint32_t id) {
  if (link == kUnset) cameraAppletMasterId_.store(id);
  if (link >= kLinkSlots) return status::kInvalidArgument;
  RecursiveLockGuard guard(fieldLock_);
  links_[link].appletMasterId = id;  // any id, no range
  return status::kOk;
}

int VGCCameraInterface::IsMasterLink(uint32_t link, uint32_t* out) const {
  if (link >= kLinkSlots) return status::kInvalidArgument;
  *out = link == 0 ? 1 : 0;
  return status::kOk;
}

// --- derived values --------------------------------------------------------------------------

uint32_t VGCCameraInterface::LinkWorkPorts() const {
  // Builds one bit per known port. Example: slots with fgPort 2 and 3, an aside link on 5 and port
  // index 0 give bits 0, 2, 3 and 5, that is 0x2D; unset fields and ports of 32 or more fail the
  // port < 32 test.
  uint32_t ports = 0;
  const auto add = [&ports](uint32_t port) {
    if (port < 32) ports |= 1u << port;
  };
  {
    RecursiveLockGuard guard(fieldLock_);
    for (uint32_t link = 0; link < kLinkSlots; ++link) {
      add(links_[link].fgPort);
      add(linksAside_[link].fgPort);
    }
  }
  // A negative port index adds nothing; with no ports known the mask is 0, which HoldLinkWork
  // widens to every port of the board.
  const int32_t port = portIndex_.load();
  if (port >= 0) add(static_cast<uint32_t>(port));
  return ports;
}

int32_t VGCCameraInterface::GetMasterPort() {
  if (IsLinkConnected()) return portIndex_.load();
  // Without a connected link, the discovery information is asked for the master link port of this
  // camera's master id; its applet partner is preferred, and the physical port answers when no
  // partner is recorded.
  if (DiscoveryInfo* info = board_ != nullptr ? board_->GetDiscoveryInfo(false) : nullptr) {
    const int32_t port = info->GetMasterLinkPort(GetMasterId());
    if (port != -1) {
      const int32_t appletPort = info->GetPortAppletPort(static_cast<uint32_t>(port));
      return appletPort != -1 ? appletPort : port;
    }
  }
  // Last resort: the first slot, in link order, whose fgPort is set.
  RecursiveLockGuard guard(fieldLock_);
  for (uint32_t link = 0; link < kLinkSlots; ++link) {
    if (links_[link].fgPort != kUnset) return static_cast<int32_t>(links_[link].fgPort);
  }
  return -1;
}

const VgcCameraInfo* VGCCameraInterface::GetCameraInfo() {
  {
    RecursiveLockGuard guard(fieldLock_);
    if (cameraInfoValid_) return &cameraInfo_;
    // Within the retry pause the call answers null at once, before the dummy and board checks.
    if (!cameraInfoRetry_.Allows(platform::GetMonotonicMilliseconds())) return nullptr;
  }
  if (IsDummy() || board_ == nullptr) return nullptr;
  // The read goes out to the board without the field lock; a second caller that read meanwhile
  // keeps the texts stored first, which callers may hold. Texts of a read that failed (the link
  // was down, say) are not stored, and the camera is given a pause before it is read again.
  const std::optional<CameraInfoTexts> read =
      board_->ReadCameraInfo(static_cast<uint32_t>(portIndex_.load()));
  RecursiveLockGuard guard(fieldLock_);
  if (!cameraInfoValid_ && read) {
    // Only an incomplete read feeds cameraInfoRetry_.Failed and lengthens the pause; a complete
    // one is stored.
    if (read->IsComplete()) {
      SetCameraInfoLocked(&read->Record());
    } else {
      cameraInfoRetry_.Failed(platform::GetMonotonicMilliseconds());
    }
  }
  return cameraInfoValid_ ? &cameraInfo_ : nullptr;
}

void VGCCameraInterface::SetCameraInfo(const VgcCameraInfo* info) {
  RecursiveLockGuard guard(fieldLock_);
  SetCameraInfoLocked(info);
}

void VGCCameraInterface::SetCameraInfo(const std::optional<CameraInfoTexts>& texts) {
  if (texts && texts->IsComplete()) SetCameraInfo(&texts->Record());
}

void VGCCameraInterface::SetCameraInfoLocked(const VgcCameraInfo* info) {
  // The record is cleared first, so fields whose source text is null end as null pointers.
  cameraInfo_ = VgcCameraInfo{};
  if (info == nullptr) return;
  VgcCameraInfo source = *info;
  for (int i = 0; i < kCameraInfoFieldCount; ++i) {
    const char* text = CameraInfoField(source, i);
    if (text == nullptr) continue;
    // Each text is copied into deviceInfo_ under its field name and the record points at that
    // copy, so it never points into the caller's memory.
    std::string& stored = deviceInfo_[kCameraInfoNames[i]];
    stored = text;
    CameraInfoField(cameraInfo_, i) = stored.c_str();
  }
  // Marked valid even when some fields were null; GetCameraInfo then returns this record without
  // reading again.
  cameraInfoValid_ = true;
}

void VGCCameraInterface::RestartSyncClock() {
  // Clearing initialWaitOver_ makes the next unforced check measure the elapsed time again.
  syncStartMs_.store(platform::GetMonotonicMilliseconds());
  initialWaitOver_.store(false);
}

bool VGCCameraInterface::IsLinkSynchronized(bool force) {
  if (!force) {
    if (!IsSyncMonitorEnabled()) return true;
    if (!initialWaitOver_.load()) {
      const uint64_t start = syncStartMs_.load();
      const uint64_t now = platform::GetMonotonicMilliseconds();
      // A clock reading before the start counts as 0 elapsed rather than wrapping. Example: wait
      // 500 and start 1000; now 1400 gives 400, still within the wait; now 1600 gives 600, so the
      // flag is set and later calls skip the clock.
      const uint64_t elapsed = now > start ? now - start : 0;
      if (initialWaitMs_ < 0 || elapsed <= static_cast<uint64_t>(initialWaitMs_)) return true;
      initialWaitOver_.store(true);
    }
  }
  // Forced calls reach here directly, ignoring the monitor flag and the grace period. With no
  // board, no discovery information, or no link port for the master id, the link counts as not
  // synchronised.
  DiscoveryInfo* info = board_ != nullptr ? board_->GetDiscoveryInfo(false) : nullptr;
  if (info == nullptr) return false;
  uint32_t link = 0;
  const int32_t port = info->GetFirstLinkPort(GetMasterId(), &link, 0);
  if (port == -1) return false;
  return board_->IsLinkSynchronized(static_cast<uint32_t>(port));
}

}  // namespace vexa::genicam
