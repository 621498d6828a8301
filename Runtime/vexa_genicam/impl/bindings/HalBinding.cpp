/*
 * Binds the HAL at run time into one process-wide table of atomic slots, and defines an extern "C"
 * stub for every HAL entry. A stub binds while VHalInitDevice is still null, then calls through
 * its slot or answers the entry's fallback value. VHalInitDevice is stored last, so once it is set
 * every other slot is filled.
 */
#include "bindings/HalBinding.h"

#include <string_view>

namespace vexa::genicam::bindings {
namespace {

using templates::platform::DynamicLibrary;

struct HalFunctionTable {
  VEXA_HAL_ENTRIES(VEXA_BINDING_SLOT)
  VEXA_BINDING_FOR_EACH_SLOT(VEXA_HAL_ENTRIES)
};

// Zero at load; filled by BindHalLibrary; never cleared.
HalFunctionTable halTable;

// Only VHalReadFirmware has a second name, which is tried when the library lacks the first.
const char* FallbackName(std::string_view name) {
  return name == "VHalReadFirmware" ? VEXA_HAL_READ_FIRMWARE_FALLBACK : nullptr;
}

}  // namespace

int32_t BindHalLibrary() {
  const auto library = DynamicLibrary::OpenInBinDir("vexa_hal");
  if (!library) return outside::kHalMissing;
  ResolveTable(halTable, *library, "VHalInitDevice", FallbackName);
  return 0;
}

void EnsureHalBound() {
  if (halTable.VHalInitDevice.load(std::memory_order_acquire) == nullptr) BindHalLibrary();
}

std::vector<BindingEntry> HalBindingEntries() {
  return DescribeTable(halTable);
}

}  // namespace vexa::genicam::bindings

using vexa::genicam::bindings::EnsureHalBound;
using vexa::genicam::bindings::halTable;

#define VEXA_HAL_STUB(group, result, name, parameters, arguments, answer) \
  VEXA_BINDING_STUB(halTable, EnsureHalBound(), result, name, parameters, arguments, answer)
VEXA_HAL_ENTRIES(VEXA_HAL_STUB)
