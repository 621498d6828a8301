/*
 * Derives configuration paths: the user's base folder is the first of APPDATA, XDG_CONFIG_HOME or
 * HOME/.config, a vexa subfolder is made in it, and rt.conf lies there or in the installation
 * directory; an empty string means no path was found.
 */
#include "vexa/templates/platform/KnownFolders.h"

#include <sys/stat.h>

#include <cerrno>

#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/InstallDir.h"

namespace vexa::templates::platform {
namespace {

// A variable that is set but empty counts as unset, so the next source is tried.
bool GetNonEmptyEnvironmentText(const char* name, std::string* value) {
  return GetEnvironmentText(name, value) && !value->empty();
}

}  // namespace

std::string GetUserAppDataDir() {
  std::string folder;
  if (GetNonEmptyEnvironmentText("APPDATA", &folder)) return folder;
  if (GetNonEmptyEnvironmentText("XDG_CONFIG_HOME", &folder)) return folder;
  if (GetNonEmptyEnvironmentText("HOME", &folder)) return folder + "/.config";
  return std::string();
}

std::string GetCommonAppDataDir() {
  return "/var/tmp";
}

std::string GetUserConfigDir() {
  const std::string base = GetUserAppDataDir();
  if (base.empty()) return std::string();
  std::string folder = base + "/vexa";
  // An existing folder is accepted; any other mkdir failure yields an empty path.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return std::string();
  return folder;
}

std::string GetUserConfigFilePath() {
  const std::string folder = GetUserConfigDir();
  return folder.empty() ? std::string() : folder + "/rt.conf";
}

std::string GetInstallConfigFilePath() {
  const char* directory = FindInstallDir();
  return directory == nullptr ? std::string() : std::string(directory) + "/rt.conf";
}

}  // namespace vexa::templates::platform
