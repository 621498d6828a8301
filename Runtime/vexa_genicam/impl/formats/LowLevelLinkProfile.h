// The low-level link profile of a CoaXPress board: its port mapping, the camera link (master
// id, extension id) that the applet expects on each of its ports 0 to 3, and the downlink bit
// rate of each physical port 0 to 3, kept in a ten-line text file. Restoring it finds, for each
// applet port, the physical port that carried the same camera link when it was stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "model/PortMapping.h"

namespace vexa::genicam {

class VGCInterface;

// A camera link as the applet expects it on one of its ports; master id 0: port not in use.
struct AppletLink {
  int32_t masterId = 0;
  int32_t extensionId = 0;
};

struct LowLevelLinkProfile {
  static constexpr uint32_t kPorts = 4;
  // The largest profile file a restore reads and a store writes: far above its ten lines.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  PortMapping mapping = 0;
  std::array<AppletLink, kPorts> appletLinks;    // by applet port
  std::array<int32_t, kPorts> downlinkSpeeds{};  // by physical port, Mbit/s

  // Writes the ten lines, each ended by CR LF. False when the stream fails.
  bool Write(std::ostream& out) const;

  // Reads a profile; blank lines, "#" comments and unknown or malformed lines are skipped, and
  // a later line for a key replaces an earlier one. False unless the mapping and every fk and
  // speed line of ports 0 to 3 were read; then `problem`, when given, names the first key that
  // was not, with the line that gave it a value that could not be read, if any. A failure of
  // the stream (an allocation, say) passes on when the stream throws it.
  bool Read(std::istream& in, std::string* problem = nullptr);
};

// How a stored profile is applied to the applet's current layout.
struct LowLevelRestorePlan {
  PortMapping mapping = port_mapping::kAllFree;
  // Physical ports that feed a camera link the profile knows, and their recorded bit rates.
  std::array<bool, LowLevelLinkProfile::kPorts> setSpeed{};
  std::array<int32_t, LowLevelLinkProfile::kPorts> speed{};
};

// Matches the profile against the camera links the applet expects now (by applet port).
// 0 and the plan; -1206 when a link in use now is not in the profile; -1991 when such a link
// was recorded on a physical port outside 0 to 3. `problem`, when given, says why it refused.
int PlanLowLevelRestore(const LowLevelLinkProfile& profile,
                        const std::array<AppletLink, LowLevelLinkProfile::kPorts>& current,
                        LowLevelRestorePlan* plan, std::string* problem = nullptr);

// What the records of a profile's save and restore call the file.
inline constexpr const char* kLowLevelProfile = "Low-level link profile";

// The board's profile, made whole in memory as `text`, for SaveLowLevelLinkProfile to save as
// fileName (named in the error record of a refusal). 0; -1001 without a link controller; -2000
// for a board that is not CoaXPress. Memory that runs out throws std::bad_alloc.
int LowLevelLinkProfileText(VGCInterface& board, const char* fileName, std::string& text);

// Saves a profile's text to fileName through the run-time's one save (SaveTextFile), which leaves
// the earlier file as it was on every failure. Touches no board: a save that waits for another
// process's lock on the file holds none of the board's. 0; -1006 when the file cannot be written.
// Memory that runs out throws std::bad_alloc.
int SaveLowLevelLinkProfile(const char* fileName, const std::string& text);

// A profile file as read, before it is applied to a board.
struct LowLevelLinkProfileFile {
  int status = 0;       // 0 read whole; -1006 not opened or not read; -1991 incomplete
  std::string refusal;  // why, where status is not 0
  LowLevelLinkProfile profile;
};

// Reads a profile (whole, under the lock that saves respect), touching no board: a file that
// another process keeps locked for writing is waited for while the board's other calls go on.
// -1006 for a file not opened or not read (no regular file, larger than kMaxFileBytes, or written
// by someone else all through the wait), -1991 for an incomplete profile. Memory that runs out
// throws std::bad_alloc.
LowLevelLinkProfileFile ReadLowLevelLinkProfile(const char* fileName);

// Applies a profile read by ReadLowLevelLinkProfile: holds the control cores of ports 0 to 3 in
// reset while it sets the recorded bit rates and the new port mapping, and always releases them
// again. 0; -1001 and -2000 as for the text (before the file's own answer); the file's answer;
// -1991 for a meaningless profile (a camera link in use recorded on a port outside 0 to 3, or at a
// bit rate the board does not run); -1206 a camera link in use is not in the profile; -1998 the
// controller refused a step. `refusal`, when given, says why for every answer but 0 (naming the
// line or key of the file). Memory that runs out throws std::bad_alloc, with nothing applied.
int ApplyLowLevelLinkProfile(VGCInterface& board, const LowLevelLinkProfileFile& read,
                             std::string* refusal = nullptr);

}  // namespace vexa::genicam
