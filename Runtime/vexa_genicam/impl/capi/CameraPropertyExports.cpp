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

// Number of link slots per camera; link indices below it are valid, and ReadAppletMasterId passes
// it as the out-of-range index when no link is given.
constexpr uint32_t kLinks = VGCCameraInterface::kLinkSlots;
constexpr char kGetCall[] = "Vgc_getCameraPropertyWithType";
constexpr char kSetCall[] = "Vgc_setCameraPropertyWithType";

// ---- reads ---------------------------------------------------------------------------------

// Reads one property; link is null for names without an argument (and for an optional one
// that was not given).
using CameraReader = int (*)(VGCCameraInterface& camera, const uint32_t* link, uint32_t* value);

// Stores answer and reports kOk, so readers that cannot fail stay one expression in the table
// below.
int Answer(uint32_t* value, uint32_t answer) {
  *value = answer;
  return status::kOk;
}

// The order index of a link is the link index itself: link 2 reads 2, while an index at or above
// kLinks is refused with kInvalidArgument and value stays untouched.
int ReadLinkOrderIndex(VGCCameraInterface&, const uint32_t* link, uint32_t* value) {
  if (*link >= kLinks) return status::kInvalidArgument;
  return Answer(value, *link);
}

int ReadAppletMasterId(VGCCameraInterface& camera, const uint32_t* link, uint32_t* value) {
  // Without a link index only a camera-wide id can answer (link kLinks is refused otherwise).
  return camera.GetLinkAppletMasterId(link != nullptr ? *link : kLinks, value);
}

// EXTENSIONLINK is the inverse of MASTERLINK: a master flag of 0 reads 1 and any other reads 0; a
// failure of IsMasterLink is passed on and value is not written.
int ReadExtensionLink(VGCCameraInterface& camera, const uint32_t* link, uint32_t* value) {
  uint32_t master = 0;
  const int result = camera.IsMasterLink(*link, &master);
  if (result != status::kOk) return result;
  return Answer(value, master == 0 ? 1 : 0);
}

// Looked up by name through FindProperty; the argument kind tells the getter which entries need a
// link index, so kRequired readers may dereference link, kNone readers ignore it and the kOptional
// reader must handle null.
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
       // A dummy camera reads 0 whatever its link state says.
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

// The one record of a refused property access: the call, the name (with its link and value),
// why, and the code.
void LogPropertyRefusal(const char* call, const char* name, const uint32_t* link,
                        const std::string& value, const std::string& why, int32_t code) {
  // Example: a set of FGPORT with link 1 and value 7 refused with code c yields
  // "Vgc_setCameraPropertyWithType: FGPORT of link 1 7: <why> (c)"; reads pass an empty value, so
  // no number follows the name or link.
  LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
    return std::string(call) + ": " + name +
           (link != nullptr ? " of link " + std::to_string(*link) : std::string()) + value + ": " +
           why + " (" + std::to_string(code) + ")";
  });
}

// The camera's own board and discovery record receive the ports.
int32_t WriteOwnCameraProperty(VGCCameraInterface& camera, const char* name, uint32_t value,
                               const uint32_t* argument, std::string& why) {
  // A write needs the board and its discovery record as well as the camera; a missing one is
  // refused with a reason before any property is touched.
  VGCInterface* board = camera.GetBoard();
  if (board == nullptr) {
    why = "the camera has no board";
    return status::kInvalidBoard;
  }
  DiscoveryInfo* info = board->GetDiscoveryInfo(false);
  if (info == nullptr) {
    why = "the board keeps no discovery information";
    return status::kInternal;
  }
  // The target only holds references, valid for this call.
  CameraTarget target{camera, *board, *info};
  return WriteCameraProperty(target, name, value, argument, &why);
}

}  // namespace

