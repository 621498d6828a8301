#include "frame/LibraryUse.h"

#include <atomic>

#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/templates/platform/SpinLock.h"
#include "vexa/tools/logging/Logging.h"

namespace pixfile {
namespace {

using vexa::core::plex::LibraryInitController;
using vexa::templates::platform::SpinLockVariableGuard;
using vexa::templates::platform::SpinLockWord;
using vexa::tools::logging::Logger;
using vexa::tools::logging::Logging;

constexpr char kLibraryLoggerName[] = "vexa.pixfilert.lib";

std::atomic<Logger*> libraryLogger{nullptr};

// Serialises every change of this library's use count, so that the first-use test and the
// registration of ResetLibraryLogger happen as one step with the Init that made the count 1.
SpinLockWord useCountLock{0};
SpinLockWord useCountOwner{0};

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

CreatingCallUse::CreatingCallUse() {
  SpinLockVariableGuard guard(&useCountLock, &useCountOwner);
  LibraryInitController::Init();
  if (LibraryInitController::GetUseCount() == 1) {
    LibraryInitController::Register(&ObtainLibraryLogger, &ResetLibraryLogger);
  }
}

CreatingCallUse::~CreatingCallUse() {
  if (!kept_) ReturnUseCount();
}

void ReturnUseCount() {
  SpinLockVariableGuard guard(&useCountLock, &useCountOwner);
  LibraryInitController::Deinit();
}

int32_t UseCount() {
  return LibraryInitController::GetUseCount();
}

}  // namespace pixfile
