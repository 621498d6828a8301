// Run-time binding of the frame-grabber library (grabcore). Include this header to call it:
// every function is declared here under its own name and binds the library on first use.
#pragma once

#include <cstdint>
#include <vector>

#include "bindings/BindingSupport.h"
#include "outside/GrabcoreEntries.h"

VEXA_GRABCORE_ENTRIES(VEXA_BINDING_DECLARE)

namespace vexa::genicam::bindings {

// Loads <directory>/bin/libgrabcore.so (directory null: the installation directory) and
// fills the table; 0, or -2130 when there is no directory or the library does not load.
int32_t BindGrabcoreLibrary(const char* directory);

// The same with a directory that must be given: -5 for null.
int32_t BindGrabcoreLibraryFromDir(const char* directory);

// Fills the table from a loaded library.
void ResolveGrabcoreFunctions(const templates::platform::DynamicLibrary& library);

// Binds with the given directory when the table is not bound yet.
void EnsureGrabcoreBound(const char* directory);

// The grabcore table as it stands, in table order.
std::vector<BindingEntry> GrabcoreBindingEntries();

}  // namespace vexa::genicam::bindings
