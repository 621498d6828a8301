/*
 * Loads one probe shared library with dlopen and calls its exported C functions by name. Each
 * method looks up its symbol with dlsym on every call and calls it through a function pointer cast
 * to the signature it expects. RTLD_LOCAL keeps each loaded copy's symbols apart, so each copy
 * carries its own state. LoadProbeCopy copies the built probe file into a folder of an install
 * tree and loads it from there, and StageLogBackend places the logging back-end in the same tree.
 */
#include "ProbeLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

ProbeLibrary::ProbeLibrary(const std::string& path)
    : module_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (module_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
}

template <typename Function>
Function ProbeLibrary::Get(const char* name) const {
  void* symbol = dlsym(module_, name);
  // A missing export throws, naming the symbol, so no call is ever made through a null pointer.
  if (symbol == nullptr) throw std::runtime_error(std::string("probe lacks ") + name);
  // The cast trusts the Function type each caller passes; nothing checks it against the real
  // export.
  return reinterpret_cast<Function>(symbol);
}

void ProbeLibrary::Init() const {
  Get<void (*)()>("probe_init")();
}
void ProbeLibrary::Deinit() const {
  Get<void (*)()>("probe_deinit")();
}
std::int32_t ProbeLibrary::UseCount() const {
  return Get<std::int32_t (*)()>("probe_use_count")();
}
void ProbeLibrary::RegisterReleaseCallback() const {
  Get<void (*)()>("probe_register_release_callback")();
}
int ProbeLibrary::ReleaseCallbackRuns() const {
  return Get<int (*)()>("probe_release_callback_runs")();
}
const char* ProbeLibrary::InstallDir() const {
  return Get<const char* (*)()>("probe_install_dir")();
}
void* ProbeLibrary::LoggingInstance() const {
  return Get<void* (*)()>("probe_logging_instance")();
}
bool ProbeLibrary::LoggingBound() const {
  return Get<int (*)()>("probe_logging_bound")() != 0;
}
void* ProbeLibrary::GetLogger(const char* name) const {
  return Get<void* (*)(const char*)>("probe_get_logger")(name);
}
std::uint32_t ProbeLibrary::LoggerLevel(void* logger) const {
  return Get<std::uint32_t (*)(void*)>("probe_logger_level")(logger);
}
bool ProbeLibrary::LoggerEnabled(void* logger, std::uint32_t level) const {
  return Get<int (*)(void*, std::uint32_t)>("probe_logger_enabled")(logger, level) != 0;
}
bool ProbeLibrary::SetThreadSuppressed(void* logger, bool enable) const {
  // The bool crosses the C boundary as 1 or 0, and the int result is turned back into a bool.
  return Get<int (*)(void*, int)>("probe_set_thread_suppressed")(logger, enable ? 1 : 0) != 0;
}
void ProbeLibrary::Log(void* logger, std::uint32_t level, const char* text) const {
  Get<void (*)(void*, std::uint32_t, const char*)>("probe_log")(logger, level, text);
}
void ProbeLibrary::LogThreadRecord(void* logger, std::uint32_t level, const char* message) const {
  Get<void (*)(void*, std::uint32_t, const char*)>("probe_log_thread_record")(logger, level,
                                                                              message);
}

ProbeLibrary LoadProbeCopy(const vexa_test::InstallTree& tree, const std::string& relativeFolder,
                           const std::string& name) {
  // With relativeFolder "lib" and name "x", the build's libvexa_test_probe_x.so is copied to
  // lib/libvexa_test_probe_x.so inside the tree.
  const std::string file = "libvexa_test_probe_" + name + ".so";
  return ProbeLibrary(
      tree.CopyInto(vexa_test::TestLibraryDir() + "/" + file, relativeFolder + "/" + file));
}

std::string StageLogBackend(const vexa_test::InstallTree& tree) {
  // The back-end is copied from the build into the tree's bin folder, and the returned string is
  // what the logging fixture passes to LogCapture.
  return tree.StageFromBuild("bin/liblogrelay-dispatcher.so");
}
