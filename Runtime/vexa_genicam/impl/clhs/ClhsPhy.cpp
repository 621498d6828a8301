// PHY routines of the Camera Link HS board whose channels run through external PHYs.
#include <vexa/templates/platform/Clock.h>

#include "clhs/ClhsController.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;
using vexa::templates::platform::SleepMilliseconds;

constexpr uint8_t kPma = 1;
constexpr uint8_t kPcs = 3;
constexpr uint16_t kSoftResetRegister = 0xC20D;
constexpr uint16_t kSoftResetBit = 1u << 1;
constexpr uint16_t kDataPathRegister = 0xC210;
constexpr uint16_t kDataPathRestart[] = {0x8000, 0x8100, 0x8000, 0};
constexpr uint64_t kSoftResetLimitMs = 300;
constexpr uint16_t kTransmitFault = 1u << 11;
constexpr int kSoftResetTimeout = -1;
constexpr int kTransmitNotReady = -3;

// The companion device on the channel's MDIO bus.
uint8_t CompanionOf(uint32_t channel) {
  return channel == 0 ? 31 : channel == 1 ? 15 : 0;
}

}  // namespace

int ClhsController::SoftResetPhy(uint32_t channel) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  int result = 0;
  const auto value = static_cast<uint16_t>(regs.MdioRead(phy, kPma, kSoftResetRegister));
  regs.MdioWrite(phy, kPma, kSoftResetRegister, value | kSoftResetBit);
  const uint64_t start = GetMonotonicMilliseconds();
  while ((regs.MdioRead(phy, kPma, kSoftResetRegister) & kSoftResetBit) != 0) {
    if (GetMonotonicMilliseconds() - start > kSoftResetLimitMs) {
      result = kSoftResetTimeout;
      break;
    }
  }
  SleepMilliseconds(200);
  for (uint16_t step : kDataPathRestart) regs.MdioWrite(phy, kPma, kDataPathRegister, step);
  SleepMilliseconds(100);
  return result;
}

int ClhsController::WaitPhyTransmitReady(uint32_t channel, uint32_t polls) {
  clhs::ClhsRegisterAccess& regs = *registerAccess_;
  const auto phy = static_cast<uint8_t>(channel);
  bool phyReady = false;
  bool companionReady = false;
  for (uint32_t poll = 0; poll < polls; ++poll) {
    phyReady = phyReady || (regs.MdioRead(phy, kPma, 8) & kTransmitFault) == 0;
    companionReady =
        companionReady || (regs.MdioRead(CompanionOf(channel), kPcs, 8) & kTransmitFault) == 0;
    if (phyReady && companionReady) return 0;
    SleepMilliseconds(100);
  }
  return kTransmitNotReady;
}

}  // namespace vexa::genicam
