#include "LockObject.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/InterProcessLock.h"

namespace vexa::templates::platform {
namespace {

// Where shm_open keeps its objects on Linux: a lock object is one of them, and any program
// that opens "/" + its name with shm_open shares it.
constexpr char kSharedMemoryFolder[] = "/dev/shm";
// Every local user may open a lock (InterProcessLock.h), whatever the maker's umask.
constexpr mode_t kLockObjectMode = 0666;
constexpr std::uint32_t kReadyMark = 0x564C434Bu;  // "VLCK"
// Tries at an object that other processes remove (or make) between this process's steps; each
// waits twice as long as the one before (1 ms, 2 ms, ...).
constexpr int kOpenTries = 8;

constexpr char kCannotOpen[] = "can not open the requested lock";

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }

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

[[noreturn]] void ThrowUnusable(const std::string& objectName, const std::string& problem) {
  throw InterProcessLockError(kCannotOpen, DescribeUnusableLockObject(objectName, problem));
}

// Maps an object opened at the name when it is a lock of this library (the size of one, and
// the ready mark set); throws otherwise.
LockObject* MapFound(int fd, const std::string& objectName) {
  struct stat status {};
  if (fstat(fd, &status) != 0) ThrowUnusable(objectName, "its status cannot be read");
  if (!S_ISREG(status.st_mode)) ThrowUnusable(objectName, "it is not a lock of this library");
  if (static_cast<std::size_t>(status.st_size) != sizeof(LockObject)) {
    ThrowUnusable(objectName, "it is not a lock of this library (" +
                                  std::to_string(status.st_size) + " bytes, a lock has " +
                                  std::to_string(sizeof(LockObject)) + ")");
  }
  void* mapped = mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    ThrowUnusable(objectName, "it cannot be mapped: " + GetSystemErrorText(errno));
  }
  auto* object = static_cast<LockObject*>(mapped);
  if (object->ready.load(std::memory_order_acquire) != kReadyMark) {
    UnmapLockObject(object);
    ThrowUnusable(objectName, "it is not a lock of this library (no ready mark)");
  }
  return object;
}

void InitialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// Makes a lock object without a name, sets it up whole and then gives it the name, which fails
// when another process gave it one first. The object, mapped, when this process's object got
// the name; null when another's did (the caller opens that one).
LockObject* MakeAndName(int folder, const std::string& objectName) {
  const Descriptor fd(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() < 0 || fchmod(fd.get(), kLockObjectMode) != 0 ||
      ftruncate(fd.get(), sizeof(LockObject)) != 0) {
    ThrowUnusable(objectName, "it cannot be made: " + GetSystemErrorText(errno));
  }
  void* mapped = mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (mapped == MAP_FAILED) {
    ThrowUnusable(objectName, "it cannot be made: " + GetSystemErrorText(errno));
  }
  auto* object = static_cast<LockObject*>(mapped);
  InitialiseMutex(&object->mutex);
  object->ready.store(kReadyMark, std::memory_order_release);
  // An unnamed file gets a name through its /proc link (the kernel allows no other way
  // without privileges); an existing name is never replaced.
  const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  if (linkat(AT_FDCWD, link.c_str(), folder, objectName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return object;
  }
  const int error = errno;
  UnmapLockObject(object);
  if (error == EEXIST) return nullptr;
  ThrowUnusable(objectName, "it cannot be made: " + GetSystemErrorText(error));
}

}  // namespace

std::string LockObjectPath(const std::string& objectName) {
  return std::string(kSharedMemoryFolder) + "/" + objectName;
}

LockObject* MapLockObject(const std::string& objectName) {
  if (objectName.empty() || objectName.size() >= NAME_MAX ||
      objectName.find('/') != std::string::npos || objectName == "." || objectName == "..") {
    throw InterProcessLockError(kCannotOpen,
                                "\"" + objectName + "\" is not a name a lock can have");
  }
  const Descriptor folder(open(kSharedMemoryFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    ThrowUnusable(objectName, std::string(kSharedMemoryFolder) +
                                  " cannot be opened: " + GetSystemErrorText(errno));
  }
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    // Never through a link, and never made here: an object is made only whole (MakeAndName).
    const Descriptor fd(openat(folder.get(), objectName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) return MapFound(fd.get(), objectName);
    if (errno == ELOOP) ThrowUnusable(objectName, "it is not a lock of this library (a link)");
    if (errno == EISDIR) ThrowUnusable(objectName, "it is not a lock of this library (a folder)");
    if (errno != ENOENT) {
      ThrowUnusable(objectName,
                    "it cannot be opened for reading and writing: " + GetSystemErrorText(errno));
    }
    // Another process named its object first and removed it again: give it a moment.
    if (attempt > 0) SleepMilliseconds(1u << (attempt - 1));
    LockObject* made = MakeAndName(folder.get(), objectName);
    if (made != nullptr) return made;
  }
  ThrowUnusable(objectName, "it was removed each time it was about to be opened");
}

void UnmapLockObject(LockObject* object) {
  if (object != nullptr) munmap(object, sizeof(LockObject));
}

std::string DescribeUnusableLockObject(const std::string& objectName, const std::string& problem) {
  const std::string path = LockObjectPath(objectName);
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return "the lock object " + path + " cannot be used: " + problem + ". " + kSharedMemoryFolder +
           " must be a folder where every user of the lock can make files (a tmpfs of mode 1777)";
  }
  return "the lock object " + path + " (owner " + UserText(status.st_uid) + ", mode " +
         ModeText(status.st_mode) + ") cannot be used: " + problem +
         ". Every program that uses the lock must be able to open it for reading and writing: "
         "have its owner or root remove it (rm " +
         path +
         ") while no program uses the lock; the next program makes it anew, open to "
         "every user";
}

}  // namespace vexa::templates::platform
