// Overlapped writes on io_uring: every slot's write is one submission whose user data is the
// slot number. The owner submits; a thread of the writer's own reaps the completions as they
// come, so that each is known at once, also while the owner does not call the writer.
//
// Buffered write-through writes cannot complete without blocking, so the kernel hands them to
// its io_uring worker threads. A write that is first tried inline and then handed over is
// queued behind every other write to the same file and runs alone: each write waits for its own
// flush to the disk before the next one starts, no faster than a plain synchronous writer.
// Writes submitted with IOSQE_ASYNC go to the workers at once and run side by side, like the
// writer-thread pool, so the flushes of the slots in flight overlap. Each write still completes
// only once its bytes are on the disk (the file is opened with O_DSYNC).
//
// The submission queue is the owner's alone and the completion queue the reaper's alone, as
// io_uring allows one thread on each. The reaper stops at a no-op whose user data is kStop,
// which the writer submits when it is taken down, once no write is in flight.
#include <liburing.h>
#include <pthread.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "asyncio/OverlappedWriter.h"

namespace pixfile {
namespace {

class UringWriter final : public OverlappedWriter {
 public:
  UringWriter(int fd, unsigned slots, CompletionListener listener)
      : OverlappedWriter(slots, std::move(listener)), fd_(fd), slotCount_(slots) {}

  ~UringWriter() override {
    if (!ready_) return;
    if (reaper_.joinable()) {
      WaitUntilNoneInFlight();
      SubmitStop();
      reaper_.join();
    }
    io_uring_queue_exit(&ring_);
  }

  bool Init() {
    // One entry more than there are slots: the no-op that stops the reaper.
    ready_ = io_uring_queue_init(slotCount_ + 1, &ring_, 0) == 0;
    if (!ready_) return false;
    try {
      reaper_ = std::thread([this] { Reap(); });
    } catch (const std::exception&) {
      return false;
    }
    pthread_setname_np(reaper_.native_handle(), "pixfile-uring");
    return true;
  }

  const char* Mechanism() const override { return "io_uring"; }

 private:
  static constexpr uint64_t kStop = ~uint64_t{0};

  bool Submit(unsigned slot, const void* data, uint32_t length, uint64_t offset) override {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) return false;
    io_uring_prep_write(sqe, fd_, data, length, offset);
    io_uring_sqe_set_data64(sqe, slot);
    sqe->flags |= IOSQE_ASYNC;
    return SubmitOne();
  }

  void SubmitStop() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) return;  // the queue has room: nothing is in flight
    io_uring_prep_nop(sqe);
    io_uring_sqe_set_data64(sqe, kStop);
    SubmitOne();
  }

  // Submits the entry prepared last; a submission interrupted before the kernel took it is
  // tried again.
  bool SubmitOne() {
    int submitted = 0;
    do {
      submitted = io_uring_submit(&ring_);
    } while (submitted == -EINTR || submitted == -EAGAIN);
    return submitted == 1;
  }

  void Reap() {
    for (;;) {
      io_uring_cqe* cqe = nullptr;
      const int rc = io_uring_wait_cqe(&ring_, &cqe);
      if (rc == -EINTR) continue;
      if (rc < 0) {
        // The ring itself failed: nothing in flight can be collected any more.
        Break(rc);
        return;
      }
      const uint64_t slot = io_uring_cqe_get_data64(cqe);
      const int64_t result = cqe->res;
      io_uring_cqe_seen(&ring_, cqe);
      if (slot == kStop) return;
      if (slot < slotCount_) Complete(static_cast<unsigned>(slot), result);
    }
  }

  int fd_;
  unsigned slotCount_;
  io_uring ring_{};
  bool ready_ = false;
  std::thread reaper_;
};

}  // namespace

std::unique_ptr<OverlappedWriter> MakeUringWriter(int fd, unsigned slots,
                                                  OverlappedWriter::CompletionListener listener) {
  auto writer = std::make_unique<UringWriter>(fd, slots, std::move(listener));
  if (!writer->Init()) return nullptr;
  return writer;
}

}  // namespace pixfile
