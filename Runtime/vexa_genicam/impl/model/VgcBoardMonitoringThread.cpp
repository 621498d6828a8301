/*
 * Runs the board's monitoring loop: Run records its thread id, calls the owner's synchronisation
 * pass on nine ticks of ten, and sleeps a tick between them. Stop sets the shared stop flag and
 * wakes that sleep; the destructor stops and joins.
 */
#include "model/VgcBoardMonitoringThread.h"

#include <chrono>

#include <vexa/templates/platform/ThreadId.h>

#include "model/VGCBoardInterface.h"

namespace vexa::genicam {

namespace platform = vexa::templates::platform;

VgcBoardMonitoringThread::~VgcBoardMonitoringThread() {
  Stop();
  Join(platform::kJoinForever);
}

void VgcBoardMonitoringThread::Stop() {
  // Setting the flag under the tick mutex keeps WaitTick from missing the wake-up between its
  // check and its wait.
  std::lock_guard<std::mutex> guard(tickMutex_);
  stop_.store(true);
  stopSignal_.notify_all();
}

void VgcBoardMonitoringThread::WaitTick() {
  std::unique_lock<std::mutex> lock(tickMutex_);
  stopSignal_.wait_for(lock, std::chrono::milliseconds(kTickMs), [this] { return stop_.load(); });
}

bool VgcBoardMonitoringThread::IsCurrentThread() const {
  return threadId_.load() == platform::CurrentThreadId();
}

void VgcBoardMonitoringThread::Run() {
  threadId_.store(platform::CurrentThreadId());
  uint32_t tick = 0;
  while (!stop_.load()) {
    ++tick;
    // Ticks 10, 20, 30 and so on run no pass.
    if (tick % kSkippedTick != 0) {
      owner_->RunSyncMonitorPass(&stop_);
      // The pass may have ended in a callback that freed the board: the owner is gone then.
      if (stop_.load()) break;
    }
    WaitTick();
  }
  // Cleared so IsCurrentThread answers false once the loop has ended.
  threadId_.store(0);
}

}  // namespace vexa::genicam
