// The external PHYs of the MDIO board: per channel one PHY (port address 0 or 1) and its
// companion PCS device (port address 31 or 15) on the channel's clause 45 MDIO bus. The PHY
// takes the set-up sequence (its 280-word register image), a PHY reset after which it reports
// "not ready" (1.0xC00C reads 0x0FFF) for a few reads, and a soft reset whose bit clears after
// a few reads. The status registers of both devices follow the channel's link. A test can hold
// the PHY not ready for a while: it then reports "not ready" and has no link; so does a PHY that
// another program that shares the board reset or set up, for a moment.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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

  void Write(uint32_t device, uint32_t reg, uint16_t data);
  uint16_t Read(uint32_t device, uint32_t reg, bool linkUp, Clock::time_point now);

  // Until `until` the PHY reports not ready (1.0xC00C reads 0x0FFF) and has no link.
  void HoldNotReady(Clock::time_point until) { heldUntil_ = until; }
  // Another program reset the PHY, or set it up, at a time from which it is not ready until
  // `until` at the latest: a restart that ends later stays.
  void RestartedUntil(Clock::time_point until) {
    restartedUntil_ = std::max(restartedUntil_, until);
  }
  // Another program read the PHY ready at `at` after its reset or set-up: the restarts end then.
  void ReadyAgainAt(Clock::time_point at) { restartedUntil_ = std::min(restartedUntil_, at); }
  // Whether a read of the ready register has answered ready since the last reset or set-up of
  // this program's, once: the program then records it for the others.
  bool TakeReadyAgain() { return std::exchange(readyAgain_, false); }
  // Another program set the PHY up with its whole register image.
  void TakeSetUp() {
    imageConfirmed_ = kImageWords;
    imageFault_ = false;
  }
  bool Held(Clock::time_point now) const { return now < heldUntil_ || now < restartedUntil_; }

  // The image counts only when written one word each, in ascending order from 1.0xCC00, with
  // the expected values; a write to 1.0xCC00 starts a new pass.
  bool SetUp() const { return !imageFault_ && imageConfirmed_ == kImageWords; }
  uint32_t ImageWords() const { return imageConfirmed_; }
  bool ImageFault() const { return imageFault_; }
  bool Fec() const { return (Stored(1, 0xC381) & 1) != 0; }
  uint32_t Resets() const { return resets_; }
  uint32_t SoftResets() const { return softResets_; }

 private:
  uint16_t Stored(uint32_t device, uint32_t reg) const;

  std::map<uint32_t, uint16_t> regs_;
  uint32_t imageConfirmed_ = 0;  // words of the current pass written in order and as expected
  bool imageFault_ = false;      // the current pass had a word out of order or of another value
  bool resetArmed_ = false;
  uint32_t notReadyReads_ = 0;
  uint32_t softResetReads_ = 0;
  uint32_t resets_ = 0;
  uint32_t softResets_ = 0;
  Clock::time_point heldUntil_{};
  Clock::time_point restartedUntil_{};
  bool restarted_ = false;   // reset or set up by this program, not read ready since
  bool readyAgain_ = false;  // read ready since, not yet taken
};

// Status registers of the PHY and of its companion device (standard clause 45 meanings).
uint16_t LinkStatusRegister(uint32_t device, uint32_t reg, bool linkUp, bool& known);

}  // namespace vexa_sim::clhs
