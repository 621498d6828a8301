#pragma once

#include <string>

namespace vexa::templates::platform {

// The per-user application-data folder: $APPDATA when set and not empty, else $XDG_CONFIG_HOME,
// else $HOME/.config; empty when none of them is set.
std::string GetUserAppDataDir();

// The common application-data folder shared by all users ("/var/tmp").
std::string GetCommonAppDataDir();

// The run-time's per-user folder: GetUserAppDataDir() + "/vexa". The folder is created (one
// level) on every call; empty when there is no application-data folder or it cannot be created.
std::string GetUserConfigDir();

// GetUserConfigDir() + "/rt.conf", or empty when the folder is empty.
std::string GetUserConfigFilePath();

// FindInstallDir() + "/rt.conf", or empty when no installation directory is found.
std::string GetInstallConfigFilePath();

}  // namespace vexa::templates::platform
