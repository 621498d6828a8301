#include "vexa/templates/platform/InterProcessLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <stdexcept>

#include "vexa/templates/platform/Environment.h"

namespace vexa::templates::platform {

// The shared-memory object: a robust, process-shared, recursive mutex and a mark telling that
// it has been set up.
struct InterProcessLock::Shared {
  std::atomic<std::uint32_t> ready;
  pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kReadyMark = 0x564C434Bu;  // "VLCK"

// Where this variable is set (the tests set it), its text goes in front of every lock's name, so
// that tests never share a lock, such as a board's register lock, with other programs.
constexpr char kTestPrefixVariable[] = "VEXA_TEST_LOCK_PREFIX";

[[noreturn]] void ThrowCannotOpen() {
  throw std::runtime_error("can not open the requested lock");
}

// A name that shm_open takes after its "/": a single file name.
bool IsValidObjectName(const std::string& name) {
  return !name.empty() && name.size() < NAME_MAX && name.find('/') == std::string::npos;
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

// Maps the shared object of the open file, growing it to size when it is new.
void* MapShared(int fd, std::size_t size) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return nullptr;
  if (static_cast<std::size_t>(status.st_size) < size && ftruncate(fd, size) != 0) return nullptr;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

// Interprets a locking result: an owner that died while holding the lock leaves it to us.
bool Acquired(pthread_mutex_t* mutex, int rc) {
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(mutex);
    return true;
  }
  return rc == 0;
}

}  // namespace

InterProcessLock::InterProcessLock(const char* name, bool recursive) {
  if (!recursive) throw std::runtime_error("Windows non-recursive locks are not implemented");
  if (name == nullptr || *name == '\0') ThrowCannotOpen();
  name_ = name;
  std::string prefix;
  GetEnvironmentText(kTestPrefixVariable, &prefix);
  const std::string objectName = prefix + name_;
  if (!IsValidObjectName(objectName)) ThrowCannotOpen();
  const int fd = shm_open(("/" + objectName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) ThrowCannotOpen();
  // The object is set up under an exclusive file lock on it, which the system drops when a
  // process dies half-way, so that a later opener finishes the job.
  int rc;
  while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  void* mapped = rc == 0 ? MapShared(fd, sizeof(Shared)) : nullptr;
  if (mapped != nullptr) {
    shared_ = static_cast<Shared*>(mapped);
    if (shared_->ready.load(std::memory_order_acquire) != kReadyMark) {
      InitialiseMutex(&shared_->mutex);
      shared_->ready.store(kReadyMark, std::memory_order_release);
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (shared_ == nullptr) ThrowCannotOpen();
}

InterProcessLock::~InterProcessLock() {
  munmap(shared_, sizeof(Shared));
}

void InterProcessLock::Lock() {
  if (!Acquired(&shared_->mutex, pthread_mutex_lock(&shared_->mutex))) {
    throw std::runtime_error("can not take the requested lock");
  }
}

bool InterProcessLock::TryLock(std::uint32_t timeoutMs) {
  if (timeoutMs == patterns::kWaitForever) {
    Lock();
    return true;
  }
  if (timeoutMs == 0) return Acquired(&shared_->mutex, pthread_mutex_trylock(&shared_->mutex));
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return Acquired(&shared_->mutex, pthread_mutex_timedlock(&shared_->mutex, &deadline));
}

void InterProcessLock::Unlock() {
  pthread_mutex_unlock(&shared_->mutex);
}

}  // namespace vexa::templates::platform
