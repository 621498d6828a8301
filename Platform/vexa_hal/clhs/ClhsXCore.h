// The X-Core command channel of one Camera Link HS channel as the host sees it through the
// transmit data, command and status registers and the receive data and status registers. Its
// state lives in its board's state (vexa_sim/StateSpace.h), one for every program on the board.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexa_sim/StateSpace.h"

namespace vexa_sim::clhs {

using Message = std::vector<uint32_t>;

// Faults of the status registers; each count applies to the next status reads.
struct XCoreFaults {
  uint32_t txBusy = 0;   // transmit status shows busy
  uint32_t txFull = 0;   // transmit status shows the buffer full and idle
  uint32_t rxError = 0;  // receive status shows an error; the waiting message is dropped
};

class ClhsXCore {
 public:
  static constexpr uint32_t kTxCapacity = 1024;
  // Transmit command register: operations in bits 0..3 under the prefix 0x80.
  static constexpr uint64_t kCommandPrefix = 0x80;
  static constexpr uint64_t kSend = 1;
  static constexpr uint64_t kFree = 2;

  ClhsXCore() = default;
  // The channel empty, its state reserved in `space`.
  explicit ClhsXCore(vexa::sim::StateSpace& space);

  // Empties both directions of what they hold and clears the status flags (control-core
  // reset); answers still on their way from the camera (late ones) come afterwards.
  void Reset();

  // A transmit data write: appends the low 32 bits, or marks the buffer full.
  void WriteData(uint64_t value);
  // A transmit command write. Returns true for a send, with the buffered words moved to
  // `message`; the caller then reports the outcome with SetSendFailed.
  bool WriteCommand(uint64_t value, Message& message);
  void SetSendFailed(bool failed) { S().sendFailed = failed ? 1 : 0; }
  // Transmit status: bit 0 busy, bit 1 send failed, bit 2 buffer full.
  uint64_t TxStatus(XCoreFaults& faults);

  // A message from the camera, queued for the host; one that comes late shows from `visibleAt`
  // on, and the messages after it wait their turn. A message for which the channel has no room
  // is lost.
  void Deliver(const Message& message, std::chrono::steady_clock::time_point visibleAt =
                                           std::chrono::steady_clock::now());
  // Receive status: bit 0 a message waits, bit 7 words of the current message are left,
  // bit 24 receive error. Right after the last word of a message was read, bit 7 stays clear
  // for one read so that the host sees where the message ends.
  uint64_t RxStatus(XCoreFaults& faults);
  // Receive data: the next word with bit 32 set, or 0 when there is none.
  uint64_t RxData();

 private:
  struct Arrival {
    int64_t visibleAtNs;  // on the steady clock
    uint32_t words;
    uint32_t unused;
  };
  struct State {
    uint32_t txWords;
    uint32_t full;
    uint32_t sendFailed;
    uint32_t rxPos;  // words of the front message read
    uint32_t messageEnded;
    uint32_t unused;
  };
  static constexpr uint32_t kRxWords = 8192;
  static constexpr uint32_t kRxMessages = 64;

  State& S() { return (*space_)[state_]; }
  // Whether a message waits for the host now.
  bool MessageWaits() const;
  // Drops the front message and its words.
  void DropFront();

  vexa::sim::StateSpace* space_ = nullptr;
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateSpace::Run<uint32_t> tx_;
  vexa::sim::StateQueue<uint32_t> rxWords_;
  vexa::sim::StateQueue<Arrival> rx_;
};

}  // namespace vexa_sim::clhs
