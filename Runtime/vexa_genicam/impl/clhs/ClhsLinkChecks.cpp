// Auxiliary link checks of the controller: PHY link status, partner lanes and the link
// receiver's readiness.
#include <vexa/templates/platform/Clock.h>

#include "StatusCodes.h"
#include "clhs/ClhsController.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;

constexpr uint8_t kPcs = 3;
constexpr uint8_t kPhyXs = 4;
constexpr uint64_t kLanesAligned = 1u << 12;
constexpr uint64_t kLanes123 = 0xE;

}  // namespace

// Reads PCS register 32 of the channel's PHY once and takes link from bit 12 and lock from bit 0.
// Both out-parameters are always written, and the result is true only when both bits are set.
bool ClhsController::ReadPhyLinkStatus(uint32_t channel, bool* link, bool* lock) {
  const uint64_t status = registerAccess_->MdioRead(static_cast<uint8_t>(channel), kPcs, 32);
  *link = (status & (1u << 12)) != 0;
  *lock = (status & 1) != 0;
  return *link && *lock;
}

// Reads the companion's PCS register 24. When the aligned bit and all of bits 1 to 3 are set, it
// returns bit 0. When the aligned bit is clear, it reads registers 24 and 8 of the companion again
// and returns the channel's PHY XS register 24 with its low byte cleared. In every other case it
// returns register 24 with its low byte cleared.
int ClhsController::GetPartnerLaneStatus(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const uint8_t companion = clhs::ClhsRegisterAccess::CompanionOf(channel);
  const uint64_t lanes = regs.MdioRead(companion, kPcs, 24);
  if ((lanes & kLanesAligned) != 0 && (lanes & kLanes123) == kLanes123) {
    return static_cast<int>(lanes & 1);
  }
  if ((lanes & kLanesAligned) == 0) {
    regs.MdioRead(companion, kPcs, 24);
    regs.MdioRead(companion, kPcs, 8);
    return static_cast<int>(regs.MdioRead(static_cast<uint8_t>(channel), kPhyXs, 24) & ~0xFFull);
  }
  return static_cast<int>(lanes & ~0xFFull);
}

// Returns 0 when the companion's last read of register 24 shows its lanes aligned, and -1
// otherwise. The reads in between are made, but their values are not used.
int ClhsController::CheckPartnerAlignment(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const uint8_t companion = clhs::ClhsRegisterAccess::CompanionOf(channel);
  if ((regs.MdioRead(companion, kPcs, 1) & (1u << 7)) != 0) regs.MdioRead(companion, kPcs, 8);
  if ((regs.MdioRead(companion, kPcs, 24) & kLanesAligned) == 0) {
    regs.MdioRead(static_cast<uint8_t>(channel), kPhyXs, 24);
    regs.MdioRead(companion, kPcs, 8);
  }
  return (regs.MdioRead(companion, kPcs, 24) & kLanesAligned) != 0 ? 0 : -1;
}

// timeoutMs bounds only the wait for PHY link and lock, polled every 10 ms. The lane wait that
// follows has its own limit. The two receiver-ready waits, 25 ms apart, do not change the result.
int ClhsController::WaitChannelReady(uint32_t timeoutMs, uint32_t channel) {
  if (channel >= clhs::kChannelCount) return status::kInvalidPortMask;
  const uint64_t start = GetMonotonicMilliseconds();
  bool link = false;
  bool lock = false;
  while (!ReadPhyLinkStatus(channel, &link, &lock)) {
    if (GetMonotonicMilliseconds() - start > timeoutMs) return status::kLinkTimeout;
    SleepMilliseconds(10);
  }
  int result = 0;
  if (IsMdioBoard()) {
    int tries = 0;
    while (GetPartnerLaneStatus(channel) == 0) {
      // The count allows up to 52 lane reads with 51 pauses of 100 ms between them, about 5.1 s,
      // before giving kLinkTimeout.
      if (++tries > 51) {
        result = status::kLinkTimeout;
        break;
      }
      SleepMilliseconds(100);
    }
  } else {
    uint64_t value = 0;
    registerAccess_->Read(registerAccess_->Channel(channel).pcsStatus, &value);
  }
  registerAccess_->WaitLinkRxReady(channel);
  SleepMilliseconds(25);
  registerAccess_->WaitLinkRxReady(channel);
  return result;
}

// Counts the 5 ms retries that follow the first check. For example, with timeoutMs 20 and a
// receiver that never becomes ready, it makes about four retries and *tries reports that count.
// tries may be null.
bool ClhsController::WaitLinkRx(uint32_t channel, uint32_t timeoutMs, uint32_t* tries) {
  const uint64_t start = GetMonotonicMilliseconds();
  uint32_t repeats = 0;
  bool ready = registerAccess_->WaitLinkRxReady(channel);
  while (!ready && GetMonotonicMilliseconds() - start <= timeoutMs) {
    SleepMilliseconds(5);
    ++repeats;
    ready = registerAccess_->WaitLinkRxReady(channel);
  }
  if (tries != nullptr) *tries = repeats;
  return ready;
}

}  // namespace vexa::genicam
