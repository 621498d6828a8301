// Fuzz target of the design-profile parser: any bytes are parsed as a profile (includes resolve
// against the installed designs); a profile that parses is looked up register by register and
// operator by operator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "profile/DesignProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto profile = vexa::sim::DesignProfile::Parse(
      std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", VEXA_DESIGNS_DIR, error);
  if (!profile) return 0;
  for (const vexa::sim::DesignRegister& entry : profile->Registers()) {
    if (profile->FindRegisterAt(entry.address) < 0) __builtin_trap();
    if (profile->AddressOf(entry.name) != entry.address) __builtin_trap();
  }
  for (const vexa::sim::DesignOperator& entry : profile->Operators()) {
    if (!entry.Accepts(entry.init)) __builtin_trap();
  }
  return 0;
}
