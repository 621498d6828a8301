#include "capi/LinkGroupLayout.h"

#include "StatusCodes.h"

namespace vexa::genicam::capi {

using core::plex::CxpLinkConfiguration;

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

int32_t CheckLinkGroup(const CxpLinkConfiguration& profile, uint32_t g, uint32_t portCount) {
  const std::vector<uint32_t> slots = LinkSlotsOf(profile, g);
  if (slots.empty()) return status::kOk;
  const bool masterLinkHere = slots.front() == 0;
  for (const uint32_t slot : slots) {
    const uint32_t port = profile.GetLinkPhyIndex(g, slot);
    if (port >= portCount || profile.GetLinkFkIndex(g, slot) >= portCount) {
      return status::kInvalidPortMask;
    }
    // The master link is link 0: the group's master port is slot 0's and no other link's.
    if (masterLinkHere && (port == profile.GetMasterPhyIndex(g)) != (slot == 0)) {
      return status::kInvalidLinkIndex;
    }
  }
  // Extension links are entered under the camera's master id.
  if (!masterLinkHere && profile.GetMasterId(g) == 0) return status::kNoMaster;
  return status::kOk;
}

}  // namespace vexa::genicam::capi
