#include "capi/CameraPropertyWrites.h"

#include <string>
#include <utility>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "capi/PropertyTable.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace vexa::genicam::capi {

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;
constexpr uint32_t kLinks = VGCCameraInterface::kLinkSlots;
// A CoaXPress stream packet size is a whole number of 4-byte words; 0 is none set (the link
// connection then asks for one).
constexpr uint32_t kStreamPacketWord = 4;
// The CoaXPress acknowledgement codes (negated) with which a camera refuses a command.
constexpr int32_t kFirstCxpRefusal = -70;
constexpr int32_t kLastCxpRefusal = -64;

// A write of one property: its result, and in `why` the reason of a refusal.
using CameraWriter = int (*)(CameraTarget& target, const uint32_t* link, uint32_t value,
                             std::string& why);

std::string LinkText(const uint32_t* link) {
  return link == nullptr ? std::string("no link") : "link " + std::to_string(*link);
}

// The result of a link or port check: -1991 with its reason for one of 4 or more.
int LinkAndValueBelowFour(int result, const uint32_t* link, const char* what, uint32_t value,
                          std::string& why) {
  if (result != status::kOk) {
    why = LinkText(link) + ", " + what + " " + std::to_string(value) +
          ": a camera has links 0 to 3, and the " + what + " of a link is 0 to 3";
  }
  return result;
}

// Sets the link's frame-grabber port and enters the port in the discovery information; a new
// master port makes the camera's link down until it is connected again.
int WriteFgPort(CameraTarget& target, const uint32_t* link, uint32_t port, std::string& why) {
  const uint32_t linkIndex = *link;
  const int result = LinkAndValueBelowFour(target.camera.SetLinkFgPort(linkIndex, port), link,
                                           "port", port, why);
  // A refused link index or port changes nothing, the discovery information included.
  if (result != status::kOk) return result;
  uint32_t masterId = target.camera.GetMasterId();
  if (linkIndex == 0) {
    if (masterId == 0) {
      masterId = port + 1;
      target.camera.SetMasterId(masterId);
    }
    target.info.SetCameraPort(port, masterId, 0);
    target.camera.SetLinkConnected(false);
    return result;
  }
  if (masterId == 0) {
    why = "link " + std::to_string(linkIndex) +
          " is an extension link, and the camera has no master id yet: FGPORT of link 0 (or "
          "MASTERID) first";
    return status::kNoMaster;
  }
  target.info.SetCameraPort(port, masterId, linkIndex);
  return result;
}

// Sets the link's applet port, completes the link's applet master id and order index from the
// board (or from the port itself when the board knows none) and enters the applet port in the
// discovery information.
int WriteAppletPort(CameraTarget& target, const uint32_t* link, uint32_t appletPort,
                    std::string& why) {
  const uint32_t linkIndex = *link;
  // A refused link index or applet port changes nothing, the discovery information included.
  if (linkIndex >= kLinks || appletPort >= kLinks) {
    return LinkAndValueBelowFour(status::kInvalidArgument, link, "applet port", appletPort, why);
  }
  VGCCameraInterface& camera = target.camera;
  camera.SetLinkAppletPort(linkIndex, appletPort);
  uint32_t masterId = kUnset;
  const int result = camera.GetLinkAppletMasterId(linkIndex, &masterId);
  if (masterId == kUnset) {
    masterId = static_cast<uint32_t>(target.board.GetAppletMasterId(appletPort));
    if (masterId == kUnset) masterId = appletPort + 1;
    camera.SetLinkAppletMasterId(linkIndex, masterId);
  }
  uint32_t orderIndex = kUnset;
  camera.GetLinkAppletLinkOrderIndex(linkIndex, &orderIndex);
  if (orderIndex == kUnset) {
    orderIndex = static_cast<uint32_t>(target.board.GetAppletExtensionId(appletPort));
    if (orderIndex == kUnset) orderIndex = appletPort;
    camera.SetLinkAppletLinkOrderIndex(linkIndex, orderIndex);
  }
  target.info.SetAppletPort(appletPort, masterId, orderIndex);
  return result;
}

// Only checks the value against the link index; without a link index the name is unknown.
int WriteLinkOrderIndex(CameraTarget&, const uint32_t* link, uint32_t value, std::string& why) {
  if (link == nullptr) {
    why = "it is written with the link index as its argument (propertyArgument), and none was "
          "given";
    return status::kUnknownProperty;
  }
  if (value == *link) return status::kOk;
  why = "the order index of link " + std::to_string(*link) + " is its link index, " +
        std::to_string(*link);
  return status::kInvalidArgument;
}

// With a link index the link's applet master id, without one the camera-wide id.
int WriteAppletMasterId(CameraTarget& target, const uint32_t* link, uint32_t id,
                        std::string& why) {
  if (link == nullptr) {
    target.camera.SetLinkAppletMasterId(kUnset, id);  // answers -1991 by design: no such link
    return status::kOk;
  }
  if (*link < kLinks) return target.camera.SetLinkAppletMasterId(*link, id);
  why = LinkText(link) + ": a camera has links 0 to 3 (without a link, the id is the camera's "
                         "own for every link)";
  return status::kInvalidArgument;
}

