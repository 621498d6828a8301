#include "filesave/OwnFileRemoval.h"

#include <sys/stat.h>

#include <new>
#include <string>

#include "SaveFolder.h"

namespace filesave {

void RemoveOwnFile(const char* path, int descriptor) {
  struct stat opened {};
  if (path == nullptr || fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  try {
    std::string folderPath;
    std::string name;
    if (!SaveFolder::SplitPath(path, folderPath, name)) return;
    const SaveFolder folder(folderPath, name);
    if (folder.valid()) folder.removeIfHolds(name, opened);
  } catch (const std::bad_alloc&) {
    // The file stays: nothing is removed that was not looked at.
  }
}

}  // namespace filesave
