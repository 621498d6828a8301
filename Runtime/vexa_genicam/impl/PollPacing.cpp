/*
 * Paces a polling loop: polls in the first millisecond after construction only yield the thread
 * between them, and later ones sleep a millisecond first.
 */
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
  if (Busy()) {
    std::this_thread::yield();
  } else {
    SleepMilliseconds(1);
  }
}

bool PollPacing::Busy() const {
  // Compares the monotonic microseconds elapsed since construction: started at 5000, a call at
  // 5800 gives 800, which is below 1000, so the polls are still busy.
  return GetMonotonicMicroseconds() - startMicroseconds_ < kBusyPollingMicroseconds;
}

}  // namespace vexa::genicam
