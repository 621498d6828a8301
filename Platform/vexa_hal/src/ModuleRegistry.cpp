#include "ModuleRegistry.h"

namespace vexa::sim {
namespace {

// Filled by the static registrars of the module sources while the library loads.
std::map<std::string, ModuleFactory>& Modules() {
  static std::map<std::string, ModuleFactory> modules;
  return modules;
}

}  // namespace

ModuleRegistrar::ModuleRegistrar(const char* name, ModuleFactory factory) {
  Modules()[name] = std::move(factory);
}

const std::map<std::string, ModuleFactory>& RegisteredModules() {
  return Modules();
}

}  // namespace vexa::sim
