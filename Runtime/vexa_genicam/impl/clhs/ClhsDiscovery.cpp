// Discovery of the cameras on the board's two channels, and the switch of a camera's device
// configuration.
#include <cstring>
#include <string>
#include <vector>

#include <vexa/templates/platform/Clock.h>
#include <vexa/tools/logging/Logger.h>

#include "BoardPorts.h"
#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "capi/XmlUrl.h"
#include "clhs/ClhsController.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;
using vexa::tools::logging::kLevelDetail;
using vexa::tools::logging::kLevelError;
using vexa::tools::logging::kLevelWarning;

constexpr uint64_t kDeviceIdRegister = 0x10000;
constexpr uint64_t kLinkIndexRegister = 0x10004;
constexpr uint64_t kCurrentConfigRegister = 0x10010;
constexpr uint64_t kSelectConfigRegister = 0x10014;
constexpr uint64_t kConfigCountRegister = 0x10018;
constexpr uint64_t kConfigListRegister = 0x1001C;
constexpr uint64_t kHotplugRegister = 0x10174;
constexpr uint32_t kConfigAccessTimeoutMs = 500;
constexpr uint32_t kSkipAllocationFlag = 2;
constexpr int32_t kBitRate = 10000;
constexpr uint32_t kPacketSize = 8192;
constexpr uint32_t kMaxBoardIndex = 32;
// The camera's configuration list is read entry by entry; a count beyond this is not a real
// camera's and is cut here.
constexpr uint32_t kMaxConfigurations = 256;
constexpr uint64_t kLinkDropWaitMs = 250;
constexpr uint64_t kLinkReturnWaitMs = 10000;

// Counts the set bits among bits 0 and 1 only, one per channel, so any higher bits are ignored:
// mask 3 gives 2, mask 6 gives 1.
uint32_t BitCount01(uint32_t mask) {
  return (mask & 1) + ((mask >> 1) & 1);
}

// The link watch of a camera's channels, suspended on each controller that carries links of
// the camera for as long as the object lives: each suspension is resumed once, also when the
// configuration throws.
class LinkWatchSuspension {
 public:
  LinkWatchSuspension() = default;
  LinkWatchSuspension(const LinkWatchSuspension&) = delete;
  LinkWatchSuspension& operator=(const LinkWatchSuspension&) = delete;
  // Each recorded controller gets its watch resumed with the same channel mask it was suspended
  // with, in the order the suspensions were added.
  ~LinkWatchSuspension() {
    for (const Entry& entry : entries_) entry.controller->ResumeLinkWatch(entry.channels);
  }

  void Add(ClhsController* controller, uint32_t channels) {
    // The reserve is the step that can throw, and it runs before SuspendLinkWatch. The push_back
    // after it then has room and cannot fail, so no suspended watch goes unrecorded and left
    // suspended.
    entries_.reserve(entries_.size() + 1);  // a suspension made is always recorded
    controller->SuspendLinkWatch(channels);
    entries_.push_back({controller, channels});
  }

 private:
  struct Entry {
    ClhsController* controller;
    uint32_t channels;
  };
  std::vector<Entry> entries_;
};

}  // namespace

// Each port takes a 4-bit field of the applet id registers, at bits 4*port to 4*port+3. For
// example, masters 0x21 gives port 0 master 1 and port 1 master 2. A failed register read counts
// as all zeros.
void ClhsController::ReadAppletPorts(DiscoveryInfo* info) {
  uint64_t masters = 0;
  uint64_t extensions = 0;
  if (Registers().Read(Registers().Board().appletMasterId, &masters) != 0) masters = 0;
  if (Registers().Read(Registers().Board().appletExtensionId, &extensions) != 0) {
    extensions = 0;
  }
  for (uint32_t port = 0; port < clhs::kChannelCount; ++port) {
    info->SetAppletPort(port, static_cast<uint32_t>((masters >> (4 * port)) & 0xF),
                        static_cast<uint32_t>((extensions >> (4 * port)) & 0xF));
  }
  info->SetAppletPortsKnown();
}

// Returns one bit per channel whose link state is Ready at the moment of the call, with bit n
// standing for channel n.
uint32_t ClhsController::ReadyLinks() {
  uint32_t mask = 0;
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if (GetChannelLinkState(channel) == kLinkReady) mask |= 1u << channel;
  }
  return mask;
}

