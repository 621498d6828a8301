#include "asyncio/PrefixRecorder.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace pixfile {

PrefixRecorder::PrefixRecorder(Record record) : record_(std::move(record)) {}

std::unique_ptr<PrefixRecorder> PrefixRecorder::Start(Record record) {
  std::unique_ptr<PrefixRecorder> recorder(new (std::nothrow) PrefixRecorder(std::move(record)));
  if (!recorder) return nullptr;
  try {
    recorder->thread_ = std::thread([raw = recorder.get()] { raw->Run(); });
  } catch (const std::exception&) {
    return nullptr;
  }
  pthread_setname_np(recorder->thread_.native_handle(), "pixfile-record");
  return recorder;
}

PrefixRecorder::~PrefixRecorder() {
  Stop();
}

void PrefixRecorder::Completed(uint64_t offset, int64_t result) {
  if (result <= 0) return;  // nothing written: the prefix stops before it for good
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t end = offset + static_cast<uint64_t>(result);
  try {
    uint64_t& known = beyond_[offset];
    known = std::max(known, end);
  } catch (const std::bad_alloc&) {
    // A completion that cannot be kept would hold the prefix back for good: no record is
    // written any more, and whoever waits for one is told.
    error_ = ENOMEM;
    changed_.notify_all();
    return;
  }
  const uint64_t before = whole_;
  // Whatever begins within the prefix extends it; a range behind a gap waits for the gap.
  while (!beyond_.empty() && beyond_.begin()->first <= whole_) {
    whole_ = std::max(whole_, beyond_.begin()->second);
    beyond_.erase(beyond_.begin());
  }
  if (whole_ != before) changed_.notify_all();
}

bool PrefixRecorder::WaitRecorded(uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return recorded_ >= end || error_ != 0 || stopping_; });
  return recorded_ >= end;
}

void PrefixRecorder::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int PrefixRecorder::Error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void PrefixRecorder::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (whole_ > recorded_ && error_ == 0); });
    if (stopping_) return;
    const uint64_t prefix = whole_;
    lock.unlock();
    const int error = record_(prefix);
    lock.lock();
    if (error != 0) {
      error_ = error;
    } else {
      recorded_ = prefix;
    }
    changed_.notify_all();
  }
}

}  // namespace pixfile
