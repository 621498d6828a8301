/*
 * Loads the staged applet once per process and binds each export listed in VEXA_APPLET_EXPORTS.
 * The lambda initialises a function-local static, so its first result is kept, and a failed load
 * stays null for every later call.
 */
#include "StandInApplet.h"

#include <dlfcn.h>

#include <string>

#include "vexa_test/InstallTree.h"

namespace applet_test {

const StandInApplet* LoadStagedApplet() {
  static const StandInApplet* loaded = []() -> const StandInApplet* {
    const std::string path = vexa_test::StageDir() + "/Hardware Applets/libGrabmono.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    static StandInApplet applet;
// Each export is looked up under its own name, and a single missing symbol makes the whole load
// answer null.
#define STAND_IN_APPLET_BIND(result, name, parameters, arguments)              \
  applet.name = reinterpret_cast<decltype(applet.name)>(dlsym(module, #name)); \
  if (applet.name == nullptr) return nullptr;
    VEXA_APPLET_EXPORTS(STAND_IN_APPLET_BIND)
#undef STAND_IN_APPLET_BIND
    return &applet;
  }();
  return loaded;
}

}  // namespace applet_test
