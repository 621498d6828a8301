// Registration of the Camera Link HS firmware module with the HAL stand-in, its board keys
// and the test-control functions of vexa_sim_clhs_control.h.
//
// Board keys (all optional):
//   clhs.channels = 3            channels with a camera cable plugged in
//   clhs.dual = 0                1: one camera, master link on channel 0, extension on 1
//   clhs.extension = 0           channels whose camera's master link is not on this board
//   clhs.applet_master = 0x21    DiscoveryAppletMasterID (one nibble per applet port)
//   clhs.applet_extension = 0x0  DiscoveryAppletExtensionID
#include "BoardRegistry.h"
#include "ClhsFirmware.h"
#include "outside/BoardTypes.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"

namespace vexa_sim::clhs {
namespace {

// Each board key falls back to its default twice: once as the default given to GetNumber and again
// through value_or. The board index and whether the board has MDIO PHYs come from the description
// itself, not from keys. The channel and extension masks are narrowed to 32 bits.
ClhsBoardSetup ReadSetup(const vexa::sim::BoardDescription& d) {
  ClhsBoardSetup setup;
  setup.boardIndex = d.index;
  setup.mdioBoard = vexa::boards::IsMdioBoard(d.type);
  setup.cableMask = static_cast<uint32_t>(d.GetNumber("clhs.channels", 3).value_or(3));
  setup.dualLinkCamera = d.GetNumber("clhs.dual", 0).value_or(0) != 0;
  setup.extensionMask = static_cast<uint32_t>(d.GetNumber("clhs.extension", 0).value_or(0));
  setup.appletMasterIds = d.GetNumber("clhs.applet_master", 0x21).value_or(0x21);
  setup.appletExtensionIds = d.GetNumber("clhs.applet_extension", 0).value_or(0);
  return setup;
}

// Returns nullptr for any board type that is not Camera Link HS. The two lambdas capture `board`
// by reference, so the module's register lookups and reset records are only valid while that board
// context lives.
std::unique_ptr<vexa::sim::FirmwareModule> CreateClhsModule(vexa::sim::BoardContext& board) {
  const vexa::sim::BoardDescription& d = board.Description();
  if (!vexa::boards::IsCameraLinkHsBoard(d.type)) return nullptr;
  auto module = std::make_unique<ClhsFirmware>(
      ReadSetup(d), [&board](const std::string& name) { return board.RegisterAddress(name); },
      board.State(), [&board](uint32_t port, uint32_t kind) { board.RecordReset(port, kind); });
  // Claims every address the firmware serves, so register accesses at those addresses are routed
  // to this module. The raw pointer stays valid after the return because moving the unique_ptr
  // does not move the object.
  for (uint32_t address : module->ServedAddresses()) board.Claim(address, module.get());
  return module;
}

// Runs `fn` on the firmware of a board, in one access of the board; -1 without one.
template <typename Fn>
int32_t WithFirmware(uint32_t board, uint32_t channel, Fn fn) {
  // The channel is checked before the board is looked up. A channel above 1 therefore yields
  // VEXA_SIM_E_ARGUMENT even when the board does not exist.
  if (channel > 1) return VEXA_SIM_E_ARGUMENT;
  return vexa::sim::WithModule<ClhsFirmware>(board, fn);
}

}  // namespace
}  // namespace vexa_sim::clhs

// Registers the factory under "clhs". The registry calls it per board, and a nullptr result leaves
// that board without this module.
VEXA_SIM_REGISTER_MODULE("clhs", &vexa_sim::clhs::CreateClhsModule);

// extern "C" keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define VEXA_SIM_CLHS_EXPORT extern "C" __attribute__((visibility("default")))

using vexa_sim::clhs::ClhsFirmware;
using vexa_sim::clhs::ClhsPhy;
using vexa_sim::clhs::ClhsSimCamera;
using vexa_sim::clhs::WithFirmware;

// A false return from InjectFault is reported as VEXA_SIM_E_ARGUMENT.
VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsInjectFault(uint32_t board, uint32_t channel,
                                                    uint32_t fault, uint32_t count,
                                                    uint32_t param) {
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    return firmware.InjectFault(channel, fault, count, param) ? 0 : VEXA_SIM_E_ARGUMENT;
  });
}

VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsSetCable(uint32_t board, uint32_t channel,
                                                 int32_t plugged) {
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    firmware.SetCable(channel, plugged != 0);
    return 0;
  });
}

// The output pointer is checked before any board access, so a null pointer returns
// VEXA_SIM_E_ARGUMENT without touching the firmware.
VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsLinkUp(uint32_t board, uint32_t channel, int32_t* up) {
  if (up == nullptr) return VEXA_SIM_E_ARGUMENT;
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    *up = firmware.LinkUp(channel) ? 1 : 0;
    return 0;
  });
}

VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsLedMode(uint32_t board, uint32_t channel, uint32_t* mode) {
  if (mode == nullptr) return VEXA_SIM_E_ARGUMENT;
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    *mode = firmware.LedMode(channel);
    return 0;
  });
}

// Commands, resends and the last request id are per link. The hotplug count belongs to the whole
// camera, so both channels of a dual-link camera report the same value. A channel with no camera
// gives VEXA_SIM_E_NO_BOARD even though the board exists.
VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsCameraStats(uint32_t board, uint32_t channel,
                                                    VexaSimClhsCameraCounters* stats) {
  if (stats == nullptr) return VEXA_SIM_E_ARGUMENT;
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    const bool found = firmware.WithCamera(channel, [&](ClhsSimCamera& camera, uint32_t link) {
      const auto& linkStats = camera.Stats(link);
      *stats = {linkStats.commands, linkStats.resends, linkStats.lastRequestId, camera.Hotplugs()};
    });
    return found ? 0 : VEXA_SIM_E_NO_BOARD;
  });
}

// Returns VEXA_SIM_E_NO_BOARD when the channel has no camera, and VEXA_SIM_E_ARGUMENT when the
// camera does not map the address range. The peek goes through this channel's link index.
VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsPeekCamera(uint32_t board, uint32_t channel,
                                                   uint64_t address, uint8_t* bytes,
                                                   uint32_t length) {
  if (bytes == nullptr) return VEXA_SIM_E_ARGUMENT;
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    bool mapped = false;
    const bool found = firmware.WithCamera(channel, [&](ClhsSimCamera& camera, uint32_t link) {
      mapped = camera.Peek(link, address, bytes, length);
    });
    return !found ? VEXA_SIM_E_NO_BOARD : mapped ? 0 : VEXA_SIM_E_ARGUMENT;
  });
}

VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsPokeCamera(uint32_t board, uint32_t channel,
                                                   uint64_t address, const uint8_t* bytes,
                                                   uint32_t length) {
  if (bytes == nullptr) return VEXA_SIM_E_ARGUMENT;
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    bool mapped = false;
    // Unlike a peek, a poke ignores the link index and writes to the camera as a whole.
    const bool found = firmware.WithCamera(channel, [&](ClhsSimCamera& camera, uint32_t) {
      mapped = camera.Poke(address, bytes, length);
    });
    return !found ? VEXA_SIM_E_NO_BOARD : mapped ? 0 : VEXA_SIM_E_ARGUMENT;
  });
}

// A board without PHYs gives VEXA_SIM_E_NO_BOARD. The overlap count belongs to the channel's MDIO
// bus, not to the PHY.
VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsPhy(uint32_t board, uint32_t channel,
                                            VexaSimClhsPhyState* state) {
  if (state == nullptr) return VEXA_SIM_E_ARGUMENT;
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    const bool found = firmware.WithPhy(channel, [&](const ClhsPhy& phy, uint32_t overlaps) {
      *state = {phy.ImageWords(), phy.SetUp() ? 1u : 0u, phy.Fec() ? 1u : 0u,
                phy.Resets(),     phy.SoftResets(),      phy.ImageFault() ? 1u : 0u,
                overlaps};
    });
    return found ? 0 : VEXA_SIM_E_NO_BOARD;
  });
}

VEXA_SIM_CLHS_EXPORT int32_t VexaSimClhsHoldPhyNotReady(uint32_t board, uint32_t channel,
                                                        uint32_t ms) {
  return WithFirmware(board, channel, [&](ClhsFirmware& firmware) {
    return firmware.HoldPhyNotReady(channel, ms) ? 0 : VEXA_SIM_E_NO_BOARD;
  });
}
