// The external PHYs of the MDIO board: per channel one PHY (port address 0 or 1) and its
// companion PCS device (port address 31 or 15) on the channel's clause 45 MDIO bus. The PHY
// takes the set-up sequence (its 280-word register image), a PHY reset after which it reports
// "not ready" (1.0xC00C reads 0x0FFF) for a few reads, and a soft reset whose bit clears after
// a few reads. The status registers of both devices follow the channel's link.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>

namespace vexa_sim::clhs {

class ClhsPhy {
 public:
  static constexpr uint16_t kImageFirst = 0xCC00;
  static constexpr uint16_t kImageWords = 280;

  void Write(uint32_t device, uint32_t reg, uint16_t data);
  uint16_t Read(uint32_t device, uint32_t reg, bool linkUp);

  bool SetUp() const { return image_.all(); }
  uint32_t ImageWords() const { return static_cast<uint32_t>(image_.count()); }
  bool Fec() const { return (Stored(1, 0xC381) & 1) != 0; }
  uint32_t Resets() const { return resets_; }
  uint32_t SoftResets() const { return softResets_; }

 private:
  uint16_t Stored(uint32_t device, uint32_t reg) const;

  std::map<uint32_t, uint16_t> regs_;
  std::bitset<kImageWords> image_;
  bool resetArmed_ = false;
  uint32_t notReadyReads_ = 0;
  uint32_t softResetReads_ = 0;
  uint32_t resets_ = 0;
  uint32_t softResets_ = 0;
};

// Status registers of the PHY and of its companion device (standard clause 45 meanings).
uint16_t LinkStatusRegister(uint32_t device, uint32_t reg, bool linkUp, bool& known);

}  // namespace vexa_sim::clhs
