// Waiting on a 32-bit word of the process's own memory until another thread changes it (the
// kernel's futex, private to the process): no lock, nothing a fork's child could find held.
#pragma once

#include <atomic>
#include <cstdint>

namespace vexa::templates::platform {

// Sleeps while `word` holds `seen`, at most `timeoutUs` microseconds (kFutexForever: without
// limit). Returns at once where the word holds another value, and may return early (a wake-up,
// a signal); the caller looks at the word again.
constexpr std::uint64_t kFutexForever = ~std::uint64_t{0};
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::uint64_t timeoutUs);

// Wakes one thread sleeping on `word`.
void FutexWakeOne(std::atomic<std::uint32_t>& word);

}  // namespace vexa::templates::platform
