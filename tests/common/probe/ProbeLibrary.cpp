// A tiny shared library that links its own copy of the foundation, as every library of the
// run-time does. Tests load copies of it from temporary installation trees and drive its
// foundation through these exports.

#include <cstdint>

#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/templates/platform/InstallDir.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

using vexa::core::plex::LibraryInitController;
using vexa::tools::logging::Logger;
using vexa::tools::logging::Logging;

namespace {

int releaseCallbackRuns = 0;
void CountRelease() {
  ++releaseCallbackRuns;
}
void Nothing() {}

}  // namespace

PROBE_EXPORT void probe_init() {
  LibraryInitController::Init();
}
PROBE_EXPORT void probe_deinit() {
  LibraryInitController::Deinit();
}
PROBE_EXPORT int32_t probe_use_count() {
  return LibraryInitController::GetUseCount();
}
PROBE_EXPORT void probe_register_release_callback() {
  LibraryInitController::Register(&Nothing, &CountRelease);
}
PROBE_EXPORT int probe_release_callback_runs() {
  return releaseCallbackRuns;
}

PROBE_EXPORT const char* probe_install_dir() {
  return vexa::templates::platform::FindInstallDir();
}

PROBE_EXPORT void* probe_logging_instance() {
  return Logging::PublishedInstance();
}
PROBE_EXPORT int probe_logging_bound() {
  return Logging::Instance()->IsBound() ? 1 : 0;
}
PROBE_EXPORT void* probe_get_logger(const char* name) {
  return Logging::GetLogger(name);
}
PROBE_EXPORT uint32_t probe_logger_level(void* logger) {
  return static_cast<Logger*>(logger)->GetLevel();
}
PROBE_EXPORT int probe_logger_enabled(void* logger, uint32_t level) {
  return static_cast<Logger*>(logger)->IsEnabled(level) ? 1 : 0;
}
PROBE_EXPORT int probe_set_thread_suppressed(void* logger, int enable) {
  return static_cast<Logger*>(logger)->SetThreadSuppressed(enable != 0) ? 1 : 0;
}
PROBE_EXPORT void probe_log(void* logger, uint32_t level, const char* text) {
  static_cast<Logger*>(logger)->Log(level, text, 0, 0);
}
// Logs "thread-id=<tid>|<message>" when the logger is enabled for the level.
PROBE_EXPORT void probe_log_thread_record(void* logger, uint32_t level, const char* message) {
  vexa::tools::logging::LogThreadRecord(static_cast<Logger*>(logger), level, message);
}
