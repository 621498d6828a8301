// The frame-grabber library (grabcore): every function the camera-control library binds, in
// table order. The one place that names them; see HalEntries.h for the row format. The
// simulated grabcore declares its exports from this list, and the applet takes its function
// types from it.
//
// Row: X(group, result, name, parameters, arguments, answer, bind directory)
//   bind directory  what the stub hands the binder when the library is not bound yet: the
//                   application's directory argument for the two library initialisations,
//                   nullptr (the installation directory) for every other stub.
#pragma once

#include <cstdint>

extern "C" {
// The frame-grabber library's board record (opaque but for the two handles, BoardRecord.h).
struct Fg_Struct;
// Opaque objects of the frame-grabber library.
struct FgDmaMemory;
// Handle to one shading set of a board. Fg_AllocShading makes it from a set number and a port, and
// Fg_FreeShading releases it. Each Shad_ entry takes it after the grabber: Shad_GetAccess and
// Shad_FreeAccess, Shad_GetMaxLine, the per-pixel subtract, multiply and fixed-pattern-noise
// setters (x, channel), and Shad_WriteActLine for a line. When the library is not bound, the stub
// for Fg_AllocShading answers nullptr and every other shading stub answers kGrabcoreMissing
// (-2130). The applet's own Fg_AllocShading export returns the same type but takes three untyped
// pointers after its handle (AppletExports.h).
struct FgShading;
// What Fg_getParameterInfo answers for a grabber and a port. The unbound stub answers nullptr
// here, so a null result may only mean the library is missing. The applet export of the same name
// returns a ParameterInfoNode pointer instead and takes its port as a signed 32-bit value, not the
// unsigned one used here.
struct FgParameterInfo;
// Iterator over the applets of a board. Fg_getAppletIterator hands it back through its
// pointer-to-pointer argument, given a board index, a source and flags. Items come from it by
// index or by path, or are added by path, and Fg_freeAppletIterator releases it. Every entry that
// touches it is OPTIONAL, so a missing library gives kGrabcoreMissing (-2130) for creating and
// freeing it and nullptr for item lookups.
struct FgAppletIterator;
// One applet entry of an iterator. It is got by index with Fg_getAppletIteratorItem, found by path
// with Fg_findAppletIteratorItem, or added by path with Fg_addAppletIteratorItem, which also takes
// a count through an int32_t pointer. Its properties are read by number, either as a 64-bit
// integer (Fg_getAppletIntProperty) or as text (Fg_getAppletStringProperty). When the library is
// not bound, these answer kGrabcoreMissing (-2130) and nullptr respectively.
struct FgAppletItem;
// Event callback: mask of the events, context, event information.
typedef int32_t (*FgEventCallback)(uint64_t events, void* context, const void* info);
// Asynchronous notification callback: notification, two payload words, context.
typedef int32_t (*FgAsyncNotifyCallback)(uint64_t notification, uint64_t payloadLow,
                                         uint64_t payloadHigh, void* context);
}

namespace vexa::outside {
// Answer of a grabcore stub whose library or entry is missing.
constexpr int32_t kGrabcoreMissing = -2130;
}  // namespace vexa::outside