// A scan first resets the discovery info, then sleeps for timeout milliseconds so links can come
// up. It identifies the cameras on the Ready links and gives master links device ids. It then
// describes each master once and, unless flags carry kSkipAllocationFlag, allocates operators and
// applies the port mapping.
int ClhsController::Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask, uint32_t flags) {
  if ((portMask & 3) != 3) {
    Log(kLevelError, "Invalid port mask " + PortMaskText(portMask) +
                         ": a scan takes both channels of the board, which has " +
                         BoardPortsText(clhs::kChannelCount));
    return status::kInvalidPortMask;
  }
  // Only 0 or 10000 is accepted as a speed; beyond this check the value takes no part in the scan.
  if (speed != 0 && speed != 10000) return status::kInvalidLinkSpeed;
  DiscoveryInfo* info = registerAccess_->GetDiscoveryInfo();
  const bool allocate = (flags & kSkipAllocationFlag) == 0;
  {
    RecursiveLockGuard guard(lock_);
    info->Reset();
    ReadAppletPorts(info);
    // With allocation skipped, the existing port mapping is kept, though a successful scan still
    // applies the mapping from the new discovery info at the end.
    if (allocate) ResetPortMapping();
  }

  // The wait for links leaves the controller lock free: a link-state thread needs it to reset
  // the receiver of a link that comes up meanwhile. The links are then taken from one look under
  // the lock, after any receiver reset under way has finished and set its link Ready: a link
  // that went down during the wait is not counted.
  SleepMilliseconds(timeout);
  // This lock is held for the rest of the scan, so identification and allocation see no link-state
  // change made under it.
  RecursiveLockGuard guard(lock_);
  const uint32_t upMask = ReadyLinks();
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    channels_[channel].linkUp = (upMask >> channel) & 1u;
  }
  // A link that is not Ready because another holds its resets is named, with the holder.
  RecordRefusedResets(kBothPorts & ~upMask);
  if (upMask == 0) return status::kNoCamera;

  uint32_t masterLinks = 0;
  uint32_t extensionLinks = 0;
  // Every identification read in this scan, including the second pass after id assignment, draws
  // on this one per-channel budget.
  for (ClhsChannelRecord& record : channels_) record.identifyLeftMs = kIdentifyBudgetMs;
  IdentifyCameras(upMask, &masterLinks, &extensionLinks);
  // Links up with no camera that answers are no camera.
  if (masterLinks + extensionLinks == 0) {
    Log(kLevelError, "No camera answered on the links that are up");
    return status::kNoCamera;
  }
  if (masterLinks > 0) {
    if (const int result = AssignDeviceIds(upMask); result != 0) return result;
    // The second pass re-reads each link so that cameraMasterId holds the id just written rather
    // than the camera's earlier one.
    IdentifyCameras(upMask, &masterLinks, &extensionLinks);
  }
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((upMask & (1u << channel)) == 0) continue;
    info->SetCameraPort(channel, static_cast<uint32_t>(channels_[channel].cameraMasterId),
                        static_cast<uint32_t>(channels_[channel].linkIndex));
  }
  // A master link (linkIndex 0) is always described. An extension link is described only when its
  // master has no master port yet, and it then becomes that port. Bit rates, packet sizes and
  // camera info are set for the master port, not for the channel being looked at.
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    const ClhsChannelRecord& record = channels_[channel];
    if ((upMask & (1u << channel)) == 0 || record.cameraMasterId <= 0) continue;
    const auto masterId = static_cast<uint32_t>(record.cameraMasterId);
    bool describe = record.linkIndex == 0;
    if (record.linkIndex > 0 && info->GetMasterPort(masterId) == -1) {
      info->SetMasterPort(masterId, channel);
      describe = true;
    }
    if (!describe) continue;
    info->SetDiscoveryBitRate(masterId, kBitRate);
    info->SetLinkBitRate(masterId, kBitRate);
    info->SetStreamPacketSize(masterId, kPacketSize);
    info->SetControlPacketSize(masterId, kPacketSize);
    ReadCameraInfo(static_cast<uint32_t>(info->GetMasterPort(masterId)));
  }
  int result = 0;
  // Allocation stops at the first master id that fails, and the port mapping is applied only when
  // every allocation succeeded.
  if (allocate) {
    std::vector<uint32_t> masterIds;
    info->GetMasterIds(masterIds, true);
    for (uint32_t id : masterIds) {
      result = AllocateCameraOperators(info, id, flags);
      if (result != 0) break;
    }
  }
  if (result == 0) SetPortMapping(info->GetPortMapping());
  return result;
}

