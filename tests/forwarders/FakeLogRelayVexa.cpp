// A logging library with only some of logrelay-vexa's functions, copied by the tests into a
// temporary installation tree as bin/liblogrelay-vexa.so. It counts its lifetime calls.

#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int initCalls = 0;
int deinitCalls = 0;
}  // namespace

FAKE_EXPORT int FakeLogRelay_InitCalls() {
  return initCalls;
}
FAKE_EXPORT int FakeLogRelay_DeinitCalls() {
  return deinitCalls;
}

FAKE_EXPORT int32_t VexaLogInit() {
  return ++initCalls;
}
#ifndef FAKE_WITHOUT_DEINIT
FAKE_EXPORT void VexaLogDeinit() {
  ++deinitCalls;
}
#endif

FAKE_EXPORT int32_t VexaLog_SetMode(uint32_t mode) {
  return static_cast<int32_t>(mode) + 1;
}
#ifndef FAKE_WITHOUT_GETMODE
FAKE_EXPORT int32_t VexaLog_GetMode(uint32_t* mode) {
  *mode = 42;
  return 0;
}
#endif
FAKE_EXPORT int32_t VexaLog_RegisterLogMsgCallback(void*, void*) {
  return 0;
}
