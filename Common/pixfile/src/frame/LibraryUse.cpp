#include "frame/LibraryUse.h"

#include <atomic>

#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/tools/logging/Logging.h"

namespace pixfile {
namespace {

using vexa::core::plex::LibraryInitController;
using vexa::tools::logging::Logger;
using vexa::tools::logging::Logging;

constexpr char kLibraryLoggerName[] = "vexa.pixfilert.lib";

std::atomic<Logger*> libraryLogger{nullptr};

void ObtainLibraryLogger() {
  GetLibraryLogger();
}

}  // namespace

Logger* GetLibraryLogger() {
  Logger* logger = libraryLogger.load(std::memory_order_acquire);
  if (logger == nullptr) {
    logger = Logging::GetLogger(kLibraryLoggerName);
    libraryLogger.store(logger, std::memory_order_release);
  }
  return logger;
}

void ResetLibraryLogger() {
  libraryLogger.store(nullptr, std::memory_order_release);
}

// The Init that made the count 1 registers the logger's release: the controller tells that
// call alone, so racing first calls register it once.
CreatingCallUse::CreatingCallUse() {
  if (LibraryInitController::Init()) {
    LibraryInitController::Register(&ObtainLibraryLogger, &ResetLibraryLogger);
  }
}

CreatingCallUse::~CreatingCallUse() {
  if (!kept_) ReturnUseCount();
}

void ReturnUseCount() {
  LibraryInitController::Deinit();
}

int32_t UseCount() {
  return LibraryInitController::GetUseCount();
}

}  // namespace pixfile
