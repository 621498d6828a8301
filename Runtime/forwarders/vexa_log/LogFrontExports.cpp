// The exports of the logging-library front.

#include <mutex>

#include "LogFrontCodes.h"
#include "LogRelayLibrary.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"
#include "vexa_log.h"

#define VEXA_LOG_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vexa::core::plex;

namespace {

// Serialises initialisation and release, so that the bound test and the use count change
// together: two threads initialising at once get 0 and -3, and each 0 holds exactly one count.
std::mutex lifetimeLock;

}  // namespace

VEXA_LOG_EXPORT int32_t VexaLog_InitLibrary(void) {
  std::lock_guard<std::mutex> guard(lifetimeLock);
  if (IsLogRelayLibraryBound()) return kAlreadyBound;
  LibraryInitGuard count;
  // The first logger creates the logging singleton, which binds the logging back-end.
  vexa::tools::logging::LogThreadRecord(
      vexa::tools::logging::Logging::GetLogger("vexa.log.VexaLog"),
      vexa::tools::logging::kLevelInfo, "Initializing VexaLog library.");
  LoaderLibraryInitSingleton::Instance();
  if (!IsLogRelayLibraryBound()) return kNotBound;  // the count goes back, releasing the singletons
  count.Dismiss();
  return 0;
}

VEXA_LOG_EXPORT int32_t VexaLog_FreeLibrary(void) {
  std::lock_guard<std::mutex> guard(lifetimeLock);
  if (!IsLogRelayLibraryBound()) return kNotBound;
  LibraryInitController::Deinit();
  return 0;
}

VEXA_LOG_EXPORT int32_t VexaLog_SetMode(uint32_t mode) {
  decltype(&VexaLog_SetMode) entry;
  if (const int32_t status = LookUpLogRelayEntry(LogRelayEntry::SetMode, &entry)) return status;
  return entry(mode);
}

VEXA_LOG_EXPORT int32_t VexaLog_GetMode(uint32_t* mode) {
  decltype(&VexaLog_GetMode) entry;
  if (const int32_t status = LookUpLogRelayEntry(LogRelayEntry::GetMode, &entry)) return status;
  return entry(mode);
}

VEXA_LOG_EXPORT int32_t VexaLog_RegisterLogMsgCallback(VexaLogMsgCallback callback, void* context) {
  decltype(&VexaLog_RegisterLogMsgCallback) entry;
  if (const int32_t status = LookUpLogRelayEntry(LogRelayEntry::RegisterLogMsgCallback, &entry)) {
    return status;
  }
  return entry(callback, context);
}

VEXA_LOG_EXPORT const char* VexaLog_GetErrorDescription(int32_t code) {
  return vexa::tools::codes::FindStatusText(kLogFrontCodes, code, "Unknown Error.");
}
