#include "capi/CameraPropertyWrites.h"

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "capi/PropertyTable.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace vexa::genicam::capi {

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;
constexpr uint32_t kLinks = VGCCameraInterface::kLinkSlots;

using CameraWriter = int (*)(CameraTarget& target, const uint32_t* link, uint32_t value);

// Sets the link's frame-grabber port and enters the port in the discovery information; a new
// master port makes the camera's link down until it is connected again.
int WriteFgPort(CameraTarget& target, const uint32_t* link, uint32_t port) {
  const uint32_t linkIndex = *link;
  const int result = target.camera.SetLinkFgPort(linkIndex, port);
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
  if (masterId == 0) return status::kNoMaster;
  target.info.SetCameraPort(port, masterId, linkIndex);
  return result;
}

// Sets the link's applet port, completes the link's applet master id and order index from the
// board (or from the port itself when the board knows none) and enters the applet port in the
// discovery information.
int WriteAppletPort(CameraTarget& target, const uint32_t* link, uint32_t appletPort) {
  const uint32_t linkIndex = *link;
  // A refused link index or applet port changes nothing, the discovery information included.
  if (linkIndex >= kLinks || appletPort >= kLinks) return status::kInvalidArgument;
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
int WriteLinkOrderIndex(CameraTarget&, const uint32_t* link, uint32_t value) {
  if (link == nullptr) return status::kUnknownProperty;
  return value == *link ? status::kOk : status::kInvalidArgument;
}

// With a link index the link's applet master id, without one the camera-wide id.
int WriteAppletMasterId(CameraTarget& target, const uint32_t* link, uint32_t id) {
  if (link == nullptr) {
    target.camera.SetLinkAppletMasterId(kUnset, id);  // answers -1991 by design: no such link
    return status::kOk;
  }
  return target.camera.SetLinkAppletMasterId(*link, id);
}

const PropertyEntry<CameraWriter> kCameraWrites[] = {
    {"STREAMPACKETSIZE", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v) { return t.camera.SetStreamPacketSize(v); }},
    {"LINKSPEED", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v) {
       return t.camera.SetLinkSpeed(static_cast<int32_t>(v));
     }},
    {"NROFLINKS", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v) { return t.camera.SetLinkCount(v); }},
    {"MASTERLINK", PropertyArgument::kNone,
     [](CameraTarget&, const uint32_t*, uint32_t v) {
       return v == 0 ? status::kOk : status::kInvalidLinkIndex;
     }},
    {"EXTENSIONLINK", PropertyArgument::kNone,
     [](CameraTarget&, const uint32_t*, uint32_t v) {
       return v == 0 ? status::kInvalidLinkIndex : status::kOk;
     }},
    {"FGPORT", PropertyArgument::kRequired, &WriteFgPort},
    {"APPLETPORT", PropertyArgument::kRequired, &WriteAppletPort},
    {"MASTERID", PropertyArgument::kNone,
     [](CameraTarget& t, const uint32_t*, uint32_t v) {
       t.camera.SetMasterId(v);
       return status::kOk;
     }},
    {"LINKORDERINDEX", PropertyArgument::kOptional, &WriteLinkOrderIndex},
    {"APPLETMASTERID", PropertyArgument::kOptional, &WriteAppletMasterId},
    {"APPLETLINKORDERINDEX", PropertyArgument::kRequired,
     [](CameraTarget& t, const uint32_t* l, uint32_t v) {
       return t.camera.SetLinkAppletLinkOrderIndex(*l, v);
     }},
};

}  // namespace

int32_t WriteCameraProperty(CameraTarget& target, const char* name, uint32_t value,
                            const uint32_t* argument) {
  const auto* entry = FindProperty(kCameraWrites, name);
  if (entry == nullptr) return status::kUnknownProperty;
  if (entry->argument == PropertyArgument::kRequired && argument == nullptr) {
    return status::kInvalidArgument;
  }
  return entry->access(target, argument, value);
}

}  // namespace vexa::genicam::capi
