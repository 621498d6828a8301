#include "clhs/LinkStateControllerThread.h"

#include <exception>

#include "clhs/ClhsController.h"

namespace vexa::genicam {

namespace {
constexpr uint32_t kLedBringUp = 5;
constexpr uint32_t kLedReady = 8;
constexpr uint32_t kLedDown = 3;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
}  // namespace

LinkStateControllerThread::LinkStateControllerThread(uint32_t channel, ClhsController* controller,
                                                     uint32_t periodMs)
    : controller_(controller),
      channel_(channel),
      periodMs_(periodMs),
      stopEvent_(vexa::templates::platform::Event::Kind::AutoReset) {}

LinkStateControllerThread::~LinkStateControllerThread() {
  stopEvent_.Set();
  Join();
}

bool LinkStateControllerThread::Stop(uint32_t timeoutSeconds) {
  stopEvent_.Set();
  return Join(timeoutSeconds);
}

void LinkStateControllerThread::Run() {
  if (controller_ == nullptr) {
    runResult_ = -1;
    return;
  }
  do {
    PollLinkState();
  } while (!stopEvent_.Wait(periodMs_ != 0 ? periodMs_ : kWaitForever));
}

void LinkStateControllerThread::PollLinkState() {
  try {
    const int32_t state = GetState();
    if (controller_->IsChannelLinkUp(channel_)) {
      // The bring-up resets the link as far as it needs.
      lossResetOwed_ = false;
      if (state != kLinkInitial && state != kLinkDown && state != kLinkResetPending) return;
      if (BringUp()) controller_->ReadMaxResponseTime(controller_->GetChannelPort(channel_));
      return;
    }
    if (state == kLinkDown) {
      if (lossResetOwed_) lossResetOwed_ = !ResetAfterLoss();
      return;
    }
    SetState(kLinkDown);
    lossResetOwed_ = (state == kLinkReady || state == kLinkResetPending) && !ResetAfterLoss();
    controller_->SetChannelLed(channel_, kLedDown);
  } catch (const std::exception&) {
    // A failed tick leaves the state as it is; the next tick tries again.
  }
}

bool LinkStateControllerThread::ResetAfterLoss() {
  if (!controller_->TryChannelResets(channel_)) return false;
  const NamedLockGuard resets(controller_->ChannelResets(channel_), kAdoptLock);
  controller_->ResetChannelAfterLinkLoss(channel_, controller_->GetLinkLossResetWaitMs());
  return true;
}

bool LinkStateControllerThread::BringUp() {
  // The link's resets first, holding nothing else: another handle's or program's reset under way
  // keeps this thread out for one short try, and the next tick tries again.
  if (!controller_->TryChannelResets(channel_)) {
    SetState(kLinkResetPending);
    return false;
  }
  const NamedLockGuard resets(controller_->ChannelResets(channel_), kAdoptLock);
  // A scan looks at the links under the lock: it finds the link as it was before the bring-up,
  // or Ready after it, never reset and not Ready.
  RecursiveLockGuard guard(controller_->Lock());
  SetState(kLinkResetPending);
  controller_->SetChannelLed(channel_, kLedBringUp);
  const bool ready = controller_->ResetGtxReceiver(channel_);
  controller_->SetChannelLed(channel_, ready ? kLedReady : kLedDown);
  SetState(ready ? kLinkReady : kLinkResetPending);
  return ready;
}

}  // namespace vexa::genicam
