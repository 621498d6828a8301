// The board's monitoring thread: about nine times a second it runs the board's synchronisation
// pass, which reports cameras whose link lost synchronisation to the application's callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <vexa/templates/platform/SimpleThread.h>

namespace vexa::genicam {

class VGCBoardInterface;

class VgcBoardMonitoringThread : public vexa::templates::platform::SimpleThread {
 public:
  static constexpr uint32_t kTickMs = 100;
  // Every tick but each tenth runs a pass.
  static constexpr uint32_t kSkippedTick = 10;

  // The thread is not started yet.
  explicit VgcBoardMonitoringThread(VGCBoardInterface* owner) : owner_(owner) {}
  // Stops and joins the thread.
  ~VgcBoardMonitoringThread() override;

  // Asks the loop to end; it looks at the request after each pass and ends a tick's wait.
  void Stop();
  // True on the monitoring thread itself (a board freed from its own event callback).
  bool IsCurrentThread() const;

 protected:
  void Run() override;

 private:
  VGCBoardInterface* const owner_;
  // Waits one tick or until Stop.
  void WaitTick();

  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> threadId_{0};
  std::mutex tickMutex_;
  std::condition_variable stopSignal_;
};

}  // namespace vexa::genicam
