#include "LockFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <vector>

#include "RootsStep.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/InterProcessLockError.h"

#ifndef VEXA_ROOT_LOCK_FOLDER
#error "the build names root's lock folder (Common/CMakeLists.txt)"
#endif

namespace vexa::templates::platform {
namespace {

// The lock folders (LockFile.h): root's, which an installation as root makes in /run/lock (a
// tmpfs that every boot empties, and the installation's tmpfiles.d file fills again), then the
// users' ones: /run/lock itself, /var/tmp, which keeps its files across boots too.
constexpr const char* kFolders[kLockFolders] = {VEXA_ROOT_LOCK_FOLDER, "/run/lock", "/var/tmp"};
// Every user may open a users' lock file for reading, whatever the maker's umask, and the file
// of a lock's value for writing too.
mode_t UsersFileMode(LockFileAccess access) {
  return access == LockFileAccess::kReadWrite ? 0666 : 0444;
}

int OpenFlags(LockFileAccess access) {
  return access == LockFileAccess::kReadWrite ? O_RDWR : O_RDONLY;
}

std::string AccessText(LockFileAccess access) {
  return access == LockFileAccess::kReadWrite ? "reading and writing" : "reading";
}

// What a file of the lock folders is, for a message.
std::string FileNoun(LockFileAccess access) {
  return access == LockFileAccess::kReadWrite ? "the file that keeps the lock's value"
                                              : "the lock file";
}
// Room that a name leaves for the suffixes of the files beside it and of a file being made.
constexpr std::size_t kMakingSuffixRoom = 48;
// Tries at a file that other processes remove (or make) between this process's steps; each
// waits twice as long as the one before (1 ms, 2 ms, ...).
constexpr int kOpenTries = 8;

constexpr char kCannotOpen[] = "can not open the requested lock";

// Names made by this process for files being made; constant-initialized.
std::atomic<unsigned> namesMade{0};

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

// A users' lock folder, opened for one search of the lock file.
struct UsersFolder {
  UsersFolder() = default;
  ~UsersFolder() {
    if (fd >= 0) ::close(fd);
  }
  UsersFolder(const UsersFolder&) = delete;
  UsersFolder& operator=(const UsersFolder&) = delete;

