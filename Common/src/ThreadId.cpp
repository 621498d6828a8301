#include "vexa/templates/platform/ThreadId.h"

#include <pthread.h>
#include <unistd.h>

namespace vexa::templates::platform {
namespace {

// The calling thread's id, read once per thread (0: not read yet).
thread_local std::uint32_t cachedId = 0;

// A child made by fork() runs on a new thread with the parent's cached id: it reads its own.
void ForgetCachedIdInChild() {
  cachedId = 0;
}

}  // namespace

std::uint32_t CurrentThreadId() {
  if (cachedId == 0) {
    // Registered by the first reader: before it, no thread has an id to forget.
    [[maybe_unused]] static const int forkHandler =
        pthread_atfork(nullptr, nullptr, &ForgetCachedIdInChild);
    cachedId = static_cast<std::uint32_t>(gettid());
  }
  return cachedId;
}

}  // namespace vexa::templates::platform
