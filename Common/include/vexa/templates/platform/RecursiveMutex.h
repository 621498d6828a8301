#pragma once

#include <mutex>

#include "vexa/templates/patterns/Guard.h"

namespace vexa::templates::platform {

// An unnamed mutex that the holding thread may take again (re-entrant per thread). It is taken
// through RecursiveMutexGuard; Lock and Unlock are public only for code that must give the
// mutex back for a while inside a guard's scope.
class RecursiveMutex {
 public:
  RecursiveMutex() = default;
  virtual ~RecursiveMutex() = default;

  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Takes a RecursiveMutex without time limit for a scope; gives it back when it ends armed.
class RecursiveMutexGuard : public patterns::Guard<RecursiveMutex*> {
 public:
  explicit RecursiveMutexGuard(RecursiveMutex* mutex) : Guard(mutex) { target_->Lock(); }
  ~RecursiveMutexGuard() override {
    if (armed_) target_->Unlock();
  }
};

}  // namespace vexa::templates::platform
