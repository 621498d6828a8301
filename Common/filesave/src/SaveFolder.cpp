/*
 * Opens a save's folder once and does every later lookup, rename, exchange, removal and flush
 * relative to that descriptor, so the folder's path is resolved only at construction. When the
 * kernel refuses to open the folder for reading with EACCES, construction falls back to an O_PATH
 * open and readable_ stays false; flush and keepsNames then return true without using the
 * descriptor. Rename results go through Moved, which reads errno, so no call may run between a
 * rename and Moved. entry and removeIfHolds compare device and inode without following a last
 * link, so a name that now gives another file or a link is left alone.
 */
#include "SaveFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "FileAttributes.h"

namespace filesave {
namespace {

// True when the open file `file` is on the mount of the open folder `folder` and is not the
// root of a mount of its own. Where the kernel tells no mount identities, the devices decide.
bool OnOneMount(int folder, int file) {
  struct statx folderStatus {};
  struct statx fileStatus {};
  const unsigned int wanted = STATX_MNT_ID | STATX_INO;
  // Both statuses come from the descriptors themselves (empty path with AT_EMPTY_PATH), so no name
  // is looked up again.
  if (statx(folder, "", AT_EMPTY_PATH, wanted, &folderStatus) != 0 ||
      statx(file, "", AT_EMPTY_PATH, wanted, &fileStatus) != 0) {
    return false;
  }
  // The mount-root flag counts only where the attributes mask says the kernel reports it; a file
  // bind-mounted over another is a mount root and cannot be renamed over.
  if ((fileStatus.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (fileStatus.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return false;
  }
  // Mount IDs decide only when both answers carry one; otherwise the devices decide.
  if ((folderStatus.stx_mask & fileStatus.stx_mask & STATX_MNT_ID) != 0) {
    return folderStatus.stx_mnt_id == fileStatus.stx_mnt_id;
  }
  return folderStatus.stx_dev_major == fileStatus.stx_dev_major &&
         folderStatus.stx_dev_minor == fileStatus.stx_dev_minor;
}

// What a rename that answered `result` came to.
SaveFolder::Move Moved(int result) {
  if (result == 0) return SaveFolder::Move::kMoved;
  // errno is still the rename's, because each caller passes the rename's result straight in.
  switch (errno) {
    case ENOENT:
      return SaveFolder::Move::kMissing;
    case EINVAL:
    case ENOSYS:
      return SaveFolder::Move::kUnsupported;
    default:
      return SaveFolder::Move::kFailed;
  }
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NamesNoPlace(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ||
         error == EISDIR;
}

SaveFolder::SaveFolder(const std::string& folderPath, std::string name) : name_(std::move(name)) {
  folder_ = Descriptor::Opened(
      [&] { return ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // On failure errno is still the open's, which the check below reads.
  readable_ = folder_.valid();
  // A folder that may be searched and written but not read still takes a new file.
  if (!readable_ && errno == EACCES) {
    // This descriptor serves the *at calls, and readable_ stays false so that flush and keepsNames
    // do not use it.
    folder_ = Descriptor::Opened(
        [&] { return ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  }
}

// Examples: "/a/b" gives folder "/a" and name "b"; "/b" gives "/" and "b"; "b" gives "." and "b";
// "a/" gives name "" and false.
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
    // Any failure other than ENOENT counts as kOther, so a caller never takes an unreadable entry
    // for the file it holds.
    return errno == ENOENT ? Entry::kMissing : Entry::kOther;
  }
  return SameFile(now, file) ? Entry::kHolds : Entry::kOther;
}

bool SaveFolder::keepsNames() const {
  // A folder that cannot be asked is taken to keep its names.
  if (!readable_) return true;
  // A file system without attribute flags has no append-only or immutable folders.
  const std::optional<unsigned int> flags = AttributeFlags(folder_.get());
  return !flags || (*flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool SaveFolder::takesReplacementOf(int descriptor, const struct stat& file,
                                    const CallerRights& rights) const {
  struct stat folder;
  // AT_EACCESS checks with the effective IDs, and "." relative to the descriptor checks the folder
  // itself.
  return faccessat(folder_.get(), ".", W_OK | X_OK, AT_EACCESS) == 0 &&
         fstat(folder_.get(), &folder) == 0 && rights.mayReplaceIn(folder, file) &&
         OnOneMount(folder_.get(), descriptor);
}

bool SaveFolder::flush() const {
  if (!readable_) return true;
  // ENOTSUP is EOPNOTSUPP on Linux.
  return fsync(folder_.get()) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
}

SaveFolder::Move SaveFolder::exchange(const std::string& name, const std::string& other) const {
  return Moved(
      renameat2(folder_.get(), name.c_str(), folder_.get(), other.c_str(), RENAME_EXCHANGE));
}

SaveFolder::Move SaveFolder::rename(const std::string& name, const std::string& other) const {
  return Moved(renameat(folder_.get(), name.c_str(), folder_.get(), other.c_str()));
}

bool SaveFolder::removeIfHolds(const std::string& name, const struct stat& file) const {
  struct stat now;
  // A name already gone counts as removed; any other lookup failure returns false, since the name
  // may still give the file.
  if (fstatat(folder_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // A name that now gives another file is left in place and counts as success.
  return !SameFile(now, file) || unlinkat(folder_.get(), name.c_str(), 0) == 0;
}

}  // namespace filesave
