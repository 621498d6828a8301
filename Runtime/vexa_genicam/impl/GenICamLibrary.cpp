#include "GenICamLibrary.h"

#include <atomic>

#include "Export.h"
#include "bindings/GrabcoreBinding.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/tools/logging/Logging.h"
#include "vexa_genicam.h"

namespace vexa::genicam {
namespace {

// Racing first callers store the same pointer: the logging singleton hands out one logger
// per name.
std::atomic<tools::logging::Logger*> libraryLogger{nullptr};

// The outside libraries are bound at once; their results are not reported (a stub that
// finds its library unbound tries again).
void InitHalBinding() {
  bindings::BindHalLibrary();
}
void InitKelrtBinding() {
  bindings::BindKelrtLibrary();
}
void InitGrabcoreBinding() {
  bindings::BindGrabcoreLibrary(nullptr);
}

// The outside libraries stay loaded and their tables filled for the life of the process.
void DeinitHalBinding() {}
void DeinitKelrtBinding() {}
void DeinitGrabcoreBinding() {}

void InitLibraryLogger() {
  GetLibraryLogger();
}

}  // namespace

tools::logging::Logger* GetLibraryLogger() {
  tools::logging::Logger* logger = libraryLogger.load(std::memory_order_acquire);
  if (logger == nullptr) {
    logger = tools::logging::Logging::GetLogger("vexa.genicam.lib");
    libraryLogger.store(logger, std::memory_order_release);
  }
  return logger;
}

void ResetLibraryLogger() {
  libraryLogger.store(nullptr, std::memory_order_release);
}

}  // namespace vexa::genicam

// No exception leaves an export: a failed allocation while initialising leaves the library
// as far initialised as it got (the count is taken first, so GenICamDeinit still balances).
extern "C" VGC_EXPORT void GenICamInit(void) {
  using vexa::core::plex::LibraryInitController;
  using namespace vexa::genicam;
  try {
    LibraryInitController::Init();
    LibraryInitController::Register(&InitHalBinding, &DeinitHalBinding);
    LibraryInitController::Register(&InitKelrtBinding, &DeinitKelrtBinding);
    LibraryInitController::Register(&InitGrabcoreBinding, &DeinitGrabcoreBinding);
    // The last release destroys the logging singleton with the logger: the cache is cleared
    // then, whichever call returns the last count (a board's release, after GenICamDeinit).
    LibraryInitController::Register(&InitLibraryLogger, &ResetLibraryLogger);
  } catch (...) {
  }
}

extern "C" VGC_EXPORT void GenICamDeinit(void) {
  try {
    vexa::core::plex::LibraryInitController::Deinit();
  } catch (...) {
  }
}
