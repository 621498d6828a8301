#include "vexa/templates/platform/SpinLock.h"

#include <sched.h>

#include "vexa/templates/platform/ThreadId.h"

namespace vexa::templates::platform {
namespace {

// Failed tries between yields of the processor: the holder may have been descheduled, and
// spinning on would only keep it from running on a machine with few cores.
constexpr unsigned kTriesBeforeYield = 1024;

void PauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

SpinLockVariableGuard::SpinLockVariableGuard(SpinLockWord* lockWord, SpinLockWord* ownerWord)
    : lockWord_(lockWord), ownerWord_(ownerWord) {
  const std::uint32_t self = CurrentThreadId();
  if (ownerWord_ != nullptr && ownerWord_->load(std::memory_order_relaxed) == self) return;
  unsigned tries = 0;
  std::uint32_t expected = 0;
  while (!lockWord_->compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
    expected = 0;
    if (++tries % kTriesBeforeYield == 0) {
      sched_yield();
    } else {
      PauseProcessor();
    }
  }
  if (ownerWord_ != nullptr) ownerWord_->store(self, std::memory_order_relaxed);
  acquired_ = true;
}

SpinLockVariableGuard::~SpinLockVariableGuard() {
  if (!acquired_) return;
  if (ownerWord_ != nullptr) ownerWord_->store(0, std::memory_order_relaxed);
  lockWord_->exchange(0, std::memory_order_release);
}

}  // namespace vexa::templates::platform
