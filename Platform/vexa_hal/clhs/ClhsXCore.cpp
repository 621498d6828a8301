/*
 * Models the host side of one X-Core channel: transmit words gather in a fixed buffer until a send
 * command hands them to the caller as one message, and camera answers queue as word runs with
 * arrival times that the receive registers hand out word by word. All state lives in the shared
 * state space, so flags, buffers and queues are common to the programs on a board.
 */
#include "ClhsXCore.h"

#include <algorithm>

namespace vexa_sim::clhs {
namespace {
bool Take(uint32_t& count) {
  if (count == 0) return false;
  --count;
  return true;
}
}  // namespace

ClhsXCore::ClhsXCore(vexa::sim::StateSpace& space)
    : space_(&space),
      state_(space.Reserve(State{})),
      tx_(space.ReserveRun<uint32_t>(kTxCapacity)),
      rxWords_(space, kRxWords),
      rx_(space, kRxMessages) {}

// The front message counts only once its visible time has passed; those behind it wait even if
// already visible.
bool ClhsXCore::MessageWaits() const {
  return !rx_.Empty() && rx_.Front().visibleAtNs <= vexa::sim::StateTimeNow();
}

void ClhsXCore::DropFront() {
  const uint32_t words = std::min(rx_.Front().words, rxWords_.Size());
  for (uint32_t i = 0; i < words; ++i) rxWords_.Pop();
  rx_.Pop();
  S().rxPos = 0;
}

void ClhsXCore::Reset() {
  State& state = S();
  state.txWords = 0;
  state.full = 0;
  state.sendFailed = 0;
  // What has arrived goes; an answer the camera has not sent yet (a late one, and those that
  // wait their turn behind it) comes after the reset.
  while (MessageWaits()) DropFront();
  S().rxPos = 0;
  S().messageEnded = 0;
}

// Words beyond kTxCapacity are discarded and only raise the full flag until a send or free clears
// it.
void ClhsXCore::WriteData(uint64_t value) {
  State& state = S();
  if (state.txWords >= kTxCapacity) {
    state.full = 1;
    return;
  }
  space_->Set(tx_, state.txWords, static_cast<uint32_t>(value));
  ++state.txWords;
}

bool ClhsXCore::WriteCommand(uint64_t value, Message& message) {
  if ((value & ~uint64_t{0xF}) != kCommandPrefix) return false;
  State& state = S();
  switch (value & 0xF) {
    case kSend:
      message.clear();
      for (uint32_t i = 0; i < std::min(state.txWords, kTxCapacity); ++i) {
        message.push_back(space_->Get(tx_, i));
      }
      state.txWords = 0;
      state.full = 0;
      return true;
    case kFree:
      state.txWords = 0;
      state.full = 0;
      state.sendFailed = 0;
      return false;
    default:
      return false;
  }
}

// A txFull fault answers 0x4 alone and leaves txBusy counts for later reads.
uint64_t ClhsXCore::TxStatus(XCoreFaults& faults) {
  if (Take(faults.txFull)) return 0x4;
  const uint64_t busy = Take(faults.txBusy) ? 0x1 : 0;
  return busy | (S().sendFailed != 0 ? 0x2 : 0) | (S().full != 0 ? 0x4 : 0);
}

void ClhsXCore::Deliver(const Message& message, std::chrono::steady_clock::time_point visibleAt) {
  // A message is queued whole or not at all: an empty one, or one arriving when either queue lacks
  // room, is dropped silently.
  if (message.empty() || rx_.Full() || message.size() > rxWords_.Capacity() - rxWords_.Size()) {
    return;
  }
  for (uint32_t word : message) rxWords_.Push(word);
  rx_.Push(Arrival{vexa::sim::StateTime(visibleAt), static_cast<uint32_t>(message.size()), 0});
}

uint64_t ClhsXCore::RxStatus(XCoreFaults& faults) {
  // The rxError fault is spent only while a message waits; it drops that message and reports bits
  // 24 and 0.
  if (MessageWaits() && Take(faults.rxError)) {
    DropFront();
    return 0x1000001;
  }
  if (!MessageWaits()) {
    S().messageEnded = 0;
    return 0;
  }
  if (S().messageEnded != 0) {
    S().messageEnded = 0;
    return 0x1;
  }
  return 0x81;
}

// Reading the last word drops the message, so the next RxStatus reports 0x1 once if another waits.
uint64_t ClhsXCore::RxData() {
  if (!MessageWaits()) return 0;
  const uint32_t words = std::min(rx_.Front().words, rxWords_.Size());
  const uint64_t word = uint64_t{1} << 32 | rxWords_.At(S().rxPos);
  if (++S().rxPos >= words) {
    DropFront();
    S().messageEnded = 1;
  }
  return word;
}

}  // namespace vexa_sim::clhs
