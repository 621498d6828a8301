/*
 * Writes and reads the ten-line text form of a low-level link profile, and plans how a stored
 * profile maps onto the camera links the applet expects now. Write emits the header, the mux line
 * in hexadecimal, then the four fk lines and the four speed lines. Read accepts keys in any order
 * and repeated, and keeps for each key whether its last line parsed, so it can name the first
 * missing key. PlanLowLevelRestore reads the fields Read filled: it joins each applet port's
 * current link to the physical port that carried it, then builds a complete mapping and the bit
 * rates to set.
 */
#include "formats/LowLevelLinkProfile.h"

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "StatusCodes.h"
#include "formats/TextTrim.h"

namespace vexa::genicam {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kHeader = "# low level link profile v1.0";
// Marks "no port assigned" in the plan's two lookup arrays.
constexpr uint32_t kNone = port_mapping::kFreeEntry;

bool StartsWith(const std::string& text, const char* prefix) {
  // rfind from position 0 can match only at the start, so this is a prefix test that never scans
  // the rest of the text.
  return text.rfind(prefix, 0) == 0;
}

// Standard stream extraction: reading stops at the first character that cannot continue the
// number; fails when no number is there.
template <typename Number>
bool Extract(const std::string& text, Number& value, std::ios_base& (*base)(std::ios_base&)) {
  std::istringstream in(text);
  in >> base >> value;
  // Only a failed read counts; trailing text is no error, so "fk_0=5x,2" still reads master id 5.
  return !in.fail();
}

// "<index>=<value>" after a key prefix: the port index 0 to 3 and the value text, trimmed.
std::optional<std::pair<uint32_t, std::string>> SplitIndexed(const std::string& rest) {
  const size_t equals = rest.find('=');
  if (equals == std::string::npos) return std::nullopt;
  // Read as a signed int so that "-1" is refused rather than wrapped; "fk_4=" or "fk_x=" gives
  // nullopt.
  int index = -1;
  if (!Extract(Trim(rest.substr(0, equals)), index, std::dec) || index < 0 ||
      index >= static_cast<int>(LowLevelLinkProfile::kPorts)) {
    return std::nullopt;
  }
  // For "fk_ 2 = 7,1" the rest " 2 = 7,1" is trimmed to "2 = 7,1" and splits into (2, "7,1").
  return std::make_pair(static_cast<uint32_t>(index), Trim(rest.substr(equals + 1)));
}

}  // namespace

bool LowLevelLinkProfile::Write(std::ostream& out) const {
  out << kHeader << kLineEnd;
  // Restoring decimal and no base keeps the later fk and speed numbers in plain decimal.
  out << "mux=" << std::hex << std::showbase << mapping << std::dec << std::noshowbase << kLineEnd;
  for (uint32_t port = 0; port < kPorts; ++port) {
    out << "fk_" << port << '=' << appletLinks[port].masterId << ','
        << appletLinks[port].extensionId << kLineEnd;
  }
  for (uint32_t port = 0; port < kPorts; ++port) {
    out << "speed_" << port << '=' << downlinkSpeeds[port] << kLineEnd;
  }
  // The stream state after every insert, so a failure on any line shows here.
  return static_cast<bool>(out);
}

bool LowLevelLinkProfile::Read(std::istream& in, std::string* problem) {
  // The required keys in the order a problem is named: the mapping, the fk lines, the speed
  // lines. Each keeps whether its last line was read, and that line's number.
  struct Key {
    std::string form;
    bool read = false;
    uint32_t line = 0;
  };
  // Nine keys: index 0 the mapping, 1 to 4 the fk lines, 5 to 8 the speed lines.
  std::array<Key, 1 + 2 * kPorts> keys;
  keys[0].form = "mux=<port mapping, hexadecimal>";
  for (uint32_t port = 0; port < kPorts; ++port) {
    keys[1 + port].form = "fk_" + std::to_string(port) + "=<master id>,<extension id>";
    keys[1 + kPorts + port].form = "speed_" + std::to_string(port) + "=<bit rate>";
  }
  // Overwrites, so a good line followed by a bad one for the same key leaves it unread, naming the
  // bad line.
  const auto found = [&keys](uint32_t key, uint32_t lineNumber, bool read) {
    keys[key].read = read;
    keys[key].line = lineNumber;
  };

  std::string line;
  for (uint32_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (StartsWith(line, "mux=")) {
      found(0, lineNumber, Extract(Trim(line.substr(4)), mapping, std::hex));
    } else if (StartsWith(line, "fk_")) {
      const auto indexed = SplitIndexed(Trim(line.substr(3)));
      // A line with a bad port index is skipped like an unknown line; it marks no key.
      if (!indexed) continue;
      const auto& [port, value] = *indexed;
      const size_t comma = value.find(',');
      AppletLink& link = appletLinks[port];
      // A missing comma fails the key too: "fk_1=3" leaves key 2 unread at that line.
      found(1 + port, lineNumber,
            comma != std::string::npos &&
                Extract(Trim(value.substr(0, comma)), link.masterId, std::dec) &&
                Extract(Trim(value.substr(comma + 1)), link.extensionId, std::dec));
    } else if (StartsWith(line, "speed_")) {
      const auto indexed = SplitIndexed(Trim(line.substr(6)));
      if (!indexed) continue;
      found(1 + kPorts + indexed->first, lineNumber,
            Extract(indexed->second, downlinkSpeeds[indexed->first], std::dec));
    }
  }
  // getline ends a normal read with eof and fail, so only bad means the text stopped early.
  if (in.bad()) {
    if (problem != nullptr) *problem = "the file could not be read to its end";
    return false;
  }
  // Keys are checked in order, so with only speed_2 absent the problem is "no line speed_2=<bit
  // rate>".
  for (const Key& key : keys) {
    if (key.read) continue;
    if (problem != nullptr) {
      *problem = key.line != 0 ? "line " + std::to_string(key.line) + " is not read as " + key.form
                               : "no line " + key.form;
    }
    return false;
  }
  return true;
}