// A stream packet size: a whole number of 4-byte words on CoaXPress; a linked camera is asked at
// once, and a size it refuses is neither kept nor written anywhere, so the property reads what
// the camera runs. A camera that is not linked takes it at its next link connection. 0 is no
// size: it is kept without asking the camera, and the next link connection asks for one.
int WriteStreamPacketSize(CameraTarget& target, const uint32_t*, uint32_t bytes,
                          std::string& why) {
  VGCCameraInterface& camera = target.camera;
  if (target.board.IsCxp() && bytes % kStreamPacketWord != 0) {
    why = "a CoaXPress stream packet size is a whole number of 4-byte words (0: none set)";
    return status::kStreamPacketSizeRefused;
  }
  const bool linked = camera.IsLinkConnected() && !camera.IsDummy() &&
                      camera.AccessRefusal() == status::kOk;
  if (linked && bytes != 0) {
    const int32_t port = camera.GetMasterPort();
    const int asked = target.board.SetStreamPacketSize(static_cast<uint32_t>(port), bytes);
    if (asked >= kFirstCxpRefusal && asked <= kLastCxpRefusal) {
      why = "the camera on port " + std::to_string(port) + " refuses it (its answer " +
            std::to_string(asked) + "); it keeps " + std::to_string(camera.GetStreamPacketSize()) +
            " bytes";
      return status::kStreamPacketSizeRefused;
    }
    if (asked != status::kOk) {
      why = "the camera on port " + std::to_string(port) + " could not be asked (" +
            std::to_string(asked) + "); nothing changed";
      return asked;
    }
  }
  return camera.SetStreamPacketSize(bytes);
}

const PropertyEntry<CameraWriter> kCameraWrites[] = {
    {"STREAMPACKETSIZE", PropertyArgument::kNone, &WriteStreamPacketSize},
    {"LINKSPEED", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v, std::string& why) {
       const int result = t.camera.SetLinkSpeed(static_cast<int32_t>(v));
       if (result != status::kOk) {
         why = "the link speeds are 1250, 2500, 3125, 5000, 6250, 10000 and 12500 (Mbit/s)";
       }
       return result;
     }},
    {"NROFLINKS", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v, std::string& why) {
       const int result = t.camera.SetLinkCount(v);
       if (result != status::kOk) why = "a camera has 0 to 4 links";
       return result;
     }},
    {"MASTERLINK", PropertyArgument::kNone,
     [](CameraTarget&, const uint32_t*, uint32_t v, std::string& why) {
       if (v == 0) return status::kOk;
       why = "the value is a link index, and the master link is link 0";
       return status::kInvalidLinkIndex;
     }},
    {"EXTENSIONLINK", PropertyArgument::kNone,
     [](CameraTarget&, const uint32_t*, uint32_t v, std::string& why) {
       if (v != 0) return status::kOk;
       why = "the value is a link index, and link 0 is the master link, no extension link";
       return status::kInvalidLinkIndex;
     }},
    {"FGPORT", PropertyArgument::kRequired, &WriteFgPort},
    {"APPLETPORT", PropertyArgument::kRequired, &WriteAppletPort},
    {"MASTERID", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v, std::string&) {
       t.camera.SetMasterId(v);
       return status::kOk;
     }},
    {"LINKORDERINDEX", PropertyArgument::kOptional, &WriteLinkOrderIndex},
    {"APPLETMASTERID", PropertyArgument::kOptional, &WriteAppletMasterId},
    {"APPLETLINKORDERINDEX", PropertyArgument::kRequired,
     [](CameraTarget& t, const uint32_t* l, uint32_t v, std::string& why) {
       return LinkAndValueBelowFour(t.camera.SetLinkAppletLinkOrderIndex(*l, v), l,
                                    "applet link order index", v, why);
     }},
};

}  // namespace

int32_t WriteCameraProperty(CameraTarget& target, const char* name, uint32_t value,
                            const uint32_t* argument, std::string* why) {
  std::string reason;
  int32_t result = status::kOk;
  const auto* entry = FindProperty(kCameraWrites, name);
  if (entry == nullptr) {
    reason = "no camera property of that name is written; the names are " +
             PropertyNames(kCameraWrites);
    result = status::kUnknownProperty;
  } else if (entry->argument == PropertyArgument::kRequired && argument == nullptr) {
    reason = "it is written with a link index as its argument (propertyArgument), and none was "
             "given";
    result = status::kInvalidArgument;
  } else {
    result = entry->access(target, argument, value, reason);
  }
  if (result != status::kOk && why != nullptr) *why = std::move(reason);
  return result;
}

}  // namespace vexa::genicam::capi
