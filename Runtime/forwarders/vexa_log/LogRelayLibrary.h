// The binding of the outside logging library logrelay-vexa (liblogrelay-vexa.so in the
// installation's bin folder): the library object, its entries and the loader singleton whose
// creation binds it and whose release at the front's last use count unbinds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/templates/patterns/GuardedSingleton.h"

namespace vexa::core::plex {

// The front's own codes.
constexpr std::int32_t kNotBound = -2;
constexpr std::int32_t kAlreadyBound = -3;
constexpr std::int32_t kEntryMissing = -4;

// The forwarded functions of the logging library.
enum class LogRelayEntry : std::size_t { SetMode, GetMode, RegisterLogMsgCallback, kCount };

bool IsLogRelayLibraryBound();

// The bound library's function for a slot in *entry: 0, kNotBound or kEntryMissing.
std::int32_t LookUpLogRelayEntry(LogRelayEntry slot, void** entry);

template <typename Function>
std::int32_t LookUpLogRelayEntry(LogRelayEntry slot, Function* entry) {
  void* address = nullptr;
  const std::int32_t status = LookUpLogRelayEntry(slot, &address);
  *entry = reinterpret_cast<Function>(address);
  return status;
}

// Loads liblogrelay-vexa.so from the installation's bin folder (never unloaded), calls its
// VexaLogInit when it has both VexaLogInit and VexaLogDeinit, and looks up the forwarded
// functions. Stays unbound when the directory, the file or the load fails.
void BindLogRelayLibrary();

// Calls VexaLogDeinit (when both exist) and forgets the library.
void UnbindLogRelayLibrary();

// The singleton whose initialisation binds the logging library and whose release unbinds it.
class LoaderLibraryInitSingleton
    : public templates::patterns::GuardedSingleton<LoaderLibraryInitSingleton> {
 public:
  void OnLibraryDeinit() override { UnbindLogRelayLibrary(); }

 protected:
  void Initialize() override { BindLogRelayLibrary(); }
};

}  // namespace vexa::core::plex
