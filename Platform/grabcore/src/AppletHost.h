// Applets: libraries of <installation>/Hardware Applets that create an applet object for a
// board through their Std_entry.
#pragma once

#include <cstdint>

#include "BoardRecords.h"

namespace vexa::grabcore {

// Loads <installation>/Hardware Applets/lib<applet>.so (once per process; never unloaded) and
// creates the applet's object for the board record with Std_entry(context, &status, flags).
// 0, or the code of what failed: no applet file, no Std_entry, or the creation's status.
int32_t CreateApplet(Fg_Struct* record, const char* applet, int32_t flags);

}  // namespace vexa::grabcore
