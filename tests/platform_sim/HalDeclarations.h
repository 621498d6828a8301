// The simulated HAL's functions, declared from the entry list, for tests that link it.
#pragma once

#include "outside/HalEntries.h"
#include "vexa_sim_control.h"

#define VEXA_TEST_DECLARE_HAL(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
VEXA_HAL_ENTRIES(VEXA_TEST_DECLARE_HAL)
#undef VEXA_TEST_DECLARE_HAL
