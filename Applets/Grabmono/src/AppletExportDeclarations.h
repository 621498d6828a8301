// The applet's exports, declared from the one list of the applet's exports with default
// visibility: Std_entry and the thirty functions grabcore calls with its grabber handle.
#pragma once

#include "outside/AppletExports.h"

#define GRABMONO_DECLARE_EXPORT(result, name, parameters, arguments) \
  extern "C" __attribute__((visibility("default"))) result name parameters;
VEXA_APPLET_EXPORTS(GRABMONO_DECLARE_EXPORT)
#undef GRABMONO_DECLARE_EXPORT
