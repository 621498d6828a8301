// The reset of all channels that the controller runs once at construction, the link-up test
// and the revision-message check.
#include <string>

#include <vexa/templates/platform/Clock.h>
#include <vexa/tools/logging/Logger.h>

#include "StatusCodes.h"
#include "clhs/ClhsController.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;
using vexa::tools::logging::kLevelDetail;
using vexa::tools::logging::kLevelWarning;

constexpr uint32_t kLedBringUp = 5;
constexpr uint32_t kLedReady = 8;
constexpr uint32_t kLedFailed = 3;
constexpr uint64_t kGtxResetBudgetMs = 10;
constexpr int kChannelNotHandled = -6;
constexpr int kNoSignal = -9;
constexpr int kNetworkResetFailed = status::kInternal;

}  // namespace

int ClhsController::ResetNetworkController() {
  RecursiveLockGuard guard(lock_);
  clhs::ClhsRegisterAccess& regs = Registers();
  const uint32_t networkReset = regs.Board().networkControllerReset;
  const int first = WithExchanges(kBothPorts, [&] { return regs.Write(networkReset, 1); });
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    WithExchanges(kBothPorts, [&] { regs.HoldGtxReset(channel, true); });
    SleepMilliseconds(500);
    WithExchanges(kBothPorts, [&] { regs.HoldGtxReset(channel, false); });
    regs.WaitGtxResetDone(channel);
  }
  const int second = WithExchanges(kBothPorts, [&] { return regs.Write(networkReset, 0); });
  SleepMilliseconds(200);
  return (first != 0 || second != 0) ? kNetworkResetFailed : 0;
}

void ClhsController::ResetTransceivers() {
  clhs::ClhsRegisterAccess& regs = Registers();
  const bool shared = regs.GetInterfaceKind() == clhs::kInterfaceGtxShared;
  const uint64_t examined = shared ? 7 : 0xF;
  auto statusOf = [&](uint32_t channel) {
    uint64_t value = 0;
    regs.Read(regs.Channel(channel).gtxStatus, &value);
    return value & examined;
  };
  auto writeSetup = [&](uint32_t channel, uint64_t value) {
    regs.Write(regs.Channel(channel).gtxSetup, value);
  };
  WithExchanges(kBothPorts, [&] {
    writeSetup(0, shared ? 7 : 0x1C);
    writeSetup(1, shared ? 7 : 0x1C);
  });
  const uint64_t start = GetMonotonicMilliseconds();
  const uint64_t underWay = shared ? 0 : 3;
  // Both waits share one budget from the start of the reset; each checks at least once.
  auto waitFor = [&](uint64_t wanted, const char* failure) {
    for (;;) {
      if (statusOf(0) == wanted && statusOf(1) == wanted) return;
      if (GetMonotonicMilliseconds() - start > kGtxResetBudgetMs) {
        if (GetLogger()->IsEnabled(kLevelWarning)) Log(kLevelWarning, failure);
        return;
      }
    }
  };
  waitFor(underWay, "Failed to initiate GTX reset");
  WithExchanges(kBothPorts, [&] {
    writeSetup(1, shared ? 1 : 0x10);
    writeSetup(0, shared ? 1 : 0x10);
  });
  waitFor(examined, "Failed to wait for GTX reset to finish");
}

