/*
 * Turns waits and wakes on a 32-bit atomic into private futex system calls, so only this process's
 * threads meet on a word; FutexWait gives the kernel a relative time-out, or none for
 * kFutexForever.
 */
#include "Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace vexa::templates::platform {
namespace {

// The kernel reads the word through a plain pointer, so the atomic must have exactly that size and
// use no lock.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

std::uint32_t* WordOf(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

}  // namespace

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::uint64_t timeoutUs) {
  timespec relative{};
  relative.tv_sec = static_cast<std::time_t>(timeoutUs / 1000000);
  // For 2500000 µs: 2 seconds and 500000000 nanoseconds.
  relative.tv_nsec = static_cast<long>(timeoutUs % 1000000) * 1000;
  syscall(SYS_futex, WordOf(word), FUTEX_WAIT_PRIVATE, seen,
          timeoutUs == kFutexForever ? nullptr : &relative, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, WordOf(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace vexa::templates::platform
