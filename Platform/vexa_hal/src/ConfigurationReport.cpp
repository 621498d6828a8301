#include "ConfigurationReport.h"

#include <dlfcn.h>

#include <cstdio>

#include "BoardRegistry.h"
#include "outside/LogrelayDispatcher.h"

namespace vexa::sim {
namespace {

constexpr char kLoggerName[] = "vexa_hal";
constexpr uint32_t kLevelError = 5;

}  // namespace

// Hands one record to the logging back-end as a front end of its own that attaches for it and
// detaches again; nothing when the back-end is not installed.
void LogError(const std::string& text) {
  const std::string library = ModuleDirectory() + "/lib" + LOGRELAY_DISPATCHER_LIBRARY + ".so";
  // The back-end stays loaded, as every library of the process keeps what it loaded.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return;
  const auto* descriptor = static_cast<const LogrelayDispatcherDescriptor*>(
      dlsym(module, LOGRELAY_DISPATCHER_DESCRIPTOR_SYMBOL));
  if (descriptor == nullptr || descriptor->attach == nullptr) return;
  static int identity;
  LogrelayResolveLogger resolve = nullptr;
  LogrelayWriteRecord write = nullptr;
  descriptor->attach(&identity, nullptr, nullptr, &resolve, &write);
  if (resolve != nullptr && write != nullptr) {
    uint64_t logger = 0;
    uint32_t threshold = 0;
    resolve(kLoggerName, &logger, &threshold);
    // As every front end does: a record is written only at or above its logger's threshold.
    if (kLevelError >= threshold) write(logger, kLevelError, text.c_str(), 0, 0);
  }
  if (descriptor->detach != nullptr) descriptor->detach(&identity);
}

void ReportConfigurationError(const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", kLoggerName, error.c_str());
  std::fflush(stderr);
  LogError(error);
}

}  // namespace vexa::sim
