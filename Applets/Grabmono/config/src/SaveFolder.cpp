/*
 * Opens a folder once as a descriptor and then reaches one name in it through that descriptor, so
 * later changes to the folder's path do not move where the calls land. The constructor falls back
 * to an O_PATH descriptor when the folder cannot be read, and readable_ records which kind it
 * holds. keepsNames and flush answer at once for the O_PATH kind. entry compares what the name
 * holds now with a stat taken earlier, and removeIfHolds unlinks the name only while that
 * comparison still matches.
 */
#include "SaveFolder.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "FileAttributes.h"

namespace grabmono {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

SaveFolder::SaveFolder(const std::string& folderPath, std::string name) : name_(std::move(name)) {
  folder_ = Descriptor(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  readable_ = folder_.valid();
  // A folder that may be searched and written but not read still takes a new file.
  if (!readable_ && errno == EACCES) {
    folder_ = Descriptor(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
}

// Splits at the last slash and returns false when no usable name remains: "/a/b" gives "/a" and
// "b", "/x" gives "/" and "x", "x" gives "." and "x", and "a/" gives the name "", which returns
// false.
bool SaveFolder::SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos) {
    folder = ".";
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
  }
  return !name.empty() && name != "." && name != "..";
}

SaveFolder::Entry SaveFolder::entry(const std::string& name, const struct stat& file) const {
  struct stat now;
  if (fstatat(folder_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing name is reported apart from other failures; a name that holds a different file is
    // also kOther.
    return errno == ENOENT ? Entry::kMissing : Entry::kOther;
  }
  return SameFile(now, file) ? Entry::kHolds : Entry::kOther;
}

bool SaveFolder::keepsNames() const {
  // With the O_PATH descriptor the flags cannot be read, so the answer is true.
  if (!readable_) return true;
  // A file system without attribute flags has no append-only or immutable folders.
  const std::optional<unsigned int> flags = AttributeFlags(folder_.get());
  return !flags || (*flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool SaveFolder::flush() const {
  if (!readable_) return true;
  // ENOTSUP is EOPNOTSUPP on Linux.
  return fsync(folder_.get()) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
}

void SaveFolder::removeIfHolds(const std::string& name, const struct stat& file) const {
  // Checking the entry before unlinking leaves alone a file that another save has since put under
  // the name.
  if (entry(name, file) == Entry::kHolds) unlinkat(folder_.get(), name.c_str(), 0);
}

}  // namespace grabmono
