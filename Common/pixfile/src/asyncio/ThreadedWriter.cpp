// Overlapped writes on a small pool of threads, for kernels that refuse io_uring. Started
// writes wait in a queue; each pool thread takes the oldest and writes it with pwrite, so up to
// as many writes as there are threads proceed at once.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "asyncio/OverlappedWriter.h"

namespace pixfile {
namespace {

// Writes all of length bytes at offset, continuing after partial writes. Returns the bytes
// written, or a negated errno value when the first of them could not be written. A write that
// stops short (the disk full, the file-size limit reached) returns the bytes it did write, as a
// single write and an io_uring write report it, so that its caller knows how far the file is
// whole.
int64_t WriteFully(int fd, const uint8_t* data, uint32_t length, uint64_t offset) {
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? int64_t{done} : -errno;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

class ThreadedWriter final : public OverlappedWriter {
 public:
  ThreadedWriter(int fd, unsigned slots) : fd_(fd), slots_(slots) {}
  ThreadedWriter(const ThreadedWriter&) = delete;
  ThreadedWriter& operator=(const ThreadedWriter&) = delete;

  ~ThreadedWriter() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  bool Init(unsigned threadCount) {
    try {
      for (unsigned i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this] { Run(); });
        // Named before the writer is handed out, so the pool shows in the process's threads.
        pthread_setname_np(threads_.back().native_handle(), "pixfile-writer");
      }
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  bool Start(unsigned slot, const void* data, uint32_t length, uint64_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot >= slots_.size() || slots_[slot].state != State::kIdle) return false;
    try {
      queue_.push_back({slot, static_cast<const uint8_t*>(data), length, offset});
    } catch (const std::exception&) {
      return false;
    }
    slots_[slot].state = State::kInFlight;
    work_.notify_one();
    return true;
  }

  int64_t Wait(unsigned slot) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (slot >= slots_.size() || slots_[slot].state == State::kIdle) return 0;
    done_.wait(lock, [&] { return slots_[slot].state == State::kDone; });
    const int64_t result = slots_[slot].result;
    slots_[slot] = {};
    return result;
  }

  int WaitAny() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!AnyBusy(slots_)) return -1;
    done_.wait(lock, [&] { return FirstDone(slots_) >= 0; });
    return FirstDone(slots_);
  }

  int PollAny() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FirstDone(slots_);
  }

  const char* Mechanism() const override { return "writer threads"; }

 private:
  struct Job {
    unsigned slot;
    const uint8_t* data;
    uint32_t length;
    uint64_t offset;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to write
      const Job job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      const int64_t result = WriteFully(fd_, job.data, job.length, job.offset);
      lock.lock();
      slots_[job.slot] = {State::kDone, result};
      done_.notify_all();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  std::vector<SlotState> slots_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<OverlappedWriter> MakeThreadedWriter(int fd, unsigned slots) {
  auto writer = std::make_unique<ThreadedWriter>(fd, slots);
  if (!writer->Init(slots < 4 ? slots : 4)) return nullptr;
  return writer;
}

}  // namespace pixfile
