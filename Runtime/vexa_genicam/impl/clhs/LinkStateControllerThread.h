// The watch of one Camera Link HS channel's link: every period the thread asks the controller
// whether the link is up, resets the receiver when it comes up and resets the channel when it
// goes away.
#pragma once

#include <atomic>
#include <cstdint>

#include <vexa/templates/platform/Event.h>
#include <vexa/templates/platform/SimpleThread.h>

namespace vexa::genicam {

class ClhsController;

// Link states of a channel, as board property "CLHSLinkState" shows them.
enum LinkState : int32_t {
  kLinkInitial = 0,       // not yet seen
  kLinkReady = 1,         // link up and receiver reset done
  kLinkDown = 2,          // link down
  kLinkResetPending = 3,  // link up, receiver reset running or failed
};

class LinkStateControllerThread : public vexa::templates::platform::SimpleThread {
 public:
  // Does not start the thread. periodMs 0 waits without limit between polls.
  LinkStateControllerThread(uint32_t channel, ClhsController* controller, uint32_t periodMs);
  ~LinkStateControllerThread() override;

  // True at once when the thread never started; otherwise signals it and waits up to
  // timeoutSeconds for it to end (true when it has).
  bool Stop(uint32_t timeoutSeconds);

  // One tick of the state machine.
  void PollLinkState();

  int32_t GetState() const { return state_.load(); }
  // Stores the state; true when it changed.
  bool SetState(int32_t state) { return state_.exchange(state) != state; }
  int32_t GetRunResult() const { return runResult_.load(); }

 protected:
  void Run() override;

 private:
  // Takes the lock of the link's resets (ClhsController::TryChannelResets: one short try), then
  // marks the link ResetPending, resets the receiver of the link that came up and sets the LED
  // and the state by the result, all under one hold of the controller lock; true when the link is
  // Ready. Without the resets, the link is ResetPending, and the next tick tries again.
  bool BringUp();
  // The reset after the link was lost (ClhsController::ResetChannelAfterLinkLoss), holding the
  // lock of the link's resets; false when the lock was not had (the reset is owed still).
  bool ResetAfterLoss();

  ClhsController* controller_;
  uint32_t channel_;
  uint32_t periodMs_;
  std::atomic<int32_t> state_{kLinkInitial};
  std::atomic<int32_t> runResult_{0};
  // A reset after a loss of the link that has not run yet (the lock of its resets was not had);
  // the thread's own.
  bool lossResetOwed_ = false;
  vexa::templates::platform::Event stopEvent_;
};

}  // namespace vexa::genicam
