// The staged libGrabmono.so as grabcore loads it (dlopen, RTLD_NOW | RTLD_LOCAL), with its
// exports bound from the applet's export list, for tests that run it over the staged
// grabcore, kelrt and HAL stand-ins.
#pragma once

#include "outside/AppletExports.h"

namespace applet_test {

struct StandInApplet {
#define STAND_IN_APPLET_FIELD(result, name, parameters, arguments) result(*name) parameters;
  VEXA_APPLET_EXPORTS(STAND_IN_APPLET_FIELD)
#undef STAND_IN_APPLET_FIELD
};

// The staged applet's exports (loaded once per process); null when it cannot be loaded.
const StandInApplet* LoadStagedApplet();

}  // namespace applet_test
