#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vexa::templates::platform {

// Join time-out that waits without limit.
constexpr std::uint32_t kJoinForever = 0xFFFFFFFFu;

// Base of long-lived worker threads. A subclass supplies the body (Run) and its own stop
// signal; the base starts the thread, tracks whether it runs and joins it. A subclass must
// make its body return before or in its own destructor: the base destructor joins without
// limit after the subclass's members are gone.
class SimpleThread {
 public:
  SimpleThread() = default;
  virtual ~SimpleThread();

  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;

  // Starts the thread unless it runs; true when it runs afterwards (also when it ran already),
  // false when the thread could not be created. A finished thread may be started again.
  bool Start();

  // Waits for the body to return: at most timeoutSeconds seconds, or without limit for
  // kJoinForever. True when the thread has finished or never ran, false on a time-out.
  // Several threads may join at once.
  bool Join(std::uint32_t timeoutSeconds = kJoinForever);

  // True from a successful Start until the body has returned.
  bool IsRunning() const;

 protected:
  // The thread's body.
  virtual void Run() = 0;

 private:
  static void* ThreadEntry(void* self);
  void ReapLocked();

  mutable std::mutex mutex_;
  std::condition_variable finishedSignal_;
  pthread_t handle_{};
  bool hasHandle_ = false;
  bool running_ = false;
  bool finished_ = true;
  std::uint32_t joiners_ = 0;
};

}  // namespace vexa::templates::platform
