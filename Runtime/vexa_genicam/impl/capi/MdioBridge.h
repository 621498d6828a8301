// MDIO access to the Ethernet PHYs of a board's camera ports through registers of the loaded
// hardware design, on a frame-grabber record of its own for the board.
#pragma once

#include <array>
#include <cstdint>

#include "outside/BoardRecord.h"

namespace vexa::genicam::capi {

class MdioBridge {
 public:
  // PHY resets that have not completed after this many polls of the control register (100 ms
  // each; a PHY completes its reset within half a second) fail the reset.
  static constexpr uint32_t kMaxResetPolls = 10;

  MdioBridge() = default;
  // Frees the record opened by Open.
  ~MdioBridge();
  MdioBridge(const MdioBridge&) = delete;
  MdioBridge& operator=(const MdioBridge&) = delete;

  // Opens the board through the frame-grabber library; false when it gives no record.
  bool Open(uint32_t boardIndex);

  // Resets the PHYs of the ports selected by bits 0 to 3 of portMask and restarts their
  // auto-negotiation at 1000 Mb/s full duplex. False, with nothing written, when the design
  // lacks one of the MDIO registers; false when a PHY does not leave its reset.
  bool ResetPhys(uint32_t portMask);

 private:
  // The design registers, in look-up order.
  enum Register {
    kReadStrobe,
    kWriteStrobe,
    kWriteData,
    kRegisterAddress,
    kPhyAddress,
    kReadData,
    kResetLines,
    kRegisterCount
  };

  bool LookUpRegisters();
  void WriteRegister(Register id, uint32_t value);
  // Reads a design register; the HAL's status, with *value set to the low 16 bits on success.
  int32_t ReadRegister(uint32_t registerId, uint16_t* value);
  void MdioWrite(uint8_t phyRegister, uint16_t value);
  // The PHY register's value; *value stays as it was when the read fails.
  void MdioRead(uint8_t phyRegister, uint16_t* value);
  bool ResetPhy(uint32_t phy);

  std::array<uint32_t, kRegisterCount> registers_{};
  Fg_Struct* grabber_ = nullptr;
  VHalDevice* device_ = nullptr;
  KelDesign* design_ = nullptr;
};

}  // namespace vexa::genicam::capi
