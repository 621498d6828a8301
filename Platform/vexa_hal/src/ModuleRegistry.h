// The firmware modules compiled into the simulated HAL, by name.
#pragma once

#include <map>
#include <string>

#include "vexa_sim/FirmwareModule.h"

namespace vexa::sim {

// Every registered module factory, ordered by name.
const std::map<std::string, ModuleFactory>& RegisteredModules();

}  // namespace vexa::sim
