// Lifetime of the camera-control library: the exports GenICamInit and GenICamDeinit (declared
// in vexa_genicam.h) and the library-wide logger "vexa.genicam.lib".
#pragma once

#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

// The logger "vexa.genicam.lib", created on first use and cached; never null. Valid until
// the library's last release, which clears the cache (GenICamInit registers the release).
tools::logging::Logger* GetLibraryLogger();

// Forgets the cached library logger, so that the next GetLibraryLogger asks again.
void ResetLibraryLogger();

}  // namespace vexa::genicam
