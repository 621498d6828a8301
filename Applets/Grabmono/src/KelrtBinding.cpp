/*
 * Binds the kelrt runtime's functions once per process and answers register access through them.
 * Kelrt opens the library from the bin directory and resolves every export through BindAll into a
 * local table. Only when all of them resolve does it copy the table to gFunctions and publish its
 * address in gBound; later calls return that address without taking the lock. RegisterAccessOf
 * builds on that table.
 */
#include "KelrtBinding.h"

#include <atomic>
#include <memory>

#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa/templates/platform/RecursiveMutex.h"

namespace vexa::wrapper {
namespace {

using templates::platform::DynamicLibrary;
using templates::platform::RecursiveMutex;
using templates::platform::RecursiveMutexGuard;

// Looks up the export that stands for an ordinal into *slot; false when it is missing.
template <typename Function>
bool BindOrdinal(const DynamicLibrary& library, int ordinal, Function* slot) {
  const char* name = outside::KelrtExportName(ordinal);
  *slot = reinterpret_cast<Function>(library.GetSymbol(name));
  return *slot != nullptr;
}

bool BindAll(const DynamicLibrary& library, KelrtFunctions* functions) {
  // && stops at the first missing export, so later slots stay null; Kelrt then throws the whole
  // local table away.
  return BindOrdinal(library, 37, &functions->loadKelFile) &&
         BindOrdinal(library, 38, &functions->unloadKelFile) &&
         BindOrdinal(library, 42, &functions->registerCount) &&
         BindOrdinal(library, 43, &functions->registerName) &&
         BindOrdinal(library, 45, &functions->registerByName) &&
         BindOrdinal(library, 46, &functions->registerBitRange) &&
         BindOrdinal(library, 49, &functions->registerDirection) &&
         BindOrdinal(library, 143, &functions->loadDesignFromBuffer) &&
         BindOrdinal(library, 150, &functions->getEvent);
}

KelrtFunctions gFunctions;
std::atomic<const KelrtFunctions*> gBound{nullptr};
RecursiveMutex gBindMutex;

}  // namespace

const KelrtFunctions* Kelrt() {
  const KelrtFunctions* bound = gBound.load(std::memory_order_acquire);
  if (bound != nullptr) return bound;
  RecursiveMutexGuard guard(&gBindMutex);
  // Loaded a second time under the mutex, so two threads that both saw null bind only once.
  bound = gBound.load(std::memory_order_acquire);
  if (bound != nullptr) return bound;
  const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::OpenInBinDir("kelrt");
  KelrtFunctions functions{};
  if (library == nullptr || !BindAll(*library, &functions)) return nullptr;
  // Filled before the release store, so a thread whose acquire load sees the pointer also sees
  // every slot.
  gFunctions = functions;
  gBound.store(&gFunctions, std::memory_order_release);
  return &gFunctions;
}

RegisterAccess RegisterAccessOf(void* image, std::int32_t index) {
  const KelrtFunctions* kelrt = Kelrt();
  if (kelrt == nullptr || image == nullptr) return {true, false};
  const std::int32_t direction = kelrt->registerDirection(image, index);
  // For example, direction 0 gives {true, false}, 2 gives {false, true}, and any other value, such
  // as 1, gives {true, true}.
  return {direction != kWriteOnlyRegister, direction != 0};
}

}  // namespace vexa::wrapper
