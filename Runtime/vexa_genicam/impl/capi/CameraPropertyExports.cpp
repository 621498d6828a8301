// A camera's link-level properties by name: Vgc_getCameraPropertyWithType,
// Vgc_setCameraPropertyWithType. Not traced; every value is an unsigned 32-bit integer.
#include <exception>
#include <string>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PropertyTable.h"
#include "capi/PublicInterface.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace {

using vexa::genicam::DiscoveryInfo;
using vexa::genicam::VGCCameraInterface;
using vexa::genicam::VGCInterface;
using namespace vexa::genicam::capi;
namespace status = vexa::genicam::status;

constexpr uint32_t kUnset = 0xFFFFFFFF;
constexpr uint32_t kLinks = VGCCameraInterface::kLinkSlots;

// ---- reads ---------------------------------------------------------------------------------

// Reads one property; link is null for names without an argument (and for an optional one
// that was not given).
using CameraReader = int (*)(VGCCameraInterface& camera, const uint32_t* link, uint32_t* value);

int Answer(uint32_t* value, uint32_t answer) {
  *value = answer;
  return status::kOk;
}

int ReadLinkOrderIndex(VGCCameraInterface&, const uint32_t* link, uint32_t* value) {
  if (*link >= kLinks) return status::kInvalidArgument;
  return Answer(value, *link);
}

int ReadAppletMasterId(VGCCameraInterface& camera, const uint32_t* link, uint32_t* value) {
  // Without a link index only a camera-wide id can answer (link kLinks is refused otherwise).
  return camera.GetLinkAppletMasterId(link != nullptr ? *link : kLinks, value);
}

int ReadExtensionLink(VGCCameraInterface& camera, const uint32_t* link, uint32_t* value) {
  uint32_t master = 0;
  const int result = camera.IsMasterLink(*link, &master);
  if (result != status::kOk) return result;
  return Answer(value, master == 0 ? 1 : 0);
}

const PropertyEntry<CameraReader> kCameraReads[] = {
    {"STREAMPACKETSIZE", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.GetStreamPacketSize());
     }},
    {"LINKSPEED", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.GetLinkSpeed());
     }},
    {"DISCOVERYSPEED", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.GetDiscoverySpeed());
     }},
    {"CONTROLPACKETSIZE", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.GetControlPacketSize());
     }},
    {"CONNECTED", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, !c.IsDummy() && c.IsLinkConnected() ? 1 : 0);
     }},
    {"MASTERPORT", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, static_cast<uint32_t>(c.GetMasterPort()));
     }},
    {"MASTERID", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.GetMasterId());
     }},
    {"LINKORDERINDEX", PropertyArgument::kRequired, &ReadLinkOrderIndex},
    {"APPLETMASTERID", PropertyArgument::kOptional, &ReadAppletMasterId},
    {"NROFLINKS", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.GetLinkCount());
     }},
    {"ISGENICAMCONNECTED", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.IsGenICamConnected() ? 1 : 0);
     }},
    {"MASTERLINK", PropertyArgument::kRequired,
     [](VGCCameraInterface& c, const uint32_t* l, uint32_t* v) { return c.IsMasterLink(*l, v); }},
    {"EXTENSIONLINK", PropertyArgument::kRequired, &ReadExtensionLink},
    {"FGPORT", PropertyArgument::kRequired,
     [](VGCCameraInterface& c, const uint32_t* l, uint32_t* v) { return c.GetLinkFgPort(*l, v); }},
    {"APPLETPORT", PropertyArgument::kRequired,
     [](VGCCameraInterface& c, const uint32_t* l, uint32_t* v) {
       return c.GetLinkAppletPort(*l, v);
     }},
    {"APPLETLINKORDERINDEX", PropertyArgument::kRequired,
     [](VGCCameraInterface& c, const uint32_t* l, uint32_t* v) {
       return c.GetLinkAppletLinkOrderIndex(*l, v);
     }},
    // Checked now, whatever the sync watch and its initial wait say.
    {"ISTRANSCEIVERLOCKED", PropertyArgument::kNone,
     [](VGCCameraInterface& c, const uint32_t*, uint32_t* v) {
       return Answer(v, c.IsLinkSynchronized(true) ? 1 : 0);
     }},
};

// ---- writes --------------------------------------------------------------------------------

struct CameraTarget {
  VGCCameraInterface& camera;
  VGCInterface& board;
  DiscoveryInfo& info;
};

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

int32_t WriteCameraProperty(VGCCameraInterface& camera, const char* name, uint32_t value,
                            const uint32_t* argument) {
  VGCInterface* board = camera.GetBoard();
  if (board == nullptr) return status::kInvalidBoard;
  DiscoveryInfo* info = board->GetDiscoveryInfo(false);
  if (info == nullptr) return status::kInternal;
  const auto* entry = FindProperty(kCameraWrites, name);
  if (entry == nullptr) return status::kUnknownProperty;
  if (entry->argument == PropertyArgument::kRequired && argument == nullptr) {
    return status::kInvalidArgument;
  }
  CameraTarget target{camera, *board, *info};
  return entry->access(target, argument, value);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_getCameraPropertyWithType(VgcCameraHandle* camera,
                                                            const char* propertyName,
                                                            uint32_t* value, uint32_t* propertyType,
                                                            uint32_t* propertyArgument) {
  return GuardExport([&]() -> int32_t {
    if (propertyName == nullptr || propertyName[0] == '\0') {
      LogFailure("Invalid propertyname");
      return status::kInvalidArgument;
    }
    if (value == nullptr) {
      LogFailure("Invalid value");
      return status::kInvalidArgument;
    }
    if (propertyType == nullptr) {
      LogFailure("Invalid propertyType");
      return status::kInvalidArgument;
    }
    const auto* entry = camera != nullptr ? FindProperty(kCameraReads, propertyName) : nullptr;
    if (entry == nullptr) {
      *propertyType = kPropertyTypeUnknown;
      return camera == nullptr ? status::kInvalidBoard : status::kUnknownProperty;
    }
    const uint32_t expected = *propertyType;
    *propertyType = VGC_PROPERTY_TYPE_UINT32;
    if (expected != VGC_PROPERTY_TYPE_UINT32) return status::kInvalidDataType;
    if (entry->argument == PropertyArgument::kRequired && propertyArgument == nullptr) {
      return status::kInvalidArgument;
    }
    uint32_t read = 0;
    const int32_t result = entry->access(*camera, propertyArgument, &read);
    if (result == status::kOk) *value = read;
    return result;
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setCameraPropertyWithType(VgcCameraHandle* camera,
                                                            const char* propertyName,
                                                            uint32_t* value, uint32_t /*type*/,
                                                            uint32_t* propertyArgument) {
  return GuardExport([&]() -> int32_t {
    if (propertyName == nullptr || propertyName[0] == '\0') {
      LogFailure("Invalid propertyName");
      return status::kInvalidArgument;
    }
    if (value == nullptr) {
      LogFailure("Invalid Value");
      return status::kInvalidArgument;
    }
    if (camera == nullptr) return status::kInvalidArgument;
    try {
      return WriteCameraProperty(*camera, propertyName, *value, propertyArgument);
    } catch (const std::exception& error) {
      LogApiRecord(vexa::tools::logging::kLevelError, nullptr,
                   [&] { return std::string(error.what()); });
    } catch (...) {
      LogFailure("Unknown exception caught");
    }
    return status::kInternal;
  });
}
