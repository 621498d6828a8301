#include "capi/LinkGroupLayout.h"

#include <set>

#include "StatusCodes.h"
#include "cxplink/CxpBitRates.h"

namespace vexa::genicam::capi {

namespace {

using core::plex::CxpLinkConfiguration;

// Group g on its own: its ports, its master link, its master id and its speed.
int32_t CheckLinkGroup(const CxpLinkConfiguration& profile, uint32_t g,
                       const std::vector<uint32_t>& slots, const BoardLayoutLimits& board) {
  const bool masterLinkHere = slots.front() == 0;
  for (const uint32_t slot : slots) {
    const uint32_t port = profile.GetLinkPhyIndex(g, slot);
    if (port >= board.portCount || profile.GetLinkFkIndex(g, slot) >= board.portCount) {
      return status::kInvalidPortMask;
    }
    // The master link is link 0: the group's master port is slot 0's and no other link's.
    if (masterLinkHere && (port == profile.GetMasterPhyIndex(g)) != (slot == 0)) {
      return status::kInvalidLinkIndex;
    }
  }
  // Extension links are entered under the camera's master id.
  if (!masterLinkHere && profile.GetMasterId(g) == 0) return status::kNoMaster;
  if (board.coaxpressBoardType &&
      !RunsCoaXPressBitRate(*board.coaxpressBoardType, profile.GetSpeed(g))) {
    return status::kInvalidLinkSpeed;
  }
  return status::kOk;
}

}  // namespace

std::vector<uint32_t> LinkSlotsOf(const CxpLinkConfiguration& profile, uint32_t g) {
  std::vector<uint32_t> slots;
  const uint32_t count = profile.GetLinkCount(g);
  for (uint32_t slot = 0; slot < CxpLinkConfiguration::kMaxLinksPerGroup && slots.size() < count;
       ++slot) {
    if (profile.GetLinkPhyIndex(g, slot) != CxpLinkConfiguration::kUnset &&
        profile.GetLinkFkIndex(g, slot) != CxpLinkConfiguration::kUnset) {
      slots.push_back(slot);
    }
  }
  return slots;
}

uint32_t CameraMasterIdOf(const CxpLinkConfiguration& profile, uint32_t g) {
  const uint32_t masterId = profile.GetMasterId(g);
  if (masterId != 0) return masterId;
  const uint32_t masterPort = profile.GetMasterPhyIndex(g);
  return masterPort == CxpLinkConfiguration::kUnset ? 0 : masterPort + 1;
}

int32_t CheckLinkLayout(const CxpLinkConfiguration& profile, const BoardLayoutLimits& board) {
  // What the groups before take: one camera each, each port carries one link.
  std::set<uint32_t> physicalPorts;
  std::set<uint32_t> appletPorts;
  std::set<uint32_t> masterIds;
  for (uint32_t g = 0; g < profile.GetLinkGroupCount(); ++g) {
    const std::vector<uint32_t> slots = LinkSlotsOf(profile, g);
    if (slots.empty()) continue;
    if (const int32_t status = CheckLinkGroup(profile, g, slots, board)) return status;
    for (const uint32_t slot : slots) {
      if (!physicalPorts.insert(profile.GetLinkPhyIndex(g, slot)).second ||
          !appletPorts.insert(profile.GetLinkFkIndex(g, slot)).second) {
        return status::kInvalidPortMask;
      }
    }
    if (!masterIds.insert(CameraMasterIdOf(profile, g)).second) return status::kNoMaster;
  }
  return status::kOk;
}

}  // namespace vexa::genicam::capi
