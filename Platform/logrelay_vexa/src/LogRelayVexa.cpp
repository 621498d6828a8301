// The logrelay-vexa stand-in: keeps a mode and one message callback; the control interface
// counts the initialisations and hands test messages to the callback.

#include <atomic>
#include <mutex>

#include "logrelay_vexa/logrelay_vexa.h"

// Exports with C names and default visibility so the functions can be found in the shared library
// by name.
#define LOGRELAY_VEXA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex stateLock;
// Init calls minus Deinit calls, never below 0, whereas counters only ever go up.
int32_t initCount = 0;
LogRelayVexaCounters counters{0, 0};
uint32_t currentMode = 0;
VexaLogMsgCallback callback = nullptr;
void* callbackContext = nullptr;

}  // namespace

LOGRELAY_VEXA_EXPORT int32_t VexaLogInit(void) {
  std::lock_guard<std::mutex> guard(stateLock);
  ++counters.initCalls;
  ++initCount;
  return 0;
}

LOGRELAY_VEXA_EXPORT void VexaLogDeinit(void) {
  std::lock_guard<std::mutex> guard(stateLock);
  ++counters.deinitCalls;
  // A Deinit without a matching Init leaves initCount at 0. Only the last Deinit clears the mode
  // and callback, so nested users keep them until then.
  if (initCount > 0 && --initCount == 0) {
    currentMode = 0;
    callback = nullptr;
    callbackContext = nullptr;
  }
}

LOGRELAY_VEXA_EXPORT int32_t VexaLog_SetMode(uint32_t mode) {
  std::lock_guard<std::mutex> guard(stateLock);
  if (initCount == 0) return -1;
  currentMode = mode;
  return 0;
}

// Works before VexaLogInit too, giving 0 after a full reset.
LOGRELAY_VEXA_EXPORT int32_t VexaLog_GetMode(uint32_t* mode) {
  if (mode == nullptr) return -1;
  std::lock_guard<std::mutex> guard(stateLock);
  *mode = currentMode;
  return 0;
}

LOGRELAY_VEXA_EXPORT int32_t VexaLog_RegisterLogMsgCallback(VexaLogMsgCallback newCallback,
                                                            void* context) {
  std::lock_guard<std::mutex> guard(stateLock);
  if (initCount == 0) return -1;
  callback = newCallback;
  callbackContext = context;
  return 0;
}

LOGRELAY_VEXA_EXPORT LogRelayVexaCounters logrelay_vexa_control_counters(void) {
  std::lock_guard<std::mutex> guard(stateLock);
  return counters;
}

LOGRELAY_VEXA_EXPORT int32_t logrelay_vexa_control_emit(uint32_t level, const char* loggerName,
                                                        const char* text) {
  VexaLogMsgCallback target;
  void* context;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    target = callback;
    context = callbackContext;
  }
  // The callback and context are copied under the lock and called outside it, so the callback may
  // call these functions again; taking the non-recursive std::mutex twice would deadlock.
  if (target == nullptr) return 0;
  target(level, loggerName, text, context);
  return 1;
}
