#include "bindings/KelrtBinding.h"

#include <string_view>

namespace vexa::genicam::bindings {
namespace {

using templates::platform::DynamicLibrary;

struct KelrtFunctionTable {
  VEXA_KELRT_ENTRIES(VEXA_BINDING_SLOT)
};

// Zero at load; filled by BindKelrtLibrary; never cleared.
KelrtFunctionTable kelrtTable;

// Stored last, so a thread that sees it bound sees every other entry filled.
constexpr std::string_view kMarker = "KelLoadKelFileWithType";

constexpr int32_t kBindFailed = -1;

}  // namespace

int32_t BindKelrtLibrary() {
  const auto library = DynamicLibrary::OpenInBinDir("kelrt");
  if (!library) return kBindFailed;
#define VEXA_KELRT_RESOLVE(group, result, name, parameters, arguments, answer) \
  if (kMarker != #name) ResolveEntry(*library, #name, nullptr, kelrtTable.name);
  VEXA_KELRT_ENTRIES(VEXA_KELRT_RESOLVE)
#undef VEXA_KELRT_RESOLVE
  ResolveEntry(*library, "KelLoadKelFileWithType", nullptr, kelrtTable.KelLoadKelFileWithType);
  return 0;
}

void EnsureKelrtBound() {
  if (kelrtTable.KelLoadKelFileWithType.load(std::memory_order_acquire) == nullptr) {
    BindKelrtLibrary();
  }
}

std::vector<BindingEntry> KelrtBindingEntries() {
#define VEXA_KELRT_DESCRIBE(group, result, name, parameters, arguments, answer) \
  VEXA_BINDING_DESCRIBE(kelrtTable, group, name)
  return {VEXA_KELRT_ENTRIES(VEXA_KELRT_DESCRIBE)};
#undef VEXA_KELRT_DESCRIBE
}

}  // namespace vexa::genicam::bindings

using vexa::genicam::bindings::EnsureKelrtBound;
using vexa::genicam::bindings::kelrtTable;

#define VEXA_KELRT_STUB(group, result, name, parameters, arguments, answer) \
  VEXA_BINDING_STUB(kelrtTable, EnsureKelrtBound(), result, name, parameters, arguments, answer)
VEXA_KELRT_ENTRIES(VEXA_KELRT_STUB)
