#include "ForkCount.h"

#include <pthread.h>

#include <atomic>

namespace vexa::templates::platform {
namespace {

// Constant-initialized: no guard of a first use that a parent's thread could hold at a fork.
std::atomic<std::uint64_t> forksBegun{0};

void CountFork() {
  forksBegun.fetch_add(1);
}

[[maybe_unused]] const int forkCounting = pthread_atfork(&CountFork, nullptr, nullptr);

}  // namespace

std::uint64_t ForksBegun() {
  return forksBegun.load();
}

}  // namespace vexa::templates::platform
