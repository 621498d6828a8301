// The functions of the simulated HAL and hardware-applet runtime that grabcore links directly,
// declared from their entry lists.
#pragma once

#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

#define VEXA_DECLARE_IMPORT(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
VEXA_HAL_ENTRIES(VEXA_DECLARE_IMPORT)
VEXA_KELRT_ENTRIES(VEXA_DECLARE_IMPORT)
#undef VEXA_DECLARE_IMPORT
