/*
 * Checks a link profile against a board's limits, one group at a time, and answers the first
 * refusal as a status with a reason. The reason names the element and, where known, its line.
 * CheckLinkLayout walks the groups: LinkSlotsOf picks each group's filled slots, CheckGroupLinks
 * tests ports and where the master link sits, and CheckGroupCamera tests the master id and bit
 * rate. After those checks, the group's ports and master id go into maps shared with later groups,
 * which catches reuse. CameraMasterIdOf and CameraSpeedOf derive the values that a group leaves to
 * its default.
 */
#include "capi/LinkGroupLayout.h"

#include <map>
#include <utility>

#include "StatusCodes.h"
#include "cxplink/CxpBitRates.h"
#include "model/VgcTypes.h"

namespace vexa::genicam::capi {

namespace {

using core::plex::CxpLinkConfiguration;

// The highest master id a CoaXPress camera can have: the record of the board's cameras keeps
// master ids as signed 32-bit numbers, where -1 stands for none.
constexpr uint32_t kHighestCoaXPressMasterId = 0x7FFFFFFF;

std::string LineOf(uint32_t line) {
  return line == 0 ? std::string() : "line " + std::to_string(line) + ", ";
}

// The elements a reason names: the group's, or one of its links, with its line where known.
std::string GroupElement(const CxpLinkConfiguration& profile, uint32_t g) {
  // Groups are counted from 1 in the text, so g = 0 reads "<linkgroup> 1"; slots keep their
  // 0-based number.
  return LineOf(profile.GetLine(g)) + "<linkgroup> " + std::to_string(g + 1);
}

std::string LinkElement(const CxpLinkConfiguration& profile, uint32_t g, uint32_t slot) {
  return LineOf(profile.GetLinkLine(g, slot)) + "<link> in slot " + std::to_string(slot) +
         " of <linkgroup> " + std::to_string(g + 1);
}

LayoutVerdict Refuse(int32_t status, std::string element, const std::string& why) {
  return {status, std::move(element) + ": " + why};
}

// Group g's links on their own: their ports and which of them is the master link.
LayoutVerdict CheckGroupLinks(const CxpLinkConfiguration& profile, uint32_t g,
                              const std::vector<uint32_t>& slots, const BoardLayoutLimits& board) {
  // Callers pass only a non-empty slot list. The group holds its master link exactly when its
  // lowest filled slot is 0.
  const bool masterLinkHere = slots.front() == 0;
  for (const uint32_t slot : slots) {
    const uint32_t port = profile.GetLinkPhyIndex(g, slot);
    const uint32_t appletPort = profile.GetLinkFkIndex(g, slot);
    const std::string ports = " (it has " + std::to_string(board.portCount) + ")";
    // Example: a board with 4 ports refuses phyIndex 4, since its ports run from 0 to 3.
    if (port >= board.portCount) {
      return Refuse(
          status::kInternal, LinkElement(profile, g, slot),
          "phyIndex " + std::to_string(port) + " is no physical port of the board" + ports);
    }
    if (appletPort >= board.portCount) {
      return Refuse(
          status::kInternal, LinkElement(profile, g, slot),
          "fkIndex " + std::to_string(appletPort) + " is no applet port of the board" + ports);
    }
  }
  // The master link is link 0: the group's master port is slot 0's and no other link's.
  const uint32_t marked = profile.GetMarkedMasterSlot(g);
  // A master mark that is unset or on slot 0 passes. A mark on slot 2 is refused, and the reason
  // names that link.
  if (marked != CxpLinkConfiguration::kUnset && marked != 0) {
    return Refuse(status::kInvalidLinkIndex, LinkElement(profile, g, marked),
                  "isMaster marks a link outside slot 0, which holds a camera's master link");
  }
  for (const uint32_t slot : slots) {
    const uint32_t port = profile.GetLinkPhyIndex(g, slot);
    // When slot 0 is present, its port must be the group's master port and no other slot's port
    // may be. Example: with master port 2, a link in slot 1 on phyIndex 2 is refused at slot 1.
    if (masterLinkHere && (port == profile.GetMasterPhyIndex(g)) != (slot == 0)) {
      return Refuse(status::kInvalidLinkIndex, LinkElement(profile, g, slot),
                    slot == 0 ? "the master link is not on the group's master port"
                              : "phyIndex " + std::to_string(port) +
                                    " is the port of the master link (slot 0) too");
    }
  }
  if (board.coaxpressBoardType) {
    if (!masterLinkHere) {
      return Refuse(status::kInvalidLinkIndex, GroupElement(profile, g),
                    "no link in slot 0: a CoaXPress camera's master link is on the board");
    }
    // A CoaXPress camera configured for n links runs its links 0 to n - 1.
    for (uint32_t i = 0; i < slots.size(); ++i) {
      // The slots must be exactly 0, 1, 2 and so on. Slots {0, 1, 3} fail at i = 2, and the reason
      // names the link in slot 3.
      if (slots[i] != i) {
        return Refuse(status::kInvalidLinkIndex, LinkElement(profile, g, slots[i]),
                      "no link in slot " + std::to_string(i) +
                          ": a CoaXPress camera runs its links in slots 0 upwards");
      }
    }
  }
  return {};
}

// Group g's camera: its master id, bit rate and stream packet size.
LayoutVerdict CheckGroupCamera(const CxpLinkConfiguration& profile, uint32_t g, bool masterLinkHere,
                               const BoardLayoutLimits& board) {
  // The camera's id is derived first. A group without slot 0 cannot take its id from a master
  // port, so it needs an explicit masterId.
  const uint32_t masterId = CameraMasterIdOf(profile, g);
  // Extension links are entered under the camera's master id.
  if (!masterLinkHere && profile.GetMasterId(g) == 0) {
    return Refuse(status::kNoMaster, GroupElement(profile, g),
                  "a group of extension links (none in slot 0) needs a masterId");
  }
  for (const uint32_t slot : LinkSlotsOf(profile, g)) {
    const uint32_t port = profile.GetLinkPhyIndex(g, slot);
    // extensionPortOwners maps a port to the master id of the camera whose extension link runs on
    // it. Ports not in the map are skipped by this test.
    const auto owner = board.extensionPortOwners.find(port);
    if (owner == board.extensionPortOwners.end()) continue;
    const std::string carries = "phyIndex " + std::to_string(port) +
                                " carries an extension link of the camera with masterId " +
                                std::to_string(owner->second) +
                                " on this board (its design runs one camera over both connectors)";
    // Example: port 5 owned by master id 3 refuses a group whose camera has master id 4.
    if (owner->second != masterId) {
      return Refuse(status::kNoMaster, LinkElement(profile, g, slot),
                    carries + "; the group's camera has masterId " + std::to_string(masterId));
    }
    // The camera's serial link is on its master link's connector: none answers on this one.
    if (masterLinkHere && slot == 0) {
      return Refuse(status::kNoMaster, LinkElement(profile, g, slot),
                    carries + ", not its master link");
    }
  }
  // The upper bound applies only when the board has a CoaXPress board type.
  if (board.coaxpressBoardType && masterId > kHighestCoaXPressMasterId) {
    return Refuse(status::kNoMaster, GroupElement(profile, g),
                  "masterId " + std::to_string(masterId) +
                      " is no CoaXPress camera's master id (the highest is " +
                      std::to_string(kHighestCoaXPressMasterId) + ")");
  }
  const uint32_t speed = profile.GetSpeed(g);
  // Speed 0 is allowed here; it means the camera's own rate, which is resolved next.
  if (speed != 0 && !IsSupportedBitRate(speed)) {
    return Refuse(status::kInvalidLinkSpeed, GroupElement(profile, g),
                  "the speed names no bit rate (1250, 2500, 3125, 5000, 6250, 10000 or 12500 "
                  "Mbit/s, or 0 for the camera's own)");
  }
  // CameraSpeedOf falls back to the rate recorded for the camera's master id. A result of 0 means
  // neither the profile nor the board gives a rate.
  const uint32_t cameraSpeed = CameraSpeedOf(profile, g, board);
  if (cameraSpeed == 0 && board.linksNeedRateAndPacketSize) {
    return Refuse(status::kInvalidLinkSpeed, GroupElement(profile, g),
                  "speed 0 keeps the bit rate of the board's camera with masterId " +
                      std::to_string(masterId) + ", and the board has none");
  }
  // The resolved rate, whether explicit or the camera's own, is then tested against what the board
  // type runs.
  if (board.coaxpressBoardType && !RunsCoaXPressBitRate(*board.coaxpressBoardType, cameraSpeed)) {
    return Refuse(status::kInvalidLinkSpeed, GroupElement(profile, g),
                  "the board's links do not run at " + std::to_string(cameraSpeed) + " Mbit/s");
  }
  return {};
}

}  // namespace

std::vector<uint32_t> LinkSlotsOf(const CxpLinkConfiguration& profile, uint32_t g) {
  std::vector<uint32_t> slots;
  const uint32_t count = profile.GetLinkCount(g);
  // The scan stops once GetLinkCount slots are found, and a slot with either index unset is
  // skipped. Example: a count of 2 with slots 1, 2 and 3 filled gives {1, 2}.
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
  // An explicit masterId wins. Otherwise the id is the master port plus one, so port 0 gives 1,
  // and 0 means there is neither.
  if (masterId != 0) return masterId;
  const uint32_t masterPort = profile.GetMasterPhyIndex(g);
  return masterPort == CxpLinkConfiguration::kUnset ? 0 : masterPort + 1;
}

uint32_t CameraSpeedOf(const CxpLinkConfiguration& profile, uint32_t g,
                       const BoardLayoutLimits& board) {
  const uint32_t speed = profile.GetSpeed(g);
  if (speed != 0) return speed;
  // The board's map is searched with the derived master id, so a group without an explicit id uses
  // the camera of its master port.
  const auto own = board.cameraSpeeds.find(CameraMasterIdOf(profile, g));
  return own == board.cameraSpeeds.end() ? 0 : own->second;
}

LayoutVerdict CheckLinkLayout(const CxpLinkConfiguration& profile, const BoardLayoutLimits& board) {
  // What the groups before take: one camera each, each port carries one link.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> physicalPorts;  // port: group, slot
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> appletPorts;
  std::map<uint32_t, uint32_t> masterIds;  // master id: group
  // Groups are checked in order, and the first refusal ends the walk. A group with no filled slot
  // is passed over and takes no ports and no id.
  for (uint32_t g = 0; g < profile.GetLinkGroupCount(); ++g) {
    const std::vector<uint32_t> slots = LinkSlotsOf(profile, g);
    if (slots.empty()) continue;
    LayoutVerdict verdict = CheckGroupLinks(profile, g, slots, board);
    // The camera checks run only when the link checks pass, so a group reports at most one reason.
    if (verdict.status == status::kOk) {
      verdict = CheckGroupCamera(profile, g, slots.front() == 0, board);
    }
    if (verdict.status != status::kOk) return verdict;
    for (const uint32_t slot : slots) {
      const auto usedBy = [&](const std::pair<uint32_t, uint32_t>& other) {
        return " is used by the link in slot " + std::to_string(other.second) + " of <linkgroup> " +
               std::to_string(other.first + 1) + " too";
      };
      const uint32_t port = profile.GetLinkPhyIndex(g, slot);
      // Ports are entered as they are met, so reuse within one group or across groups is caught at
      // the later link, and the reason names the earlier one.
      const auto physical = physicalPorts.emplace(port, std::make_pair(g, slot));
      if (!physical.second) {
        return Refuse(status::kInvalidPortMask, LinkElement(profile, g, slot),
                      "physical port " + std::to_string(port) + usedBy(physical.first->second));
      }
      const uint32_t appletPort = profile.GetLinkFkIndex(g, slot);
      const auto applet = appletPorts.emplace(appletPort, std::make_pair(g, slot));
      if (!applet.second) {
        return Refuse(status::kInvalidPortMask, LinkElement(profile, g, slot),
                      "applet port " + std::to_string(appletPort) + usedBy(applet.first->second));
      }
    }
    const uint32_t masterId = CameraMasterIdOf(profile, g);
    // Two groups that come to the same camera id, whether explicit or derived, are refused at the
    // second group.
    const auto camera = masterIds.emplace(masterId, g);
    if (!camera.second) {
      return Refuse(status::kNoMaster, GroupElement(profile, g),
                    "master id " + std::to_string(masterId) + " is that of <linkgroup> " +
                        std::to_string(camera.first->second + 1) + "'s camera too");
    }
  }
  return {};
}

}  // namespace vexa::genicam::capi