// Each access gets the deadline start plus the channel's remaining budget, and the time it took is
// then taken off the budget, down to zero. With 300 ms left, a 120 ms access leaves 180. A 400 ms
// access leaves 0, and later calls return kGenCPRetriesExhausted without touching the camera.
template <typename Access>
int ClhsController::IdentifyAccess(uint32_t channel, Access&& access) {
  ClhsChannelRecord& record = channels_[channel];
  if (record.identifyLeftMs == 0) return status::kGenCPRetriesExhausted;
  const uint64_t start = GetMonotonicMilliseconds();
  const int result = access(start + record.identifyLeftMs);
  const uint64_t spent = GetMonotonicMilliseconds() - start;
  record.identifyLeftMs = spent >= record.identifyLeftMs ? 0 : record.identifyLeftMs - spent;
  return result;
}

int ClhsController::IdentifyRead(uint32_t channel, uint64_t address, uint32_t* value) {
  return IdentifyAccess(channel, [&](uint64_t deadline) {
    return ReadCameraRegister(channel, address, value, cameraAccessTimeoutMs_, deadline);
  });
}

// For each masked channel the master id starts at -1, and a channel whose link is not up also gets
// linkIndex -1. A link index of 0 counts as a master link and any other value as an extension
// link. The counters are zeroed first, so a second call recounts. The device id is read even when
// the link index read failed.
int ClhsController::IdentifyCameras(uint32_t channelMask, uint32_t* masterLinks,
                                    uint32_t* extensionLinks) {
  *masterLinks = 0;
  *extensionLinks = 0;
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((channelMask & (1u << channel)) == 0) continue;
    ClhsChannelRecord& record = channels_[channel];
    record.cameraMasterId = -1;
    if (record.linkUp != 1) {
      record.linkIndex = -1;
      continue;
    }
    uint32_t value = 0;
    int result = IdentifyRead(channel, kLinkIndexRegister, &value);
    // The single retry comes after 10 ms and only while budget remains.
    if (result != 0 && record.identifyLeftMs != 0) {
      SleepMilliseconds(10);
      result = IdentifyRead(channel, kLinkIndexRegister, &value);
    }
    if (result == 0) {
      record.linkIndex = static_cast<int32_t>(value);
      ++(value == 0 ? *masterLinks : *extensionLinks);
    }
    if (IdentifyRead(channel, kDeviceIdRegister, &value) == 0) {
      record.cameraMasterId = static_cast<int32_t>(value);
    }
  }
  return 0;
}

int ClhsController::AssignDeviceIds(uint32_t channelMask) {
  uint32_t boardIndex = GetBoardIndex();
  // The board index is clamped so it stays within the upper byte of the device id.
  if (boardIndex > kMaxBoardIndex) boardIndex = kMaxBoardIndex;
  int result = 0;
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    ClhsChannelRecord& record = channels_[channel];
    // A camera that used up its identification budget is left out.
    if ((channelMask & (1u << channel)) == 0 || record.linkIndex != 0 || record.linkUp != 1 ||
        record.identifyLeftMs == 0) {
      continue;
    }
    // The low byte is channel plus one and the next byte is the board index: board 3, channel 1
    // gives 0x302.
    const uint32_t deviceId = (channel + 1) | (boardIndex << 8);
    if (IdentifyAccess(channel, [&](uint64_t deadline) {
          return WriteCameraRegister(channel, kDeviceIdRegister, deviceId, cameraAccessTimeoutMs_,
                                     deadline);
        }) != 0) {
      // A write failure sets the master id to 1 and records kDeviceIdRejected. A read-back failure
      // records kDeviceIdReadBack. Each later success sets the result back to 0, so the return
      // value reflects the last channel handled.
      record.cameraMasterId = 1;
      result = status::kDeviceIdRejected;
      continue;
    }
    uint32_t value = 0;
    if (IdentifyRead(channel, kDeviceIdRegister, &value) != 0) {
      result = status::kDeviceIdReadBack;
      continue;
    }
    record.cameraMasterId = static_cast<int32_t>(value);
    result = 0;
  }
  return result;
}

