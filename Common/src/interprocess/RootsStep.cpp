#include "RootsStep.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "vexa/templates/platform/InstallDir.h"

#ifndef VEXA_LOCK_FILES_STEP
#error "the build names the installation's step of the lock files (Common/CMakeLists.txt)"
#endif

namespace vexa::templates::platform {
namespace {

// Whether no user but root can change what the path names: it and every folder above it are root's,
// and no folder lets others make or replace a name in it (a folder open to others for writing is
// sticky, as /tmp is, so that only root may replace root's names there).
bool OnlyRootChanges(const std::string& path) {
  for (std::string at = path;;) {
    struct stat status {};
    if (lstat(at.c_str(), &status) != 0 || status.st_uid != 0 || S_ISLNK(status.st_mode)) {
      return false;
    }
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0)) return false;
    if (at == "/") return true;
    at = at.substr(0, at.rfind('/'));
    if (at.empty()) at = "/";
  }
}

// The text in single quotes for a shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char letter : text) {
    quoted += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
  }
  return quoted + "'";
}

}  // namespace

std::string RootsStepAdvice() {
  const std::string what =
      "have root make the lock files with the installation's own step, which makes root's lock "
      "folder first and makes nothing where another user made a folder or a link at its name: ";
  // The installation of this library, found from its own path alone: not through the
  // installation-directory cache, whose guard a thread of a fork's parent may have held at the fork
  // (a lock's first take in the child tells of its file, and must wait for nothing).
  std::string module;
  std::string installation;
  char resolved[PATH_MAX];
  if (GetOwnModulePath(&module) && FindInstallDirFromModulePath(module, &installation) &&
      realpath((installation + "/" + VEXA_LOCK_FILES_STEP).c_str(), resolved) != nullptr &&
      OnlyRootChanges(resolved)) {
    return what + "run as root /usr/bin/env -i /bin/sh " + Quoted(resolved);
  }
  return what +
         "install as root, or run as root the command that the installation printed, which "
         "holds the step whole (its text of /etc/tmpfiles.d/vexa-locks.conf included)";
}

}  // namespace vexa::templates::platform
