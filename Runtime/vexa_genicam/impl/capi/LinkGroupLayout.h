// How the link groups of a link profile land on a board: the slots each group's links are in,
// the master id its camera gets, and whether the board can take the whole layout. A camera's
// master link is its link 0; a group without a link in slot 0 belongs to a camera whose master
// link is on another board (a camera shared by two Camera Link HS boards), and holds only
// extension links. A group with no link on the board is skipped by the load.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/CxpLinkConfiguration.h"

namespace vexa::genicam::capi {

// What a board offers a link layout.
struct BoardLayoutLimits {
  uint32_t portCount = 0;  // physical ports, and as many applet ports
  // The board type of a CoaXPress board, whose links run at the bit rates of its type; none for
  // boards whose links take any speed (Camera Link, Camera Link HS).
  std::optional<uint32_t> coaxpressBoardType;
};

// The slots (0 to 3) of group g that hold a link (both ports set), in slot order, until the
// group's link count is reached. Empty for a group with no link on this board.
std::vector<uint32_t> LinkSlotsOf(const core::plex::CxpLinkConfiguration& profile, uint32_t g);

// The master id of group g's camera: the group's, or for a group that names none, its master
// port + 1 (as setting the master link's FGPORT gives it).
uint32_t CameraMasterIdOf(const core::plex::CxpLinkConfiguration& profile, uint32_t g);

// Whether the board can take every group of the profile with a link on it, each on its own and
// all together, as the load registers them: 0; -1208 a link on a physical or applet port the
// board lacks, or on a physical or applet port that another link of the profile uses; -1201 a
// group with a link in slot 0 whose master port is not that link's port alone; -1212 a group
// of extension links without master id, or a master id that another group's camera has; -1200
// on a CoaXPress board, a speed its links do not run.
int32_t CheckLinkLayout(const core::plex::CxpLinkConfiguration& profile,
                        const BoardLayoutLimits& board);

}  // namespace vexa::genicam::capi
