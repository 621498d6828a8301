#include "LockFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/InterProcessLock.h"

namespace vexa::templates::platform {
namespace {

// The candidates for the lock folder, in the order they are taken (LockFile.h): /run/lock is a
// tmpfs that only a boot empties; /var/tmp keeps its files across boots too.
constexpr const char* kLockFolders[] = {"/run/lock", "/var/tmp"};
// Every user may open a lock file for reading, whatever the maker's umask; nobody need write it.
constexpr mode_t kLockFileMode = 0444;
// Tries at a file that other processes remove (or make) between this process's steps; each
// waits twice as long as the one before (1 ms, 2 ms, ...).
constexpr int kOpenTries = 8;

constexpr char kCannotOpen[] = "can not open the requested lock";

// A file descriptor closed when it goes out of scope, unless it is released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// "alice (uid 1000)", or "uid 1000" for a user without a name.
std::string UserText(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  const std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return number;
  }
  return std::string(found->pw_name) + " (" + number + ")";
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What a file of that type is, for a message.
std::string KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

[[noreturn]] void ThrowUnusable(const LockFolder& folder, const std::string& fileName,
                                const std::string& problem) {
  throw InterProcessLockError(kCannotOpen, DescribeUnusableLockFile(folder, fileName, problem));
}

// What is wrong with a candidate for the lock folder; empty when it serves.
std::string FolderFault(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "its status cannot be read: " + GetSystemErrorText(errno);
  const mode_t everyone = S_ISVTX | S_IWOTH | S_IXOTH;
  if (status.st_uid == 0 && (status.st_mode & everyone) == everyone) return "";
  return "owner " + UserText(status.st_uid) + ", mode " + ModeText(status.st_mode) +
         ", not a folder of root where every user may make files (mode 1777)";
}

// A name for a file being made, unique among the names that this and other processes make.
std::string TemporaryName(const std::string& fileName) {
  static std::atomic<unsigned> counter{0};
  return fileName + ".new-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(GetMonotonicMicroseconds() % 1000000);
}

// Makes the lock file under a name of its own and then links it under its name, which fails
// when another process named its file first. The descriptor, with the file's status in *file,
// when this process's file got the name; -1 when another's did (the caller opens that one).
int MakeAndName(const LockFolder& folder, const std::string& fileName, struct stat* file) {
  std::string temporary;
  int made = -1;
  for (int attempt = 0; made < 0 && attempt < kOpenTries; ++attempt) {
    temporary = TemporaryName(fileName);
    made = openat(folder.fd, temporary.c_str(),
                  O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (made < 0 && errno != EEXIST) break;
  }
  if (made < 0) {
    ThrowUnusable(folder, fileName,
                  "it cannot be made in " + folder.path + ": " + GetSystemErrorText(errno));
  }
  Descriptor fd(made);
  const auto fail = [&](const std::string& step) {
    const int error = errno;
    unlinkat(folder.fd, temporary.c_str(), 0);
    ThrowUnusable(folder, fileName, "it cannot be " + step + ": " + GetSystemErrorText(error));
  };
  if (fchmod(fd.get(), kLockFileMode) != 0) fail("made open to every user");
  if (linkat(folder.fd, temporary.c_str(), folder.fd, fileName.c_str(), 0) != 0) {
    if (errno != EEXIST) fail("given its name");
    unlinkat(folder.fd, temporary.c_str(), 0);
    return -1;
  }
  unlinkat(folder.fd, temporary.c_str(), 0);
  if (fstat(fd.get(), file) != 0) {
    ThrowUnusable(folder, fileName, "its status cannot be read: " + GetSystemErrorText(errno));
  }
  return fd.release();
}

// "process 1234 (camera_info) of user alice (uid 1000)", as far as /proc tells.
std::string ProcessText(long pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  std::string text = "process " + std::to_string(pid);
  std::ifstream comm(folder + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) text += " of user " + UserText(status.st_uid);
  return text;
}

// The pid that a line of /proc/locks names as the holder of a flock on the file; 0 for another
// line, or a lock whose holder this process cannot see (another pid namespace).
long FlockHolderOf(const std::string& line, const struct stat& file) {
  std::istringstream fields(line);
  std::string number;
  std::string type;
  std::string kind;
  std::string access;
  long pid = 0;
  std::string where;
  if (!(fields >> number >> type >> kind >> access >> pid >> where) || type != "FLOCK" ||
      access != "WRITE") {
    return 0;  // a waiter's line ("->") has its type one field later, and is skipped too
  }
  unsigned long deviceMajor = 0;
  unsigned long deviceMinor = 0;
  unsigned long long inode = 0;
  if (std::sscanf(where.c_str(), "%lx:%lx:%llu", &deviceMajor, &deviceMinor, &inode) != 3 ||
      deviceMajor != major(file.st_dev) || deviceMinor != minor(file.st_dev) ||
      inode != file.st_ino) {
    return 0;
  }
  return pid > 0 ? pid : 0;
}

}  // namespace

LockFolder OpenLockFolder(const std::string& fileName) {
  std::string faults;
  for (const char* path : kLockFolders) {
    Descriptor fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string fault =
        fd.get() < 0 ? GetSystemErrorText(errno) : FolderFault(fd.get());
    if (fault.empty()) return LockFolder{fd.release(), path};
    faults += std::string(faults.empty() ? "" : "; ") + path + ": " + fault;
  }
  throw InterProcessLockError(
      kCannotOpen, "the lock file " + fileName +
                       " cannot be made: there is no folder where every user may make files (" +
                       faults +
                       "). One of them must be a folder of root of mode 1777, as /tmp is");
}

int OpenLockFile(const LockFolder& folder, const std::string& fileName, struct stat* file) {
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    // Never through a link, never waiting for a FIFO's writer, never made here: a file is made
    // only whole (MakeAndName).
    Descriptor fd(openat(folder.fd, fileName.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() >= 0) {
      if (fstat(fd.get(), file) != 0) {
        ThrowUnusable(folder, fileName, "its status cannot be read: " + GetSystemErrorText(errno));
      }
      if (!S_ISREG(file->st_mode)) {
        ThrowUnusable(folder, fileName, "it is " + KindText(file->st_mode) + ", not a lock file");
      }
      return fd.release();
    }
    if (errno == ELOOP) ThrowUnusable(folder, fileName, "it is a symbolic link, not a lock file");
    if (errno != ENOENT) {
      ThrowUnusable(folder, fileName, "it cannot be opened for reading: " + GetSystemErrorText(errno));
    }
    // Another process named its file first and removed it again: give it a moment.
    if (attempt > 0) SleepMilliseconds(1u << (attempt - 1));
    const int made = MakeAndName(folder, fileName, file);
    if (made >= 0) return made;
  }
  ThrowUnusable(folder, fileName, "it was removed each time it was about to be opened");
}

bool NamesFile(const LockFolder& folder, const std::string& fileName, const struct stat& file) {
  struct stat now {};
  return fstatat(folder.fd, fileName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == file.st_dev && now.st_ino == file.st_ino;
}

std::string DescribeUnusableLockFile(const LockFolder& folder, const std::string& fileName,
                                     const std::string& problem) {
  const std::string path = folder.path + "/" + fileName;
  struct stat status {};
  if (fstatat(folder.fd, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return "the lock file " + path + " cannot be used: " + problem + ". " + folder.path +
           " must be a folder of root where every user may make files (mode 1777)";
  }
  return "the lock file " + path + " (owner " + UserText(status.st_uid) + ", mode " +
         ModeText(status.st_mode) + ") cannot be used: " + problem +
         ". Every program that uses the lock must be able to open it for reading: have its owner "
         "or root remove it (" +
         (S_ISDIR(status.st_mode) ? "rmdir " : "rm ") + path +
         ") while no program uses the lock; the next program makes it anew, open to every user";
}

std::string DescribeLockHolder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (const long pid = FlockHolderOf(line, file)) return ProcessText(pid);
  }
  return "a process that /proc/locks does not name";
}

}  // namespace vexa::templates::platform
