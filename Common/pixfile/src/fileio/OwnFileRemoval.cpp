/*
 * Removes a name only when it still refers to the regular file open at the given descriptor, by
 * comparing device and inode through a descriptor for the folder.
 */
#include "fileio/OwnFileRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

namespace pixfile {

void RemoveOwnFile(const char* path, int descriptor) {
  struct stat opened {};
  // A null path or a descriptor that is not a regular file (a device or a FIFO) leaves everything
  // as it is.
  if (path == nullptr || ::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  int folder = AT_FDCWD;
  if (slash != nullptr) {
    try {
      // For example, "/a" looks in "/" and "dir/a" looks in "dir"; a name with no slash is looked
      // up relative to the current folder.
      const std::string folderPath = slash == path ? std::string("/") : std::string(path, slash);
      folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::bad_alloc&) {
      return;  // the file stays: nothing is removed that was not looked at
    }
    if (folder < 0) return;
  }
  struct stat named {};
  // Symbolic links are not followed, and the name is unlinked only when its device and inode match
  // the open file.
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlinkat(folder, name, 0);
  }
  if (folder != AT_FDCWD) ::close(folder);
}

}  // namespace pixfile
