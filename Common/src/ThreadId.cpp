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

// Registered as the library is loaded, not at a thread's first read: a first use guarded by a
// once-flag could be left half done by a thread that a fork's child does not have, and the
// child's first read would then wait for it for ever.
[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, &ForgetCachedIdInChild);

}  // namespace

std::uint32_t CurrentThreadId() {
  if (cachedId == 0) cachedId = static_cast<std::uint32_t>(gettid());
  return cachedId;
}

}  // namespace vexa::templates::platform
