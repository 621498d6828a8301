// Clause 45 MDIO access to the PHYs through the design's MDIO registers, and the transceiver
// reset of one channel.
#include <string>

#include <vexa/templates/platform/Clock.h>
#include <vexa/tools/logging/LogRecord.h>

#include "clhs/ClhsRegisterAccess.h"

namespace vexa::genicam::clhs {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;
using vexa::tools::logging::kLevelError;
using vexa::tools::logging::ThreadRecord;

constexpr uint64_t kMdioBusy = 1u << 17;
constexpr uint64_t kMdioErrors = 0xFu << 18;
constexpr int kMdioAttempts = 10;
// What an access that could not have its bus answers: an error status with no data.
constexpr uint64_t kMdioNotMade = 1u << 18;
// An MDIO bus finishes a command within a few microseconds; one that stays busy for this many
// status reads is not going to finish, and the access goes on with the last status read.
constexpr int kMaxBusyReads = 10000;
// A transceiver reports its lanes' reset done within milliseconds; the wait gives up after this.
constexpr uint64_t kResetDoneLimitMs = 1000;

}  // namespace

uint64_t ClhsRegisterAccess::MakeMdioCommand(uint32_t operation, uint8_t port, uint8_t device,
                                             uint16_t reg, uint16_t data) {
  return static_cast<uint64_t>(data) | (static_cast<uint64_t>(reg) << 16) |
         (static_cast<uint64_t>(device & 31) << 32) | (static_cast<uint64_t>(port & 31) << 37) |
         (static_cast<uint64_t>(operation & 3) << 42);
}

bool ClhsRegisterAccess::IsMdioError(uint64_t status) {
  return (status & kMdioErrors) != 0;
}

void ClhsRegisterAccess::WaitMdioIdle(uint32_t bus, uint64_t* status) const {
  for (int i = 0; i < kMaxBusyReads; ++i) {
    Read(board_.mdioRead[bus], status);  // a failed read keeps the value of the read before
    if ((*status & kMdioBusy) == 0) return;
  }
}

FairLock& ClhsRegisterAccess::MdioBusLock(uint32_t bus) const {
  return *mdioBusLocks_[board_.mdioWrite[0] == board_.mdioWrite[1] ? 0 : bus];
}

uint64_t ClhsRegisterAccess::MdioAccess(uint32_t operation, uint8_t port, uint8_t device,
                                        uint16_t reg, uint16_t data) const {
  const uint32_t bus = MdioBus(port);
  const uint64_t command = MakeMdioCommand(operation, port, device, reg, data);
  // The link-up tests, the board properties and the PHY sequences of every handle of the board
  // share the bus; the status read after a command must be that command's.
  FairLock& busLock = MdioBusLock(bus);
  if (!busLock.TryLockFor(kMdioBusWaitMs)) {
    if (logger_->IsEnabled(kLevelError)) {
      logger_->Log(kLevelError,
                   ThreadRecord("MDIO bus " + std::to_string(bus) + " was not let go within " +
                                std::to_string(kMdioBusWaitMs) + " ms (thread " +
                                std::to_string(busLock.Holder()) + "); the access is not made")
                       .c_str(),
                   0, 0);
    }
    return kMdioNotMade;
  }
  const FairLockGuard busGuard(busLock, kAdoptLock);
  // Other programs on the board index use the bus too: a real board's bus is one for them all.
  if (!registerLock_.TryLockFor(kMdioBusWaitMs, "the MDIO access is not made")) return kMdioNotMade;
  const NamedLockGuard registerGuard(registerLock_, kAdoptLock);
  uint64_t status = 0;
  for (int attempt = 1; attempt <= kMdioAttempts; ++attempt) {
    WaitMdioIdle(bus, &status);
    Write(board_.mdioWrite[bus], command);
    SleepMilliseconds(10);
    WaitMdioIdle(bus, &status);
    if (!IsMdioError(status)) break;
  }
  return status;
}

bool ClhsRegisterAccess::IsResetRequired() const {
  for (uint8_t phy = 0; phy < 2; ++phy) MdioRead(phy, 4, 24);
  for (uint8_t phy = 0; phy < 2; ++phy) MdioRead(phy, 1, 0xC381);
  return !IsGlobalResetDone();
}

void ClhsRegisterAccess::HoldGtxReset(uint32_t channel, bool held) const {
  if (channel >= kChannelCount) return;
  Write(board_.transceiverReset, held ? uint64_t{1} << channel : 0);
}

void ClhsRegisterAccess::WaitGtxResetDone(uint32_t channel) const {
  if (channel >= kChannelCount) return;
  const uint64_t bit = 1u << channel;
  const uint64_t start = GetMonotonicMilliseconds();
  auto waitFor = [&](uint32_t address, uint64_t mask) {
    for (;;) {
      uint64_t value = 0;
      if (Read(address, &value) == 0 && (value & mask) == mask) return true;
      if (GetMonotonicMilliseconds() - start > kResetDoneLimitMs) return false;
    }
  };
  if (!waitFor(board_.transceiverLocked, bit)) return;
  const uint64_t lanes = 0xFull << (4 * channel);
  if (!waitFor(board_.transceiverRxResetDone, lanes)) return;
  waitFor(board_.transceiverTxResetDone, lanes);
}

}  // namespace vexa::genicam::clhs
