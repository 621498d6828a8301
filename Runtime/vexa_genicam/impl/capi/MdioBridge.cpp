/*
 * Resets Ethernet PHYs and restarts their negotiation by driving MDIO through registers that the
 * loaded design exposes by name. ResetPhys first resolves all seven register addresses, pulses the
 * reset lines of the selected ports, then for each selected PHY selects its address, writes the
 * set-up sequence and polls the basic control register until the PHY's reset bit clears. The state
 * shared by these steps is the register table, which must be filled before any write, and the
 * board's device and design taken by Open. Every MDIO transfer is paced by fixed sleeps rather
 * than by a busy flag.
 */
#include "capi/MdioBridge.h"

#include "bindings/GrabcoreBinding.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam::capi {

namespace {

using templates::platform::SleepMilliseconds;

// Looked up by index in the order of the Register enum, so entry i must name the register of
// enumerator i; reordering either list silently swaps registers.
constexpr const char* kRegisterNames[] = {"GigE_MdioRD",      "GigE_MdioWR",      "GigE_Mdio",
                                          "GigE_MdioRegAddr", "GigE_MdioPhyAddr", "MdioReadReg",
                                          "GigE_Reset"};

constexpr uint32_t kPhyCount = 4;
// One reset line per PHY in bits 0 to 3; a set bit leaves that line released.
constexpr uint32_t kAllResetLinesReleased = 0xF;
constexpr uint16_t kResetInProgress = 0x8000;  // bit 15 of the basic control register

// The PHY set-up written after the reset lines were pulsed, in order: (register, value).
// Register 0 is the clause 22 basic control register: reset, auto-negotiation, full duplex,
// 1000 Mb/s.
struct PhyWrite {
  uint8_t phyRegister;
  uint16_t value;
};
// ResetPhy writes these pairs to each PHY in this order; the last one sets bit 15 of register 0,
// the bit that ResetPhy then polls until the PHY clears it.
constexpr PhyWrite kPhySetup[] = {{29, 0x001B}, {30, 0x418F}, {29, 0x0016}, {30, 0xA2DA},
                                  {29, 0x000B}, {30, 0x0004}, {0, 0x9140}};
constexpr uint8_t kBasicControl = 0;

}  // namespace

MdioBridge::~MdioBridge() {
  if (grabber_ != nullptr) Fg_FreeGrabber(grabber_);
}

// device_ and design_ are taken from the record, so they are usable only while grabber_ is held;
// the destructor frees that record.
bool MdioBridge::Open(uint32_t boardIndex) {
  grabber_ = Fg_InitTrampoline(boardIndex);
  if (grabber_ == nullptr) return false;
  device_ = outside::BoardRecordDevice(grabber_);
  design_ = outside::BoardRecordDesign(grabber_);
  return true;
}

// Every name is looked up, even after a miss, and any name that resolves to address 0 makes the
// whole look-up fail.
bool MdioBridge::LookUpRegisters() {
  bool complete = true;
  for (int id = 0; id < kRegisterCount; ++id) {
    registers_[id] = static_cast<uint32_t>(KelGetRegisterByName(design_, kRegisterNames[id]));
    complete = complete && registers_[id] != 0;
  }
  return complete;
}

void MdioBridge::WriteRegister(Register id, uint32_t value) {
  VHalRegisterWrite(device_, registers_[id], value);
}

int32_t MdioBridge::ReadRegister(uint32_t registerId, uint16_t* value) {
  uint64_t word = 0;
  const int32_t status = VHalRegisterRead(device_, registerId, &word);
  if (status == 0) *value = static_cast<uint16_t>(word & 0xFFFF);
  return status;
}

// The address and data are set first, and the write to the strobe register then starts the
// transfer; the 100 ms wait stands in for a completion check.
void MdioBridge::MdioWrite(uint8_t phyRegister, uint16_t value) {
  WriteRegister(kRegisterAddress, phyRegister);
  WriteRegister(kWriteData, value);
  WriteRegister(kWriteStrobe, 0);
  SleepMilliseconds(100);
}

// The 50 ms after the strobe lets the read finish before the data register is sampled; the read
// status is dropped, so a failed read leaves *value unchanged.
void MdioBridge::MdioRead(uint8_t phyRegister, uint16_t* value) {
  WriteRegister(kRegisterAddress, phyRegister);
  WriteRegister(kReadStrobe, 0);
  SleepMilliseconds(50);
  ReadRegister(registers_[kReadData], value);
  SleepMilliseconds(50);
}

// The PHY address written here holds for every MdioWrite and MdioRead that follows. Each poll
// sleeps 100 ms in MdioRead, so with 10 polls a PHY has about one second.
bool MdioBridge::ResetPhy(uint32_t phy) {
  WriteRegister(kPhyAddress, phy);
  SleepMilliseconds(100);
  for (const PhyWrite& write : kPhySetup) MdioWrite(write.phyRegister, write.value);
  uint16_t control = 0;
  for (uint32_t poll = 0; poll < kMaxResetPolls; ++poll) {
    MdioRead(kBasicControl, &control);
    if ((control & kResetInProgress) == 0) return true;
  }
  return false;
}

bool MdioBridge::ResetPhys(uint32_t portMask) {
  if (!LookUpRegisters()) return false;
  WriteRegister(kResetLines, ~portMask & kAllResetLinesReleased);
  SleepMilliseconds(100);
  WriteRegister(kResetLines, kAllResetLinesReleased);
  SleepMilliseconds(100);
  for (uint32_t phy = 0; phy < kPhyCount; ++phy) {
    if ((portMask & (1u << phy)) != 0 && !ResetPhy(phy)) return false;
  }
  return true;
}

}  // namespace vexa::genicam::capi
