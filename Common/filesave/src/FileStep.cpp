#include "filesave/FileStep.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "Descriptor.h"
#include "SaveFolder.h"
#include "Turns.h"

namespace filesave {
namespace {

// The links a name is followed through before it counts as naming no place, as the kernel's
// open gives up (ELOOP).
constexpr int kMostLinks = 40;

// What the link `name` holds, made a path from where `name` is (a relative target is relative to
// the link's folder); empty where it cannot be read.
std::string LinkTarget(const std::string& name) {
  char target[PATH_MAX];
  const ssize_t length = readlink(name.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::string();
  std::string path(target, static_cast<std::size_t>(length));
  if (path.front() == '/') return path;
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? path : name.substr(0, slash + 1) + path;
}

// The turn of the name `resolved` (a path whose links are resolved) in its folder; none where its
// folder cannot be told.
std::optional<TurnKey> NameOf(const std::string& resolved) {
  std::string folder;
  std::string last;
  struct stat folderStatus;
  if (!SaveFolder::SplitPath(resolved, folder, last) || stat(folder.c_str(), &folderStatus) != 0 ||
      !S_ISDIR(folderStatus.st_mode)) {
    return std::nullopt;
  }
  return NameTurn(folderStatus, last);
}

// What `path` identifies, for the order of this process's saves and loads of it: the name it gives
// in its folder, links followed (the name the saves and loads of the path take their turns of),
// and the file that name gives (its device and inode), whichever of the file's names the path
// gives. Where it gives no file yet, the name a save makes it under in its folder (a dangling link
// followed to the name it leads to), so that every name of the new file ("./a", "sub/../a", a link
// to it) meets there. Nothing where no folder can be told.
StepKeys StepKeysOf(const char* path) {
  struct stat status;
  if (stat(path, &status) == 0) return {NameOf(ResolvedPath(path)), FileTurn(status)};
  if (errno != ENOENT) return {};
  std::string name = path;
  for (int link = 0; link < kMostLinks; ++link) {
    if (lstat(name.c_str(), &status) == 0) {
      // A file that appeared meanwhile is the file; a dangling link leads on.
      if (!S_ISLNK(status.st_mode)) return {NameOf(ResolvedPath(name.c_str())), FileTurn(status)};
      name = LinkTarget(name);
      if (name.empty()) return {};
      continue;
    }
    if (errno != ENOENT) return {};
    return {NameOf(name), std::nullopt};
  }
  return {};
}

}  // namespace

FileStep::FileStep(const char* path, Kind kind) {
  BeginStep([path] { return path != nullptr ? StepKeysOf(path) : StepKeys(); },
            kind == Kind::kLoad);
}

FileStep::~FileStep() {
  EndStep();
}

}  // namespace filesave
