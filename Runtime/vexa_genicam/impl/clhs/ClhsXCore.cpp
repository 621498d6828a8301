// The X-Core command channel: one message of 32-bit words sent or received per call.
#include <vexa/templates/platform/Clock.h>

#include "PollPacing.h"
#include "StatusCodes.h"
#include "clhs/ClhsRegisterAccess.h"

namespace vexa::genicam::clhs {

namespace {

using vexa::templates::platform::GetTickCount;
using vexa::templates::platform::SleepMilliseconds;

constexpr uint64_t kTxBusy = 1u << 0;
constexpr uint64_t kTxFailed = 1u << 1;
constexpr uint64_t kTxFull = 1u << 2;
constexpr uint64_t kRxAvailable = 1u << 0;
constexpr uint64_t kRxDataWaiting = 1u << 7;
constexpr uint64_t kRxError = 1u << 24;
constexpr uint64_t kRxWordValid = 1ull << 32;
constexpr uint32_t kOperationSend = 1;
constexpr uint32_t kOperationFree = 2;
constexpr uint32_t kResetPulse = 5;
// The largest GenCP message (16-bit length field, 16-byte header) in words; a receive side that
// keeps offering data words beyond it is broken, and reading ends with a receive error.
constexpr size_t kMaxMessageWords = (0xFFFF + 16 + 3) / 4;

// A wait of timeoutMs since start has run out (0: never); the tick wraps at 32 bits.
bool Expired(uint32_t start, uint32_t timeoutMs) {
  return timeoutMs != 0 && static_cast<uint32_t>(GetTickCount() - start) > timeoutMs;
}

}  // namespace

int ClhsRegisterAccess::PulseXCoreReset(uint32_t channel) const {
  WriteControlCoreReset(1u << channel, kResetPulse);
  SleepMilliseconds(2);
  WriteControlCoreReset(1u << channel, 0);
  return 0;
}

int ClhsRegisterAccess::XCoreSendMessage(uint32_t channel, const std::vector<uint32_t>& words,
                                         uint32_t timeoutMs) const {
  if (channel >= kChannelCount) return status::kInvalidPortMask;
  const ChannelRegisters& regs = channels_[channel];
  const uint32_t prefix = (static_cast<uint32_t>(xcoreCommandPrefix_[0]) << 6) |
                          (static_cast<uint32_t>(xcoreCommandPrefix_[1]) << 4);
  uint32_t start = GetTickCount();
  bool freedOnce = false;
  // A transmitter that stays busy is polled as a receive waits for an answer (PollPacing).
  PollPacing readyPacing;
  for (;;) {
    uint64_t txStatus = 0;
    if (const int result = Read(regs.txCmdStatus, &txStatus); result != 0) return result;
    const bool full = (txStatus & kTxFull) != 0;
    const bool busy = (txStatus & kTxBusy) != 0;
    if (full && busy) {
      // A transmitter that stays full and busy is reset again and again; the time-out bounds it.
      if (Expired(start, timeoutMs)) return status::kXCoreBusyTimeout;
      PulseXCoreReset(channel);
      continue;
    }
    if (full) {
      if (const int result = Write(regs.txCmdCommand, prefix | kOperationFree); result != 0) {
        return result;
      }
      if (freedOnce) {
        PulseXCoreReset(channel);
        return status::kXCoreBufferFull;
      }
      freedOnce = true;
      continue;
    }
    if (!busy) break;
    if (Expired(start, timeoutMs)) return status::kXCoreBusyTimeout;
    readyPacing.BeforeNextPoll();
  }
  for (uint32_t word : words) {
    if (Write(regs.txCmdData, word) != 0) break;  // the command goes out all the same
  }
  if (const int result = Write(regs.txCmdCommand, prefix | kOperationSend); result != 0) {
    return result;
  }
  start = GetTickCount();
  bool done = false;
  PollPacing sentPacing;
  for (;;) {
    uint64_t txStatus = 0;
    if (const int result = Read(regs.txCmdStatus, &txStatus); result != 0) return result;
    if ((txStatus & kTxBusy) == 0) done = true;
    if ((txStatus & kTxFailed) != 0) return status::kXCoreSendFailed;
    if (Expired(start, timeoutMs)) return status::kXCoreBusyTimeout;
    if (done) return 0;
    sentPacing.BeforeNextPoll();
  }
}

int ClhsRegisterAccess::XCoreReceiveMessage(uint32_t channel, std::vector<uint32_t>* words,
                                            uint32_t timeoutMs) const {
  words->clear();
  if (channel >= kChannelCount) return status::kInvalidPortMask;
  const ChannelRegisters& regs = channels_[channel];
  const uint32_t start = GetTickCount();
  PollPacing pacing;
  uint64_t rxStatus = 0;
  for (;;) {
    if (const int result = Read(regs.rxCmdStatus, &rxStatus); result != 0) return result;
    if ((rxStatus & kRxError) != 0) return status::kXCoreReceiveError;
    if ((rxStatus & kRxAvailable) != 0) break;
    if (Expired(start, timeoutMs)) return status::kXCoreNoMessage;
    pacing.BeforeNextPoll();
  }
  for (size_t reads = 0; (rxStatus & kRxDataWaiting) != 0; ++reads) {
    if (reads > kMaxMessageWords) return status::kXCoreReceiveError;
    uint64_t data = 0;
    if (const int result = Read(regs.rxCmdData, &data); result != 0) return result;
    if ((data & kRxWordValid) != 0) words->push_back(static_cast<uint32_t>(data));
    if (const int result = Read(regs.rxCmdStatus, &rxStatus); result != 0) return result;
  }
  return 0;
}

}  // namespace vexa::genicam::clhs