  int fd = -1;
  int folder = -1;
  std::string passedOver;  // what is wrong with the folders taken before it
};

// "alice (uid 1000)" as /etc/passwd names the user, or "uid 1000". The file is read as it
// stands, not through the system's user database (getpwuid_r): a fork while another thread is
// inside that would leave the child waiting for its locks in its own look-up, and a lock's first
// take must never wait so.
std::string UserText(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  std::string users;
  {
    Descriptor fd(open("/etc/passwd", O_RDONLY | O_CLOEXEC));
    char buffer[4096];
    for (ssize_t n; fd.get() >= 0 && (n = read(fd.get(), buffer, sizeof buffer)) > 0;) {
      users.append(buffer, static_cast<size_t>(n));
    }
  }
  // Lines "name:password:uid:...".
  const std::string uidField = std::to_string(uid) + ":";
  for (size_t start = 0; start < users.size();) {
    const size_t end = std::min(users.find('\n', start), users.size());
    const std::string line = users.substr(start, end - start);
    start = end + 1;
    const size_t name = line.find(':');
    const size_t password = name == std::string::npos ? name : line.find(':', name + 1);
    if (password == std::string::npos) continue;
    if (line.compare(password + 1, uidField.size(), uidField) == 0) {
      return line.substr(0, name) + " (" + number + ")";
    }
  }
  return number;
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What a file of the lock folders must be, for a message.
std::string KindNoun(LockFileAccess access) {
  return access == LockFileAccess::kReadWrite ? "a file that keeps a value" : "a lock file";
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

std::string PathIn(int folder, const std::string& fileName) {
  return std::string(kFolders[folder]) + "/" + fileName;
}

[[noreturn]] void ThrowUnusable(const std::string& path, const std::string& problem,
                                LockFileAccess access = LockFileAccess::kRead) {
  throw InterProcessLockError(kCannotOpen, DescribeUnusableLockFile(path, problem, access));
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Checks root's folder, of that status: only root may change it, else its files could be replaced.
void CheckOnlyRootChanges(const struct stat& folder, const std::string& path,
                          LockFileAccess access = LockFileAccess::kRead) {
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
  ThrowUnusable(path,
                std::string(kFolders[kRootFolder]) + " (owner " + UserText(folder.st_uid) +
                    ", mode " + ModeText(folder.st_mode) +
                    ") is not a folder that only root may change, so its files could be replaced",
                access);
}

// Checks the file opened in root's folder (of status `folder`): a regular file of root, in a folder
// that only root may change. Its status in *file.
void CheckRootMade(int fd, const struct stat& folder, const std::string& path, struct stat* file) {
  if (fstat(fd, file) != 0) {
    ThrowUnusable(path, "its status cannot be read: " + GetSystemErrorText(errno));
  }
  if (!S_ISREG(file->st_mode)) {
    ThrowUnusable(path, "it is " + KindText(file->st_mode) + ", not a lock file");
  }
  if (file->st_uid != 0) {
    ThrowUnusable(path, std::string("it is not root's, and only root's files are lock files in ") +
                            kFolders[kRootFolder]);
  }
  CheckOnlyRootChanges(folder, path);
}

// What is at root's folder's name, of that status, where it is not root's folder (a folder of
// root, not a link), which only root can make: another user can make a folder or a link of its
// own at that name in /run/lock (where every user may make names) before root's installation makes
// root's, or after root removed it. Empty where it is root's folder.
std::string FolderFault(const struct stat& status) {
  if (S_ISDIR(status.st_mode) && status.st_uid == 0) return "";
  return std::string(S_ISDIR(status.st_mode) ? "a folder" : KindText(status.st_mode)) + " of " +
         UserText(status.st_uid) + ", mode " + ModeText(status.st_mode);
}

// What is at root's folder's name where it is not root's folder (FolderFault), as a look at the
// name finds it. Empty where it is root's folder, or where nothing is there.
std::string RootsFolderFault() {
  struct stat status {};
  if (lstat(kFolders[kRootFolder], &status) != 0) return "";
  return FolderFault(status);
}

// Opens root's folder for one opening of a file in it, never through a link at its name: the file
// is then opened through the descriptor, in the folder whose owner was checked, whatever is put at
// the folder's name meanwhile (root may remove its folder, and another user make one at the name).
// The descriptor (O_PATH: it needs no right to read the folder), with the folder's status in
// *status; -1 where nothing is at the name, or what is there is not root's folder (*fault says
// what it is; it is empty otherwise).
int OpenRootsFolder(struct stat* status, std::string* fault) {
  fault->clear();
  Descriptor fd(open(kFolders[kRootFolder], O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    *fault = RootsFolderFault();
    return -1;
  }
  if (fstat(fd.get(), status) != 0) {
    *fault = "a folder whose status cannot be read (" + GetSystemErrorText(errno) + ")";
    return -1;
  }
  *fault = FolderFault(*status);
  return fault->empty() ? fd.release() : -1;
}

// What is wrong with a candidate for the users' lock folder; empty when it serves.
std::string UsersFolderFault(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "its status cannot be read: " + GetSystemErrorText(errno);
  const mode_t everyone = S_ISVTX | S_IWOTH | S_IXOTH;
  if (status.st_uid == 0 && (status.st_mode & everyone) == everyone) return "";
  return "owner " + UserText(status.st_uid) + ", mode " + ModeText(status.st_mode) +
         ", not a folder of root where every user may make files (mode 1777)";
}

// Opens the first users' lock folder that serves. A folder whose use takes no root rights may
// not be chosen: its owner could remove every file in it.
void OpenUsersFolder(const std::string& fileName, UsersFolder* found) {
  for (int folder = kFirstUsersFolder; folder < kLockFolders; ++folder) {
    Descriptor fd(open(kFolders[folder], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string fault = fd.get() < 0 ? GetSystemErrorText(errno) : UsersFolderFault(fd.get());
    if (fault.empty()) {
      found->fd = fd.release();
      found->folder = folder;
      return;
    }
    found->passedOver +=
        std::string(found->passedOver.empty() ? "" : "; ") + kFolders[folder] + ": " + fault;
  }
  throw InterProcessLockError(
      kCannotOpen, "the lock file " + fileName +
                       " cannot be made: " + PathIn(kRootFolder, fileName) +
                       " is not there, and there is no folder where every user may make files (" +
                       found->passedOver +
                       "). One of them must be a folder of root of mode 1777, as /tmp is; or " +
                       RootsStepAdvice());
}

// A name for a file being made, unique among the names that this and other processes make.
std::string TemporaryName(const std::string& fileName) {
  return fileName + ".new-" + std::to_string(getpid()) + "-" + std::to_string(namesMade++) + "-" +
         std::to_string(GetMonotonicMicroseconds() % 1000000);
}

// Makes the users' lock file under a name of its own and then links it under its name, which
// fails when another process named its file first. The descriptor, with the file's status in
// *file, when this process's file got the name; -1 when another's did (the caller opens that
// one).
int MakeAndName(const UsersFolder& folder, const std::string& fileName, LockFileAccess access,
                struct stat* file) {
  const std::string path = PathIn(folder.folder, fileName);
  std::string temporary;
  int made = -1;
  for (int attempt = 0; made < 0 && attempt < kOpenTries; ++attempt) {
    temporary = TemporaryName(fileName);
    made = openat(folder.fd, temporary.c_str(),
                  OpenFlags(access) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  UsersFileMode(access));
    if (made < 0 && errno != EEXIST) break;
  }
  if (made < 0) {
    ThrowUnusable(path,
                  "it cannot be made in " + std::string(kFolders[folder.folder]) + ": " +
                      GetSystemErrorText(errno),
                  access);
  }
  Descriptor fd(made);
  const auto fail = [&](const std::string& step) {
    const int error = errno;
    unlinkat(folder.fd, temporary.c_str(), 0);
    ThrowUnusable(path, "it cannot be " + step + ": " + GetSystemErrorText(error), access);
  };
  if (fchmod(fd.get(), UsersFileMode(access)) != 0) fail("made open to every user");
  if (linkat(folder.fd, temporary.c_str(), folder.fd, fileName.c_str(), 0) != 0) {
    if (errno != EEXIST) fail("given its name");
    unlinkat(folder.fd, temporary.c_str(), 0);
    return -1;
  }
  unlinkat(folder.fd, temporary.c_str(), 0);
  if (fstat(fd.get(), file) != 0) {
    ThrowUnusable(path, "its status cannot be read: " + GetSystemErrorText(errno), access);
  }
  return fd.release();
}

// Opens the users' file in the folder with that access, making it where there is none.
int OpenUsersFile(const UsersFolder& folder, const std::string& fileName, LockFileAccess access,
                  struct stat* file) {
  const std::string path = PathIn(folder.folder, fileName);
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    // Never through a link, never waiting for a FIFO's writer, never made here: a file is made
    // only whole (MakeAndName).
    Descriptor fd(openat(folder.fd, fileName.c_str(),
                         OpenFlags(access) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() >= 0) {
      if (fstat(fd.get(), file) != 0) {
        ThrowUnusable(path, "its status cannot be read: " + GetSystemErrorText(errno), access);
      }
      if (!S_ISREG(file->st_mode)) {
        ThrowUnusable(path, "it is " + KindText(file->st_mode) + ", not " + KindNoun(access),
                      access);
      }
      return fd.release();
    }
    if (errno == ELOOP) {
      ThrowUnusable(path, "it is a symbolic link, not " + KindNoun(access), access);
    }
    if (errno == EISDIR) ThrowUnusable(path, "it is a folder, not " + KindNoun(access), access);
    if (errno != ENOENT) {
      ThrowUnusable(
          path, "it cannot be opened for " + AccessText(access) + ": " + GetSystemErrorText(errno),
          access);
    }
    // Another process named its file first and removed it again: give it a moment.
    if (attempt > 0) SleepMilliseconds(1u << (attempt - 1));
    const int made = MakeAndName(folder, fileName, access, file);
    if (made >= 0) return made;
  }
  ThrowUnusable(path, "it was removed each time it was about to be opened", access);
}

// What the records say of a lock whose holder /proc/locks does not name.
constexpr char kNotNamed[] = "a process that /proc/locks does not name";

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

// Whether root's folder has a file of the lock's name now: one look at root's path, and one at
// root's folder where something is there (what is in a folder that is not root's is passed over).
bool RootsFileThere(const std::string& rootPath) {
  struct stat status {};
  if (lstat(rootPath.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
  return RootsFolderFault().empty();
}

// Opens the users' folder of that number, where it still serves.
void OpenUsersFolderOf(int number, const std::string& fileName, UsersFolder* folder) {
  folder->fd = open(kFolders[number], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string fault =
      folder->fd < 0 ? GetSystemErrorText(errno) : UsersFolderFault(folder->fd);
  if (!fault.empty()) {
    ThrowUnusable(PathIn(number, fileName),
                  std::string(kFolders[number]) + " no longer serves: " + fault,
                  LockFileAccess::kReadWrite);
  }
  folder->folder = number;
}

// Opens the lock's file in root's folder: its descriptor, with the choice made; -1 where root's
// folder has no file of the lock's name, or what is at root's folder's name is not root's folder
// (passed over: choice->rootFolderFault says what it is).
int OpenRootsFile(const std::string& fileName, LockFileChoice* choice) {
  const std::string rootPath = PathIn(kRootFolder, fileName);
  struct stat folderStatus {};
  const Descriptor folder(OpenRootsFolder(&folderStatus, &choice->rootFolderFault));
  if (folder.get() < 0) return -1;
  Descriptor fd(openat(folder.get(), fileName.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return -1;
    if (error == ELOOP) ThrowUnusable(rootPath, "it is a symbolic link, not a lock file");
    ThrowUnusable(rootPath, "it cannot be opened for reading: " + GetSystemErrorText(error));
  }
  CheckRootMade(fd.get(), folderStatus, rootPath, &choice->file);
  choice->kind = LockFileKind::kRootMade;
  choice->folder = kRootFolder;
  choice->path = rootPath;
  choice->passedOver.clear();
  return fd.release();
}

// Opens for reading and writing root's file of that name that keeps a lock's value, at `path`:
// only through root's folder, checked as it is opened (OpenRootsFolder), since through a folder
// that another user made at its name a program of root could change a file of that user's
// choosing. Throws as OpenValueFile.
int OpenRootsValueFile(const std::string& fileName, const std::string& path) {
  constexpr LockFileAccess kAccess = LockFileAccess::kReadWrite;
  struct stat file {};
  struct stat folderStatus {};
  std::string fault;
  const Descriptor folder(OpenRootsFolder(&folderStatus, &fault));
  if (!fault.empty()) {
    throw InterProcessLockError(
        kCannotOpen, FileNoun(kAccess) + " " + path +
                         " cannot be used: at the name of root's folder " + kFolders[kRootFolder] +
                         " is " + fault +
                         ", not a folder of root: another user may have made it, and nothing is "
                         "written through it. Have root remove it (rm -rf " +
                         kFolders[kRootFolder] + ") while no program uses the boards; then " +
                         RootsStepAdvice());
  }
  if (folder.get() < 0) {
    ThrowUnusable(path,
                  std::string("root's folder ") + kFolders[kRootFolder] +
                      " is not there (root removed root's lock files, as an uninstallation does)",
                  kAccess);
  }
  CheckOnlyRootChanges(folderStatus, path, kAccess);
  Descriptor fd(openat(folder.get(), fileName.c_str(),
                       O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) ThrowUnusable(path, "root's installation did not make it", kAccess);
    if (error == ELOOP)
      ThrowUnusable(path, "it is a symbolic link, not " + KindNoun(kAccess), kAccess);
    if (error == EISDIR) ThrowUnusable(path, "it is a folder, not " + KindNoun(kAccess), kAccess);
    ThrowUnusable(
        path, "it cannot be opened for " + AccessText(kAccess) + ": " + GetSystemErrorText(error),
        kAccess);
  }
  if (fstat(fd.get(), &file) != 0) {
    ThrowUnusable(path, "its status cannot be read: " + GetSystemErrorText(errno), kAccess);
  }
  if (!S_ISREG(file.st_mode)) {
    ThrowUnusable(path, "it is " + KindText(file.st_mode) + ", not " + KindNoun(kAccess), kAccess);
  }
  if (file.st_uid != 0) {
    ThrowUnusable(
        path,
        std::string("it is not root's, and only root's files are used in ") + kFolders[kRootFolder],
        kAccess);
  }
  return fd.release();
}

}  // namespace

const char* LockFolderPath(int folder) {
  return kFolders[folder];
}

std::string LockFileName(const std::string& name) {
#ifdef VEXA_TEST_LOCK_NAMES
  std::string prefix;
  GetEnvironmentText("VEXA_TEST_LOCK_PREFIX", &prefix);
  std::string fileName = prefix + name;
#else
  std::string fileName = name;
#endif
  if (name.empty() || fileName.size() + kMakingSuffixRoom > NAME_MAX ||
      fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    throw InterProcessLockError(kCannotOpen, "\"" + fileName + "\" is not a name a lock can have");
  }
  return fileName;
}

int OpenLockFile(const std::string& fileName, LockFileChoice* choice) {
  const std::string rootPath = PathIn(kRootFolder, fileName);
  choice->rootPath = rootPath;
  for (int attempt = 1;; ++attempt) {
    const int roots = OpenRootsFile(fileName, choice);
    if (roots >= 0) return roots;
    UsersFolder folder;
    OpenUsersFolder(fileName, &folder);
    Descriptor users(OpenUsersFile(folder, fileName, LockFileAccess::kRead, &choice->file));
    // Root's file made meanwhile: the programs on it may have looked for users' files before this
    // one was there, and hold no shared lock on it.
    if (attempt < kOpenTries && RootsFileThere(rootPath)) continue;
    choice->kind = LockFileKind::kUsersOwn;
    choice->folder = folder.folder;
    choice->path = PathIn(folder.folder, fileName);
    choice->passedOver = folder.passedOver;
    return users.release();
  }
}

int OpenValueFile(const LockFileChoice& choice, const std::string& fileName, std::string* path) {
  constexpr LockFileAccess kAccess = LockFileAccess::kReadWrite;
  *path = PathIn(choice.folder, fileName);
  struct stat file {};
  if (choice.kind == LockFileKind::kRootMade) return OpenRootsValueFile(fileName, *path);
  UsersFolder folder;
  OpenUsersFolderOf(choice.folder, fileName, &folder);
  Descriptor fd(OpenUsersFile(folder, fileName, kAccess, &file));
  if (file.st_nlink != 1) {
    ThrowUnusable(*path,
                  "it has " + std::to_string(file.st_nlink) +
                      " names: another of them (a hard link) may be another file's, which a change "
                      "of the value would change",
                  kAccess);
  }
  return fd.release();
}

void OpenUsersFilesSeen(const std::string& fileName, int fds[kUsersFolders]) {
  for (int folder = kFirstUsersFolder; folder < kLockFolders; ++folder) {
    int& fd = fds[folder - kFirstUsersFolder];
    fd = -1;
    const Descriptor folderFd(open(kFolders[folder], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0 || !UsersFolderFault(folderFd.get()).empty()) continue;
    Descriptor file(openat(folderFd.get(), fileName.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() >= 0 && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode)) {
      fd = file.release();
    }
  }
}

bool StillChosen(const LockFileChoice& choice, bool locked) {
  if (choice.kind == LockFileKind::kRootMade) return locked || NamesFile(choice.path, choice.file);
  return !RootsFileThere(choice.rootPath) && NamesFile(choice.path, choice.file);
}

bool NamesFile(const std::string& path, const struct stat& file) {
  struct stat now {};
  return lstat(path.c_str(), &now) == 0 && SameFile(now, file);
}

std::string DescribeUsersOwnFile(const LockFileChoice& choice) {
  std::string text = "the lock file is " + choice.path + " of " + UserText(choice.file.st_uid) +
                     ", made by a program: " + choice.rootPath +
                     ", a file of root that no user can remove, is not there. The file's owner "
                     "can remove it, or rename another of its files over it, while a program "
                     "holds the lock; a program that takes the lock then does not wait for that "
                     "holder, which says so in an error record when it lets go.";
  if (!choice.rootFolderFault.empty()) {
    text += std::string(" At the name of root's folder ") + kFolders[kRootFolder] + " is " +
            choice.rootFolderFault +
            ", not a folder of root: another user may have made it, and it is passed over.";
  }
  if (!choice.passedOver.empty()) {
    text += std::string(" It is in ") + kFolders[choice.folder] + ", as " + choice.passedOver +
            ": a program that sees " + kFolders[kFirstUsersFolder] +
            " or /var/tmp otherwise (another mount namespace, a service with a private "
            "/var/tmp) uses another file, and does not wait for this one.";
  }
  return text + " To keep every program on one lock, " + RootsStepAdvice();
}

std::string DescribeLostHold(const LockFileChoice& choice) {
  if (choice.kind == LockFileKind::kRootMade) {
    return "the lock file " + choice.path +
           " of root lost its name before this program let the lock go (root removed root's "
           "lock files, as an uninstallation does, or made them anew): a program that took the "
           "lock meanwhile took another file and did not wait for this one, so exclusion was not "
           "kept. The next take takes the file that the name names now, or a users' file where "
           "root's is gone. Have root remove the lock files only while no program uses the boards";
  }
  return "the lock file " + choice.path + " of " + UserText(choice.file.st_uid) +
         " lost its name while this program held the lock (it was removed, or another file was "
         "renamed over it): a program that took the lock meanwhile took another file and did "
         "not wait for this one, so exclusion was not kept. The next take takes the file that "
         "the name names now. So that no user can remove the lock file, " +
         RootsStepAdvice();
}

std::string DescribeUnusableLockFile(const std::string& path, const std::string& problem,
                                     LockFileAccess access) {
  const std::string folder = path.substr(0, path.rfind('/'));
  const bool rootMade = folder == kFolders[kRootFolder];
  const std::string rootsMode = ModeText(UsersFileMode(access));
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (rootMade) {
      return FileNoun(access) + " " + path + " cannot be used: " + problem +
             ". It is a file of root of mode " + rootsMode +
             " that root's installation makes: " + RootsStepAdvice();
    }
    return FileNoun(access) + " " + path + " cannot be used: " + problem + ". " + folder +
           " must be a folder of root where every user may make files (mode 1777)";
  }
  const std::string what = FileNoun(access) + " " + path + " (owner " + UserText(status.st_uid) +
                           ", mode " + ModeText(status.st_mode) + ") cannot be used: " + problem +
                           ". Every program that uses the lock must be able to open it for " +
                           AccessText(access) + ": ";
  const std::string removal = std::string(S_ISDIR(status.st_mode) ? "rmdir " : "rm ") + path;
  if (rootMade) {
    return what + "have root remove it (" + removal +
           ") while no program uses the lock; it is a file of root of mode " + rootsMode +
           " that root's installation makes: " + RootsStepAdvice();
  }
  return what + "have its owner or root remove it (" + removal +
         ") while no program uses the lock; the next program makes it anew, open to every user";
}

std::string DescribeValueKeptHere(const std::string& description) {
  return description +
         ". Until then this program keeps the lock's value to itself: the programs that take the "
         "lock after it do not learn the value it leaves, nor it theirs";
}

std::vector<FileIdentity> UsersFilesAt(const std::string& fileName) {
  std::vector<FileIdentity> files;
  for (int folder = kFirstUsersFolder; folder < kLockFolders; ++folder) {
    struct stat status {};
    if (lstat(PathIn(folder, fileName).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      files.emplace_back(status.st_dev, status.st_ino);
    }
  }
  return files;
}

std::string DescribeLockHolder(const std::vector<FileIdentity>& files) {
  long holder = 0;
  ForEachProcLock(files, [&](const ProcLock& lock) {
    if (lock.type == ProcLockType::kFlock && lock.write && lock.pid > 0) holder = lock.pid;
    return holder == 0;
  });
  return holder > 0 ? ProcessText(holder) : kNotNamed;
}

std::string DescribeLockHolders(const std::vector<FileIdentity>& files) {
  std::vector<long> holders;
  ForEachProcLock(files, [&](const ProcLock& lock) {
    if (lock.type == ProcLockType::kFlock && lock.pid > 0 &&
        std::find(holders.begin(), holders.end(), lock.pid) == holders.end()) {
      holders.push_back(lock.pid);
    }
    return true;
  });
  if (holders.empty()) return kNotNamed;
  std::string text;
  for (const long pid : holders) text += (text.empty() ? "" : ", ") + ProcessText(pid);
  return text;
}

std::string DescribeRangeLockHolder(const FileIdentity& file, std::uint64_t start,
                                    std::uint64_t length) {
  long holder = 0;
  ForEachProcLock({file}, [&](const ProcLock& lock) {
    const bool same = lock.type != ProcLockType::kFlock && lock.first == start &&
                      lock.toEnd == (length == 0) &&
                      (length == 0 || lock.last == start + length - 1);
    if (same) holder = lock.pid > 0 ? lock.pid : -1;
    return !same;
  });
  return holder > 0 ? ProcessText(holder) : kNotNamed;
}

}  // namespace vexa::templates::platform
