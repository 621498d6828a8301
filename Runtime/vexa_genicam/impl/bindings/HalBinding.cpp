#include "bindings/HalBinding.h"

#include <string_view>

namespace vexa::genicam::bindings {
namespace {

using templates::platform::DynamicLibrary;

struct HalFunctionTable {
  VEXA_HAL_ENTRIES(VEXA_BINDING_SLOT)
};

// Zero at load; filled by BindHalLibrary; never cleared.
HalFunctionTable halTable;

// The entry whose being filled means "bound". It is stored last, so a thread that sees it
// bound sees every other entry filled.
constexpr std::string_view kMarker = "VHalInitDevice";

const char* FallbackName(std::string_view name) {
  return name == "VHalReadFirmware" ? VEXA_HAL_READ_FIRMWARE_FALLBACK : nullptr;
}

}  // namespace

int32_t BindHalLibrary() {
  const auto library = DynamicLibrary::OpenInBinDir("vexa_hal");
  if (!library) return outside::kHalMissing;
#define VEXA_HAL_RESOLVE(group, result, name, parameters, arguments, answer) \
  if (kMarker != #name) ResolveEntry(*library, #name, FallbackName(#name), halTable.name);
  VEXA_HAL_ENTRIES(VEXA_HAL_RESOLVE)
#undef VEXA_HAL_RESOLVE
  ResolveEntry(*library, "VHalInitDevice", nullptr, halTable.VHalInitDevice);
  return 0;
}

void EnsureHalBound() {
  if (halTable.VHalInitDevice.load(std::memory_order_acquire) == nullptr) BindHalLibrary();
}

std::vector<BindingEntry> HalBindingEntries() {
#define VEXA_HAL_DESCRIBE(group, result, name, parameters, arguments, answer) \
  VEXA_BINDING_DESCRIBE(halTable, group, name)
  return {VEXA_HAL_ENTRIES(VEXA_HAL_DESCRIBE)};
#undef VEXA_HAL_DESCRIBE
}

}  // namespace vexa::genicam::bindings

using vexa::genicam::bindings::EnsureHalBound;
using vexa::genicam::bindings::halTable;

#define VEXA_HAL_STUB(group, result, name, parameters, arguments, answer) \
  VEXA_BINDING_STUB(halTable, EnsureHalBound(), result, name, parameters, arguments, answer)
VEXA_HAL_ENTRIES(VEXA_HAL_STUB)
