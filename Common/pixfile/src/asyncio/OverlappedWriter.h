// Background writers of a file opened for write-through I/O. A writer offers a fixed number of
// slots; each slot carries at most one write in flight, started by Start and collected by Wait.
// The writes of different slots proceed side by side and may complete in any order. One writer
// is used by one thread at a time (the thread that owns the file); the completions themselves
// happen on the writer's own threads, which hand each one to the writer's completion listener
// before the owner can collect it, so that a write is known as done even while the owner is busy
// elsewhere or idle.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vexa/templates/patterns/ThreadAnnotations.h"

namespace pixfile {

class OverlappedWriter {
 public:
  // Told of every write that completes, on one of the writer's threads: the offset the write
  // began at and its result (the bytes written from there, or a negated errno value). It runs
  // before the write can be collected, must not block for long, and must not call the writer.
  using CompletionListener = std::function<void(uint64_t offset, int64_t result)>;

  virtual ~OverlappedWriter() = default;
  OverlappedWriter(const OverlappedWriter&) = delete;
  OverlappedWriter& operator=(const OverlappedWriter&) = delete;

  // Starts writing length bytes from data at offset, carried by slot. The slot must be idle
  // (collected by Wait). The data must stay unchanged until Wait has collected the slot.
  // Returns false when the write cannot be started.
  bool Start(unsigned slot, const void* data, uint32_t length, uint64_t offset);

  // Waits for the write carried by slot and makes the slot idle again. Returns the number of
  // bytes written, a negated errno value when the write failed, or 0 for an idle slot.
  int64_t Wait(unsigned slot);

  // Waits until the write of some slot has completed and returns that slot, whose result Wait
  // then collects at once; -1 when no slot carries a write.
  int WaitAny();

  // Without waiting: a slot whose write has completed (Wait collects it at once), or -1 when
  // none has yet.
  int PollAny();

  // The name of the mechanism, for tests and diagnostics ("io_uring" or "writer threads").
  virtual const char* Mechanism() const = 0;

 protected:
  OverlappedWriter(unsigned slots, CompletionListener listener);

  // Hands a write to the mechanism, which calls Complete once it is done. Called with the slot
  // already marked in flight; returns false when the write cannot be handed over.
  virtual bool Submit(unsigned slot, const void* data, uint32_t length, uint64_t offset) = 0;

  // The write of slot is done with result: tells the listener, then lets the owner collect it.
  // Called by the mechanism's own threads.
  void Complete(unsigned slot, int64_t result);

  // Every write in flight is done with error, and no write starts any more: the mechanism can
  // complete nothing further.
  void Break(int64_t error);

  // Waits until no slot carries a write still in flight (before the mechanism is taken down).
  void WaitUntilNoneInFlight();

 private:
  enum class State { kIdle, kInFlight, kDone };
  struct SlotState {
    State state = State::kIdle;
    uint64_t offset = 0;
    int64_t result = 0;
  };

  int FirstDone() const REQUIRES(mutex_);
  bool AnyBusy() const REQUIRES(mutex_);

  const CompletionListener listener_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<SlotState> slots_ GUARDED_BY(mutex_);
  bool broken_ GUARDED_BY(mutex_) = false;
};

// A writer on io_uring; null when the kernel refuses io_uring.
std::unique_ptr<OverlappedWriter> MakeUringWriter(int fd, unsigned slots,
                                                  OverlappedWriter::CompletionListener listener);

// A writer on a small pool of threads calling pwrite; null when no thread can be started.
std::unique_ptr<OverlappedWriter> MakeThreadedWriter(int fd, unsigned slots,
                                                     OverlappedWriter::CompletionListener listener);

// The writer for a file: io_uring, or the pool of writer threads when the kernel refuses
// io_uring (an older kernel, or a process whose system calls are filtered). Null when neither
// can be had. listener may be empty.
std::unique_ptr<OverlappedWriter> MakeOverlappedWriter(
    int fd, unsigned slots, OverlappedWriter::CompletionListener listener = {});

}  // namespace pixfile
