// A camera's link bit rate and link count changed on a running board (the board property
// SET_LINK_CONFIG_FREQ): the controller configures the links, and the camera and the board's
// record of its links follow, so that a later connect, which takes its links from the record,
// brings up the same ones.
#include <vector>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace vexa::genicam {

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;

}  // namespace

void VGCCameraInterface::SetLinkAside(uint32_t link) {
  RecursiveLockGuard guard(fieldLock_);
  linksAside_[link] = links_[link];
  links_[link] = CameraLinkSlot();
}

void VGCCameraInterface::TakeLinkBack(uint32_t link) {
  RecursiveLockGuard guard(fieldLock_);
  links_[link] = linksAside_[link];
  linksAside_[link] = CameraLinkSlot();
}

CameraLinkSlot VGCCameraInterface::LinkAside(uint32_t link) const {
  RecursiveLockGuard guard(fieldLock_);
  return linksAside_[link];
}

int VGCCameraInterface::ChangeLinkConfig(uint32_t bitRate, uint32_t links) {
  RecursiveLockGuard connecting(connectLock_);
  const CameraLinkWork work = board_->HoldLinkWork(LinkWorkPorts());
  const uint32_t masterId = GetMasterId();
  // Another board's configuration is the controller's alone (a Camera Link HS camera's device
  // configuration: `links` is its kind); it runs under the connect lock all the same, since it
  // may take the camera's links down and back meanwhile.
  if (!board_->IsCxp()) return board_->SetLinkConfig(bitRate, masterId, links, 0);
  DiscoveryInfo* info = board_->GetDiscoveryInfo(false);
  const int32_t inRecord = info == nullptr ? -1 : info->GetLinkCount(masterId);
  // A camera the record does not know: the controller answers for it.
  if (inRecord < 0) return board_->SetLinkConfig(bitRate, masterId, links, 0);
  const auto current = static_cast<uint32_t>(inRecord);
  const uint32_t wanted = links == 0 ? current : links;
  if (wanted > kLinkSlots) return status::kInvalidArgument;

  // A raise first takes the ports of the links it adds, which the controller's configuration
  // then locks; they are given back if it fails.
  std::vector<uint32_t> claimed;
  claimed.reserve(kLinkSlots);
  const auto giveBack = [&] {
    for (const uint32_t link : claimed) info->ReleaseCameraLink(LinkAside(link).fgPort);
  };
  try {
    for (uint32_t link = current; link < wanted; ++link) {
      const CameraLinkSlot aside = LinkAside(link);
      if (aside.fgPort == kUnset) {
        giveBack();
        return status::kInvalidLinkIndex;
      }
      if (!info->ClaimCameraLink(aside.fgPort, masterId, link, aside.appletMasterId,
                                 aside.appletLinkOrderIndex)) {
        giveBack();
        return status::kInvalidPortMask;
      }
      claimed.push_back(link);
    }
  } catch (...) {
    giveBack();
    throw;
  }
  const int configured = board_->SetLinkConfig(bitRate, masterId, wanted, 0);
  if (configured != status::kOk) {
    giveBack();
    return configured;
  }
  for (const uint32_t link : claimed) TakeLinkBack(link);
  // The links dropped leave the record and free their ports; the camera keeps them aside.
  for (uint32_t link = wanted; link < current; ++link) {
    const int32_t port = info->GetLinkPort(masterId, link);
    if (port >= 0) info->ReleaseCameraLink(static_cast<uint32_t>(port));
    if (link < kLinkSlots) SetLinkAside(link);
  }
  SetLinkSpeed(static_cast<int32_t>(bitRate));
  linkCount_.store(wanted);
  return status::kOk;
}

}  // namespace vexa::genicam
