// What the three run-time bindings (HAL, hardware-applet runtime, frame-grabber library)
// share: entry slots that threads may read while a binder fills them, the filling of a whole
// table, its description, and the stub body.
//
// A binding's table is a struct of slots made from its entry list with VEXA_BINDING_SLOT, with
// VEXA_BINDING_FOR_EACH_SLOT(entry list) as its last member, so that the functions below can
// walk it.
#pragma once

#include <atomic>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa/tools/codes/CodeNotes.h"

namespace vexa::genicam::bindings {

// One entry of a binding table as tests and diagnostics see it.
struct BindingEntry {
  const char* name;
  bool required;        // the system treats the entry as always present
  const void* address;  // the bound address, or null
};

// The name to look up when an entry's own name is missing from the library, or null.
using FallbackNameOf = const char* (*)(std::string_view name);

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

// Fills every slot of `table` from `library`. The entry named `marker` is the one whose being
// filled means "bound": it is stored last, so a thread that sees it bound sees every other
// entry filled.
template <typename Table>
void ResolveTable(Table& table, const templates::platform::DynamicLibrary& library,
                  std::string_view marker, FallbackNameOf fallbackOf = nullptr) {
  for (const bool markerPass : {false, true}) {
    table.ForEachSlot([&](const char* name, bool, auto& slot) {
      if ((marker == name) != markerPass) return;
      ResolveEntry(library, name, fallbackOf != nullptr ? fallbackOf(name) : nullptr, slot);
    });
  }
}

// The table as it stands, in table order.
template <typename Table>
std::vector<BindingEntry> DescribeTable(Table& table) {
  std::vector<BindingEntry> entries;
  table.ForEachSlot([&](const char* name, bool required, auto& slot) {
    entries.push_back({name, required, EntryAddress(slot)});
  });
  return entries;
}

// Calls an outside library's entry; a negative code it answers is noted as received
// (CodeNotes.h), since the library may pass it on.
template <typename Call>
auto CallNotingCode(Call&& call) {
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
  } else {
    return vexa::tools::codes::NoteResult("genicam", vexa::tools::codes::CodeFlow::kReceived,
                                          call());
  }
}

}  // namespace vexa::genicam::bindings

// Defines the stub of one entry: binds the library when it is not bound yet, then calls the
// entry, or answers `answer` without calling when the entry is missing.
#define VEXA_BINDING_STUB(table, bindWhenUnbound, result, name, parameters, arguments, answer) \
  extern "C" result name parameters {                                                          \
    bindWhenUnbound;                                                                           \
    if (auto entry = table.name.load(std::memory_order_acquire)) {                             \
      return vexa::genicam::bindings::CallNotingCode([&] { return entry arguments; });         \
    }                                                                                          \
    return answer;                                                                             \
  }

// Row adapters of the entry lists; columns after the parameters are not needed here.
#define VEXA_BINDING_SLOT(group, result, name, parameters, ...) \
  std::atomic<result(*) parameters> name{nullptr};

#define VEXA_BINDING_DECLARE(group, result, name, parameters, ...) \
  extern "C" result name parameters;

#define VEXA_BINDING_VISIT_SLOT(group, result, name, ...) \
  visit(#name, VEXA_BINDING_IS_##group, name);
#define VEXA_BINDING_IS_REQUIRED true
#define VEXA_BINDING_IS_OPTIONAL false

// The table member that calls visit(name, required, slot) for every slot, in table order.
#define VEXA_BINDING_FOR_EACH_SLOT(entries) \
  template <typename Visit>                 \
  void ForEachSlot(Visit&& visit) {         \
    entries(VEXA_BINDING_VISIT_SLOT)        \
  }
