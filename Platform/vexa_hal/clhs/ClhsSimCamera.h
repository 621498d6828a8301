// A simulated Camera Link HS camera: GenCP ReadMem and WriteMem over the X-Core messages of
// one or two links, the GenCP bootstrap registers with a manifest and a small GenICam
// description, the link registers (device id, link index, device configurations) and the
// re-link that follows a device-configuration change. Its state (memory, counters, re-link)
// lives in its board's state (vexa_sim/StateSpace.h), one camera for every program on the board.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vexa_sim/StateSpace.h"

namespace vexa_sim::clhs {

using Clock = std::chrono::steady_clock;
using Message = std::vector<uint32_t>;

// Faults of the camera's answers on one link; each count applies to the next commands.
struct AnswerFaults {
  uint32_t silence = 0;         // commands left unanswered
  uint32_t answeredFirst = 0;   // commands answered before the silence begins
  uint32_t pending = 0;         // pending acknowledges before the next answer
  uint32_t pendingMs = 0;       // time they ask for
  uint32_t errors = 0;          // commands refused with errorStatus
  uint32_t errorStatus = 0;     // GenCP status of a refusal
  uint32_t wrongRequestId = 0;  // acknowledges with another request id
  uint32_t shortAcks = 0;       // acknowledges cut to three words
  uint32_t stalls = 0;          // commands answered by one pending acknowledge (pendingMs) only
};

struct LinkStats {
  uint32_t commands = 0;
  uint32_t resends = 0;
  uint32_t lastRequestId = 0;
};

class ClhsSimCamera {
 public:
  // `links`: 1 or 2; `serial`: the device serial number string; its state reserved in `space`.
  ClhsSimCamera(uint32_t links, const std::string& serial, vexa::sim::StateSpace& space);

  // Answers one command message received on link `link`; returns the acknowledge messages in
  // the order the camera sends them (none when it stays silent).
  std::vector<Message> Handle(uint32_t link, const Message& command, AnswerFaults& faults,
                              Clock::time_point now);

  // True while the camera's links are down for a device-configuration change.
  bool Relinking(Clock::time_point now) const;

  // Memory access without GenCP, as seen from link `link` (false when the range is not mapped).
  bool Peek(uint32_t link, uint64_t address, uint8_t* bytes, uint32_t length) const;
  bool Poke(uint64_t address, const uint8_t* bytes, uint32_t length);

  uint32_t Links() const { return links_; }
  LinkStats Stats(uint32_t link) const { return S().stats[link & 1]; }
  uint32_t Hotplugs() const { return S().hotplugs; }

  // How long the links stay down after a device-configuration change.
  static constexpr std::chrono::milliseconds kRelinkTime{500};

 private:
  // A region of the camera's memory map; its bytes lie in memory_ from `offset` on.
  struct Region {
    uint64_t base;
    uint32_t size;
    uint32_t offset;
  };
  struct State {
    LinkStats stats[2];
    uint32_t hotplugs;
    uint32_t unused;
    int64_t relinkUntilNs;  // on the steady clock
  };

  State& S() { return (*space_)[state_]; }
  const State& S() const { return (*space_)[state_]; }
  const Region* RegionOf(uint64_t address, uint32_t length) const;
  bool Writable(uint32_t link, uint64_t address, uint32_t length) const;
  uint32_t ReadBig32(uint64_t address) const;
  void WriteBig32(uint64_t address, uint32_t value);
  // Executes a command body; returns the GenCP status and fills the acknowledge payload.
  uint16_t ReadMem(uint32_t link, const std::vector<uint8_t>& body,
                   std::vector<uint8_t>& payload) const;
  uint16_t WriteMem(uint32_t link, const std::vector<uint8_t>& body, std::vector<uint8_t>& payload,
                    Clock::time_point now);
  void AfterWrite(uint64_t address, Clock::time_point now);

  uint32_t links_;
  vexa::sim::StateSpace* space_;
  std::vector<Region> regions_;
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateSpace::Run<uint8_t> memory_;
};

}  // namespace vexa_sim::clhs
