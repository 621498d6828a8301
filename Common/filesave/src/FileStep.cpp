#include "filesave/FileStep.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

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

// What identifies the file `path` names, for the order of this process's saves and loads of it:
// its device and inode where the path names one (links followed), whichever of the file's names
// the path gives; where it names none yet, the name a save makes it under in its folder (the
// folder's device and inode, a dangling link followed to the name it leads to), so that every
// name of the new file ("./a", "sub/../a", a link to it) meets there. None where no folder can
// be told.
std::optional<TurnKey> StepKeyOf(const char* path) {
  struct stat status;
  if (stat(path, &status) == 0) return FileTurn(status);
  if (errno != ENOENT) return std::nullopt;
  std::string name = path;
  for (int link = 0; link < kMostLinks; ++link) {
    if (lstat(name.c_str(), &status) == 0) {
      // A file that appeared meanwhile is the file; a dangling link leads on.
      if (!S_ISLNK(status.st_mode)) return FileTurn(status);
      name = LinkTarget(name);
      if (name.empty()) return std::nullopt;
      continue;
    }
    if (errno != ENOENT) return std::nullopt;
    std::string folder;
    std::string last;
    struct stat folderStatus;
    if (!SaveFolder::SplitPath(name, folder, last) || stat(folder.c_str(), &folderStatus) != 0 ||
        !S_ISDIR(folderStatus.st_mode)) {
      return std::nullopt;
    }
    return NameTurn(folderStatus, last);
  }
  return std::nullopt;
}

}  // namespace

FileStep::FileStep(const char* path, Kind kind) {
  BeginStep(
      [path]() -> std::optional<TurnKey> {
        return path != nullptr ? StepKeyOf(path) : std::nullopt;
      },
      kind == Kind::kLoad);
}

FileStep::~FileStep() {
  EndStep();
}

}  // namespace filesave
