#include "vexa/templates/platform/ThreadId.h"

#include <unistd.h>

namespace vexa::templates::platform {

std::uint32_t CurrentThreadId() {
  thread_local const std::uint32_t id = static_cast<std::uint32_t>(gettid());
  return id;
}

}  // namespace vexa::templates::platform
