// The benchmarks' reference of the board's register lock: InterProcessLock as it was before the
// lock became the kernel's, a robust, recursive, process-shared mutex in a POSIX shared-memory
// object, taken and given back without a system call when nobody contends it. Linked into the
// reference module in place of the library's InterProcessLock (the linker takes no object of the
// library that defines what this file defines; a camera port's exchange lock is one of these as
// well, its value this process's own), never into a library. It keeps what measures the cost: the
// object is made whole once, then mapped; names, files and faults are the benchmark's.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "vexa/templates/platform/InterProcessLock.h"

namespace vexa::templates::platform {

struct LockFileEntry {
  pthread_mutex_t* mutex = nullptr;
  std::string path;
  std::uint64_t value = 0;  // kept by this process alone
};

namespace {

// The reference's object of a lock: /dev/shm/<name>-shared-memory-mutex.
std::string ObjectPath(const std::string& name) {
  std::string prefix;
  if (const char* text = std::getenv("VEXA_TEST_LOCK_PREFIX")) prefix = text;
  return "/dev/shm/" + prefix + name + "-shared-memory-mutex";
}

pthread_mutex_t* MapObject(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    throw InterProcessLockError("can not open the requested lock", path);
  }
  const bool made = status.st_size == 0;
  if (made && ftruncate(fd, sizeof(pthread_mutex_t)) != 0) {
    close(fd);
    throw InterProcessLockError("can not open the requested lock", path);
  }
  void* mapped = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) throw InterProcessLockError("can not open the requested lock", path);
  auto* mutex = static_cast<pthread_mutex_t*>(mapped);
  if (made) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  return mutex;
}

bool Taken(pthread_mutex_t* mutex, int rc) {
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(mutex);
    return true;
  }
  return rc == 0;
}

}  // namespace

InterProcessLock::InterProcessLock(const char* name, bool, NoticeSink sink, Keeps)
    : sink_(std::move(sink)) {
  name_ = name;
  entry_ = new LockFileEntry;
  entry_->path = ObjectPath(name_);
  entry_->mutex = MapObject(entry_->path);
}

InterProcessLock::~InterProcessLock() {
  munmap(entry_->mutex, sizeof(pthread_mutex_t));
  unlink(entry_->path.c_str());
  delete entry_;
}

void InterProcessLock::Lock() {
  Taken(entry_->mutex, pthread_mutex_lock(entry_->mutex));
}

bool InterProcessLock::TryLock(std::uint32_t timeoutMs) {
  if (timeoutMs == 0) return Taken(entry_->mutex, pthread_mutex_trylock(entry_->mutex));
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return Taken(entry_->mutex, pthread_mutex_timedlock(entry_->mutex, &deadline));
}

void InterProcessLock::Unlock() {
  pthread_mutex_unlock(entry_->mutex);
}

std::uint64_t InterProcessLock::GetHeldValue() const {
  return entry_->value;
}

std::string InterProcessLock::SetHeldValue(std::uint64_t value) {
  entry_->value = value;
  return "";
}

std::string InterProcessLock::GetObjectPath() const {
  return entry_->path;
}

std::string InterProcessLock::DescribeHolder() const {
  return "a process of the benchmark";
}

}  // namespace vexa::templates::platform
