// A camera's link-level properties by name: Vgc_getCameraPropertyWithType,
// Vgc_setCameraPropertyWithType (its table: CameraPropertyWrites.cpp). Not traced; every value
// is an unsigned 32-bit integer.
#include <exception>
#include <string>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/CameraPropertyWrites.h"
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

// The camera's own board and discovery record receive the ports.
int32_t WriteOwnCameraProperty(VGCCameraInterface& camera, const char* name, uint32_t value,
                               const uint32_t* argument) {
  VGCInterface* board = camera.GetBoard();
  if (board == nullptr) return status::kInvalidBoard;
  DiscoveryInfo* info = board->GetDiscoveryInfo(false);
  if (info == nullptr) return status::kInternal;
  CameraTarget target{camera, *board, *info};
  return WriteCameraProperty(target, name, value, argument);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_getCameraPropertyWithType(VgcCameraHandle* camera,
                                                            const char* propertyName,
                                                            uint32_t* value, uint32_t* propertyType,
                                                            uint32_t* propertyArgument) {
  return GuardExport(__func__, [&]() -> int32_t {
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
  return GuardExport(__func__, [&]() -> int32_t {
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
      return WriteOwnCameraProperty(*camera, propertyName, *value, propertyArgument);
    } catch (const std::exception& error) {
      LogApiRecord(vexa::tools::logging::kLevelError, nullptr,
                   [&] { return std::string(error.what()); });
    } catch (...) {
      LogFailure("Unknown exception caught");
    }
    return status::kInternal;
  });
}
