/*
 * A mutex-guarded flag that threads wait on until it is set: a manual-reset event stays set and
 * wakes all waiters, an auto-reset one wakes one, which clears it.
 */
#include "vexa/templates/platform/Event.h"

#include <chrono>

namespace vexa::templates::platform {

Event::Event(Kind kind, bool initiallySet) : kind_(kind), set_(initiallySet) {}

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  if (kind_ == Kind::ManualReset) {
    signalled_.notify_all();
  } else {
    signalled_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::Wait(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto isSet = [this] { return set_; };
  if (timeoutMs == 0xFFFFFFFFu) {
    signalled_.wait(lock, isSet);
  } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return false;
  }
  // Cleared under the lock, so each Set lets at most one auto-reset waiter through.
  if (kind_ == Kind::AutoReset) set_ = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

}  // namespace vexa::templates::platform
