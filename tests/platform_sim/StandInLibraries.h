// The stand-in libraries of the frame-grabber library's world, loaded from an installation tree
// of the test's own as applications load them.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "vexa_test/InstallTree.h"

namespace platform_sim_test {

// A function of a loaded library, by name.
template <typename Function>
Function Bind(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

// The frame-grabber library, the design runtime and the HAL, each null when it did not load.
struct StandInLibraries {
  void* grabcore = nullptr;
  void* kelrt = nullptr;
  void* hal = nullptr;

  // Stages the three into tree, writes boardsText as the tree's board file and names it in
  // VEXA_SIM_BOARDS (the HAL reads it when it loads), then loads them.
  void Load(vexa_test::InstallTree& tree, const std::string& boardsText) {
    for (const char* library : {"bin/libgrabcore.so", "bin/libkelrt.so", "bin/libvexa_hal.so"}) {
      tree.StageFromBuild(library);
    }
    setenv("VEXA_SIM_BOARDS", tree.WriteFile("boards.txt", boardsText).c_str(), 1);
    grabcore = dlopen((tree.Bin() + "/libgrabcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    kelrt = dlopen((tree.Bin() + "/libkelrt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    hal = dlopen((tree.Bin() + "/libvexa_hal.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
};

}  // namespace platform_sim_test
