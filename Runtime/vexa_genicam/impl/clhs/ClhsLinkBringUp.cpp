// The link-state threads of the channels, the receiver reset when a link comes up and the
// channel reset when it goes away.
#include <algorithm>
#include <memory>
#include <string>

#include <vexa/templates/platform/Clock.h>
#include <vexa/tools/logging/Logger.h>

#include "StatusCodes.h"
#include "clhs/ClhsController.h"
#include "model/CameraPortLink.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;
using vexa::tools::logging::kLevelDetail;
using vexa::tools::logging::kLevelError;
using vexa::tools::logging::kLevelWarning;

// How often each link-state thread looks at its link.
constexpr uint32_t kThreadPeriodMs = 100;
constexpr uint32_t kStopTimeoutSeconds = 2;
constexpr uint64_t kGtxResetBudgetMs = 10;
constexpr uint64_t kMaxResponseTimeRegister = 0x1CC;
constexpr uint32_t kMaxResponseTimeReadMs = 200;
// The camera's maximum response time is taken up to this bound: the GenCP exchanges wait that
// long while they hold the controller lock.
constexpr uint32_t kMaxResponseTimeLimitMs = 10000;

}  // namespace

// Under lock_, for each masked channel without a thread: zeroes its pcsSetup, puts the new thread
// in the table and only then starts it.
int ClhsController::StartLinkStateThreads(uint32_t channelMask) {
  RecursiveLockGuard guard(lock_);
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((channelMask & (1u << channel)) == 0 || HasLinkStateThread(channel)) continue;
    auto thread = std::make_unique<LinkStateControllerThread>(channel, this, kThreadPeriodMs);
    Registers().Write(Registers().Channel(channel).pcsSetup, 0);
    LinkStateControllerThread* started = thread.get();
    {
      RecursiveLockGuard tableGuard(threadsLock_);
      // The table owns the thread from here; StopAndDelete frees it.
      linkStateThreads_[channel] = thread.release();
    }
    started->Start();
  }
  return 0;
}

// Stop waits up to kStopTimeoutSeconds.
void ClhsController::StopAndDelete(LinkStateControllerThread* thread) {
  thread->Stop(kStopTimeoutSeconds);
  delete thread;  // joins without limit a thread still inside a long reset
}

// Each thread is taken out of the table under threadsLock_ and stopped after that lock is
// released, so the lock is not held through the stop and join.
int ClhsController::StopLinkStateThreads(uint32_t channelMask) {
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((channelMask & (1u << channel)) == 0) continue;
    LinkStateControllerThread* thread = nullptr;
    {
      RecursiveLockGuard tableGuard(threadsLock_);
      thread = linkStateThreads_[channel];
      linkStateThreads_[channel] = nullptr;
    }
    if (thread != nullptr) StopAndDelete(thread);
  }
  return 0;
}

// Starts or stops only when the wish differs from the present state; an out-of-range channel is
// ignored.
int ClhsController::EnableLinkStateThread(uint32_t channel, bool enable) {
  if (channel >= clhs::kChannelCount) return 0;
  const bool has = HasLinkStateThread(channel);
  if (enable && !has) return StartLinkStateThreads(1u << channel);
  if (!enable && has) return StopLinkStateThreads(1u << channel);
  return 0;
}

// The exchange mask of the channel and its port, e.g. channel 1 on port 3 gives 0xA; a port out of
// range adds no bit.
uint32_t ClhsController::ExchangesOfChannel(uint32_t channel) {
  const uint32_t port = GetChannelPort(channel);
  return (1u << channel) | (port < clhs::kChannelCount ? 1u << port : 0);
}

// Without MDIO: the port's core is out of reset, no link-down bit is set, every receiver-done bit
// is set and the receiver is ready; a failed register read counts as not up.
bool ClhsController::LinkShowsBroughtUp(uint32_t channel, uint32_t port) {
  if (IsMdioBoard()) return PhyShowsBroughtUp(channel);
  clhs::ClhsRegisterAccess& regs = Registers();
  uint64_t core = 0;
  uint64_t gtxStatus = 0;
  if (regs.Read(regs.Channel(port).controlCoreReset, &core) != 0 ||
      regs.Read(regs.Channel(channel).gtxStatus, &gtxStatus) != 0) {
    return false;
  }
  const uint64_t receiverDone = regs.GtxReceiverDoneBits(channel);
  return core == 0 && (gtxStatus & regs.GtxLinkDownBits(channel)) == 0 &&
         (gtxStatus & receiverDone) == receiverDone && regs.IsLinkRxReady(channel);
}

