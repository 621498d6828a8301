#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vexa::templates::platform {

// The file name of a library from its bare name: "lib" + name + ".so".
std::string MakeLibraryFileName(const std::string& bareName);

// Forms directory + "/" + folder + "/" + MakeLibraryFileName(bareName) into *out. False, with
// *out untouched, when the path would be longer than kMaxPathLength (it is never cut, since a
// cut path names another file).
bool FormLibraryPath(const std::string& directory, const std::string& folder,
                     const std::string& bareName, std::string* out);

// Owner of one loaded shared object (dlopen). Libraries are loaded with RTLD_NOW | RTLD_LOCAL
// and, unless unloadOnDestroy is set or Close is called (no user in the run-time does either),
// stay loaded for the life of the process after the object is gone. Used by one thread at a
// time.
class DynamicLibrary {
 public:
  // Stores the path and, with loadNow, loads it.
  DynamicLibrary(const char* path, bool unloadOnDestroy, bool loadNow);
  ~DynamicLibrary();

  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the path unless a module is loaded already. On failure the module stays null and
  // the error is kept (GetLastError, GetErrorText).
  void Load();
  bool IsLoaded() const { return module_ != nullptr; }
  void* GetModule() const { return module_; }
  const std::string& GetPath() const { return path_; }

  // Gives the module back to the loader: 0 when nothing is loaded or it was freed (the object
  // is not loaded afterwards and may load again), -1 when freeing failed (the module is kept).
  std::int32_t Close();
  // Gives a module handle back to the loader: 0 on success, -1 on failure or a null handle.
  static std::int32_t Unload(void* module);

  // Address of an exported function or data symbol of this library, or null.
  void* GetSymbol(const char* name) const { return GetSymbol(module_, name); }
  // Address of an exported symbol of a module handle, or null when the handle is null.
  static void* GetSymbol(void* module, const char* name);

  // 0 after a successful load, non-zero after a failed one.
  std::uint32_t GetLastError() const { return lastError_; }
  // The loader's message for the last failed load; empty after a successful one.
  const std::string& GetErrorText() const { return errorText_; }

  // The library of that file name when the process has it loaded already (matched by the
  // loader against the names and sonames of loaded objects; nothing is searched or loaded),
  // else null. Deleting the result leaves the library loaded.
  static std::unique_ptr<DynamicLibrary> OpenLoaded(const char* fileName);

  // Opens <directory>/bin/lib<bareName>.so, directory defaulting to FindInstallDir(). Returns
  // the loaded library, or null when there is no installation directory, the path would be
  // too long, or loading fails (nothing stays loaded then). Deleting the result leaves the
  // library loaded.
  static std::unique_ptr<DynamicLibrary> OpenInBinDir(const char* bareName,
                                                      const char* directory = nullptr);

 private:
  void* module_ = nullptr;
  bool unloadOnDestroy_;
  std::string path_;
  std::uint32_t lastError_ = 0;
  std::string errorText_;
};

}  // namespace vexa::templates::platform
