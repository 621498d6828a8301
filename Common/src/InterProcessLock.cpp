#include "vexa/templates/platform/InterProcessLock.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "LockObject.h"
#include "vexa/templates/platform/Environment.h"

namespace vexa::templates::platform {
namespace {

// The name of a lock's shared-memory object. The project's test builds put a test's own prefix
// (VEXA_TEST_LOCK_PREFIX) in front, so that a test never shares a lock, such as a board's
// register lock, with other programs or tests; the libraries of an installation never read it.
std::string ObjectNameOf(const std::string& name) {
#ifdef VEXA_TEST_LOCK_NAMES
  std::string prefix;
  GetEnvironmentText("VEXA_TEST_LOCK_PREFIX", &prefix);
  return prefix + name;
#else
  return name;
#endif
}

}  // namespace

InterProcessLock::InterProcessLock(const char* name, bool recursive) {
  if (!recursive) throw std::runtime_error("Windows non-recursive locks are not implemented");
  name_ = name != nullptr ? name : "";
  if (name_.empty()) {
    throw InterProcessLockError("can not open the requested lock", "a lock needs a name");
  }
  objectName_ = ObjectNameOf(name_);
  object_ = MapLockObject(objectName_);
}

std::string InterProcessLock::GetObjectPath() const {
  return LockObjectPath(objectName_);
}

InterProcessLock::~InterProcessLock() {
  UnmapLockObject(object_);
}

bool InterProcessLock::Taken(int rc) {
  switch (rc) {
    case 0:
      return true;
    case EOWNERDEAD:
      // The holder died holding it: the lock is ours, and usable again for everyone.
      pthread_mutex_consistent(&object_->mutex);
      return true;
    case EBUSY:
    case ETIMEDOUT:
      return false;
    default:
      throw InterProcessLockError(
          "can not take the requested lock",
          DescribeUnusableLockObject(
              objectName_,
              "its mutex cannot be taken (" + GetSystemErrorText(rc) + "): the object was spoilt"));
  }
}

void InterProcessLock::Lock() {
  // Only a failure returns without the lock; Taken throws for it.
  Taken(pthread_mutex_lock(&object_->mutex));
}

bool InterProcessLock::TryLock(std::uint32_t timeoutMs) {
  if (timeoutMs == patterns::kWaitForever) {
    Lock();
    return true;
  }
  if (timeoutMs == 0) return Taken(pthread_mutex_trylock(&object_->mutex));
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return Taken(pthread_mutex_timedlock(&object_->mutex, &deadline));
}

void InterProcessLock::Unlock() {
  pthread_mutex_unlock(&object_->mutex);
}

}  // namespace vexa::templates::platform
