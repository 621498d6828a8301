// The simulated HAL's test control functions, looked up in the copy of the HAL that the
// camera-control library's binding loaded (so both talk to the same boards).
#pragma once

#include <dlfcn.h>

#include <string>

#include "bindings/HalBinding.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

struct SimControl {
  decltype(&VexaSimConfigure) Configure = nullptr;
  decltype(&VexaSimLastError) LastError = nullptr;
  decltype(&VexaSimInjectFault) InjectFault = nullptr;
  decltype(&VexaSimClearFaults) ClearFaults = nullptr;
  decltype(&VexaSimReadAccessLog) ReadAccessLog = nullptr;
  decltype(&VexaSimClearAccessLog) ClearAccessLog = nullptr;
  decltype(&VexaSimPokeRegister) PokeRegister = nullptr;

  // Binds the HAL from the staged tree and resolves the control functions; false when the
  // HAL is not loaded.
  bool Open() {
    vexa::genicam::bindings::EnsureHalBound();
    const std::string path = vexa_test::StageDir() + "/bin/libvexa_hal.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    Resolve(module, "VexaSimConfigure", Configure);
    Resolve(module, "VexaSimLastError", LastError);
    Resolve(module, "VexaSimInjectFault", InjectFault);
    Resolve(module, "VexaSimClearFaults", ClearFaults);
    Resolve(module, "VexaSimReadAccessLog", ReadAccessLog);
    Resolve(module, "VexaSimClearAccessLog", ClearAccessLog);
    Resolve(module, "VexaSimPokeRegister", PokeRegister);
    return Configure && LastError && InjectFault && ClearFaults && ReadAccessLog &&
           ClearAccessLog && PokeRegister;
  }

 private:
  template <typename Function>
  static void Resolve(void* module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(module, name));
  }
};