// clang-format off
#define VEXA_GRABCORE_ENTRIES(X) \
  X(OPTIONAL, int32_t, Fg_InitLibraries, (const char* directory), (directory), vexa::outside::kGrabcoreMissing, directory) \
  X(OPTIONAL, int32_t, Fg_InitLibrariesEx, (const char* directory, uint32_t flags, const char* identifier, uint32_t timeoutMs), (directory, flags, identifier, timeoutMs), vexa::outside::kGrabcoreMissing, directory) \
  X(OPTIONAL, int32_t, Fg_InitLibrariesStartNextSlave, (), (), 0, nullptr) \
  X(OPTIONAL, int32_t, Fg_AbortInitLibraries, (), (), 0, nullptr) \
  X(OPTIONAL, int32_t, Fg_FreeLibraries, (), (), 0, nullptr) \
  X(REQUIRED, Fg_Struct*, Fg_Init, (const char* applet, uint32_t boardIndex), (applet, boardIndex), nullptr, nullptr) \
  X(REQUIRED, Fg_Struct*, Fg_InitConfig, (const char* configuration, uint32_t boardIndex), (configuration, boardIndex), nullptr, nullptr) \
  X(OPTIONAL, Fg_Struct*, Fg_InitConfigEx, (const char* configuration, uint32_t boardIndex, int32_t flags), (configuration, boardIndex, flags), nullptr, nullptr) \
  X(REQUIRED, Fg_Struct*, Fg_InitEx, (const char* applet, uint32_t boardIndex, int32_t flags), (applet, boardIndex, flags), nullptr, nullptr) \
  X(OPTIONAL, Fg_Struct*, Fg_InitTrampoline, (uint32_t boardIndex), (boardIndex), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_FreeGrabber, (Fg_Struct* grabber), (grabber), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, void*, Fg_AllocMem, (Fg_Struct* grabber, uint64_t size, int64_t buffers, uint32_t dma), (grabber, size, buffers, dma), nullptr, nullptr) \
  X(REQUIRED, FgDmaMemory*, Fg_AllocMemEx, (Fg_Struct* grabber, uint64_t size, int64_t buffers), (grabber, size, buffers), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_FreeMem, (Fg_Struct* grabber, uint32_t dma), (grabber, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_FreeMemEx, (Fg_Struct* grabber, FgDmaMemory* memory), (grabber, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, FgDmaMemory*, Fg_AllocMemHead, (Fg_Struct* grabber, uint64_t size, int64_t buffers), (grabber, size, buffers), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_FreeMemHead, (Fg_Struct* grabber, FgDmaMemory* memory), (grabber, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_AddMem, (Fg_Struct* grabber, void* buffer, uint64_t size, int64_t index, FgDmaMemory* memory), (grabber, buffer, size, index, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_DelMem, (Fg_Struct* grabber, FgDmaMemory* memory, int64_t index), (grabber, memory, index), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, void*, Fg_NumaAllocDmaBuffer, (Fg_Struct* grabber, uint64_t size), (grabber, size), nullptr, nullptr) \
  X(OPTIONAL, int32_t, Fg_NumaFreeDmaBuffer, (Fg_Struct* grabber, void* buffer), (grabber, buffer), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_NumaPinThread, (Fg_Struct* grabber), (grabber), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getNrOfParameter, (Fg_Struct* grabber), (grabber), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameterId, (Fg_Struct* grabber, int32_t index), (grabber, index), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameterIdByName, (Fg_Struct* grabber, const char* name), (grabber, name), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, const char*, Fg_getParameterNameById, (Fg_Struct* grabber, uint32_t id, uint32_t dma), (grabber, id, dma), nullptr, nullptr) \
  X(REQUIRED, const char*, Fg_getParameterName, (Fg_Struct* grabber, int32_t index), (grabber, index), nullptr, nullptr) \
  X(OPTIONAL, int32_t, Fg_getParameterType, (Fg_Struct* grabber, int32_t index), (grabber, index), 0, nullptr) \
  X(OPTIONAL, int32_t, Fg_getParameterTypeById, (Fg_Struct* grabber, int32_t id, uint32_t dma), (grabber, id, dma), 0, nullptr) \
  X(REQUIRED, int32_t, Fg_setParameter, (Fg_Struct* grabber, int32_t id, const void* value, uint32_t dma), (grabber, id, value, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_setParameterWithType, (Fg_Struct* grabber, int32_t id, const void* value, uint32_t dma, int32_t type), (grabber, id, value, dma, type), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameter, (Fg_Struct* grabber, int32_t id, void* value, uint32_t dma), (grabber, id, value, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameterWithType, (Fg_Struct* grabber, int32_t id, void* value, uint32_t dma, int32_t type), (grabber, id, value, dma, type), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_freeParameterStringWithType, (Fg_Struct* grabber, int32_t id, void* value, uint32_t dma, int32_t type), (grabber, id, value, dma, type), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameterEx, (Fg_Struct* grabber, int32_t id, void* value, uint32_t dma, FgDmaMemory* memory, int64_t image), (grabber, id, value, dma, memory, image), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameterInfoXML, (Fg_Struct* grabber, int32_t port, char* text, uint64_t* size), (grabber, port, text, size), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_saveConfig, (Fg_Struct* grabber, const char* path), (grabber, path), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_saveFieldParameterToFile, (Fg_Struct* grabber, const char* path), (grabber, path), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_loadConfig, (Fg_Struct* grabber, const char* path), (grabber, path), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_loadFieldParameterFromFile, (Fg_Struct* grabber, const char* path), (grabber, path), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_Acquire, (Fg_Struct* grabber, uint32_t dma, int64_t count), (grabber, dma, count), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_stopAcquire, (Fg_Struct* grabber, uint32_t dma), (grabber, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getLastPicNumberBlocking, (Fg_Struct* grabber, int64_t picture, uint32_t dma, int32_t timeoutSeconds), (grabber, picture, dma, timeoutSeconds), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getLastPicNumber, (Fg_Struct* grabber, uint32_t dma), (grabber, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getLastPicNumberBlockingEx, (Fg_Struct* grabber, int64_t picture, uint32_t dma, int32_t timeoutSeconds, FgDmaMemory* memory), (grabber, picture, dma, timeoutSeconds, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getLastPicNumberEx, (Fg_Struct* grabber, uint32_t dma, FgDmaMemory* memory), (grabber, dma, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, void*, Fg_getImagePtr, (Fg_Struct* grabber, int64_t picture, uint32_t dma), (grabber, picture, dma), nullptr, nullptr) \
  X(REQUIRED, void*, Fg_getImagePtrEx, (Fg_Struct* grabber, int64_t picture, uint32_t dma, FgDmaMemory* memory), (grabber, picture, dma, memory), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_AcquireEx, (Fg_Struct* grabber, uint32_t dma, int64_t count, int32_t flags, FgDmaMemory* memory), (grabber, dma, count, flags, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_sendImage, (Fg_Struct* grabber, int64_t start, int64_t count, int32_t flags, uint32_t dma), (grabber, start, count, flags, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_sendImageEx, (Fg_Struct* grabber, int64_t start, int64_t count, int32_t flags, uint32_t dma, FgDmaMemory* memory), (grabber, start, count, flags, dma, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_stopAcquireEx, (Fg_Struct* grabber, uint32_t dma, FgDmaMemory* memory, int32_t flags), (grabber, dma, memory, flags), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getImage, (Fg_Struct* grabber, int32_t parameter, int64_t picture, uint32_t dma, uint32_t timeoutSeconds), (grabber, parameter, picture, dma, timeoutSeconds), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getImageEx, (Fg_Struct* grabber, int32_t parameter, int64_t picture, uint32_t dma, uint32_t timeoutSeconds, FgDmaMemory* memory), (grabber, parameter, picture, dma, timeoutSeconds, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_registerApcHandler, (Fg_Struct* grabber, uint32_t dma, const void* control, int32_t flags), (grabber, dma, control, flags), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getLastErrorNumber, (Fg_Struct* grabber), (grabber), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, const char*, getErrorDescription, (int32_t code), (code), nullptr, nullptr) \
  X(REQUIRED, const char*, Fg_getLastErrorDescription, (Fg_Struct* grabber), (grabber), nullptr, nullptr) \
  X(REQUIRED, const char*, Fg_getErrorDescription, (Fg_Struct* grabber, int32_t code), (grabber, code), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_getBoardType, (uint32_t boardIndex), (boardIndex), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, const char*, Fg_getBoardNameByType, (int32_t boardType, int32_t shortName), (boardType, shortName), nullptr, nullptr) \
  X(REQUIRED, uint32_t, Fg_getSerialNumber, (Fg_Struct* grabber), (grabber), 0u, nullptr) \
  X(REQUIRED, const char*, Fg_getSWVersion, (), (), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_getAppletId, (Fg_Struct* grabber, const char* applet), (grabber, applet), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getParameterProperty, (Fg_Struct* grabber, int32_t id, int32_t property, void* buffer, int32_t* size), (grabber, id, property, buffer, size), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_getParameterPropertyEx, (Fg_Struct* grabber, int32_t id, int32_t property, uint32_t dma, void* buffer, int32_t* size), (grabber, id, property, dma, buffer, size), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getSystemInformation, (Fg_Struct* grabber, int32_t information, int32_t property, int32_t argument, void* buffer, uint32_t* size), (grabber, information, property, argument, buffer, size), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_readUserDataArea, (Fg_Struct* grabber, int32_t boardId, uint32_t offset, uint32_t size, void* buffer), (grabber, boardId, offset, size, buffer), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_writeUserDataArea, (Fg_Struct* grabber, int32_t boardId, uint32_t offset, uint32_t size, const void* buffer), (grabber, boardId, offset, size, buffer), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_getStatus, (Fg_Struct* grabber, int32_t parameter, int64_t data, uint32_t dma), (grabber, parameter, data, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int64_t, Fg_getStatusEx, (Fg_Struct* grabber, int32_t parameter, int64_t data, uint32_t dma, FgDmaMemory* memory), (grabber, parameter, data, dma, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_setStatus, (Fg_Struct* grabber, int32_t parameter, int64_t data, uint32_t dma), (grabber, parameter, data, dma), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_setStatusEx, (Fg_Struct* grabber, int32_t parameter, int64_t data, uint32_t dma, FgDmaMemory* memory), (grabber, parameter, data, dma, memory), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, uint64_t, Fg_getEventMask, (Fg_Struct* grabber, const char* name), (grabber, name), 0u, nullptr) \
  X(OPTIONAL, int32_t, Fg_getEventPayload, (Fg_Struct* grabber, uint64_t mask), (grabber, mask), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, const char*, Fg_getEventName, (Fg_Struct* grabber, uint64_t mask), (grabber, mask), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_getEventCount, (Fg_Struct* grabber), (grabber), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_activateEvents, (Fg_Struct* grabber, uint64_t mask, uint32_t enable), (grabber, mask, enable), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_clearEvents, (Fg_Struct* grabber, uint64_t mask), (grabber, mask), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, uint64_t, Fg_eventWait, (Fg_Struct* grabber, uint64_t mask, uint32_t timeoutMs, uint32_t flags, void* information), (grabber, mask, timeoutMs, flags, information), 0u, nullptr) \
  X(REQUIRED, int32_t, Fg_registerEventCallback, (Fg_Struct* grabber, uint64_t mask, FgEventCallback callback, void* context, uint32_t flags, void* information), (grabber, mask, callback, context, flags, information), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_registerAsyncNotifyCallback, (Fg_Struct* grabber, FgAsyncNotifyCallback callback, void* context), (grabber, callback, context), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_unregisterAsyncNotifyCallback, (Fg_Struct* grabber, FgAsyncNotifyCallback callback, void* context), (grabber, callback, context), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_resetAsyncNotify, (Fg_Struct* grabber, uint64_t notification, uint64_t payloadLow, uint64_t payloadHigh), (grabber, notification, payloadLow, payloadHigh), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_setAsyncNotify, (Fg_Struct* grabber, uint64_t notification, uint64_t payloadLow, uint64_t payloadHigh), (grabber, notification, payloadLow, payloadHigh), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_setExsync, (Fg_Struct* grabber, int32_t flag, uint32_t port), (grabber, flag, port), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_setFlash, (Fg_Struct* grabber, int32_t flag, uint32_t port), (grabber, flag, port), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_sendSoftwareTrigger, (Fg_Struct* grabber, uint32_t port), (grabber, port), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Fg_sendSoftwareTriggerEx, (Fg_Struct* grabber, uint32_t port, uint32_t triggers), (grabber, port, triggers), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, FgShading*, Fg_AllocShading, (Fg_Struct* grabber, int32_t set, uint32_t port), (grabber, set, port), nullptr, nullptr) \
  X(REQUIRED, int32_t, Fg_FreeShading, (Fg_Struct* grabber, FgShading* shading), (grabber, shading), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_GetAccess, (Fg_Struct* grabber, FgShading* shading), (grabber, shading), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_FreeAccess, (Fg_Struct* grabber, FgShading* shading), (grabber, shading), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_GetMaxLine, (Fg_Struct* grabber, FgShading* shading), (grabber, shading), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_SetSubValueLine, (Fg_Struct* grabber, FgShading* shading, int32_t x, int32_t channel, float value), (grabber, shading, x, channel, value), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_SetMultValueLine, (Fg_Struct* grabber, FgShading* shading, int32_t x, int32_t channel, float value), (grabber, shading, x, channel, value), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_SetFixedPatternNoiseLine, (Fg_Struct* grabber, FgShading* shading, int32_t x, int32_t channel, int32_t on), (grabber, shading, x, channel, on), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, int32_t, Shad_WriteActLine, (Fg_Struct* grabber, FgShading* shading, int32_t line), (grabber, shading, line), vexa::outside::kGrabcoreMissing, nullptr) \
  X(REQUIRED, Fg_Struct*, Fg_InitHandle, (const char* kelName, void* boardContext, void* imageHandle), (kelName, boardContext, imageHandle), nullptr, nullptr) \
  X(REQUIRED, Fg_Struct*, Fg_InitHandleSlaveAware, (const char* kelName, void* boardContext, void* imageHandle, int32_t flags), (kelName, boardContext, imageHandle, flags), nullptr, nullptr) \
  X(REQUIRED, FgParameterInfo*, Fg_getParameterInfo, (Fg_Struct* grabber, uint32_t port), (grabber, port), nullptr, nullptr) \
  X(REQUIRED, int32_t, getLastErrorNumber, (), (), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_findApplet, (uint32_t boardIndex, char* path, uint64_t size), (boardIndex, path, size), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int32_t, Fg_getAppletIterator, (int32_t boardIndex, int32_t source, FgAppletIterator** iterator, int32_t flags), (boardIndex, source, iterator, flags), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, FgAppletItem*, Fg_getAppletIteratorItem, (FgAppletIterator* iterator, int32_t index), (iterator, index), nullptr, nullptr) \
  X(OPTIONAL, FgAppletItem*, Fg_findAppletIteratorItem, (FgAppletIterator* iterator, const char* path), (iterator, path), nullptr, nullptr) \
  X(OPTIONAL, FgAppletItem*, Fg_addAppletIteratorItem, (FgAppletIterator* iterator, const char* path, int32_t* count), (iterator, path, count), nullptr, nullptr) \
  X(OPTIONAL, int32_t, Fg_freeAppletIterator, (FgAppletIterator* iterator), (iterator), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, int64_t, Fg_getAppletIntProperty, (FgAppletItem* item, int32_t property), (item, property), vexa::outside::kGrabcoreMissing, nullptr) \
  X(OPTIONAL, const char*, Fg_getAppletStringProperty, (FgAppletItem* item, int32_t property), (item, property), nullptr, nullptr)
// clang-format on
