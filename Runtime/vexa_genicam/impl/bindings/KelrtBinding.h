// Run-time binding of the hardware-applet runtime (kelrt). Include this header to call the
// runtime: every function is declared here under its own name and binds the library on
// first use.
#pragma once

#include <cstdint>
#include <vector>

#include "bindings/BindingSupport.h"
#include "outside/KelrtEntries.h"

VEXA_KELRT_ENTRIES(VEXA_BINDING_DECLARE)

namespace vexa::genicam::bindings {

// Loads <install>/bin/libkelrt.so and fills the table; 0, or -1 when there is no
// installation directory or the library does not load (the table is then left as it was).
int32_t BindKelrtLibrary();

// Binds when the table is not bound yet.
void EnsureKelrtBound();

// The kelrt table as it stands, in table order.
std::vector<BindingEntry> KelrtBindingEntries();

}  // namespace vexa::genicam::bindings
