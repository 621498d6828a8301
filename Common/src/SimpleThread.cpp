#include "vexa/templates/platform/SimpleThread.h"

#include <chrono>

namespace vexa::templates::platform {

SimpleThread::~SimpleThread() {
  Join(kJoinForever);
}

bool SimpleThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return true;
  if (hasHandle_) {
    // The previous run has finished; collect its thread before the handle is reused.
    pthread_join(handle_, nullptr);
    hasHandle_ = false;
  }
  running_ = true;
  finished_ = false;
  if (pthread_create(&handle_, nullptr, &SimpleThread::ThreadEntry, this) != 0) {
    running_ = false;
    finished_ = true;
    return false;
  }
  hasHandle_ = true;
  return true;
}

bool SimpleThread::Join(std::uint32_t timeoutSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_ && !finished_) {
    ++joiners_;
    const auto finished = [this] { return finished_; };
    if (timeoutSeconds == kJoinForever) {
      finishedSignal_.wait(lock, finished);
    } else {
      finishedSignal_.wait_for(lock, std::chrono::seconds(timeoutSeconds), finished);
    }
    --joiners_;
  }
  if (finished_) ReapLocked();
  return finished_;
}

bool SimpleThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void SimpleThread::ReapLocked() {
  // The last joiner collects the finished thread; the thread itself has already given back
  // the mutex for good, so waiting for its exit here cannot block on it.
  if (hasHandle_ && joiners_ == 0) {
    pthread_join(handle_, nullptr);
    hasHandle_ = false;
  }
}

void* SimpleThread::ThreadEntry(void* self) {
  auto* thread = static_cast<SimpleThread*>(self);
  thread->Run();
  std::lock_guard<std::mutex> lock(thread->mutex_);
  thread->running_ = false;
  thread->finished_ = true;
  thread->finishedSignal_.notify_all();
  return nullptr;
}

}  // namespace vexa::templates::platform
