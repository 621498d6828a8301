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
#include <utility>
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
  ThreadedWriter(int fd, unsigned slots, CompletionListener listener)
      : OverlappedWriter(slots, std::move(listener)), fd_(fd) {}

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

  const char* Mechanism() const override { return "writer threads"; }

 private:
  struct Job {
    unsigned slot;
    const uint8_t* data;
    uint32_t length;
    uint64_t offset;
  };

  bool Submit(unsigned slot, const void* data, uint32_t length, uint64_t offset) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        queue_.push_back({slot, static_cast<const uint8_t*>(data), length, offset});
      } catch (const std::exception&) {
        return false;
      }
    }
    work_.notify_one();
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to write
      const Job job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      Complete(job.slot, WriteFully(fd_, job.data, job.length, job.offset));
      lock.lock();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job> queue_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<OverlappedWriter> MakeThreadedWriter(
    int fd, unsigned slots, OverlappedWriter::CompletionListener listener) {
  auto writer = std::make_unique<ThreadedWriter>(fd, slots, std::move(listener));
  if (!writer->Init(slots < 4 ? slots : 4)) return nullptr;
  return writer;
}

}  // namespace pixfile
