/*
 * Simulates one MDIO PHY. Every write is stored in a table keyed by device and register, and
 * writes to device 1 also drive the image check and the two reset sequences. Reads of the ready
 * and soft-reset registers count down their busy reads, link status registers are built from
 * `linkUp`, and all other reads return the stored value. A reset or a completed image sets
 * `restarted`. The next ready read turns that into `readyAgain`, which TakeReadyAgain reports
 * once.
 */
#include "ClhsPhy.h"

#include <fstream>
#include <string>

#include "BoardRegistry.h"

namespace vexa_sim::clhs {
namespace {
// Device in the upper 16 bits, register in the lower: Key(1, 0xC00C) is 0x1C00C.
constexpr uint32_t Key(uint32_t device, uint32_t reg) {
  return device << 16 | (reg & 0xFFFF);
}
// Reads that a PHY reset or a soft reset keeps the PHY busy.
constexpr uint32_t kBusyReads = 3;
// Strips "#" comments, skips blank lines and parses each remaining line as hexadecimal. Values
// wider than 16 bits are truncated by the cast. Any unparsable line, a missing file or a count
// other than 280 yields an empty image.
std::vector<uint16_t> ReadImage(const std::string& path) {
  std::ifstream file(path);
  std::vector<uint16_t> words;
  std::string line;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      words.push_back(static_cast<uint16_t>(std::stoul(line, nullptr, 16)));
    } catch (const std::exception&) {
      return {};
    }
  }
  return words.size() == ClhsPhy::kImageWords ? words : std::vector<uint16_t>{};
}

}  // namespace

// The function-local static reads the file only once, on the first call; C++ makes that
// initialisation thread-safe.
const std::vector<uint16_t>& ExpectedPhyImage() {
  static const std::vector<uint16_t> image =
      ReadImage(vexa::sim::DesignDirectory() + "/clhs_x2_phy.image");
  return image;
}

// Sets `known` to false for any other register, so the caller falls back to the stored value.
uint16_t LinkStatusRegister(uint32_t device, uint32_t reg, bool linkUp, bool& known) {
  known = true;
  switch (Key(device, reg)) {
    case Key(1, 8):  // PMA/PMD status 2: transmit and receive fault
    case Key(3, 8):  // PCS status 2
    case Key(4, 8):  // PHY XS status 2
      return linkUp ? 0 : 0x0C00;
    case Key(1, 10):  // receive signal detect
      return linkUp ? 0x1 : 0;
    case Key(3, 1):  // PCS status 1: receive link, fault
      return linkUp ? 0x4 : 0x80;
    case Key(3, 24):  // lanes aligned and synchronised
    case Key(4, 24):
      return linkUp ? 0x100F : 0;
    case Key(3, 32):  // receive link status, block lock
      return linkUp ? 0x1001 : 0;
    case Key(3, 33):  // latched block lock, no errors
      return linkUp ? 0x8000 : 0;
    default:
      known = false;
      return 0;
  }
}

ClhsPhy::ClhsPhy(vexa::sim::StateSpace& space)
    : space_(&space), state_(space.Reserve(State{})), regs_(space, kRegisters) {}

uint16_t ClhsPhy::Stored(uint32_t device, uint32_t reg) const {
  return static_cast<uint16_t>(regs_.Find(Key(device, reg)));
}

void ClhsPhy::HoldNotReady(Clock::time_point until) {
  S().heldUntilNs = vexa::sim::StateTime(until);
}

bool ClhsPhy::TakeReadyAgain() {
  const bool again = S().readyAgain != 0;
  S().readyAgain = 0;
  return again;
}

bool ClhsPhy::Held(Clock::time_point now) const {
  return vexa::sim::StateTime(now) < S().heldUntilNs;
}

void ClhsPhy::Write(uint32_t device, uint32_t reg, uint16_t data) {
  regs_.Put(Key(device, reg), data);
  if (device != 1) return;
  State& state = S();
  if (reg >= kImageFirst && reg < kImageFirst + kImageWords) {
    const uint32_t index = reg - kImageFirst;
    // A write to the first word restarts the pass and clears its fault. A word out of order, such
    // as index 5 written twice, sets the fault. With an empty expected image, the first write
    // already faults.
    if (index == 0) {
      state.imageConfirmed = 0;
      state.imageFault = 0;
    }
    const std::vector<uint16_t>& expected = ExpectedPhyImage();
    if (state.imageFault == 0 && index == state.imageConfirmed && index < expected.size() &&
        data == expected[index]) {
      ++state.imageConfirmed;
      if (state.imageConfirmed == kImageWords) state.restarted = 1;
    } else {
      state.imageFault = 1;
    }
  }
  switch (reg) {
    // Bit 1 counts as a soft reset and keeps the bit reading set for the next three reads.
    case 0xC20D:
      if (data & 0x2) {
        ++state.softResets;
        state.softResetReads = kBusyReads;
        state.restarted = 1;
      }
      break;
    // A reset takes three writes: 0xCA12 = 1, then 0xCA00 = 0x80 to arm it, then 0xCA12 = 0 to
    // fire it. Any write to 0xCA12 disarms the reset.
    case 0xCA12:
      if (data == 0 && state.resetArmed != 0) {
        ++state.resets;
        state.notReadyReads = kBusyReads;
        state.restarted = 1;
      }
      state.resetArmed = 0;
      break;
    case 0xCA00:
      state.resetArmed = data == 0x80 && Stored(1, 0xCA12) == 1 ? 1 : 0;
      break;
    default:
      break;
  }
}

uint16_t ClhsPhy::Read(uint32_t device, uint32_t reg, bool linkUp, Clock::time_point now) {
  State& state = S();
  if (device == 1 && reg == 0xC00C) {
    // A hold reports not ready without using up the busy reads.
    if (Held(now)) return 0x0FFF;
    if (state.notReadyReads > 0) {
      --state.notReadyReads;
      return 0x0FFF;
    }
    if (state.restarted != 0) state.readyAgain = 1;
    state.restarted = 0;
    return 0x0123;
  }
  if (device == 1 && reg == 0xC20D) {
    // The stored soft-reset bit is masked off and shown only during the countdown, so it reads
    // clear afterwards.
    const uint16_t stored = static_cast<uint16_t>(Stored(1, 0xC20D) & ~0x2);
    if (state.softResetReads > 0) {
      --state.softResetReads;
      return stored | 0x2;
    }
    return stored;
  }
  bool known = false;
  const uint16_t status = LinkStatusRegister(device, reg, linkUp, known);
  return known ? status : Stored(device, reg);
}

}  // namespace vexa_sim::clhs
