// Background writers of a file opened for write-through I/O. A writer offers a fixed number of
// slots; each slot carries at most one write in flight, started by Start and collected by Wait.
// The writes of different slots proceed side by side and may complete in any order. One writer
// is used by one thread at a time (the thread that owns the file); the completions themselves
// happen in the background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pixfile {

class OverlappedWriter {
 public:
  virtual ~OverlappedWriter() = default;

  // Starts writing length bytes from data at offset, carried by slot. The slot must be idle
  // (collected by Wait). The data must stay unchanged until Wait has collected the slot.
  // Returns false when the write cannot be started.
  virtual bool Start(unsigned slot, const void* data, uint32_t length, uint64_t offset) = 0;

  // Waits for the write carried by slot and makes the slot idle again. Returns the number of
  // bytes written, a negated errno value when the write failed, or 0 for an idle slot.
  virtual int64_t Wait(unsigned slot) = 0;

  // Waits until the write of some slot has completed and returns that slot, whose result Wait
  // then collects at once; -1 when no slot carries a write.
  virtual int WaitAny() = 0;

  // Without waiting: a slot whose write has completed (Wait collects it at once), or -1 when
  // none has yet.
  virtual int PollAny() = 0;

  // The name of the mechanism, for tests and diagnostics ("io_uring" or "writer threads").
  virtual const char* Mechanism() const = 0;

 protected:
  enum class State { kIdle, kInFlight, kDone };
  struct SlotState {
    State state = State::kIdle;
    int64_t result = 0;
  };

  // The first slot whose write has completed and awaits collection; -1 when none has.
  static int FirstDone(const std::vector<SlotState>& slots);
  // Whether any slot carries a write that has not been collected.
  static bool AnyBusy(const std::vector<SlotState>& slots);
};

// A writer on io_uring; null when the kernel refuses io_uring.
std::unique_ptr<OverlappedWriter> MakeUringWriter(int fd, unsigned slots);

// The writer for a file: io_uring, or the pool of writer threads when the kernel refuses
// io_uring (an older kernel, or a process whose system calls are filtered). Null when neither
// can be had.
std::unique_ptr<OverlappedWriter> MakeOverlappedWriter(int fd, unsigned slots);

// A writer on a small pool of threads calling pwrite; null when no thread can be started.
std::unique_ptr<OverlappedWriter> MakeThreadedWriter(int fd, unsigned slots);

}  // namespace pixfile
