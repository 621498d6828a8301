// Run-time binding of the HAL (vexa_hal). Include this header to call the HAL: every HAL
// function is declared here under its own name and binds the library on first use.
#pragma once

#include <cstdint>
#include <vector>

#include "bindings/BindingSupport.h"
#include "outside/HalEntries.h"

VEXA_HAL_ENTRIES(VEXA_BINDING_DECLARE)

namespace vexa::genicam::bindings {

// Loads <install>/bin/libvexa_hal.so and fills the HAL table; 0, or -2130 when there is no
// installation directory or the library does not load (the table is then left as it was).
// Every call loads and fills again.
int32_t BindHalLibrary();

// Binds when the table is not bound yet.
void EnsureHalBound();

// The HAL table as it stands, in table order.
std::vector<BindingEntry> HalBindingEntries();

}  // namespace vexa::genicam::bindings