// propertyType is in and out: the caller states the type it expects, and it comes back as UINT32
// for a known name or kPropertyTypeUnknown otherwise; value is written only on success.
extern "C" VGC_EXPORT int32_t Vgc_getCameraPropertyWithType(VgcCameraHandle* camera,
                                                            const char* propertyName,
                                                            uint32_t* value, uint32_t* propertyType,
                                                            uint32_t* propertyArgument) {
  return GuardExport(__func__, [&]() -> int32_t {
    // These checks run before any output is written, so a call refused here leaves propertyType as
    // given.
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
    const auto refuse = [&](int32_t code, const std::string& why) {
      LogPropertyRefusal(kGetCall, propertyName, propertyArgument, "", why, code);
      return code;
    };
    // A null handle skips the lookup, so it shares the unknown-type answer with an unknown name
    // but is refused with kInvalidBoard instead of kUnknownProperty.
    const auto* entry = camera != nullptr ? FindProperty(kCameraReads, propertyName) : nullptr;
    if (entry == nullptr) {
      *propertyType = kPropertyTypeUnknown;
      if (camera == nullptr) return refuse(status::kInvalidBoard, "no camera (a null handle)");
      return refuse(status::kUnknownProperty,
                    "no camera property of that name is read; the names are " +
                        PropertyNames(kCameraReads));
    }
    // The real type is written back before the comparison, so a caller that asked for another type
    // still learns it; the value stays untouched and kInvalidDataType is returned.
    const uint32_t expected = *propertyType;
    *propertyType = VGC_PROPERTY_TYPE_UINT32;
    if (expected != VGC_PROPERTY_TYPE_UINT32) {
      return refuse(status::kInvalidDataType,
                    "its type is " + std::to_string(VGC_PROPERTY_TYPE_UINT32) +
                        " (an unsigned 32-bit integer), not " + std::to_string(expected));
    }
    // Only kRequired entries need the argument here; a kOptional entry receives null when none was
    // given.
    if (entry->argument == PropertyArgument::kRequired && propertyArgument == nullptr) {
      return refuse(status::kInvalidArgument,
                    "it is read with a link index as its argument (propertyArgument), and none "
                    "was given");
    }
    // Read into a local so a failing reader never changes the caller's value.
    uint32_t read = 0;
    const int32_t result = entry->access(*camera, propertyArgument, &read);
    if (result == status::kOk) {
      *value = read;
    } else if (result == status::kInvalidArgument) {
      refuse(result, propertyArgument != nullptr
                         ? "a camera has links 0 to 3"
                         : "without a link index only a camera-wide APPLETMASTERID answers, "
                           "and none is set");
    }
    return result;
  });
}

// The type argument is ignored because every camera property written is an unsigned 32-bit
// integer; checking and the actual write live in WriteCameraProperty.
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
    // Formatted before the camera check so every refusal record shows the offered value, its
    // leading space separating it from the name or link.
    const std::string given = " " + std::to_string(*value);
    // A null handle is kInvalidArgument here, whereas the getter answers kInvalidBoard.
    if (camera == nullptr) {
      LogPropertyRefusal(kSetCall, propertyName, propertyArgument, given,
                         "no camera (a null handle)", status::kInvalidArgument);
      return status::kInvalidArgument;
    }
    // Exceptions from the write, such as the std::invalid_argument that WriteCameraProperty
    // declares for a port missing from the discovery record, are logged and end in kInternal.
    try {
      std::string why;
      const int32_t result =
          WriteOwnCameraProperty(*camera, propertyName, *value, propertyArgument, why);
      if (result != status::kOk) {
        LogPropertyRefusal(kSetCall, propertyName, propertyArgument, given, why, result);
      }
      return result;
    } catch (const std::exception& error) {
      LogApiRecord(vexa::tools::logging::kLevelError, nullptr,
                   [&] { return std::string(error.what()); });
    } catch (...) {
      LogFailure("Unknown exception caught");
    }
    // Reached only after one of the catches above.
    return status::kInternal;
  });
}
