// The binding of the camera-control library (libgenicam.so in the installation's lib folder):
// the library object, the table of its entries and the loader singleton whose creation binds
// it and whose release at the last use count unbinds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ForwardedExports.h"
#include "vexa/templates/patterns/GuardedSingleton.h"

namespace vexa::core::plex {

// The forwarder's own codes.
constexpr std::int32_t kInvalidArgument = -1991;
constexpr std::int32_t kLibraryNotLoaded = -40020;
constexpr std::int32_t kEntryMissing = -40019;

// One slot per forwarded export, in list order.
enum class ForwardedEntry : std::size_t {
#define VGC_ENTRY_PLAIN(ordinal, name, parameters, arguments) name,
#define VGC_ENTRY_OWN(ordinal, name) name,
  VGC_FORWARDED_EXPORTS(VGC_ENTRY_PLAIN, VGC_ENTRY_OWN)
#undef VGC_ENTRY_PLAIN
#undef VGC_ENTRY_OWN
      kCount
};

// True while the camera-control library is bound (from the first use-counted call that loaded
// it until the last count is given back).
bool IsCameraControlLibraryBound();

// The bound library's export for a slot, as function type Function, in *entry; 0, or
// kLibraryNotLoaded when nothing is bound, or kEntryMissing when the library lacks the name.
std::int32_t LookUpEntry(ForwardedEntry slot, void** entry);

template <typename Function>
std::int32_t LookUpEntry(ForwardedEntry slot, Function* entry) {
  void* address = nullptr;
  const std::int32_t status = LookUpEntry(slot, &address);
  *entry = reinterpret_cast<Function>(address);
  return status;
}

// Finds libgenicam.so in the lib folder of the installation directory, loads it (it is never
// unloaded), calls its GenICamInit when it has both GenICamInit and GenICamDeinit, and fills
// the entry table. Stays unbound when the directory, the file or the load fails, and when it
// runs out of memory (std::bad_alloc).
void BindCameraControlLibrary();

// Calls GenICamDeinit (when both init entries exist) and forgets the library.
void UnbindCameraControlLibrary();

// The singleton whose initialisation binds the camera-control library and whose release, at
// the forwarder's last use count, unbinds it. Published even when binding failed.
class LoaderLibraryInitSingleton
    : public templates::patterns::GuardedSingleton<LoaderLibraryInitSingleton> {
 public:
  void OnLibraryDeinit() override { UnbindCameraControlLibrary(); }

 protected:
  void Initialize() override { BindCameraControlLibrary(); }
};

}  // namespace vexa::core::plex
