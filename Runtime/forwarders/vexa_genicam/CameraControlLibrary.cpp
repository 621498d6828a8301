/*
 * Loads the camera-control library once, looks up every forwarded export by name into a fixed
 * table, and only then publishes the library object. LookUpEntry reads that table for a slot, and
 * UnbindCameraControlLibrary takes the object back and deletes it. Bind has to run before any
 * lookup can succeed. The release store at the end of binding pairs with the acquire load in
 * IsCameraControlLibraryBound, so a caller that sees the library bound also sees every entry
 * stored before it.
 */
#include "CameraControlLibrary.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa/templates/platform/InstallDir.h"

namespace vexa::core::plex {
namespace {

using templates::platform::DynamicLibrary;

constexpr std::size_t kEntryCount = static_cast<std::size_t>(ForwardedEntry::kCount);

// Index i names slot i of ForwardedEntry, because both expand the same export list in the same
// order.
constexpr std::array<const char*, kEntryCount> kEntryNames = {
#define VGC_NAME_PLAIN(ordinal, name, parameters, arguments) #name,
#define VGC_NAME_OWN(ordinal, name) #name,
    VGC_FORWARDED_EXPORTS(VGC_NAME_PLAIN, VGC_NAME_OWN)
#undef VGC_NAME_PLAIN
#undef VGC_NAME_OWN
};

using LifetimeFunction = void (*)();

// The forwarders read these without a lock: the entries are filled before the library object
// is published and keep their values after it is cleared.
std::atomic<DynamicLibrary*> library{nullptr};
// A slot stays null when the library lacks its name, which LookUpEntry reports as kEntryMissing.
std::array<std::atomic<void*>, kEntryCount> entries{};
// Plain globals, written only in Bind; init and deinit each run only when both were found, so they
// stay paired.
LifetimeFunction genicamInit = nullptr;
LifetimeFunction genicamDeinit = nullptr;

LifetimeFunction LookUpLifetimeFunction(const DynamicLibrary& loaded, const char* name) {
  return reinterpret_cast<LifetimeFunction>(loaded.GetSymbol(name));
}

}  // namespace

bool IsCameraControlLibraryBound() {
  return library.load(std::memory_order_acquire) != nullptr;
}

std::int32_t LookUpEntry(ForwardedEntry slot, void** entry) {
  *entry = nullptr;
  // Until binding publishes the object, every slot reads as unbound, even if some entries are
  // already stored.
  if (!IsCameraControlLibraryBound()) return kLibraryNotLoaded;
  *entry = entries[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
  return *entry == nullptr ? kEntryMissing : 0;
}

void BindCameraControlLibrary() {
  const char* installDir = templates::platform::FindInstallDir();
  if (installDir == nullptr) return;
  std::string path;
  if (!templates::platform::FormLibraryPath(installDir, "lib", "genicam", &path)) return;
  // On any early return below, the unique_ptr deletes the object and nothing is published.
  auto loaded = std::make_unique<DynamicLibrary>(path.c_str(), false, true);
  if (!loaded->IsLoaded()) return;
  genicamInit = LookUpLifetimeFunction(*loaded, "GenICamInit");
  genicamDeinit = LookUpLifetimeFunction(*loaded, "GenICamDeinit");
  if (genicamInit != nullptr && genicamDeinit != nullptr) genicamInit();
  for (std::size_t index = 0; index < kEntryCount; ++index) {
    entries[index].store(loaded->GetSymbol(kEntryNames[index]), std::memory_order_relaxed);
  }
  library.store(loaded.release(), std::memory_order_release);
}

void UnbindCameraControlLibrary() {
  // The exchange hands the pointer to one caller only, so deinit and delete run at most once per
  // bind.
  DynamicLibrary* loaded = library.exchange(nullptr, std::memory_order_acq_rel);
  if (loaded == nullptr) return;
  if (genicamInit != nullptr && genicamDeinit != nullptr) genicamDeinit();
  delete loaded;  // the module stays loaded
}

}  // namespace vexa::core::plex
