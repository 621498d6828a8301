/*
 * Writes one error record through the logging back-end found in the folder of the library that
 * links this. The library loads the back-end, attaches as a short-lived front end, resolves the
 * logger, writes only when level 5 passes the threshold, and detaches. The folder comes from
 * dladdr on a function of this library. A failure at any step writes nothing.
 */
#include "StandInLog.h"

#include <dlfcn.h>

#include <cstdint>

#include "outside/LogrelayDispatcher.h"

namespace vexa::standin {
namespace {

constexpr uint32_t kLevelError = 5;

}  // namespace

std::string StandInDirectory() {
  Dl_info info{};
  // dladdr names the shared object that holds this function; when it cannot, the folder is ".".
  if (dladdr(reinterpret_cast<void*>(&StandInDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return ".";
  }
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void LogErrorRecord(const char* loggerName, const std::string& text) {
  const std::string library = StandInDirectory() + "/lib" + LOGRELAY_DISPATCHER_LIBRARY + ".so";
  // The back-end stays loaded, as every library of the process keeps what it loaded.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return;
  const auto* descriptor = static_cast<const LogrelayDispatcherDescriptor*>(
      dlsym(module, LOGRELAY_DISPATCHER_DESCRIPTOR_SYMBOL));
  if (descriptor == nullptr || descriptor->attach == nullptr) return;
  // The static's address is stable and unique to this library, and it serves as the identity for
  // both attach and detach.
  static int identity;
  LogrelayResolveLogger resolve = nullptr;
  LogrelayWriteRecord write = nullptr;
  // With no callbacks given, this front end hears neither level changes nor a detach-all.
  descriptor->attach(&identity, nullptr, nullptr, &resolve, &write);
  if (resolve != nullptr && write != nullptr) {
    uint64_t logger = 0;
    uint32_t threshold = 0;
    resolve(loggerName, &logger, &threshold);
    // Threshold 5 writes; threshold 6, or 7 (off), does not.
    if (kLevelError >= threshold) write(logger, kLevelError, text.c_str(), 0, 0);
  }
  if (descriptor->detach != nullptr) descriptor->detach(&identity);
}

}  // namespace vexa::standin
