// How the link groups of a link profile land on a board: the slots each group's links are in,
// the master id and bit rate its camera gets, and whether the board can take the whole layout
// and bring every camera of it up. A camera's master link is its link 0; a group without a link
// in slot 0 belongs to a camera whose master link is on another board (a camera shared by two
// Camera Link HS boards), and holds only extension links. A group with no link on the board is
// skipped by the load.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/CxpLinkConfiguration.h"

namespace vexa::genicam::capi {

// What a board offers a link layout.
struct BoardLayoutLimits {
  uint32_t portCount = 0;  // physical ports, and as many applet ports
  // The board type of a CoaXPress board, whose links run at the bit rates of its type and whose
  // cameras' master links are on it; none for other boards (Camera Link, Camera Link HS).
  std::optional<uint32_t> coaxpressBoardType;
  // The board's links need a bit rate and a stream packet size to be connected (every kind of
  // board but Camera Link, whose links have neither of their own).
  bool linksNeedRateAndPacketSize = false;
  // The bit rate of each of the board's cameras, by master id: what a group with speed 0 keeps.
  std::map<uint32_t, uint32_t> cameraSpeeds;
  // Physical ports that carry an extension link of one camera only, with that camera's master
  // id (a Camera Link design that runs one camera over both connectors).
  std::map<uint32_t, uint32_t> extensionPortOwners;
};

// The outcome of a layout check: 0, or the code of the first rule a group breaks, with the
// reason, which names the element (and its line, for a profile read from a file).
struct LayoutVerdict {
  int32_t status = 0;
  std::string reason;
};

// The slots (0 to 3) of group g that hold a link (both ports set), in slot order, until the
// group's link count is reached. Empty for a group with no link on this board.
std::vector<uint32_t> LinkSlotsOf(const core::plex::CxpLinkConfiguration& profile, uint32_t g);

// The master id of group g's camera: the group's, or for a group that names none, its master
// port + 1 (as setting the master link's FGPORT gives it).
uint32_t CameraMasterIdOf(const core::plex::CxpLinkConfiguration& profile, uint32_t g);

// The bit rate group g's camera gets on the board: the group's speed, or for speed 0 the bit
// rate of the board's camera with the same master id (0 when there is none).
uint32_t CameraSpeedOf(const core::plex::CxpLinkConfiguration& profile, uint32_t g,
                       const BoardLayoutLimits& board);

// Whether the board can take every group of the profile with a link on it, each on its own and
// all together, as the load registers them, and connect their cameras (a stream packet size of 0
// is taken: the camera's link connection answers for it):
// - -1998 a link on a physical or applet port the board lacks (which the camera property
//   "FGPORT" or "APPLETPORT" refuses so);
// - -1208 a link on a physical or applet port that another link of the profile uses;
// - -1201 a group with a link in slot 0 whose master port is not that link's port alone, a
//   link marked isMaster outside slot 0, or on a CoaXPress board a group whose links are not in
//   slots 0 upwards without a gap (its master link in slot 0);
// - -1212 a group of extension links without master id, a master id that another group's
//   camera has, on a CoaXPress board a master id of 2^31 or more, or a link on a port that
//   carries an extension link of a camera with another master id, or a master link there;
// - -1200 a speed text that names no bit rate, a speed of 0 on a board whose links need a bit
//   rate when the board has no camera of that master id to keep it from, or on a CoaXPress
//   board a bit rate its links do not run.
LayoutVerdict CheckLinkLayout(const core::plex::CxpLinkConfiguration& profile,
                              const BoardLayoutLimits& board);

}  // namespace vexa::genicam::capi