// Taking the lock clears the refusal record; a refusal notes the holder and, only on the first
// refusal, its time, and records the hold once after kExchangeWaitMs.
bool ClhsController::TryChannelResets(uint32_t channel) {
  if (linkResets_[channel].TryLockQuietly(kResetsTryMs)) {
    resetsRefusedSinceMs_[channel] = 0;
    resetsRefusalRecorded_[channel] = false;
    return true;
  }
  const uint64_t now = GetMonotonicMilliseconds();
  NamedLock& resets = linkResets_[channel];
  const std::string holder = resets.DescribeHolder();
  {
    const MutexGuard hold(resetsHolderLock_);
    resetsHolder_[channel] = holder;
  }
  uint64_t since = 0;
  // Stores now only when no refusal was under way; otherwise since receives the earlier time.
  resetsRefusedSinceMs_[channel].compare_exchange_strong(since, now);
  if (since != 0 && now - since >= kExchangeWaitMs &&
      !resetsRefusalRecorded_[channel].exchange(true)) {
    resets.RecordNotLetGo(static_cast<uint32_t>(now - since), holder,
                          "the link is not brought up or reset meanwhile; this program tries "
                          "again at each look at the link, every 100 ms");
  }
  return false;
}

// Records every masked channel whose resets are still refused, with the holder last seen.
void ClhsController::RecordRefusedResets(uint32_t channelMask) {
  const uint64_t now = GetMonotonicMilliseconds();
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    const uint64_t since = resetsRefusedSinceMs_[channel].load();
    if (since == 0 || (channelMask & (1u << channel)) == 0) continue;
    std::string holder;
    {
      const MutexGuard hold(resetsHolderLock_);
      holder = resetsHolder_[channel];
    }
    linkResets_[channel].RecordNotLetGo(
        static_cast<uint32_t>(now - since), holder,
        "the link of camera port " + std::to_string(channel) +
            " is not brought up meanwhile, and the scan finds no camera on it");
  }
}

bool ClhsController::ResetGtxReceiver(uint32_t channel) {
  if (channel >= clhs::kChannelCount) return false;
  RecursiveLockGuard guard(lock_);
  // Whether anybody else uses the link. The resets are held already: one reset of the link at a
  // time for every handle of every program, and the decision whether to reset belongs to it (a
  // bring-up of another user's is seen done).
  const bool alone = users_.UsedAlone(1u << channel) != 0;
  // The camera port that belongs to the channel.
  const uint32_t port = GetChannelPort(channel);
  // Another user's link is up by its bring-up where it shows it: a reset would take it down
  // under that user. One that does not show it is nobody's yet, and is brought up.
  if (!alone && LinkShowsBroughtUp(channel, port)) return true;
  return ResetReceiver(channel, port);
}

// With MDIO: PHY restart and waits, true only when each step succeeds. Otherwise: GTX receiver
// reset through gtxSetup, wait for the done bits to clear and then to set, release the port's core
// reset, and snapshot the packet counter.
bool ClhsController::ResetReceiver(uint32_t channel, uint32_t port) {
  clhs::ClhsRegisterAccess& regs = Registers();
  if (IsMdioBoard()) {
    RestartPhy(channel, false, 300, 100);
    WaitPhyTransmitReady(channel, 10);
    return WaitPhyLink(channel, 100, 40) == 0 && ResetPhy(channel) == 0 &&
           WaitLaneAlignment(channel, 20) == 0 && WaitPhyFaultsCleared(channel, 0, 50, 60) == 0;
  }
  const clhs::ChannelRegisters& channelRegs = regs.Channel(channel);
  const std::string channelText = std::to_string(channel);
  const uint32_t exchanges = ExchangesOfChannel(channel);
  regs.Write(channelRegs.ledModeWrite, 5);
  Log(kLevelDetail, "Resetting GTX receiver on channel " + channelText);
  const bool shared = regs.GetInterfaceKind() == clhs::kInterfaceGtxShared;
  WithExchanges(exchanges, [&] { regs.Write(channelRegs.gtxSetup, shared ? 2 : 4); });
  const uint64_t doneMask = regs.GtxReceiverDoneBits(channel);
  const uint64_t start = GetMonotonicMilliseconds();
  auto waitFor = [&](bool set, const std::string& failure) {
    for (;;) {
      uint64_t value = 0;
      if (regs.Read(channelRegs.gtxStatus, &value) == 0 &&
          (value & doneMask) == (set ? doneMask : 0)) {
        return;
      }
      const uint64_t now = GetMonotonicMilliseconds();
      // Both waits share one start, so together they get 10 ms, and the second may get none.
      if (now > start && now - start > kGtxResetBudgetMs) {
        if (GetLogger()->IsEnabled(kLevelWarning)) Log(kLevelWarning, failure + channelText);
        return;
      }
    }
  };
  waitFor(false, "Failed to initiate GTX reset on channel ");
  // Releasing gtxSetup ends the reset whose start was just awaited.
  WithExchanges(exchanges, [&] { regs.Write(channelRegs.gtxSetup, 0); });
  waitFor(true, "Failed to wait for GTX reset to finish on channel ");
  Log(kLevelDetail, "Release XCore reset on port " + std::to_string(port));
  WithExchanges(exchanges, [&] { regs.WriteControlCoreReset(1u << port, 0); });
  SleepMilliseconds(2);
  uint64_t counter = 0;
  regs.Read(channelRegs.pcsPacketCounter, &counter);
  // Keeps only bits 16 to 23 of the counter.
  regs.SetPcsCounterSnapshot(channel, static_cast<uint32_t>(counter & 0xFF0000));
  return true;
}

