/*
 * Loads the logging library once, keeps its forwarded functions in a table indexed by
 * LogRelayEntry, and publishes the library pointer last, so a reader that sees it bound also sees
 * the table. UnbindLogRelayLibrary clears the pointer first, so lookups answer kNotBound before
 * VexaLogDeinit runs.
 */
#include "LogRelayLibrary.h"

#include <array>
#include <atomic>
#include <string>

#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa/templates/platform/InstallDir.h"

namespace vexa::core::plex {
namespace {

using templates::platform::DynamicLibrary;

constexpr std::size_t kEntryCount = static_cast<std::size_t>(LogRelayEntry::kCount);
// Names stay in LogRelayEntry order: index i is looked up for slot i.
constexpr std::array<const char*, kEntryCount> kEntryNames = {"VexaLog_SetMode", "VexaLog_GetMode",
                                                              "VexaLog_RegisterLogMsgCallback"};

using LifetimeFunction = void (*)();

// Read by the forwarded calls without a lock: the entries are filled before the library object
// is published.
std::atomic<DynamicLibrary*> library{nullptr};
std::array<std::atomic<void*>, kEntryCount> entries{};
LifetimeFunction logInit = nullptr;
LifetimeFunction logDeinit = nullptr;

}  // namespace

bool IsLogRelayLibraryBound() {
  return library.load(std::memory_order_acquire) != nullptr;
}

std::int32_t LookUpLogRelayEntry(LogRelayEntry slot, void** entry) {
  *entry = nullptr;
  if (!IsLogRelayLibraryBound()) return kNotBound;
  *entry = entries[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
  // A bound library without the symbol gives kEntryMissing with *entry null.
  return *entry == nullptr ? kEntryMissing : 0;
}

void BindLogRelayLibrary() {
  const char* installDir = templates::platform::FindInstallDir();
  if (installDir == nullptr) return;
  std::string path;
  if (!templates::platform::FormLibraryPath(installDir, "bin", "logrelay-vexa", &path)) return;
  auto* loaded = new DynamicLibrary(path.c_str(), false, true);
  if (!loaded->IsLoaded()) {
    delete loaded;
    return;
  }
  // VexaLogInit's result is not used: the library is bound once it is loaded.
  logInit = reinterpret_cast<LifetimeFunction>(loaded->GetSymbol("VexaLogInit"));
  logDeinit = reinterpret_cast<LifetimeFunction>(loaded->GetSymbol("VexaLogDeinit"));
  // VexaLogInit is called only when VexaLogDeinit exists to balance it later.
  if (logInit != nullptr && logDeinit != nullptr) logInit();
  for (std::size_t index = 0; index < kEntryCount; ++index) {
    entries[index].store(loaded->GetSymbol(kEntryNames[index]), std::memory_order_relaxed);
  }
  // This release store pairs with the acquire load in IsLogRelayLibraryBound, so the relaxed entry
  // stores above are visible to any caller that sees the library bound.
  library.store(loaded, std::memory_order_release);
}

void UnbindLogRelayLibrary() {
  // Only one caller takes the library through the exchange, so VexaLogDeinit and the delete run at
  // most once.
  DynamicLibrary* loaded = library.exchange(nullptr, std::memory_order_acq_rel);
  if (loaded == nullptr) return;
  if (logInit != nullptr && logDeinit != nullptr) logDeinit();
  delete loaded;  // the module stays loaded
}

}  // namespace vexa::core::plex
