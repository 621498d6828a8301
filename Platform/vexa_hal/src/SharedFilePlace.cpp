#include "SharedFilePlace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa::sim {
namespace {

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

// What is wrong with a file opened at the name, or "" when it serves.
std::string Unfit(int file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return "its status cannot be read: " + SystemError(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_nlink != 1) return "another name leads to it too (a hard link)";
  return "";
}

}  // namespace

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

std::string SharedFileName(uint32_t index, uint64_t digest, std::string& error) {
  std::string prefix;
#ifdef VEXA_TEST_LOCK_NAMES
  if (const char* text = std::getenv("VEXA_TEST_LOCK_PREFIX")) prefix = text;
#endif
  char name[64];
  std::snprintf(name, sizeof name, "vexa_hal-board_%u-%016" PRIx64, index, digest);
  const std::string fileName = prefix + name;
  if (fileName.find('/') != std::string::npos || fileName.size() + 32 > NAME_MAX) {
    error = "\"" + fileName + "\" is not a name a file can have";
    return "";
  }
  return fileName;
}

int OpenOrMakeFile(int folder, const std::string& folderPath, const std::string& name,
                   const std::function<bool(int file)>& fill, std::string& error) {
  const std::string path = folderPath + "/" + name;
  for (int attempt = 0; attempt < kMakeTries; ++attempt) {
    // O_NONBLOCK: a FIFO at the name is opened without waiting, then refused.
    const int file = openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
      const std::string unfit = Unfit(file);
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

}  // namespace vexa::sim
