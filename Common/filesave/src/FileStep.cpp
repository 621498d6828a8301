#include "filesave/FileStep.h"

#include <sys/stat.h>

#include <string>

#include "Descriptor.h"
#include "SaveFolder.h"
#include "Turns.h"

namespace filesave {

FileStep::FileStep(const char* path, Kind kind) {
  // The name a save or load of the path takes the turn of: that of the file the path names, links
  // resolved, as the kernel names the opened file; where none is, the name in the folder the path
  // leads to, where the save makes it.
  std::string resolved = path != nullptr ? ResolvedPath(path) : std::string();
  if (resolved.empty() && path != nullptr) resolved = path;
  std::string folder;
  std::string name;
  struct stat status;
  const bool named = SaveFolder::SplitPath(resolved, folder, name) &&
                     stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  BeginStep(named, named ? NameTurn(status, name) : TurnKey(), kind == Kind::kLoad);
}

FileStep::~FileStep() {
  EndStep();
}

}  // namespace filesave
