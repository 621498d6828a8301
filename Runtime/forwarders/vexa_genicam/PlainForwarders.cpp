// The plain forwarders, generated from the export list: a null first argument answers -1991,
// an unbound library -40020, a missing entry -40019; otherwise the camera-control library's
// export of the same name is called with every argument unchanged.

#include "CameraControlLibrary.h"
#include "ForwardedDeclarations.h"
#include "ForwarderExport.h"

using vexa::core::plex::ForwardedEntry;
using vexa::core::plex::kInvalidArgument;
using vexa::core::plex::LookUpEntry;

#define VGC_FIRST_ARGUMENT(arguments) VGC_FIRST_OF arguments
#define VGC_FIRST_OF(...) VGC_FIRST_OF_LIST(__VA_ARGS__, unused)
#define VGC_FIRST_OF_LIST(first, ...) first

#define VGC_DEFINE_PLAIN(ordinal, name, parameters, arguments)                           \
  extern "C" VGC_FORWARDER_EXPORT int32_t name parameters {                              \
    if (VGC_FIRST_ARGUMENT(arguments) == nullptr) return kInvalidArgument;               \
    decltype(&name) entry;                                                               \
    if (const int32_t status = LookUpEntry(ForwardedEntry::name, &entry)) return status; \
    return entry arguments;                                                              \
  }
#define VGC_SKIP_OWN(ordinal, name)

VGC_FORWARDED_EXPORTS(VGC_DEFINE_PLAIN, VGC_SKIP_OWN)
