// PHY routines of the Camera Link HS board whose channels run through external PHYs.
#include <vexa/templates/platform/Clock.h>

#include "clhs/ClhsController.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;

constexpr uint8_t kPma = 1;
constexpr uint8_t kPcs = 3;
constexpr uint16_t kSoftResetRegister = 0xC20D;
constexpr uint16_t kSoftResetBit = 1u << 1;
constexpr uint16_t kDataPathRegister = 0xC210;
constexpr uint16_t kDataPathRestart[] = {0x8000, 0x8100, 0x8000, 0};
constexpr uint64_t kSoftResetLimitMs = 300;
constexpr uint16_t kTransmitFault = 1u << 11;
constexpr int kSoftResetTimeout = -1;
constexpr int kRestartFailed = -2;
constexpr int kTransmitNotReady = -3;
constexpr int kNoLink = -4;
constexpr int kPhyNotReady = -7;
constexpr int kLanesNotAligned = -8;
constexpr int kNoSignal = -9;
constexpr int kFaultsRemain = -10;
constexpr int kNoBlockLock = -11;
constexpr uint8_t kPhyXs = 4;
constexpr uint16_t kReadyRegister = 0xC00C;
constexpr uint16_t kNotReady = 0x0FFF;
constexpr uint16_t kLanesAligned = 1u << 12;
constexpr uint16_t kFaultBits = (1u << 10) | (1u << 11);
constexpr uint16_t kImageFirstRegister = 0xCC00;

// Whether the PHY's ready register reads other than 0x0FFF. A read that the bus answered with an
// error (or that was not made) says nothing of the PHY: it is no ready.
bool PhyReady(const clhs::ClhsRegisterAccess& regs, uint8_t phy) {
  const uint64_t ready = regs.MdioRead(phy, kPma, kReadyRegister);
  // Only the low 16 bits are compared, because IsMdioError judges the access by the status bits
  // above them.
  return !clhs::ClhsRegisterAccess::IsMdioError(ready) && (ready & 0xFFFF) != kNotReady;
}

// Reads the PHY's ready register until the PHY is ready: once, then up to polls further reads each
// followed by 100 ms. True when it became ready.
bool WaitPhyReady(const clhs::ClhsRegisterAccess& regs, uint8_t phy, uint32_t polls) {
  // For example, polls 40 allows up to 41 reads and 4 s of pauses.
  if (PhyReady(regs, phy)) return true;
  for (uint32_t i = 0; i < polls; ++i) {
    SleepMilliseconds(100);
    if (PhyReady(regs, phy)) return true;
  }
  return false;
}

}  // namespace

// The three writes hold the channel's exchange together. The ready wait then allows up to 41
// reads, about 4 s, and returns kPhyNotReady if the PHY does not become ready.
int ClhsController::ResetPhy(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  WithExchanges(1u << channel, [&] {
    regs.MdioWrite(phy, kPma, 0xCA12, 1);
    regs.MdioWrite(phy, kPma, 0xCA00, 0x80);
    regs.MdioWrite(phy, kPma, 0xCA12, 0);
  });
  return WaitPhyReady(regs, phy, 40) ? 0 : kPhyNotReady;
}

// Writes the set-up in a fixed order, with two 100 ms pauses. It always returns 0, and the ready
// wait at the end runs only when the channel's link is up; its result is not used.
int ClhsController::InitPhy(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  // Each write of the set-up holds the channel's exchange on its own; the pauses hold none.
  const auto write = [&](uint16_t reg, uint16_t value) {
    WithExchanges(1u << channel, [&] { regs.MdioWrite(phy, kPma, reg, value); });
  };
  write(0xC01F, 0x1C20);
  write(0xC04A, 0x5270);
  SleepMilliseconds(100);
  write(0xC017, 0xFEB0);
  write(0xC01F, 0x1C20);
  write(0xC013, 0xF341);
  // The four restart words go to the same register in table order; each is a separate write.
  for (uint16_t step : kDataPathRestart) write(kDataPathRegister, step);
  SleepMilliseconds(100);
  write(0xC003, 0x0181);
  write(0xC010, 0x448A);
  if (fecEnable_) {
    write(0xC381, 0x0001);
    write(0xC37C, 0x0C36);
  }
  // Word i goes to register 0xCC00 + i, so a full 280-word image covers 0xCC00 to 0xCD17. An empty
  // image writes nothing.
  for (size_t i = 0; i < phyImage_.size(); ++i) {
    write(static_cast<uint16_t>(kImageFirstRegister + i), phyImage_[i]);
  }
  write(0xCA00, 0x0080);
  write(0xCA12, 0);
  write(0xC214, 0x8009);
  write(0xC217, 0xFF00);
  write(0xC216, 0xCCCC);
  regs.MdioRead(phy, kPhyXs, 24);
  if (IsChannelLinkUp(channel)) WaitPhyReady(regs, phy, 50);
  return 0;
}

