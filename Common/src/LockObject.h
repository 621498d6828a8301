// The shared-memory object of an InterProcessLock (InterProcessLock.h): found at its name in the
// folder of POSIX shared memory, or made there whole, and checked to be a lock of this library
// before it is used.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vexa::templates::platform {

// The layout of a lock object: the ready mark, which tells that the object is a lock of this
// library and set up, and a robust, process-shared, recursive mutex.
struct LockObject {
  std::atomic<std::uint32_t> ready;
  pthread_mutex_t mutex;
};

// The path of the object of that name (a plain file name).
std::string LockObjectPath(const std::string& objectName);

// Maps the lock object of that name. Where there is none, makes one (mode 0666, the mutex set
// up and the ready mark set) and gives it the name in one step, so that no other process ever
// sees it unfinished. Throws InterProcessLockError "can not open the requested lock", with a
// description for the log, when the object can be neither opened nor made, or is not a lock of
// this library.
LockObject* MapLockObject(const std::string& objectName);

void UnmapLockObject(LockObject* object);

// What the log tells of the object of that name that cannot be used: its path, owner and mode
// (as far as they can be found), the problem, and what to do.
std::string DescribeUnusableLockObject(const std::string& objectName, const std::string& problem);

}  // namespace vexa::templates::platform
