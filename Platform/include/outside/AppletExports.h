// The acquisition applet's exports: every function that the frame-grabber library (grabcore)
// calls on an applet after loading it, in one list. The applet declares and defines its exports
// from it, and the grabcore stand-in binds them by name from it.
//
// Row: X(result, name, parameters, arguments)
// The first parameter of every row but Std_entry is the grabber handle: the address of a
// pointer-sized word that holds the applet object Std_entry returned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outside/GrabcoreEntries.h"

extern "C" {
// The applet object (opaque to grabcore).
struct AppletObject;
// What grabcore passes as the first argument of every export after Std_entry.
typedef AppletObject** AppletGrabberHandle;
// One node of the applet's parameter-information tree (ParameterInfoNode.h).
struct ParameterInfoNode;
}

// clang-format off
#define VEXA_APPLET_ENTRY_EXPORT(X) \
  X(AppletObject*, Std_entry, (void* boardContext, int32_t* status, int32_t flags), (boardContext, status, flags))

// What the applet is, asked without an applet object: query code, index, flags, the place of
// a pointer-sized value (for query 4352 the enumeration name itself) and the place of a text.
#define VEXA_APPLET_INFO_EXPORT(X) \
  X(int32_t, Info, (int32_t query, int32_t index, uint32_t flags, void* value, const char** text), (query, index, flags, value, text))

#define VEXA_APPLET_HANDLE_EXPORTS(X) \
  X(int32_t, Fg_setParameterWithType, (AppletGrabberHandle handle, int32_t id, const void* value, uint32_t dma, int32_t type), (handle, id, value, dma, type)) \
  X(int32_t, Fg_getParameterWithType, (AppletGrabberHandle handle, int32_t id, void* value, uint32_t dma, int32_t type), (handle, id, value, dma, type)) \
  X(int32_t, Fg_freeParameterStringWithType, (AppletGrabberHandle handle, int32_t id, void* value, uint32_t dma, int32_t type), (handle, id, value, dma, type)) \
  X(int32_t, Fg_getParameterIdByName, (AppletGrabberHandle handle, const char* name), (handle, name)) \
  X(const char*, Fg_getParameterName, (AppletGrabberHandle handle, int32_t index), (handle, index)) \
  X(int32_t, Fg_getParameterId, (AppletGrabberHandle handle, int32_t index), (handle, index)) \
  X(int32_t, Fg_getNrOfParameter, (AppletGrabberHandle handle), (handle)) \
  X(int32_t, Fg_saveConfig, (AppletGrabberHandle handle, const char* file), (handle, file)) \
  X(int32_t, Fg_loadConfig, (AppletGrabberHandle handle, const char* file), (handle, file)) \
  X(int32_t, Fg_getParameterInfoXML, (AppletGrabberHandle handle, int32_t port, char* buffer, size_t* size), (handle, port, buffer, size)) \
  X(uint64_t, Fg_getEventMask, (AppletGrabberHandle handle, const char* name), (handle, name)) \
  X(const char*, Fg_getEventName, (AppletGrabberHandle handle, uint64_t mask), (handle, mask)) \
  X(FgShading*, Fg_AllocShading, (AppletGrabberHandle handle, void* first, void* second, void* third), (handle, first, second, third)) \
  X(int32_t, Fg_FreeShading, (AppletGrabberHandle handle, void* first, void* second, void* third), (handle, first, second, third)) \
  X(int32_t, Shad_SetSubValueLine, (AppletGrabberHandle handle, void* first, void* second, void* third, float value), (handle, first, second, third, value)) \
  X(int32_t, Shad_SetMultValueLine, (AppletGrabberHandle handle, void* first, void* second, void* third, float value), (handle, first, second, third, value)) \
  X(int32_t, Shad_SetFixedPatternNoiseLine, (AppletGrabberHandle handle, void* first, void* second, void* third, int32_t on), (handle, first, second, third, on)) \
  X(int32_t, Shad_GetMaxLine, (AppletGrabberHandle handle, void* first, void* second, void* third), (handle, first, second, third)) \
  X(int32_t, Shad_GetAccess, (AppletGrabberHandle handle, void* first, void* second, void* third), (handle, first, second, third)) \
  X(int32_t, Shad_FreeAccess, (AppletGrabberHandle handle, void* first, void* second, void* third), (handle, first, second, third)) \
  X(int32_t, Shad_WriteActLine, (AppletGrabberHandle handle, void* first, void* second, void* third), (handle, first, second, third)) \
  X(int32_t, Fg_getAppletId, (AppletGrabberHandle handle, const char* applet), (handle, applet)) \
  X(int32_t, Fg_AcquireEx, (AppletGrabberHandle handle, uint32_t dma, int64_t count, int32_t flags, FgDmaMemory* memory), (handle, dma, count, flags, memory)) \
  X(int32_t, Fg_stopAcquireEx, (AppletGrabberHandle handle, uint32_t dma, FgDmaMemory* memory, int32_t flags), (handle, dma, memory, flags)) \
  X(int64_t, Fg_getLastPicNumberEx, (AppletGrabberHandle handle, uint32_t dma, FgDmaMemory* memory), (handle, dma, memory)) \
  X(int64_t, Fg_getLastPicNumberBlockingEx, (AppletGrabberHandle handle, int64_t picture, uint32_t dma, int32_t timeoutSeconds, FgDmaMemory* memory), (handle, picture, dma, timeoutSeconds, memory)) \
  X(int64_t, Fg_getStatusEx, (AppletGrabberHandle handle, int32_t what, int64_t data, uint32_t dma, FgDmaMemory* memory), (handle, what, data, dma, memory)) \
  X(int32_t, Fg_getLastErrorNumber, (AppletGrabberHandle handle), (handle)) \
  X(ParameterInfoNode*, Fg_getParameterInfo, (AppletGrabberHandle handle, int32_t port), (handle, port)) \
  X(int32_t, Fg_FreeGrabber, (AppletGrabberHandle handle), (handle))

// Every export: Std_entry and Info first, then the thirty handle exports.
#define VEXA_APPLET_EXPORTS(X) \
  VEXA_APPLET_ENTRY_EXPORT(X) VEXA_APPLET_INFO_EXPORT(X) VEXA_APPLET_HANDLE_EXPORTS(X)
// clang-format on
