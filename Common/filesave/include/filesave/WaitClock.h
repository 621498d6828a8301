// The clock that saves and loads measure their waits for others on (a writer's lock, readers'
// locks, a lease being broken), and the pause between two looks at what stands in the way: the
// monotonic clock and a sleep of the calling thread, unless a test sets others, to run a wait of
// a minute in moments or as on a machine too busy to wake a pause in time.
#pragma once

#include <cstdint>
#include <functional>

namespace filesave {

struct WaitClock {
  // Milliseconds on a clock that never goes back.
  std::function<std::uint64_t()> milliseconds;
  // Waits about that many milliseconds.
  std::function<void(std::uint32_t)> pause;
};

// From here on, every wait of a save or a load in this process is measured on `clock` and
// pauses through it; a clock with a member unset (the default) puts back the monotonic clock and
// a sleep. For tests only.
void SetWaitClock(WaitClock clock);

}  // namespace filesave
