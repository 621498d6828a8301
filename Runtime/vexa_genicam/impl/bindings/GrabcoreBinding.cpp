#include "bindings/GrabcoreBinding.h"

#include <string_view>

namespace vexa::genicam::bindings {
namespace {

using templates::platform::DynamicLibrary;

#define VEXA_GRABCORE_SLOT(group, result, name, parameters, arguments, answer, directory) \
  VEXA_BINDING_SLOT(group, result, name, parameters, arguments, answer)
struct GrabcoreEntryTable {
  VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_SLOT)
};
#undef VEXA_GRABCORE_SLOT

// Zero at load; filled by the binders; never cleared.
GrabcoreEntryTable grabcoreTable;

// Stored last, so a thread that sees it bound sees every other entry filled.
constexpr std::string_view kMarker = "Fg_InitEx";

constexpr int32_t kNoDirectory = -5;

}  // namespace

void ResolveGrabcoreFunctions(const DynamicLibrary& library) {
#define VEXA_GRABCORE_RESOLVE(group, result, name, parameters, arguments, answer, directory) \
  if (kMarker != #name) ResolveEntry(library, #name, nullptr, grabcoreTable.name);
  VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_RESOLVE)
#undef VEXA_GRABCORE_RESOLVE
  ResolveEntry(library, "Fg_InitEx", nullptr, grabcoreTable.Fg_InitEx);
}

int32_t BindGrabcoreLibrary(const char* directory) {
  const auto library = DynamicLibrary::OpenInBinDir("grabcore", directory);
  if (!library) return outside::kGrabcoreMissing;
  ResolveGrabcoreFunctions(*library);
  return 0;
}

int32_t BindGrabcoreLibraryFromDir(const char* directory) {
  if (directory == nullptr) return kNoDirectory;
  return BindGrabcoreLibrary(directory);
}

void EnsureGrabcoreBound(const char* directory) {
  if (grabcoreTable.Fg_InitEx.load(std::memory_order_acquire) == nullptr) {
    BindGrabcoreLibrary(directory);
  }
}

std::vector<BindingEntry> GrabcoreBindingEntries() {
#define VEXA_GRABCORE_DESCRIBE(group, result, name, parameters, arguments, answer, directory) \
  VEXA_BINDING_DESCRIBE(grabcoreTable, group, name)
  return {VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_DESCRIBE)};
#undef VEXA_GRABCORE_DESCRIBE
}

}  // namespace vexa::genicam::bindings

using vexa::genicam::bindings::EnsureGrabcoreBound;
using vexa::genicam::bindings::grabcoreTable;

#define VEXA_GRABCORE_STUB(group, result, name, parameters, arguments, answer, directory)    \
  VEXA_BINDING_STUB(grabcoreTable, EnsureGrabcoreBound(directory), result, name, parameters, \
                    arguments, answer)
VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_STUB)
