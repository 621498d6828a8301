/*
 * Builds "lib<name>.so" file names and folder paths, and wraps a dlopen handle with loading,
 * unloading, symbol lookup and an error record. OpenLoaded attaches to a library already in the
 * process without loading it again. OpenInBinDir loads from the bin folder of a given directory,
 * or of the install directory when none is given. Both factories give null rather than an unloaded
 * object.
 */
#include "vexa/templates/platform/DynamicLibrary.h"

#include <dlfcn.h>

#include "vexa/templates/platform/InstallDir.h"
#include "vexa/templates/platform/PathLimits.h"

namespace vexa::templates::platform {

std::string MakeLibraryFileName(const std::string& bareName) {
  return "lib" + bareName + ".so";
}

// e.g. "/opt/x", "bin", "foo" gives "/opt/x/bin/libfoo.so"; a path over kMaxPathLength returns
// false and leaves out untouched.
bool FormLibraryPath(const std::string& directory, const std::string& folder,
                     const std::string& bareName, std::string* out) {
  std::string path = directory + "/" + folder + "/" + MakeLibraryFileName(bareName);
  if (path.size() > kMaxPathLength) return false;
  *out = std::move(path);
  return true;
}

DynamicLibrary::DynamicLibrary(const char* path, bool unloadOnDestroy, bool loadNow)
    : unloadOnDestroy_(unloadOnDestroy), path_(path != nullptr ? path : "") {
  if (loadNow) Load();
}

DynamicLibrary::~DynamicLibrary() {
  if (unloadOnDestroy_) Close();
}

void DynamicLibrary::Load() {
  if (module_ != nullptr) return;
  // Clears any earlier dlerror so the message read after a failed dlopen belongs to this call.
  dlerror();
  // RTLD_NOW resolves every symbol now, so missing ones fail here rather than at first call;
  // RTLD_LOCAL keeps its symbols out of later lookups.
  module_ = path_.empty() ? nullptr : dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ != nullptr) {
    lastError_ = 0;
    errorText_.clear();
    return;
  }
  const char* message = dlerror();
  lastError_ = 1;
  // An empty path skips dlopen, so dlerror has nothing to report and a fixed text is stored.
  errorText_ = message != nullptr ? message : "cannot load an empty path";
}

std::int32_t DynamicLibrary::Close() {
  if (module_ == nullptr) return 0;
  // module_ is kept when dlclose fails, so the handle is not lost.
  if (Unload(module_) != 0) return -1;
  module_ = nullptr;
  return 0;
}

std::int32_t DynamicLibrary::Unload(void* module) {
  return module != nullptr && dlclose(module) == 0 ? 0 : -1;
}

void* DynamicLibrary::GetSymbol(void* module, const char* name) {
  return module == nullptr || name == nullptr ? nullptr : dlsym(module, name);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenLoaded(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return nullptr;
  // RTLD_NOLOAD returns a handle only when the library is already loaded, and null otherwise.
  void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (module == nullptr) return nullptr;
  auto library = std::make_unique<DynamicLibrary>(fileName, false, false);
  // The handle is set directly because loadNow was false, so Load never ran.
  library->module_ = module;
  return library;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenInBinDir(const char* bareName,
                                                             const char* directory) {
  if (bareName == nullptr) return nullptr;
  // With no directory given, the install directory is used instead.
  if (directory == nullptr) directory = FindInstallDir();
  std::string path;
  if (directory == nullptr || !FormLibraryPath(directory, "bin", bareName, &path)) return nullptr;
  auto library = std::make_unique<DynamicLibrary>(path.c_str(), false, true);
  if (!library->IsLoaded()) return nullptr;
  return library;
}

}  // namespace vexa::templates::platform
