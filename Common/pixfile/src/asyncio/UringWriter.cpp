// Overlapped writes on io_uring: every slot's write is one submission whose user data is the
// slot number; completions are reaped when a slot is waited for, whichever slot they belong to.
//
// Buffered write-through writes cannot complete without blocking, so the kernel hands them to
// its io_uring worker threads. A write that is first tried inline and then handed over is
// queued behind every other write to the same file and runs alone: each write waits for its own
// flush to the disk before the next one starts, no faster than a plain synchronous writer.
// Writes submitted with IOSQE_ASYNC go to the workers at once and run side by side, like the
// writer-thread pool, so the flushes of the slots in flight overlap. Each write still completes
// only once its bytes are on the disk (the file is opened with O_DSYNC).
#include <liburing.h>

#include <cerrno>
#include <vector>

#include "asyncio/OverlappedWriter.h"

namespace pixfile {
namespace {

class UringWriter final : public OverlappedWriter {
 public:
  UringWriter(int fd, unsigned slots) : fd_(fd), slots_(slots) {}
  UringWriter(const UringWriter&) = delete;
  UringWriter& operator=(const UringWriter&) = delete;

  ~UringWriter() override {
    if (ready_) {
      for (unsigned slot = 0; slot < slots_.size(); ++slot) Wait(slot);
      io_uring_queue_exit(&ring_);
    }
  }

  bool Init() {
    ready_ = io_uring_queue_init(static_cast<unsigned>(slots_.size()), &ring_, 0) == 0;
    return ready_;
  }

  bool Start(unsigned slot, const void* data, uint32_t length, uint64_t offset) override {
    if (slot >= slots_.size() || slots_[slot].state != State::kIdle) return false;
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) return false;
    io_uring_prep_write(sqe, fd_, data, length, offset);
    io_uring_sqe_set_data64(sqe, slot);
    sqe->flags |= IOSQE_ASYNC;
    if (io_uring_submit(&ring_) != 1) return false;
    slots_[slot].state = State::kInFlight;
    return true;
  }

  int64_t Wait(unsigned slot) override {
    if (slot >= slots_.size() || slots_[slot].state == State::kIdle) return 0;
    while (slots_[slot].state == State::kInFlight) ReapOne();
    const int64_t result = slots_[slot].result;
    slots_[slot] = {};
    return result;
  }

  int WaitAny() override {
    if (!AnyBusy(slots_)) return -1;
    while (FirstDone(slots_) < 0) ReapOne();
    return FirstDone(slots_);
  }

  int PollAny() override {
    io_uring_cqe* cqe = nullptr;
    while (io_uring_peek_cqe(&ring_, &cqe) == 0) MarkDone(cqe);
    return FirstDone(slots_);
  }

  const char* Mechanism() const override { return "io_uring"; }

 private:
  // Waits for one completion, whichever slot it belongs to, and marks that slot done.
  void ReapOne() {
    io_uring_cqe* cqe = nullptr;
    const int rc = io_uring_wait_cqe(&ring_, &cqe);
    if (rc == -EINTR) return;
    if (rc < 0) {
      // The ring itself failed: nothing in flight can be collected any more.
      for (SlotState& each : slots_) {
        if (each.state == State::kInFlight) each = {State::kDone, rc};
      }
      return;
    }
    MarkDone(cqe);
  }

  // Marks the slot of a completion done with its result and hands the completion back.
  void MarkDone(io_uring_cqe* cqe) {
    const uint64_t done = io_uring_cqe_get_data64(cqe);
    if (done < slots_.size()) slots_[done] = {State::kDone, cqe->res};
    io_uring_cqe_seen(&ring_, cqe);
  }

  int fd_;
  io_uring ring_{};
  bool ready_ = false;
  std::vector<SlotState> slots_;
};

}  // namespace

std::unique_ptr<OverlappedWriter> MakeUringWriter(int fd, unsigned slots) {
  auto writer = std::make_unique<UringWriter>(fd, slots);
  if (!writer->Init()) return nullptr;
  return writer;
}

}  // namespace pixfile