// The second parameter is unused. With no info passed, the controller's own discovery info is
// used, and the master's master port and link port mask come from it.
int ClhsController::SetLinkConfig(uint32_t masterId, uint32_t, uint32_t kind, DiscoveryInfo* info) {
  if (info == nullptr) info = registerAccess_->GetDiscoveryInfo();
  const int32_t port = info->GetMasterPort(masterId);
  const auto mask = static_cast<uint32_t>(info->GetLinkPortMask(masterId, -1));
  if (port < 0) return status::kInvalidArgument;
  // Held until the peers' link watch is resumed: their boards are not released meanwhile.
  std::vector<HeldController> peers;
  CollectPeerControllers(masterId, peers);
  // Declared after peers, so it is destroyed first and resumes every watch while the peers are
  // still held, including on early return or throw.
  LinkWatchSuspension suspension;
  for (const HeldController& peer : peers) {
    // Peers that are not CLHS controllers, or are this controller, are skipped. This controller's
    // own channels are added last, with the mask from info.
    auto* clhsPeer = dynamic_cast<ClhsController*>(peer.get());
    if (clhsPeer == nullptr || clhsPeer == this) continue;
    const DiscoveryInfo* peerInfo = clhsPeer->GetDiscoveryInfo(false);
    suspension.Add(clhsPeer, static_cast<uint32_t>(peerInfo->GetLinkPortMask(masterId, -1)));
  }
  suspension.Add(this, mask);
  // The configuration change runs with every link watch of the camera suspended.
  const int result = SelectDeviceConfiguration(static_cast<uint32_t>(port), kind, mask);
  return result;
}

int ClhsController::SelectDeviceConfiguration(uint32_t port, uint32_t kind, uint32_t portMask) {
  uint32_t current = 0;
  // A camera that refuses the register has none; one that answers nothing on a link that is up
  // is not there.
  if (const int result =
          ReadCameraRegister(port, kCurrentConfigRegister, &current, cameraAccessTimeoutMs_);
      result == status::kGenCPRetriesExhausted && GetChannelLinkState(port) == kLinkReady) {
    Log(kLevelError, "The camera on channel " + std::to_string(port) + " does not answer");
    return result;
  }
  std::vector<uint64_t> list;
  ReadDeviceConfigurations(port, &list);
  const int index = FindDeviceConfiguration(kind, list);
  // Having no matching configuration is not an error: the camera keeps its current one and 0 is
  // returned.
  if (index < 0) {
    if (GetLogger()->IsEnabled(kLevelWarning)) {
      Log(kLevelWarning, "Failed to find matching camera configuration; ignoring");
    }
    return 0;
  }
  // Selecting the index already active returns 0 with no register write and no link cycle.
  if (static_cast<uint32_t>(index) == current) return 0;
  return ChangeDeviceConfiguration(port, index, portMask);
}

int ClhsController::ReadDeviceConfigurations(uint32_t port, std::vector<uint64_t>* list) {
  uint32_t count = 0;
  // A failed count read gives an empty list. A count above kMaxConfigurations is clamped to it.
  if (ReadCameraRegister(port, kConfigCountRegister, &count, kConfigAccessTimeoutMs) != 0) {
    count = 0;
  }
  if (count > kMaxConfigurations) count = kMaxConfigurations;
  list->clear();
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t words[2] = {0, 0};
    // Entry i is eight bytes at kConfigListRegister + 8*i. A failing entry is skipped and its
    // status becomes the return value, so the last failure wins.
    const int status =
        ReadMemoryRaw(port, kConfigListRegister + 8ull * i, words, 8, 0, kConfigAccessTimeoutMs);
    if (status != 0) {
      result = status;
      continue;
    }
    uint64_t raw = 0;
    static_assert(sizeof raw == sizeof words);
    std::memcpy(&raw, words, sizeof raw);
    // The eight bytes as read are reordered by ByteSwap64 before being stored.
    list->push_back(ByteSwap64(raw));
  }
  return result;
}

