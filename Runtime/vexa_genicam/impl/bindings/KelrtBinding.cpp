/*
 * Binds the hardware-applet runtime at run time into one process-wide table of atomic slots, and
 * defines an extern "C" stub for every entry. A stub binds while KelLoadKelFileWithType is null,
 * then calls through its slot or answers its fallback. That marker is stored last, so once it is
 * set every slot is filled.
 */
#include "bindings/KelrtBinding.h"

namespace vexa::genicam::bindings {
namespace {

using templates::platform::DynamicLibrary;

struct KelrtFunctionTable {
  VEXA_KELRT_ENTRIES(VEXA_BINDING_SLOT)
  VEXA_BINDING_FOR_EACH_SLOT(VEXA_KELRT_ENTRIES)
};

// Zero at load; filled by BindKelrtLibrary; never cleared.
KelrtFunctionTable kelrtTable;

// Answered when the library does not open; the table is then left untouched.
constexpr int32_t kBindFailed = -1;

}  // namespace

int32_t BindKelrtLibrary() {
  const auto library = DynamicLibrary::OpenInBinDir("kelrt");
  if (!library) return kBindFailed;
  ResolveTable(kelrtTable, *library, "KelLoadKelFileWithType");
  return 0;
}

void EnsureKelrtBound() {
  if (kelrtTable.KelLoadKelFileWithType.load(std::memory_order_acquire) == nullptr) {
    BindKelrtLibrary();
  }
}

std::vector<BindingEntry> KelrtBindingEntries() {
  return DescribeTable(kelrtTable);
}

}  // namespace vexa::genicam::bindings

using vexa::genicam::bindings::EnsureKelrtBound;
using vexa::genicam::bindings::kelrtTable;

#define VEXA_KELRT_STUB(group, result, name, parameters, arguments, answer) \
  VEXA_BINDING_STUB(kelrtTable, EnsureKelrtBound(), result, name, parameters, arguments, answer)
VEXA_KELRT_ENTRIES(VEXA_KELRT_STUB)
