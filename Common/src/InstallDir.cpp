#include "vexa/templates/platform/InstallDir.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/PathLimits.h"
#include "vexa/templates/platform/SpinLock.h"

namespace vexa::templates::platform {
namespace {

// Folders whose parent is the installation directory.
constexpr const char* kMarkerFolders[] = {"bin", "dll", "Hardware Applets", "lib", "lib64"};

// Environment variables naming the installation directory, in the order they are consulted.
constexpr const char* kInstallDirVariables[] = {"VEXADIR5_64", "VEXADIR5"};

bool IsMarkerFolder(const std::string& name) {
  for (const char* marker : kMarkerFolders) {
    if (strcasecmp(name.c_str(), marker) == 0) return true;
  }
  return false;
}

// The absolute path of the file mapped at address, as the kernel lists it in /proc/self/maps.
bool GetMappedFilePath(const void* address, std::string* path) {
  std::ifstream maps("/proc/self/maps");
  const auto target = reinterpret_cast<std::uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    fields >> std::hex >> start >> dash >> end;
    if (!fields || dash != '-' || target < start || target >= end) continue;
    const std::size_t file = line.find('/');
    if (file == std::string::npos) return false;
    path->assign(line, file, std::string::npos);
    return true;
  }
  return false;
}

bool FindInstallDirFromEnvironment(std::string* out) {
  for (const char* variable : kInstallDirVariables) {
    std::string value;
    // An empty value names no directory, and an over-long one is refused rather than cut.
    if (!GetEnvironmentText(variable, &value) || value.empty() || value.size() > kMaxPathLength) {
      continue;
    }
    const std::size_t last = value.find_last_not_of('/');
    value.erase(last == std::string::npos ? 1 : last + 1);
    *out = value;
    return true;
  }
  return false;
}

// The cache: a plain buffer, so that the returned pointer outlives every static destructor.
SpinLockWord cacheLock{0};
bool cacheFound = false;
char cachedDirectory[kMaxPathLength + 1];

}  // namespace

bool GetOwnModulePath(std::string* path) {
  Dl_info info{};
  link_map* module = nullptr;
  const void* self = reinterpret_cast<void*>(&GetOwnModulePath);
  if (dladdr1(self, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0) {
    return false;
  }
  if (module != nullptr && module->l_name != nullptr && module->l_name[0] != '\0') {
    // A library loaded by a relative path ("lib/libx.so") is named by the file the kernel
    // mapped, so the result does not depend on the working directory.
    if (module->l_name[0] == '/') {
      *path = module->l_name;
      return true;
    }
    return GetMappedFilePath(self, path);
  }
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
  path->assign(buffer, static_cast<std::size_t>(length));
  return true;
}

bool FindInstallDirFromModulePath(const std::string& modulePath, std::string* out) {
  if (modulePath.empty() || modulePath.size() > kMaxPathLength) return false;
  std::size_t end = modulePath.rfind('/');
  if (end == std::string::npos || end == 0) return false;
  // Walk up the folders of the path, nearest first.
  while (end != std::string::npos && end > 0) {
    const std::size_t start = modulePath.rfind('/', end - 1);
    const std::size_t nameStart = start == std::string::npos ? 0 : start + 1;
    if (IsMarkerFolder(modulePath.substr(nameStart, end - nameStart))) {
      std::size_t parentEnd = nameStart;
      while (parentEnd > 0 && modulePath[parentEnd - 1] == '/') --parentEnd;
      *out = modulePath.substr(0, parentEnd);
      return true;
    }
    end = start;
  }
  return false;
}

const char* FindInstallDir() {
  SpinLockVariableGuard guard(&cacheLock);
  if (!cacheFound) {
    std::string modulePath;
    std::string directory;
    if ((GetOwnModulePath(&modulePath) && FindInstallDirFromModulePath(modulePath, &directory)) ||
        FindInstallDirFromEnvironment(&directory)) {
      directory.copy(cachedDirectory, directory.size());
      cachedDirectory[directory.size()] = '\0';
      cacheFound = true;
    }
  }
  return cacheFound ? cachedDirectory : nullptr;
}

}  // namespace vexa::templates::platform
