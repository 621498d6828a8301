// A stand-in for the camera-control library with only some of its exports, copied into a
// temporary installation tree as lib/libgenicam.so. It counts its lifetime calls and records
// the arguments that reach it; tests read them through FakeGenicam_State.

#include <cstddef>
#include <cstdint>

#include "FakeCameraControlState.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
FakeGenicamState state;
int boardObject;
int profileObject;
}  // namespace

FAKE_EXPORT FakeGenicamState* FakeGenicam_State() {
  return &state;
}

FAKE_EXPORT void GenICamInit() {
  ++state.initCalls;
}
#ifndef FAKE_WITHOUT_DEINIT
FAKE_EXPORT void GenICamDeinit() {
  ++state.deinitCalls;
}
#endif

// A board record at address 1 stands for a board the library refuses.
FAKE_EXPORT int32_t Vgc_initBoardEx(void* fg, uint32_t controllerFlag, void** board,
                                    uint32_t portMask, int32_t reserved) {
  state.words[0] = reinterpret_cast<uintptr_t>(fg);
  state.words[1] = controllerFlag;
  state.words[2] = portMask;
  state.words[3] = static_cast<uint32_t>(reserved);
  if (reinterpret_cast<uintptr_t>(fg) == 1) return -1011;  // *board left as the caller had it
  *board = &boardObject;
  return 0;
}

FAKE_EXPORT int32_t Vgc_initBoard(void* fg, uint32_t controllerFlag, void** board) {
  return Vgc_initBoardEx(fg, controllerFlag, board, 0xFFFF, 0);
}

FAKE_EXPORT void Vgc_freeBoard(void*) {
  ++state.freeCalls;
}

FAKE_EXPORT const char* Vgc_getErrorDescription(int32_t) {
  return "fake text";
}

FAKE_EXPORT int32_t Vgc_LoadConnectionProfile(void*, const char*, void** profile) {
  *profile = &profileObject;
  return 0;
}

FAKE_EXPORT int32_t Vgc_UnloadConnectionProfile(void*) {
  return -1999;
}

// Only the CoaXPress name of the link connect exists here, and only the link name of the
// link disconnect.
FAKE_EXPORT int32_t Vgc_CxpConnect(void*, void*) {
  return 13;
}
FAKE_EXPORT int32_t Vgc_LinkDisconnect(void*) {
  return 17;
}

FAKE_EXPORT int32_t Vgc_setFloatValue(void*, const char*, double value) {
  state.number = value;
  return 35;
}

FAKE_EXPORT int32_t Vgc_DirectRegisterReadMemWithTimeOut(void* board, uint32_t port,
                                                         uint32_t address, void* buffer,
                                                         uint32_t* length, uint32_t timeoutMs) {
  state.words[0] = reinterpret_cast<uintptr_t>(board);
  state.words[1] = port;
  state.words[2] = address;
  state.words[3] = reinterpret_cast<uintptr_t>(buffer);
  state.words[4] = reinterpret_cast<uintptr_t>(length);
  state.words[5] = timeoutMs;
  return 94;
}

FAKE_EXPORT int32_t Vgc_isCameraAvailable(void*, uint32_t) {
  return 1;
}
