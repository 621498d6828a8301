#include "ClhsXCore.h"

namespace vexa_sim::clhs {
namespace {
bool Take(uint32_t& count) {
  if (count == 0) return false;
  --count;
  return true;
}
}  // namespace

void ClhsXCore::Reset() {
  tx_.clear();
  full_ = false;
  sendFailed_ = false;
  // What has arrived goes; an answer the camera has not sent yet (a late one, and those that
  // wait their turn behind it) comes after the reset.
  const auto now = std::chrono::steady_clock::now();
  while (!rx_.empty() && rx_.front().visibleAt <= now) rx_.pop_front();
  rxPos_ = 0;
  messageEnded_ = false;
}

void ClhsXCore::WriteData(uint64_t value) {
  if (tx_.size() >= kTxCapacity) {
    full_ = true;
    return;
  }
  tx_.push_back(static_cast<uint32_t>(value));
}

bool ClhsXCore::WriteCommand(uint64_t value, Message& message) {
  if ((value & ~uint64_t{0xF}) != kCommandPrefix) return false;
  switch (value & 0xF) {
    case kSend:
      message.swap(tx_);
      tx_.clear();
      full_ = false;
      return true;
    case kFree:
      tx_.clear();
      full_ = false;
      sendFailed_ = false;
      return false;
    default:
      return false;
  }
}

uint64_t ClhsXCore::TxStatus(XCoreFaults& faults) {
  if (Take(faults.txFull)) return 0x4;
  const uint64_t busy = Take(faults.txBusy) ? 0x1 : 0;
  return busy | (sendFailed_ ? 0x2 : 0) | (full_ ? 0x4 : 0);
}

uint64_t ClhsXCore::RxStatus(XCoreFaults& faults) {
  if (MessageWaits() && Take(faults.rxError)) {
    rx_.pop_front();
    rxPos_ = 0;
    return 0x1000001;
  }
  if (!MessageWaits()) {
    messageEnded_ = false;
    return 0;
  }
  if (messageEnded_) {
    messageEnded_ = false;
    return 0x1;
  }
  return 0x81;
}

uint64_t ClhsXCore::RxData() {
  if (!MessageWaits()) return 0;
  const uint64_t word = uint64_t{1} << 32 | rx_.front().message[rxPos_];
  if (++rxPos_ >= rx_.front().message.size()) {
    rx_.pop_front();
    rxPos_ = 0;
    messageEnded_ = true;
  }
  return word;
}

}  // namespace vexa_sim::clhs
