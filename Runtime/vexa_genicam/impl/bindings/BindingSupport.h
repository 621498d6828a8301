// What the three run-time bindings (HAL, hardware-applet runtime, frame-grabber library)
// share: entry slots that threads may read while a binder fills them, the look-up that fills
// a slot, and the stub body.
#pragma once

#include <atomic>
#include <vector>

#include "vexa/templates/platform/DynamicLibrary.h"

namespace vexa::genicam::bindings {

// One entry of a binding table as tests and diagnostics see it.
struct BindingEntry {
  const char* name;
  bool required;        // the system treats the entry as always present
  const void* address;  // the bound address, or null
};

// Looks `name` up in `library` (then `fallbackName`, when given and `name` is missing) and
// stores the address, or null, in `slot`.
template <typename Function>
void ResolveEntry(const templates::platform::DynamicLibrary& library, const char* name,
                  const char* fallbackName, std::atomic<Function>& slot) {
  void* address = library.GetSymbol(name);
  if (address == nullptr && fallbackName != nullptr) address = library.GetSymbol(fallbackName);
  slot.store(reinterpret_cast<Function>(address), std::memory_order_release);
}

template <typename Function>
const void* EntryAddress(const std::atomic<Function>& slot) {
  return reinterpret_cast<const void*>(slot.load(std::memory_order_acquire));
}

}  // namespace vexa::genicam::bindings

// Defines the stub of one entry: binds the library when it is not bound yet, then calls the
// entry, or answers `answer` without calling when the entry is missing.
#define VEXA_BINDING_STUB(table, bindWhenUnbound, result, name, parameters, arguments, answer) \
  extern "C" result name parameters {                                                          \
    bindWhenUnbound;                                                                           \
    if (auto entry = table.name.load(std::memory_order_acquire)) return entry arguments;       \
    return answer;                                                                             \
  }

#define VEXA_BINDING_SLOT(group, result, name, parameters, arguments, answer) \
  std::atomic<result(*) parameters> name{nullptr};

#define VEXA_BINDING_DECLARE(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;

#define VEXA_BINDING_DESCRIBE(table, group, name) \
  {#name, VEXA_BINDING_IS_##group, ::vexa::genicam::bindings::EntryAddress(table.name)},
#define VEXA_BINDING_IS_REQUIRED true
#define VEXA_BINDING_IS_OPTIONAL false
