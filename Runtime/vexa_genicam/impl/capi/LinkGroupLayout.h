// How one link group of a link profile lands on a board: the slots its links are in, and
// whether the board can take it. A camera's master link is its link 0; a group without a link
// in slot 0 belongs to a camera whose master link is on another board (a camera shared by two
// Camera Link HS boards), and holds only extension links.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/CxpLinkConfiguration.h"

namespace vexa::genicam::capi {

// The slots (0 to 3) of group g that hold a link (both ports set), in slot order, until the
// group's link count is reached. Empty for a group with no link on this board.
std::vector<uint32_t> LinkSlotsOf(const core::plex::CxpLinkConfiguration& profile, uint32_t g);

// Whether a board with portCount ports can take group g: 0; -1208 a link on a physical or
// applet port the board lacks; -1201 a group with a link in slot 0 whose master port is not
// that link's port, or is also the port of another of its links; -1212 a group of extension
// links only without a master id. A group with no link is taken (and skipped).
int32_t CheckLinkGroup(const core::plex::CxpLinkConfiguration& profile, uint32_t g,
                       uint32_t portCount);

}  // namespace vexa::genicam::capi
