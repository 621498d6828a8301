#pragma once

#include "outside/GrabcoreEntries.h"

namespace vexa::wrapper {

// Function types of grabcore's exports, as the shared entry list declares them.
namespace grabcore_types {
#define GRABMONO_GRABCORE_TYPE(group, result, name, parameters, arguments, answer, directory) \
  using name = result(*) parameters;
VEXA_GRABCORE_ENTRIES(GRABMONO_GRABCORE_TYPE)
#undef GRABMONO_GRABCORE_TYPE
}  // namespace grabcore_types

// The grabcore exports the applet binds by name when an object is created, in binding order.
#define GRABMONO_GRABCORE_TABLE(X)  \
  X(Fg_getAppletId)                 \
  X(Fg_setParameter)                \
  X(Fg_setParameterWithType)        \
  X(Fg_getParameter)                \
  X(Fg_getParameterWithType)        \
  X(Fg_freeParameterStringWithType) \
  X(Fg_saveConfig)                  \
  X(Fg_loadConfig)                  \
  X(Fg_Acquire)                     \
  X(Fg_stopAcquire)                 \
  X(Fg_getLastPicNumberBlockingEx)  \
  X(Fg_getLastPicNumberEx)          \
  X(Fg_FreeGrabber)                 \
  X(Fg_getLastErrorNumber)          \
  X(Fg_getStatusEx)                 \
  X(Fg_AcquireEx)                   \
  X(Fg_stopAcquireEx)               \
  X(Fg_getParameterInfo)            \
  X(Fg_AllocShading)                \
  X(Fg_FreeShading)                 \
  X(Shad_SetSubValueLine)           \
  X(Shad_SetMultValueLine)          \
  X(Shad_SetFixedPatternNoiseLine)  \
  X(Shad_GetMaxLine)                \
  X(Shad_GetAccess)                 \
  X(Shad_FreeAccess)                \
  X(Shad_WriteActLine)

// One applet object's grabcore entry points; null where grabcore lacks the export.
struct GrabcoreEntryTable {
#define GRABMONO_GRABCORE_FIELD(name) grabcore_types::name name = nullptr;
  GRABMONO_GRABCORE_TABLE(GRABMONO_GRABCORE_FIELD)
#undef GRABMONO_GRABCORE_FIELD
};

// Finds an export of the bound grabcore by name (null when missing).
using GrabcoreSymbolLookup = void* (*)(void* context, const char* name);

}  // namespace vexa::wrapper
