// Another program that opens a Camera Link HS board, for the tests of an opening beside the
// programs that use the board (ClhsSharedLinkTest.cpp). It opens the board through the
// frame-grabber library and the camera-control library and, with a discovery time-out above 0,
// scans it at once; else it waits, a minute at most, until the board's links are Ready. Its folder
// then holds "opened" (the time in microseconds that opening the board took), "found" (the mask of
// the ports whose camera the scan found; 0 without a scan) and last "ready". It frees the board
// once the file "stop" appears in its folder.
//
//   board_kinds_opening_program <board-index> <discovery-ms> <folder>
//
// Exit status 0 once it has freed the board, 2 for wrong arguments, a board that cannot be opened
// or links that do not come up.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "grabcore.h"
#include "vexa_genicam.h"

namespace {

constexpr uint32_t kPorts = 0x3;
constexpr uint32_t kLinkReady = 1;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// Whether both links of the board are Ready within a minute.
bool LinksReady(VgcBoardHandle* board) {
  for (int i = 0; i < 600; ++i) {
    uint32_t ready = 0;
    for (uint32_t channel = 0; channel < 2; ++channel) {
      uint32_t state = 0;
      if (Vgc_getBoardPropertyWithType(board, "CLHSLinkState", &state, VGC_PROPERTY_TYPE_UINT32,
                                       &channel) == 0 &&
          state == kLinkReady) {
        ++ready;
      }
    }
    if (ready == 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <board-index> <discovery-ms> <folder>\n", argv[0]);
    return 2;
  }
  const auto boardIndex = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto discoveryMs = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string folder = argv[3];
  const int64_t openStart = NowUs();
  Fg_Struct* grabber = Fg_Init(nullptr, boardIndex);
  VgcBoardHandle* board = nullptr;
  const bool opened = grabber != nullptr && Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0) == 0;
  std::ofstream(folder + "/opened") << NowUs() - openStart << '\n';
  if (!opened) {
    std::fprintf(stderr, "board %u cannot be opened\n", boardIndex);
    return 2;
  }
  uint32_t found = 0;
  if (discoveryMs > 0) {
    if (Vgc_scanPorts(board, kPorts, discoveryMs, 0) == 0) {
      for (uint32_t port = 0; port < 2; ++port) {
        if (Vgc_isCameraAvailable(board, port) == 1) found |= 1u << port;
      }
    }
  } else if (!LinksReady(board)) {
    std::fprintf(stderr, "the links of board %u do not come up\n", boardIndex);
    return 2;
  }
  std::ofstream(folder + "/found") << found << '\n';
  std::ofstream(folder + "/ready").flush();
  while (!Exists(folder + "/stop")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Vgc_freeBoard(board);
  Fg_FreeGrabber(grabber);
  return 0;
}
