/*
 * Tracks each slot as it moves from idle to in flight on Start, to done on Complete or Break, and
 * back to idle when Wait collects it. One mutex guards the slots and the broken flag, and one
 * condition variable wakes every waiter when a slot becomes done. MakeOverlappedWriter tries
 * io_uring first and falls back to writer threads.
 */
#include "asyncio/OverlappedWriter.h"

#include <utility>

namespace pixfile {

OverlappedWriter::OverlappedWriter(unsigned slots, CompletionListener listener)
    : listener_(std::move(listener)), slots_(slots) {}

bool OverlappedWriter::Start(unsigned slot, const void* data, uint32_t length, uint64_t offset) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_ || slot >= slots_.size() || slots_[slot].state != State::kIdle) return false;
    // The slot is marked in flight before Submit, so a completion that arrives on the mechanism's
    // thread before Submit returns still finds it in flight.
    slots_[slot] = {State::kInFlight, offset, 0};
  }
  if (Submit(slot, data, length, offset)) return true;
  // Nothing was handed over, whatever Break made of the slot meanwhile: it is idle again.
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[slot] = {};
  return false;
}

void OverlappedWriter::Complete(unsigned slot, int64_t result) {
  uint64_t offset = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A completion for a slot that is not in flight, such as one Break already finished, is
    // dropped without telling the listener.
    if (slot >= slots_.size() || slots_[slot].state != State::kInFlight) return;
    offset = slots_[slot].offset;
  }
  // Told before the owner can collect the write, so that whatever the owner does once it has
  // collected it, the listener knew of the write first.
  if (listener_) listener_(offset, result);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because Break may have marked the slot done with its error while the listener
    // ran; Break's result then stands.
    if (slots_[slot].state == State::kInFlight) {
      slots_[slot].state = State::kDone;
      slots_[slot].result = result;
    }
  }
  done_.notify_all();
}

void OverlappedWriter::Break(int64_t error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    broken_ = true;
    for (SlotState& each : slots_) {
      if (each.state == State::kInFlight) {
        each.state = State::kDone;
        each.result = error;
      }
    }
  }
  done_.notify_all();
}

void OverlappedWriter::WaitUntilNoneInFlight() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] {
    for (const SlotState& each : slots_) {
      if (each.state == State::kInFlight) return false;
    }
    return true;
  });
}

int64_t OverlappedWriter::Wait(unsigned slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (slot >= slots_.size() || slots_[slot].state == State::kIdle) return 0;
  done_.wait(lock, [&] { return slots_[slot].state == State::kDone; });
  const int64_t result = slots_[slot].result;
  slots_[slot] = {};
  return result;
}

int OverlappedWriter::WaitAny() {
  std::unique_lock<std::mutex> lock(mutex_);
  // AnyBusy also counts done slots, so an uncollected done slot is returned at once, and with
  // every slot idle WaitAny returns -1 instead of waiting forever.
  if (!AnyBusy()) return -1;
  done_.wait(lock, [&] { return FirstDone() >= 0; });
  return FirstDone();
}

int OverlappedWriter::PollAny() {
  std::lock_guard<std::mutex> lock(mutex_);
  return FirstDone();
}

int OverlappedWriter::FirstDone() const {
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].state == State::kDone) return static_cast<int>(slot);
  }
  return -1;
}

bool OverlappedWriter::AnyBusy() const {
  for (const SlotState& slot : slots_) {
    if (slot.state != State::kIdle) return true;
  }
  return false;
}

std::unique_ptr<OverlappedWriter> MakeOverlappedWriter(
    int fd, unsigned slots, OverlappedWriter::CompletionListener listener) {
  // listener is copied here, not moved, so it is still there for the threaded writer when io_uring
  // is refused.
  if (auto writer = MakeUringWriter(fd, slots, listener)) return writer;
  return MakeThreadedWriter(fd, slots, std::move(listener));
}

}  // namespace pixfile
