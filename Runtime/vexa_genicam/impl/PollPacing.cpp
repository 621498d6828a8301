#include "PollPacing.h"

#include <thread>

#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam {

namespace {

using templates::platform::GetMonotonicMicroseconds;
using templates::platform::SleepMilliseconds;

constexpr std::uint64_t kBusyPollingMicroseconds = 1000;

}  // namespace

PollPacing::PollPacing() : startMicroseconds_(GetMonotonicMicroseconds()) {}

void PollPacing::BeforeNextPoll() {
  if (GetMonotonicMicroseconds() - startMicroseconds_ < kBusyPollingMicroseconds) {
    std::this_thread::yield();
  } else {
    SleepMilliseconds(1);
  }
}

}  // namespace vexa::genicam