// The first entry whose fields fit kind is returned; a kind other than 1, 2 or 4 never matches and
// gives -1. The 4-bit fields a and b overlap at bit 35. An entry of 1<<32 has a=1, b=0 and c=0, so
// it matches kind 1. An entry of 1<<35 has a=8 and b=1, so it fails kind 1 and matches kind 2.
int ClhsController::FindDeviceConfiguration(uint32_t kind, const std::vector<uint64_t>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const uint64_t a = (list[i] >> 32) & 0xF;
    const uint64_t b = (list[i] >> 35) & 0xF;
    const uint64_t c = (list[i] >> 44) & 0xF;
    const bool match = (kind == 1 && a != 0 && b == 0 && c == 0) ||
                       (kind == 2 && b != 0 && c == 0) || (kind == 4 && c != 0);
    if (match) return static_cast<int>(i);
  }
  return -1;
}

// linkUp is set under the controller lock; IdentifyCameras and AssignDeviceIds check it.
void ClhsController::SetChannelLinkUp(uint32_t channel, bool up) {
  RecursiveLockGuard guard(lock_);
  channels_[channel].linkUp = up ? 1 : 0;
}

int ClhsController::ChangeDeviceConfiguration(uint32_t port, int32_t index, uint32_t portMask) {
  Log(kLevelDetail, "Changing device configuration...");
  if (index < 0) {
    Log(kLevelError, "Invalid device configuration index: " + std::to_string(index));
    return status::kInvalidArgument;
  }
  // The new index goes to the select register; if that write fails, the links are not waited on.
  if (const int result = WriteRegister(port, kSelectConfigRegister, static_cast<uint32_t>(index), 1,
                                       0, kConfigAccessTimeoutMs);
      result != 0) {
    Log(kLevelError, "Failed to set device configuration index to " + std::to_string(index) + ".");
    return result;
  }
  const int hotplug = WriteRegister(port, kHotplugRegister, 1, 1, 0, kConfigAccessTimeoutMs);
  // A failed hotplug write is only logged. The link waits still run, and its status becomes the
  // return value.
  if (hotplug != 0) Log(kLevelError, "Failed to activate hotplug event.");
  const uint32_t expected = BitCount01(portMask);

  uint64_t start = GetMonotonicMilliseconds();
  // Drop phase: each pass counts down from expected for every masked channel that has a link-state
  // thread and is not Ready, and marks that channel down. Elapsed time is checked after each 50 ms
  // sleep, so the wait ends on the first check past 250 ms.
  for (;;) {
    uint32_t remaining = expected;
    for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
      if ((portMask & (1u << channel)) == 0 || !HasLinkStateThread(channel)) continue;
      if (GetChannelLinkState(channel) != kLinkReady) {
        SetChannelLinkUp(channel, false);
        --remaining;
      }
    }
    if (remaining == 0) break;
    SleepMilliseconds(50);
    if (GetMonotonicMilliseconds() - start > kLinkDropWaitMs) {
      if (expected > 0) Log(kLevelWarning, "Not all links were disconnected.");
      break;
    }
  }
  start = GetMonotonicMilliseconds();
  // Return phase: Ready masked channels are marked up and counted, until the count equals expected
  // or 10 s have passed.
  for (;;) {
    uint32_t connected = 0;
    for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
      if ((portMask & (1u << channel)) == 0) continue;
      if (GetChannelLinkState(channel) == kLinkReady) {
        SetChannelLinkUp(channel, true);
        ++connected;
      }
    }
    if (connected == expected) break;
    SleepMilliseconds(50);
    if (GetMonotonicMilliseconds() - start > kLinkReturnWaitMs) {
      if (expected > 0) {
        Log(kLevelWarning, "Not all links were re-connected: expected " + std::to_string(expected) +
                               ", connected " + std::to_string(connected));
      }
      break;
    }
  }
  // A fixed 250 ms pause follows both waits before returning.
  SleepMilliseconds(250);
  return hotplug;
}

}  // namespace vexa::genicam
