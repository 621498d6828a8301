// The external PHYs of the MDIO board: per channel one PHY (port address 0 or 1) and its
// companion PCS device (port address 31 or 15) on the channel's clause 45 MDIO bus. The PHY
// takes the set-up sequence (its 280-word register image), a PHY reset after which it reports
// "not ready" (1.0xC00C reads 0x0FFF) for a few reads, and a soft reset whose bit clears after
// a few reads. The status registers of both devices follow the channel's link. A test can hold
// the PHY not ready for a while: it then reports "not ready" and has no link. Its state lives in
// its board's state (vexa_sim/StateSpace.h), one PHY for every program on the board.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "vexa_sim/StateSpace.h"

namespace vexa_sim::clhs {

// The register image the PHY expects, read once from clhs_x2_phy.image in the designs folder
// (one hexadecimal word per line, "#" comments); empty when the file is missing or unreadable,
// and then no set-up ever completes.
const std::vector<uint16_t>& ExpectedPhyImage();

class ClhsPhy {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint16_t kImageFirst = 0xCC00;
  static constexpr uint16_t kImageWords = 280;

  ClhsPhy() = default;
  // The PHY at power-up, its state reserved in `space`.
  explicit ClhsPhy(vexa::sim::StateSpace& space);

  void Write(uint32_t device, uint32_t reg, uint16_t data);
  uint16_t Read(uint32_t device, uint32_t reg, bool linkUp, Clock::time_point now);

  // Until `until` the PHY reports not ready (1.0xC00C reads 0x0FFF) and has no link.
  void HoldNotReady(Clock::time_point until);
  // Whether a read of the ready register has answered ready since the last reset or set-up, once:
  // the board then records it.
  bool TakeReadyAgain();
  bool Held(Clock::time_point now) const;

  // The image counts only when written one word each, in ascending order from 1.0xCC00, with
  // the expected values; a write to 1.0xCC00 starts a new pass.
  bool SetUp() const { return S().imageFault == 0 && S().imageConfirmed == kImageWords; }
  uint32_t ImageWords() const { return S().imageConfirmed; }
  bool ImageFault() const { return S().imageFault != 0; }
  bool Fec() const { return (Stored(1, 0xC381) & 1) != 0; }
  uint32_t Resets() const { return S().resets; }
  uint32_t SoftResets() const { return S().softResets; }

 private:
  struct State {
    uint32_t imageConfirmed;  // words of the current pass written in order and as expected
    uint32_t imageFault;      // the current pass had a word out of order or of another value
    uint32_t resetArmed;
    uint32_t notReadyReads;
    uint32_t softResetReads;
    uint32_t resets;
    uint32_t softResets;
    uint32_t restarted;   // reset or set up, not read ready since
    uint32_t readyAgain;  // read ready since, not yet taken
    uint32_t unused;
    int64_t heldUntilNs;  // on the steady clock
  };
  // The registers a PHY keeps (its image, and the few others written).
  static constexpr uint32_t kRegisters = 512;

  State& S() { return (*space_)[state_]; }
  const State& S() const { return (*space_)[state_]; }
  uint16_t Stored(uint32_t device, uint32_t reg) const;

  vexa::sim::StateSpace* space_ = nullptr;
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateTable<uint32_t> regs_;
};

// Status registers of the PHY and of its companion device (standard clause 45 meanings).
uint16_t LinkStatusRegister(uint32_t device, uint32_t reg, bool linkUp, bool& known);

}  // namespace vexa_sim::clhs
