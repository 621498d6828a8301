/*
 * Binds the frame-grabber library at run time into one process-wide table of atomic slots, and
 * defines an extern "C" stub for every grabcore entry under the entry's own name. A stub first
 * binds from the entry's directory column while Fg_InitEx is still null, then calls through its
 * slot or answers the entry's fallback value. Fg_InitEx is stored last, so once it is non-null
 * every other slot is already filled.
 */
#include "bindings/GrabcoreBinding.h"

namespace vexa::genicam::bindings {
namespace {

using templates::platform::DynamicLibrary;

struct GrabcoreEntryTable {
  VEXA_GRABCORE_ENTRIES(VEXA_BINDING_SLOT)
  VEXA_BINDING_FOR_EACH_SLOT(VEXA_GRABCORE_ENTRIES)
};

// Zero at load; filled by the binders; never cleared.
GrabcoreEntryTable grabcoreTable;

// BindGrabcoreLibraryFromDir answers this for a null directory, before it tries any load.
constexpr int32_t kNoDirectory = -5;

}  // namespace

void ResolveGrabcoreFunctions(const DynamicLibrary& library) {
  ResolveTable(grabcoreTable, library, "Fg_InitEx");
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
  return DescribeTable(grabcoreTable);
}

}  // namespace vexa::genicam::bindings

using vexa::genicam::bindings::EnsureGrabcoreBound;
using vexa::genicam::bindings::grabcoreTable;

// The extra directory column is passed to EnsureGrabcoreBound on every call, so a call can bind
// from its own entry's directory.
#define VEXA_GRABCORE_STUB(group, result, name, parameters, arguments, answer, directory)    \
  VEXA_BINDING_STUB(grabcoreTable, EnsureGrabcoreBound(directory), result, name, parameters, \
                    arguments, answer)
VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_STUB)