// Because InitPhy always returns 0, runSetUp true returns right after the set-up, and the reset
// attempts run only when runSetUp is false. Each attempt holds the control core reset, pulses the
// transceiver reset, sets the soft-reset bit and waits for it to clear. An attempt whose wait
// times out is retried, up to four attempts in all, before kRestartFailed.
int ClhsController::RestartPhy(uint32_t channel, bool runSetUp, int32_t timeoutMs,
                               uint32_t readyPolls) {
  if (channel >= clhs::kChannelCount) return kRestartFailed;
  RecursiveLockGuard guard(lock_);
  if (runSetUp && InitPhy(channel) == 0) return 0;
  clhs::ClhsRegisterAccess& regs = Registers();
  const auto phy = static_cast<uint8_t>(channel);
  const uint32_t exchanges = 1u << channel;
  for (int attempt = 0; attempt < 4; ++attempt) {
    WithExchanges(exchanges, [&] { regs.WriteControlCoreReset(1u << channel, 0x1F); });
    SleepMilliseconds(2);
    WithExchanges(exchanges, [&] {
      regs.WriteControlCoreReset(1u << channel, 0);
      regs.Write(regs.Board().transceiverReset, 1u << channel);
    });
    SleepMilliseconds(2);
    WithExchanges(exchanges, [&] {
      regs.Write(regs.Board().transceiverReset, 0);
      const auto value = static_cast<uint16_t>(regs.MdioRead(phy, kPma, kSoftResetRegister));
      regs.MdioWrite(phy, kPma, kSoftResetRegister, value | kSoftResetBit);
    });
    const uint64_t start = GetMonotonicMilliseconds();
    bool failed = false;
    // The loop ends after 100 reads whatever timeoutMs is. If those reads run out without the bit
    // clearing and without the timeout, failed stays false and the attempt goes on.
    for (int read = 0; read < 100; ++read) {
      if ((regs.MdioRead(phy, kPma, kSoftResetRegister) & kSoftResetBit) == 0) break;
      // The elapsed time is compared as a signed value, so a negative timeoutMs marks the attempt
      // failed at the first read that still shows the bit set.
      if (static_cast<int64_t>(GetMonotonicMilliseconds() - start) > timeoutMs) {
        failed = true;
        break;
      }
      SleepMilliseconds(10);
    }
    if (failed) continue;
    SleepMilliseconds(200);
    WithExchanges(exchanges, [&] {
      for (uint16_t step : kDataPathRestart) regs.MdioWrite(phy, kPma, kDataPathRegister, step);
    });
    SleepMilliseconds(100);
    WithExchanges(exchanges, [&] { regs.MdioWrite(phy, kPma, 0xCA00, 0x80); });
    if (WaitPhyReady(regs, phy, readyPolls)) return 0;
  }
  return kRestartFailed;
}

// signal changes only on a read whose bit 0 is set. With laneSignal, it also needs bit 1 clear.
// local, once seen, stays true only while the PHY XS transmit fault bit stays clear. partner needs
// the companion aligned on every poll and a clear bit 10 seen at least once. Polls are 200 ms
// apart.
int ClhsController::WaitPhyLink(uint32_t channel, uint32_t minPolls, uint32_t maxPolls,
                                bool laneSignal) {
  if (maxPolls == 0) return kNoSignal;
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  const uint8_t companion = clhs::ClhsRegisterAccess::CompanionOf(channel);
  bool signal = false;
  bool local = false;
  bool partner = false;
  for (uint32_t poll = 0; poll < maxPolls; ++poll) {
    const uint64_t detect = regs.MdioRead(phy, kPma, 10);
    if ((detect & 1) != 0) signal = laneSignal ? (detect & 2) == 0 : true;
    // For example, with minPolls 2, polls 0 to 2 run regardless, and poll 3 stops the loop if
    // there is still no signal.
    if (poll > minPolls && !signal) break;
    local = (local || (regs.MdioRead(phy, kPcs, 1) & (1u << 2)) != 0) &&
            (regs.MdioRead(phy, kPhyXs, 8) & kTransmitFault) == 0;
    partner = (regs.MdioRead(companion, kPcs, 24) & kLanesAligned) != 0 &&
              (partner || (regs.MdioRead(companion, kPcs, 8) & (1u << 10)) == 0);
    if (local && partner) break;
    SleepMilliseconds(200);
  }
  if (!signal) return kNoSignal;
  return local && partner ? 0 : kNoLink;
}

// polls 0 returns kLanesNotAligned at once. Each failed read costs 250 ms.
int ClhsController::WaitLaneAlignment(uint32_t channel, uint32_t polls) {
  for (uint32_t poll = 0; poll < polls; ++poll) {
    if ((registerAccess_->MdioRead(clhs::ClhsRegisterAccess::CompanionOf(channel), kPcs, 24) &
         kLanesAligned) != 0)
      return 0;
    SleepMilliseconds(250);
  }
  return kLanesNotAligned;
}

