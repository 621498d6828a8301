// Another program on the simulated board that every program on the test's lock names shares, for
// the tests of what one program's resets do to another's links (SharedBoardLinksTest.cpp). It
// writes one register of a board, found by its name in the board's design, or sets a Camera Link
// serial port up, through the HAL alone; or pulls or plugs back a Camera Link HS camera's cable
// through the simulation's control interface; or it opens the board through the frame-grabber
// library and the camera-control library and lets it go.
//
//   platform_sim_shared_board_program write <board-index> <register-name> <value>
//   platform_sim_shared_board_program serial <board-index> <port>
//   platform_sim_shared_board_program cable <board-index> <channel> <0|1>
//   platform_sim_shared_board_program open <board-index>
//
// Exit status 0 when the write, the set-up, the cable or the opening answered 0, 1 when it did
// not, 2 for wrong arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "grabcore.h"
#include "outside/HalEntries.h"
#include "profile/DesignProfile.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"

extern "C" {
VHalDevice* VHalInitDevice(uint32_t boardIndex, int32_t* status);
int32_t VHalFreeDevice(VHalDevice* device);
int32_t VHalRegisterWrite(VHalDevice* device, uint32_t address, uint64_t value);
int32_t VHalGetBoardInfoString(VHalDevice* device, const char* key, char* text, uint32_t size);
int32_t VHalClSerInit(VHalDevice* device, uint32_t port, uint32_t baudRate, int32_t* rxQueue,
                      int32_t* txQueue);
}

namespace {

int WriteRegister(uint32_t boardIndex, const std::string& name, uint64_t value) {
  VHalDevice* device = VHalInitDevice(boardIndex, nullptr);
  if (device == nullptr) return 1;
  char designFile[4096] = {};
  std::string error;
  int result = 1;
  if (VHalGetBoardInfoString(device, "design/file", designFile, sizeof designFile) == 0) {
    const auto design = vexa::sim::DesignProfile::Load(designFile, error);
    const uint32_t address = design ? design->AddressOf(name) : 0;
    if (address != 0 && VHalRegisterWrite(device, address, value) == 0) result = 0;
  }
  if (result != 0) std::fprintf(stderr, "cannot write %s: %s\n", name.c_str(), error.c_str());
  VHalFreeDevice(device);
  return result;
}

int SetUpSerialPort(uint32_t boardIndex, uint32_t port) {
  VHalDevice* device = VHalInitDevice(boardIndex, nullptr);
  if (device == nullptr) return 1;
  int32_t receive = 0;
  int32_t transmit = 0;
  const int32_t status = VHalClSerInit(device, port, 9600, &receive, &transmit);
  VHalFreeDevice(device);
  return status == 0 ? 0 : 1;
}

int OpenBoard(uint32_t boardIndex) {
  Fg_Struct* grabber = Fg_Init(nullptr, boardIndex);
  if (grabber == nullptr) return 1;
  VgcBoardHandle* board = nullptr;
  const int32_t opened = Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0);
  if (opened == 0) Vgc_freeBoard(board);
  Fg_FreeGrabber(grabber);
  return opened == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "write" && argc == 5) || (mode == "serial" && argc == 4) ||
        (mode == "cable" && argc == 5) || (mode == "open" && argc == 3))) {
    std::fprintf(stderr,
                 "usage: %s write <board-index> <register-name> <value>\n"
                 "       %s serial <board-index> <port>\n"
                 "       %s cable <board-index> <channel> <0|1>\n"
                 "       %s open <board-index>\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
  }
  const auto boardIndex = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (mode == "open") return OpenBoard(boardIndex);
  if (mode == "cable") {
    const auto channel = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto plugged = static_cast<int32_t>(std::strtol(argv[4], nullptr, 10));
    return VexaSimClhsSetCable(boardIndex, channel, plugged) == 0 ? 0 : 1;
  }
  if (mode == "serial") {
    return SetUpSerialPort(boardIndex, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  }
  return WriteRegister(boardIndex, argv[3], std::strtoull(argv[4], nullptr, 0));
}
