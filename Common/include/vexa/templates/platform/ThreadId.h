#pragma once

#include <cstdint>

namespace vexa::templates::platform {

// The calling thread's kernel thread id (gettid), never 0. This is the id that log records
// carry ("thread-id=" in decimal) and that the re-entrant spin lock stores as owner.
std::uint32_t CurrentThreadId();

}  // namespace vexa::templates::platform