// A failed read keeps the earlier timeout; e.g. 300 gives 310.
void ClhsController::ReadMaxResponseTime(uint32_t port) {
  uint32_t value = 0;
  if (ReadCameraRegister(port, kMaxResponseTimeRegister, &value, kMaxResponseTimeReadMs) == 0) {
    responseTimeoutMs_ = std::min(value, kMaxResponseTimeLimitMs) + 10;
  }
}

// Resets the link after a loss unless another user has it up; with MDIO it holds the PHY in reset
// for waitMs, otherwise it clears the TX revision, resets core and GTX for 300 ms, then releases
// them and writes the revision again. Always returns 0.
int ClhsController::ResetChannelAfterLinkLoss(uint32_t channel, uint32_t waitMs) {
  if (channel >= clhs::kChannelCount) return 0;
  RecursiveLockGuard guard(lock_);
  const bool alone = users_.UsedAlone(1u << channel) != 0;
  clhs::ClhsRegisterAccess& regs = Registers();
  const uint32_t port = GetChannelPort(channel);
  // The loss was another user's bring-up of the link, which has ended: a reset now would take the
  // link down under that user. The link-state thread takes the link as ready when it sees it up
  // (ResetGtxReceiver).
  if (!alone && LinkShowsBroughtUp(channel, port)) return 0;
  const uint32_t exchanges = ExchangesOfChannel(channel);
  if (IsMdioBoard()) {
    const auto phy = static_cast<uint8_t>(channel);
    WithExchanges(exchanges, [&] {
      regs.MdioWrite(phy, 1, 0xC012, 0x800);
      regs.WriteControlCoreReset(1u << channel, 31);
      regs.WriteControlCoreReset(1u << channel, 0);
    });
    // The lock is released during the wait, so exchanges may run meanwhile.
    SleepMilliseconds(waitMs);
    WithExchanges(exchanges, [&] { regs.MdioWrite(phy, 1, 0xC012, 0); });
    return 0;
  }
  const clhs::ChannelRegisters& channelRegs = regs.Channel(channel);
  const bool shared = regs.GetInterfaceKind() == clhs::kInterfaceGtxShared;
  uint64_t counter = 0;
  regs.Read(channelRegs.pcsPacketCounter, &counter);
  WithExchanges(exchanges, [&] { regs.ClearTxRevision(port); });
  SleepMilliseconds(2);
  WithExchanges(exchanges, [&] {
    regs.WriteControlCoreReset(1u << port, 63);
    regs.Write(channelRegs.gtxSetup, shared ? 1 : 16);
  });
  // The GTX and core stay in reset for this time before release.
  SleepMilliseconds(300);
  WithExchanges(exchanges, [&] {
    regs.Write(channelRegs.gtxSetup, 0);
    regs.WriteControlCoreReset(1u << port, 50);
  });
  SleepMilliseconds(10);
  WithExchanges(exchanges, [&] { regs.WriteTxRevision(port); });
  regs.Read(channelRegs.pcsPacketCounter, &counter);
  return 0;
}

}  // namespace vexa::genicam