uint32_t ClhsController::ResetAllChannels(uint32_t channelMask, uint32_t aloneMask,
                                          uint32_t recordedMask, bool force, bool setUpAgain,
                                          uint32_t transmitReadyPolls, uint32_t linkPolls,
                                          uint32_t maxLinkPolls, uint32_t,
                                          uint32_t revisionCount) {
  RecursiveLockGuard guard(lock_);
  clhs::ClhsRegisterAccess& regs = Registers();
  const bool mdio = IsMdioBoard();
  // The channels this opening sets up; every other is taken as it is.
  const uint32_t setUp = aloneMask & kBothPorts;
  // The global reset hits both channels: only where nobody else uses either. Another user of a
  // channel has set the board up, or is setting it up now (its set-up runs alone, and this
  // opening's set-up runs before it waits for that one), also where the hardware still says the
  // global reset has not run. A set-up of the channels that is not recorded completed (its setter
  // ended in the middle, leaving a core or a transceiver held, say) is done anew, globally.
  const uint32_t unrecorded = setUp & ~recordedMask;
  bool globalReset = false;
  if (setUp == kBothPorts) {
    globalReset = force || unrecorded != 0 ||
                  (mdio ? regs.IsResetRequired() : !regs.IsGlobalResetDone());
  }
  // A global reset that ends in the middle leaves the board marked not reset: the mark is taken
  // away as it begins, and set again at its end.
  if (globalReset) regs.DropGlobalResetDone();
  // The writes that reset or hold an X-Core, a transceiver or a PHY hold the ports' exchanges,
  // group by group; the pauses and waits between them hold none (an opening board waits for no
  // port longer than one exchange, and holds none longer than one group of writes).
  if (globalReset && !mdio) {
    for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
      regs.Write(regs.Channel(channel).ledModeWrite, kLedBringUp);
    }
    if (GetLogger()->IsEnabled(kLevelDetail))
      Log(kLevelDetail, "Resetting XCore on all channels...");
    WithExchanges(kBothPorts, [&] {
      regs.ClearTxRevision(0);
      regs.ClearTxRevision(1);
    });
    SleepMilliseconds(2);
    WithExchanges(kBothPorts, [&] { regs.WriteControlCoreReset(3, 0x3F); });
    if (GetLogger()->IsEnabled(kLevelDetail)) {
      Log(kLevelDetail, "Resetting GTX transceivers on all channels...");
    }
    ResetTransceivers();
    SleepMilliseconds(300);
    WithExchanges(kBothPorts, [&] {
      for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
        regs.Write(regs.Channel(channel).gtxSetup, 0);
      }
      regs.WriteControlCoreReset(3, 0x32);
    });
    SleepMilliseconds(10);
    WithExchanges(kBothPorts, [&] {
      regs.WriteTxRevision(0);
      regs.WriteTxRevision(1);
    });
    regs.SetGrabberStatus(1);
  } else if (globalReset) {
    ResetNetworkController();
    if ((channelMask & 3) == 3 || channelMask == 0) {
      WithExchanges(kBothPorts, [&] {
        for (uint8_t phy = 0; phy < clhs::kChannelCount; ++phy)
          regs.MdioWrite(phy, 1, 0xC012, 0x0800);
        regs.WriteControlCoreReset(3, 0x1F);
        regs.WriteControlCoreReset(3, 0);
      });
      SleepMilliseconds(300);
      WithExchanges(kBothPorts, [&] {
        for (uint8_t phy = 0; phy < clhs::kChannelCount; ++phy) regs.MdioWrite(phy, 1, 0xC012, 0);
      });
      // The set-up always reports 0, so the recovery passes for a failed one never run.
      for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) InitPhy(channel);
    }
    regs.SetGrabberStatus(1);
  }

  int results[clhs::kChannelCount] = {0, 0};
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((channelMask & setUp & (1u << channel)) == 0) continue;
    if (!mdio) {
      results[channel] = kChannelNotHandled;
      continue;
    }
    // No other handle or program resets the link meanwhile: every one that does uses the channel,
    // which is this opening's alone.
    results[channel] = globalReset || setUpAgain ? InitPhy(channel) : SoftResetPhy(channel);
    if (results[channel] == 0) {
      results[channel] = WaitPhyTransmitReady(channel, transmitReadyPolls);
    }
    if (results[channel] == 0) {
      WithExchanges(ExchangesOfChannel(channel), [&] { regs.WriteTxRevision(channel); });
      if (linkPolls != 0) results[channel] = WaitPhyLink(channel, linkPolls, maxLinkPolls, true);
      if (results[channel] == 0 && revisionCount != 0) {
        results[channel] = CheckRevisionMessages(channel, revisionCount);
      }
      if (results[channel] == 0 && linkPolls != 0) {
        results[channel] = ResetPhy(channel);
        if (results[channel] == 0) results[channel] = WaitLaneAlignment(channel, 20);
      }
      for (uint32_t other = 0; other < clhs::kChannelCount; ++other) {
        if (results[other] == 0 && (channelMask & setUp & (1u << other)) != 0 &&
            IsChannelLinkUp(other)) {
          results[other] = WaitPhyFaultsCleared(other, 0, 50, linkPolls);
        }
      }
    }
  }
  uint32_t resultMask = 0;
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((setUp & (1u << channel)) == 0) continue;
    if (results[channel] != 0) resultMask |= 1u << channel;
    if (results[channel] == kNoSignal) {
      regs.Write(regs.Channel(channel).ledModeWrite, kLedFailed);
      resultMask |= 1u << (channel + 8);
    }
    if (!mdio && results[channel] == 0) regs.Write(regs.Channel(channel).ledModeWrite, kLedReady);
  }
  return resultMask;
}

bool ClhsController::IsChannelLinkUp(uint32_t channel) {
  if (channel >= clhs::kChannelCount) return false;
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  if (IsMdioBoard()) {
    return (regs.MdioRead(static_cast<uint8_t>(channel), 1, 10) & 1) != 0;
  }
  uint64_t gtxStatus = 0;
  if (regs.Read(regs.Channel(channel).gtxStatus, &gtxStatus) != 0) return false;
  if ((gtxStatus & regs.GtxLinkDownBits(channel)) != 0) return false;
  uint64_t counter = 0;
  if (regs.Read(regs.Channel(channel).pcsPacketCounter, &counter) != 0) return true;
  const uint32_t kept = static_cast<uint32_t>(counter & 0xFF0000);
  if (kept != regs.GetPcsCounterSnapshot(channel)) {
    regs.SetPcsCounterSnapshot(channel, kept);
    equalCounterReads_[channel] = 0;
    return false;
  }
  if (equalCounterReads_[channel] < 3) ++equalCounterReads_[channel];
  return equalCounterReads_[channel] >= 3;
}

int ClhsController::CheckRevisionMessages(uint32_t channel, uint32_t count) {
  const uint32_t port = GetChannelPort(channel);
  const std::string portText = std::to_string(port);
  Log(kLevelDetail, "Check for receiver revision messages on port " + portText);
  if (port < clhs::kChannelCount && count != 0) {
    const uint32_t address = registerAccess_->Channel(port).xcoreReceivedPackage;
    uint64_t value = 0;
    if (registerAccess_->Read(address, &value) == 0) {
      const uint64_t kept = (value >> 32) & 0xFFFF;
      for (uint64_t i = 0; i < 2ull * count; ++i) {
        SleepMilliseconds(10);
        registerAccess_->Read(address, &value);
        if (((value >> 32) & 0xFFFF) != kept) {
          Log(kLevelDetail, "Receiving revision messages on port " + portText);
          return 0;
        }
      }
    }
  }
  Log(kLevelDetail, "Not receiving any revision messages on port " + portText);
  return kChannelNotHandled;
}

}  // namespace vexa::genicam
