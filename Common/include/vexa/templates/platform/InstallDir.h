#pragma once

#include <string>

namespace vexa::templates::platform {

// The installation directory this library belongs to, without a trailing '/', or null when
// none is found. Found by walking up from this library's own absolute file path (also when it
// was loaded by a relative path) to the parent of the nearest folder named (ignoring case)
// "bin", "dll", "Hardware Applets", "lib" or "lib64";
// else from the environment variable VEXADIR5_64, then VEXADIR5 (empty or over-long values
// are passed over). Once found it is cached for the life of the process (each library has its
// own cache) and the pointer stays valid; when nothing is found the next call searches again.
// A marker folder right below the root gives the empty text (the root).
const char* FindInstallDir();

// The file path of the module that holds this code (each library links its own copy): a shared
// library's path as it was loaded, or the executable's path when the code is linked into the
// program itself. False when it cannot be found.
bool GetOwnModulePath(std::string* path);

// The walk-up step alone, over a module's absolute file path: true and the directory in *out
// when a marker folder is on the path.
bool FindInstallDirFromModulePath(const std::string& modulePath, std::string* out);

}  // namespace vexa::templates::platform
