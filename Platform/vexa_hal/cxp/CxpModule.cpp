// Registration of the CoaXPress firmware module with the HAL stand-in, its board keys and
// the camera test-control functions.
//
// Board keys (all optional):
//   cxp.power = 0xF                 ports with power over CoaXPress when the board starts
//   cxp.cameras = 1                 cameras plugged in (the default board has one on port 0)
//   cxp.camera<k>.port = 0          physical port of camera k's first link
//   cxp.camera<k>.links = 1         links of camera k, on consecutive ports
//   cxp.camera<k>.vendor / .model / .serial / .userid   device strings
//   cxp.camera<k>.revision = 0x20000    protocol revision
//   cxp.camera<k>.discovery = 3125  rate after power-up and connection reset (Mbit/s)
//   cxp.camera<k>.default = 6250    rate of ConnectionConfigDefault
//   cxp.camera<k>.defaultlinks = 0  links of ConnectionConfigDefault (0: all connected)
//   cxp.camera<k>.maxspeed = 12500  fastest rate the camera accepts
//   cxp.camera<k>.packetsize = 1024 ControlPacketSizeMax in bytes
#include "BoardRegistry.h"
#include "CxpFirmware.h"
#include "outside/BoardTypes.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim_cxp_control.h"

namespace vexa_sim::cxp {
namespace {

CxpBoardSetup ReadSetup(const vexa::sim::BoardDescription& d) {
  CxpBoardSetup setup;
  setup.family = vexa::boards::CoaXPressBoardFamily(d.type);
  setup.powerMask = static_cast<uint32_t>(d.GetNumber("cxp.power", 0xF).value_or(0xF));
  const uint64_t cameras = d.GetNumber("cxp.cameras", 1).value_or(1);
  uint32_t nextPort = 0;
  for (uint64_t k = 0; k < cameras && k < 4; ++k) {
    const std::string key = "cxp.camera" + std::to_string(k) + ".";
    auto number = [&](const char* name, uint64_t fallback) {
      return static_cast<uint32_t>(d.GetNumber(key + name, fallback).value_or(fallback));
    };
    auto text = [&](const char* name, const std::string& fallback) {
      return d.Get(key + name).value_or(fallback);
    };
    CameraPlug plug;
    CameraSetup& c = plug.setup;
    plug.firstPort = number("port", nextPort);
    c.connectedLinks = number("links", 1);
    c.vendorName = text("vendor", c.vendorName);
    c.modelName = text("model", c.modelName);
    c.serialNumber = text("serial", "SIM" + std::to_string(d.index) + std::to_string(k));
    c.userId = text("userid", c.userId);
    c.revision = number("revision", c.revision);
    c.discoveryMbps = number("discovery", c.discoveryMbps);
    c.defaultMbps = number("default", c.defaultMbps);
    c.defaultLinks = number("defaultlinks", 0);
    c.maxMbps = number("maxspeed", setup.family == 3 ? 12500 : 6250);
    c.controlPacketSizeMax = number("packetsize", c.controlPacketSizeMax);
    nextPort = plug.firstPort + c.connectedLinks;
    setup.cameras.push_back(std::move(plug));
  }
  return setup;
}

std::unique_ptr<vexa::sim::FirmwareModule> CreateCxpModule(vexa::sim::BoardContext& board) {
  const vexa::sim::BoardDescription& d = board.Description();
  if (!vexa::boards::IsCoaXPressBoard(d.type)) return nullptr;
  auto module = std::make_unique<CxpFirmware>(
      ReadSetup(d), [&board](const std::string& name) { return board.RegisterAddress(name); },
      board.State(), [&board](uint32_t port, uint32_t kind) { board.RecordReset(port, kind); });
  for (uint32_t address : module->ServedAddresses()) board.Claim(address, module.get());
  return module;
}

// Runs `fn` on the camera at board/port, in one access of the board.
template <typename Fn>
int32_t WithCamera(uint32_t board, uint32_t port, Fn fn) {
  return vexa::sim::WithModule<CxpFirmware>(board, [&](CxpFirmware& firmware) -> int32_t {
    SimCamera* camera = firmware.CameraOnPort(port);
    return camera != nullptr ? fn(*camera) : -1;
  });
}

}  // namespace
}  // namespace vexa_sim::cxp

VEXA_SIM_REGISTER_MODULE("cxp", &vexa_sim::cxp::CreateCxpModule);

using vexa_sim::cxp::CameraFault;
using vexa_sim::cxp::SimCamera;

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpInjectCameraFault(
    uint32_t board, uint32_t port, uint32_t fault, uint32_t count, uint32_t param) {
  if (fault < VEXA_SIM_CXP_SILENCE || fault > VEXA_SIM_CXP_SLOW_WAIT) return -2;
  return vexa_sim::cxp::WithCamera(board, port, [&](SimCamera& camera) {
    camera.InjectFault(static_cast<CameraFault>(fault), count, param);
    return 0;
  });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpPeekCameraRegister(
    uint32_t board, uint32_t port, uint32_t address, uint32_t* value) {
  if (value == nullptr) return -2;
  return vexa_sim::cxp::WithCamera(
      board, port, [&](SimCamera& camera) { return camera.PeekRegister(address, value) ? 0 : -2; });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpPokeCamera(
    uint32_t board, uint32_t port, uint32_t address, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr) return -2;
  return vexa_sim::cxp::WithCamera(board, port, [&](SimCamera& camera) {
    return camera.PokeBytes(address, bytes, length) ? 0 : -2;
  });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimCxpCameraLinkRate(uint32_t board,
                                                                                   uint32_t port,
                                                                                   uint32_t* mbps) {
  if (mbps == nullptr) return -2;
  return vexa::sim::WithModule<vexa_sim::cxp::CxpFirmware>(
      board, [&](vexa_sim::cxp::CxpFirmware& firmware) -> int32_t {
        if (firmware.CameraOnPort(port) == nullptr) return -1;
        *mbps = firmware.CameraLinkRateMbps(port);
        return 0;
      });
}