int PlanLowLevelRestore(const LowLevelLinkProfile& profile,
                        const std::array<AppletLink, LowLevelLinkProfile::kPorts>& current,
                        LowLevelRestorePlan* plan, std::string* problem) {
  const auto refuse = [problem](int status, const std::string& why) {
    if (problem != nullptr) *problem = why;
    return status;
  };
  constexpr uint32_t kPorts = LowLevelLinkProfile::kPorts;

  // Which physical port fed each camera link when the profile was stored (a later applet port
  // recording the same link wins).
  std::map<std::pair<int32_t, int32_t>, uint32_t> recorded;
  for (uint32_t port = 0; port < kPorts; ++port) {
    const AppletLink& link = profile.appletLinks[port];
    // Master id 0 marks an unused applet port, so it is never recorded.
    if (link.masterId != 0) {
      recorded[{link.masterId, link.extensionId}] =
          port_mapping::PhysicalOfApplet(profile.mapping, port);
    }
  }

  std::array<uint32_t, kPorts> physicalOfApplet;
  std::array<uint32_t, kPorts> appletOfPhysical;
  physicalOfApplet.fill(kNone);
  appletOfPhysical.fill(kNone);
  for (uint32_t applet = 0; applet < kPorts; ++applet) {
    const AppletLink& link = current[applet];
    if (link.masterId == 0) continue;
    const std::string expected = "applet port " + std::to_string(applet) +
                                 " expects the camera link " + std::to_string(link.masterId) + "," +
                                 std::to_string(link.extensionId);
    const auto found = recorded.find({link.masterId, link.extensionId});
    if (found == recorded.end()) {
      return refuse(status::kLayoutMismatch, expected + ", which no fk line records");
    }
    const uint32_t physical = found->second;
    // Guards the arrays below, which are indexed by physical port.
    if (physical >= kPorts) {
      return refuse(status::kInvalidArgument, expected +
                                                  ", which the mux line records on physical port " +
                                                  std::to_string(physical) + ", outside 0 to 3");
    }
    physicalOfApplet[applet] = physical;
    appletOfPhysical[physical] = applet;
  }

  // Built locally and copied to *plan only at the end, so a refusal leaves the caller's plan as it
  // was.
  LowLevelRestorePlan result;
  for (uint32_t applet = 0; applet < kPorts; ++applet) {
    if (physicalOfApplet[applet] != kNone) {
      port_mapping::SetEntry(&result.mapping, physicalOfApplet[applet], applet);
    }
  }
  // Example: only applet 0 in use, recorded on physical 2. Physical 0 takes applet 1, physical 1
  // takes applet 2, physical 3 takes applet 3. Only physical 2 gets its recorded speed.
  for (uint32_t physical = 0; physical < kPorts; ++physical) {
    if (appletOfPhysical[physical] != kNone) {
      result.setSpeed[physical] = true;
      result.speed[physical] = profile.downlinkSpeeds[physical];
      continue;
    }
    // A physical port without a known camera link takes the lowest free applet port.
    for (uint32_t applet = 0; applet < kPorts; ++applet) {
      if (physicalOfApplet[applet] == kNone) {
        port_mapping::SetEntry(&result.mapping, physical, applet);
        physicalOfApplet[applet] = physical;
        break;
      }
    }
  }
  *plan = result;
  return 0;
}

}  // namespace vexa::genicam
