// Every export of the camera-control forwarder, one line each, in ordinal order. The entry table,
// the plain forwarders, the ordinal table and the tests are all generated from this list:
//   PLAIN(ordinal, name, (parameters), (arguments)): a plain forwarder returning int32_t;
//   OWN(ordinal, name): an export with rules of its own, written out in OwnForwarders.cpp.
// Each export forwards to the camera-control library's export of the same name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ForwarderTypes.h"

// X-macro list of every export. Each consumer defines its own PLAIN and OWN macros and passes them
// in. The line order fixes the ForwardedEntry values, the kEntryNames indices and the
// kForwarderOrdinals order, so a new line shifts every later slot in all of them together.
// Ordinals rise through the list but leave gaps, for example 9 then 12. The parameters and
// arguments stay wrapped in parentheses, so one macro argument can carry a comma-separated list.
// In each arguments list, the names must match the parameters in the same order.
#define VGC_FORWARDED_EXPORTS(PLAIN, OWN)                                                          \
  OWN(1, Vgc_initBoard)                                                                            \
  OWN(2, Vgc_freeBoard)                                                                            \
  PLAIN(3, Vgc_scanPorts,                                                                          \
        (VgcBoardHandle * board, uint32_t portMask, uint32_t discoveryTimeout, uint32_t speed),    \
        (board, portMask, discoveryTimeout, speed))                                                \
  OWN(4, Vgc_isCameraAvailable)                                                                    \
  OWN(5, Vgc_getCameraInfo)                                                                        \
  OWN(6, Vgc_getCamera)                                                                            \
  PLAIN(7, Vgc_connectCamera, (VgcCameraHandle * camera), (camera))                                \
  PLAIN(8, Vgc_connectCameraWithExternalXml, (VgcCameraHandle * camera, const char* file),         \
        (camera, file))                                                                            \
  PLAIN(9, Vgc_disconnectCamera, (VgcCameraHandle * camera), (camera))                             \
  PLAIN(12, Vgc_powerSwitch, (VgcBoardHandle * board, uint32_t portMask), (board, portMask))       \
  OWN(13, Vgc_CxpConnect)                                                                          \
  PLAIN(14, Vgc_powerSwitchExt, (VgcBoardHandle * board, uint32_t portMask, uint32_t command),     \
        (board, portMask, command))                                                                \
  PLAIN(15, Vgc_RegisterEventCallback,                                                             \
        (VgcBoardHandle * board, VgcEventCallback callback, void* userData),                       \
        (board, callback, userData))                                                               \
  OWN(16, Vgc_LinkConnect)                                                                         \
  OWN(17, Vgc_LinkDisconnect)                                                                      \
  PLAIN(18, Vgc_CxpDisconnect, (VgcCameraHandle * camera), (camera))                               \
  OWN(19, Vgc_initBoardEx)                                                                         \
  PLAIN(20, Vgc_scanPortsEx,                                                                       \
        (VgcBoardHandle * board, uint32_t portMask, uint32_t discoveryTimeout, uint32_t speed,     \
         uint32_t flags),                                                                          \
        (board, portMask, discoveryTimeout, speed, flags))                                         \
  OWN(21, Vgc_LoadConnectionProfile)                                                               \
  OWN(22, Vgc_UnloadConnectionProfile)                                                             \
  PLAIN(25, Vgc_getCameraCount, (VgcBoardHandle * board), (board))                                 \
  OWN(26, Vgc_getCameraByIndex)                                                                    \
  PLAIN(31, Vgc_setIntegerValue, (VgcCameraHandle * camera, const char* feature, int64_t value),   \
        (camera, feature, value))                                                                  \
  PLAIN(32, Vgc_getIntegerValue, (VgcCameraHandle * camera, const char* feature, int64_t* value),  \
        (camera, feature, value))                                                                  \
  PLAIN(33, Vgc_setBooleanValue, (VgcCameraHandle * camera, const char* feature, uint32_t value),  \
        (camera, feature, value))                                                                  \
  PLAIN(34, Vgc_getBooleanValue, (VgcCameraHandle * camera, const char* feature, uint32_t* value), \
        (camera, feature, value))                                                                  \
  PLAIN(35, Vgc_setFloatValue, (VgcCameraHandle * camera, const char* feature, double value),      \
        (camera, feature, value))                                                                  \
  PLAIN(36, Vgc_getFloatValue, (VgcCameraHandle * camera, const char* feature, double* value),     \
        (camera, feature, value))                                                                  \
  PLAIN(37, Vgc_setStringValue,                                                                    \
        (VgcCameraHandle * camera, const char* feature, const char* value),                        \
        (camera, feature, value))                                                                  \
  PLAIN(38, Vgc_getStringValue,                                                                    \
        (VgcCameraHandle * camera, const char* feature, const char** value),                       \
        (camera, feature, value))                                                                  \
  PLAIN(39, Vgc_setEnumerationValue,                                                               \
        (VgcCameraHandle * camera, const char* feature, const char* entryName),                    \
        (camera, feature, entryName))                                                              \
  PLAIN(40, Vgc_getEnumerationValue,                                                               \
        (VgcCameraHandle * camera, const char* feature, int64_t* value), (camera, feature, value)) \
  PLAIN(41, Vgc_executeCommand, (VgcCameraHandle * camera, const char* feature),                   \
        (camera, feature))                                                                         \
  PLAIN(42, Vgc_isCommandDone, (VgcCameraHandle * camera, const char* feature, uint32_t* done),    \
        (camera, feature, done))                                                                   \
  PLAIN(43, Vgc_getEnumerationValueAsString,                                                       \
        (VgcCameraHandle * camera, const char* feature, const char** value),                       \
        (camera, feature, value))                                                                  \
  PLAIN(50, Vgc_startAcquisition, (VgcCameraHandle * camera), (camera))                            \
  PLAIN(51, Vgc_stopAcquisition, (VgcCameraHandle * camera), (camera))                             \
  PLAIN(64, Vgc_getGenICamXML, (VgcCameraHandle * camera, char* buffer, size_t* size),             \
        (camera, buffer, size))                                                                    \
  PLAIN(65, Vgc_setGenICamXML, (VgcCameraHandle * camera, const char* text, size_t size),          \
        (camera, text, size))                                                                      \
  OWN(70, Vgc_getErrorDescription)                                                                 \
  PLAIN(80, Vgc_registerReadFromCamera,                                                            \
        (VgcCameraHandle * camera, uint32_t * value, uint64_t address), (camera, value, address))  \
  PLAIN(81, Vgc_registerWriteToCamera,                                                             \
        (VgcCameraHandle * camera, uint32_t value, uint64_t address), (camera, value, address))    \
  PLAIN(82, Vgc_stringReadFromCamera,                                                              \
        (VgcCameraHandle * camera, char* buffer, uint64_t address, uint32_t length),               \
        (camera, buffer, address, length))                                                         \
  PLAIN(83, Vgc_DirectRegisterRead,                                                                \
        (VgcBoardHandle * board, uint32_t port, uint32_t address, uint32_t * value),               \
        (board, port, address, value))                                                             \
  PLAIN(                                                                                           \
      84, Vgc_DirectRegisterWrite,                                                                 \
      (VgcBoardHandle * board, uint32_t port, uint32_t address, uint32_t value, int32_t byteSwap), \
      (board, port, address, value, byteSwap))                                                     \
  PLAIN(85, Vgc_memoryReadFromCamera,                                                              \
        (VgcCameraHandle * camera, void* buffer, uint64_t address, size_t length),                 \
        (camera, buffer, address, length))                                                         \
  PLAIN(86, Vgc_memoryWriteToCamera,                                                               \
        (VgcCameraHandle * camera, const void* data, uint64_t address, size_t length),             \
        (camera, data, address, length))                                                           \
  PLAIN(87, Vgc_memoryReadFromCameraWithTimeout,                                                   \
        (VgcCameraHandle * camera, void* buffer, uint64_t address, size_t length,                  \
         uint32_t timeoutMs),                                                                      \
        (camera, buffer, address, length, timeoutMs))                                              \
  PLAIN(88, Vgc_memoryWriteToCameraWithTimeout,                                                    \
        (VgcCameraHandle * camera, const void* data, uint64_t address, size_t length,              \
         uint32_t timeoutMs),                                                                      \
        (camera, data, address, length, timeoutMs))                                                \
  PLAIN(92, Vgc_DirectRegisterWriteMem,                                                            \
        (VgcBoardHandle * board, uint32_t port, uint32_t address, const void* buffer,              \
         uint32_t length),                                                                         \
        (board, port, address, buffer, length))                                                    \
  PLAIN(93, Vgc_DirectRegisterReadMem,                                                             \
        (VgcBoardHandle * board, uint32_t port, uint32_t address, void* buffer, uint32_t* length), \
        (board, port, address, buffer, length))                                                    \
  PLAIN(94, Vgc_DirectRegisterReadMemWithTimeOut,                                                  \
        (VgcBoardHandle * board, uint32_t port, uint32_t address, void* buffer, uint32_t* length,  \
         uint32_t timeoutMs),                                                                      \
        (board, port, address, buffer, length, timeoutMs))                                         \
  PLAIN(95, Vgc_DirectRegisterWriteMemWithTimeOut,                                                 \
        (VgcBoardHandle * board, uint32_t port, uint32_t address, const void* buffer,              \
         uint32_t length, uint32_t timeoutMs),                                                     \
        (board, port, address, buffer, length, timeoutMs))                                         \
  PLAIN(100, Vgc_setBoardPropertyWithType,                                                         \
        (VgcBoardHandle * board, const char* property, uint32_t* value, uint32_t type,             \
         uint32_t* argument),                                                                      \
        (board, property, value, type, argument))                                                  \
  PLAIN(101, Vgc_getBoardPropertyWithType,                                                         \
        (VgcBoardHandle * board, const char* property, void* value, uint32_t type,                 \
         uint32_t* argument),                                                                      \
        (board, property, value, type, argument))                                                  \
  PLAIN(102, Vgc_setCameraPropertyWithType,                                                        \
        (VgcCameraHandle * camera, const char* property, uint32_t* value, uint32_t type,           \
         uint32_t* argument),                                                                      \
        (camera, property, value, type, argument))                                                 \
  PLAIN(103, Vgc_getCameraPropertyWithType,                                                        \
        (VgcCameraHandle * camera, const char* property, uint32_t* value, uint32_t* type,          \
         uint32_t* argument),                                                                      \
        (camera, property, value, type, argument))                                                 \
  PLAIN(104, Vgc_SaveBoardConfiguration, (VgcBoardHandle * board, const char* file),               \
        (board, file))                                                                             \
  PLAIN(105, Vgc_LoadBoardConfiguration, (VgcBoardHandle * board, const char* file),               \
        (board, file))                                                                             \
  PLAIN(106, Vgc_SaveCameraParameters, (VgcCameraHandle * camera, const char* file),               \
        (camera, file))                                                                            \
  PLAIN(107, Vgc_LoadCameraParameters,                                                             \
        (VgcCameraHandle * camera, const char* file, uint32_t flags), (camera, file, flags))       \
  OWN(110, Vgc_callInternalFunction)                                                               \
  PLAIN(120, Vgc_DirectRegisterRead64,                                                             \
        (VgcBoardHandle * board, uint32_t port, uint64_t address, uint32_t * value),               \
        (board, port, address, value))                                                             \
  PLAIN(                                                                                           \
      121, Vgc_DirectRegisterWrite64,                                                              \
      (VgcBoardHandle * board, uint32_t port, uint64_t address, uint32_t value, int32_t byteSwap), \
      (board, port, address, value, byteSwap))                                                     \
  PLAIN(122, Vgc_DirectRegisterWriteMem64,                                                         \
        (VgcBoardHandle * board, uint32_t port, uint64_t address, const void* buffer,              \
         uint32_t length),                                                                         \
        (board, port, address, buffer, length))                                                    \
  PLAIN(123, Vgc_DirectRegisterReadMem64,                                                          \
        (VgcBoardHandle * board, uint32_t port, uint64_t address, void* buffer, uint32_t* length), \
        (board, port, address, buffer, length))                                                    \
  PLAIN(124, Vgc_DirectRegisterReadMemWithTimeOut64,                                               \
        (VgcBoardHandle * board, uint32_t port, uint64_t address, void* buffer, uint32_t* length,  \
         uint32_t timeoutMs),                                                                      \
        (board, port, address, buffer, length, timeoutMs))                                         \
  PLAIN(125, Vgc_DirectRegisterWriteMemWithTimeOut64,                                              \
        (VgcBoardHandle * board, uint32_t port, uint64_t address, const void* buffer,              \
         uint32_t length, uint32_t timeoutMs),                                                     \
        (board, port, address, buffer, length, timeoutMs))                                         \
  PLAIN(130, Vgc_StoreLowLevelLinkProfile, (VgcBoardHandle * board, const char* file),             \
        (board, file))                                                                             \
  PLAIN(131, Vgc_RestoreLowLevelLinkProfile, (VgcBoardHandle * board, const char* file),           \
        (board, file))                                                                             \
  OWN(132, Vgc_isCameraAvailableAtIndex)

// The ordinal of each export; ELF has no ordinals, so a caller that knows an export by its
// ordinal binds the name listed here.
struct ForwarderOrdinal {
  // The number a caller knows the export by, as listed in VGC_FORWARDED_EXPORTS; the largest shown
  // is 132, well inside uint16_t.
  std::uint16_t ordinal;
  // The export's symbol name, produced by stringizing the list entry, so it always matches the
  // forwarded name.
  const char* name;
};

// Both shapes give the same {ordinal, "name"} pair; the parameter and argument lists are dropped.
#define VGC_ORDINAL_PLAIN(ordinal, name, parameters, arguments) {ordinal, #name},
#define VGC_ORDINAL_OWN(ordinal, name) {ordinal, #name},
// One element per export in list order, so its length equals ForwardedEntry::kCount and element i
// pairs with slot i. It is inline constexpr, so every file that includes this header shares one
// constant table.
inline constexpr ForwarderOrdinal kForwarderOrdinals[] = {
    VGC_FORWARDED_EXPORTS(VGC_ORDINAL_PLAIN, VGC_ORDINAL_OWN)};
#undef VGC_ORDINAL_PLAIN
#undef VGC_ORDINAL_OWN