// A nonzero previous is passed straight through, so calls can be chained. When the faults outlast
// faultPolls, result is set, but the block-lock wait still runs and its failure takes precedence.
// faultPolls or blockLockPolls of 0 skips that phase.
int ClhsController::WaitPhyFaultsCleared(uint32_t channel, int previous, uint32_t faultPolls,
                                         uint32_t blockLockPolls) {
  if (previous != 0) return previous;
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  int result = 0;
  for (uint32_t poll = 0; poll < faultPolls; ++poll) {
    // This read of the companion's register 8 is made on every poll, but its value is not used.
    regs.MdioRead(clhs::ClhsRegisterAccess::CompanionOf(channel), kPcs, 8);
    const bool clear = (regs.MdioRead(phy, kPma, 8) & kFaultBits) == 0 &&
                       (regs.MdioRead(phy, kPcs, 8) & kFaultBits) == 0 &&
                       (regs.MdioRead(phy, kPhyXs, 8) & kFaultBits) == 0;
    if (clear) break;
    if (poll + 1 == faultPolls) {
      result = kFaultsRemain;
      break;
    }
    SleepMilliseconds(100);
  }
  for (uint32_t poll = 0; poll < blockLockPolls; ++poll) {
    // Register 33's low 16 bits must read exactly 0x8000; any other value keeps the wait going.
    if ((regs.MdioRead(phy, kPcs, 33) & 0xFFFF) == 0x8000) break;
    if (poll + 1 == blockLockPolls) return kNoBlockLock;
    SleepMilliseconds(200);
  }
  return result;
}

bool ClhsController::PhyShowsBroughtUp(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  const uint8_t companion = clhs::ClhsRegisterAccess::CompanionOf(channel);
  // For example, channel 1 gives 0xF0, which is that channel's four lane bits in the reset-done
  // registers.
  const uint64_t lanesDone = uint64_t{0xF} << (4 * channel);
  uint64_t core = 0;
  uint64_t locked = 0;
  uint64_t receiveDone = 0;
  uint64_t transmitDone = 0;
  // The cheap board-register checks come first and short-circuit, so the slower MDIO reads are
  // made only when they all pass. A failed read counts as not brought up.
  if (regs.Read(regs.Channel(channel).controlCoreReset, &core) != 0 || core != 0 ||
      regs.Read(regs.Board().transceiverLocked, &locked) != 0 || (locked >> channel & 1) == 0 ||
      regs.Read(regs.Board().transceiverRxResetDone, &receiveDone) != 0 ||
      (receiveDone & lanesDone) != lanesDone ||
      regs.Read(regs.Board().transceiverTxResetDone, &transmitDone) != 0 ||
      (transmitDone & lanesDone) != lanesDone) {
    return false;
  }
  // Two MDIO reads (the bus is every program's, 10 ms an access): the PHY ready, and the
  // companion's lanes aligned.
  if (!PhyReady(regs, phy)) return false;
  const uint64_t lanes = regs.MdioRead(companion, kPcs, 24);
  return !clhs::ClhsRegisterAccess::IsMdioError(lanes) && (lanes & kLanesAligned) != 0;
}

// The soft-reset wait has no pause between reads and gives up after 300 ms with kSoftResetTimeout.
// The data-path restart and the pauses still follow on a timeout.
int ClhsController::SoftResetPhy(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  int result = 0;
  WithExchanges(1u << channel, [&] {
    const auto value = static_cast<uint16_t>(regs.MdioRead(phy, kPma, kSoftResetRegister));
    regs.MdioWrite(phy, kPma, kSoftResetRegister, value | kSoftResetBit);
  });
  const uint64_t start = GetMonotonicMilliseconds();
  while ((regs.MdioRead(phy, kPma, kSoftResetRegister) & kSoftResetBit) != 0) {
    if (GetMonotonicMilliseconds() - start > kSoftResetLimitMs) {
      result = kSoftResetTimeout;
      break;
    }
  }
  SleepMilliseconds(200);
  WithExchanges(1u << channel, [&] {
    for (uint16_t step : kDataPathRestart) regs.MdioWrite(phy, kPma, kDataPathRegister, step);
  });
  SleepMilliseconds(100);
  return result;
}

// Each side only needs its transmit fault bit clear once; the flags then stay set. polls 0 gives
// kTransmitNotReady without any read.
int ClhsController::WaitPhyTransmitReady(uint32_t channel, uint32_t polls) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  bool phyReady = false;
  bool companionReady = false;
  if (polls == 0) return kTransmitNotReady;
  for (uint32_t poll = 0; poll < polls; ++poll) {
    phyReady = phyReady || (regs.MdioRead(phy, kPma, 8) & kTransmitFault) == 0;
    companionReady =
        companionReady || (regs.MdioRead(clhs::ClhsRegisterAccess::CompanionOf(channel), kPcs, 8) &
                           kTransmitFault) == 0;
    if (phyReady && companionReady) return 0;
    SleepMilliseconds(100);
  }
  return kTransmitNotReady;
}

}  // namespace vexa::genicam
