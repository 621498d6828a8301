#include "SharedFilePlace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa::sim {
namespace {

constexpr const char* kRootLockFolder = VEXA_ROOT_LOCK_FOLDER;
constexpr const char* kUsersLockFolders[] = {"/run/lock", "/var/tmp"};
constexpr int kMakeTries = 4;

std::string SystemError(int error) {
  return std::strerror(error);
}

// Descriptor of a folder that serves as the users' lock folder, or -1 with `why` set.
int OpenServingFolder(const char* path, std::string& why) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    why = SystemError(errno);
    return -1;
  }
  struct stat info {};
  constexpr mode_t kEveryone = S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;
  if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0 ||
      (info.st_mode & kEveryone) != kEveryone) {
    char text[96];
    std::snprintf(text, sizeof text, "owner uid %u, mode %04o: not a folder of root of mode 1777",
                  static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777));
    why = text;
    close(folder);
    return -1;
  }
  return folder;
}

// What is wrong with a file opened at the name, or "" when it serves; `ofRoot`: it must be root's.
std::string Unfit(int file, bool ofRoot) {
  struct stat info {};
  if (fstat(file, &info) != 0) return "its status cannot be read: " + SystemError(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_nlink != 1) return "another name leads to it too (a hard link)";
  if (ofRoot && info.st_uid != 0) {
    return "it is not root's (uid " + std::to_string(info.st_uid) +
           "), and only root's files are used in " + kRootLockFolder;
  }
  return "";
}

// Opens `name` of root's lock folder: the file, -1 with `error` empty where root's folder or its
// file is not there (the users' file serves then), -1 with `error` set where what is there cannot
// be used.
int OpenRootsFile(const std::string& name, std::string& error) {
  const int folder = open(kRootLockFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat info {};
  // A folder that another user made at the name, or one that others may change, is no folder
  // of root's: it is passed over.
  if (fstat(folder, &info) != 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(folder);
    return -1;
  }
  const std::string path = std::string(kRootLockFolder) + "/" + name;
  const int file = openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int opened = errno;
  close(folder);
  if (file < 0) {
    if (opened != ENOENT) error = path + ": " + SystemError(opened);
    return -1;
  }
  const std::string unfit = Unfit(file, true);
  if (unfit.empty()) return file;
  close(file);
  error = path + ": " + unfit;
  return -1;
}

// Descriptor of the users' lock folder this program sees: /run/lock where it is a folder of root
// that every user may write, with its sticky bit, else /var/tmp on the same terms; -1 with
// `error` naming both and what is wrong with each, where neither serves; `path` is its path.
int OpenUsersLockFolder(std::string& path, std::string& error) {
  std::string whyNot;
  for (const char* candidate : kUsersLockFolders) {
    std::string why;
    const int folder = OpenServingFolder(candidate, why);
    if (folder >= 0) {
      path = candidate;
      return folder;
    }
    whyNot += std::string(whyNot.empty() ? "" : "; ") + candidate + ": " + why;
  }
  error = "no users' lock folder serves (" + whyNot + ")";
  return -1;
}

// Opens the file `name` of the users' lock folder `folder`, making it whole where there is none.
int OpenOrMakeUsersFile(int folder, const std::string& folderPath, const std::string& name,
                        const std::function<bool(int file)>& fill, std::string& error) {
  const std::string path = folderPath + "/" + name;
  for (int attempt = 0; attempt < kMakeTries; ++attempt) {
    // O_NONBLOCK: a FIFO at the name is opened without waiting, then refused.
    const int file = openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
      const std::string unfit = Unfit(file, false);
      if (unfit.empty()) return file;
      close(file);
      error = path + ": " + unfit;
      return -1;
    }
    if (errno != ENOENT) {
      error = path + ": " + SystemError(errno) +
              (errno == ELOOP ? " (a symbolic link is at the name)" : "");
      return -1;
    }
    // Made whole under a name of its own, then named: no program finds it unfinished.
    char own[64];
    std::snprintf(own, sizeof own, ".%d.%d.making", static_cast<int>(getpid()), attempt);
    const std::string making = name + own;
    const int made =
        openat(folder, making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) {
      error = folderPath + "/" + making + ": " + SystemError(errno);
      return -1;
    }
    const bool filled = fill(made) && fchmod(made, 0666) == 0;
    const int saved = errno;
    if (filled && renameat2(folder, making.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
      return made;
    }
    const int failure = filled ? errno : saved;
    unlinkat(folder, making.c_str(), 0);
    close(made);
    if (!filled || failure != EEXIST) {
      error = path + ": cannot be made: " + SystemError(failure);
      return -1;
    }
    // Another program named its file first: that is the board's.
  }
  error = path + ": made and removed again by other programs " + std::to_string(kMakeTries) +
          " times";
  return -1;
}

}  // namespace

std::string SharedFileName(uint32_t index, std::string& error) {
  std::string prefix;
#ifdef VEXA_TEST_LOCK_NAMES
  if (const char* text = std::getenv("VEXA_TEST_LOCK_PREFIX")) prefix = text;
#endif
  const std::string fileName = prefix + "vexa_hal-board_" + std::to_string(index);
  if (fileName.find('/') != std::string::npos || fileName.size() + 32 > NAME_MAX) {
    error = "\"" + fileName + "\" is not a name a file can have";
    return "";
  }
  return fileName;
}

int OpenSharedFile(const std::string& name, const std::function<bool(int file)>& fill,
                   std::string& path, std::string& error) {
  const int roots = OpenRootsFile(name, error);
  if (roots >= 0 || !error.empty()) {
    path = std::string(kRootLockFolder) + "/" + name;
    return roots;
  }
  std::string folderPath;
  const int folder = OpenUsersLockFolder(folderPath, error);
  if (folder < 0) return -1;
  path = folderPath + "/" + name;
  const int file = OpenOrMakeUsersFile(folder, folderPath, name, fill, error);
  close(folder);
  return file;
}

}  // namespace vexa::sim
