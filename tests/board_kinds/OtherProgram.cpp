// A second program on a board, for the tests of one camera's link work beside the work of other
// programs (PortTroubleTest.cpp). It opens the board through the frame-grabber library and the
// camera-control library and scans it; then, until the file "stop" appears in its folder, it
// reads register 0 of the camera on a port again and again, or scans the board again and again.
// Each call is one line of "calls.log" in its folder: its start on the monotonic clock and its
// time, both in microseconds, and its answer. The file "opened" holds the time in microseconds
// that opening the board took (the frame-grabber library's and the camera-control library's
// initialisation); the file "ready" appears once the calls start.
//
//   board_kinds_other_program read <board-index> <port> <folder>
//   board_kinds_other_program scan <board-index> <folder>
//
// Exit status 0 once it has stopped and written its log, 2 for wrong arguments or a board that
// cannot be opened and scanned.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "grabcore.h"
#include "vexa_genicam.h"

namespace {

constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kScanMs = 1000;

struct Call {
  int64_t startUs;
  int64_t us;
  int32_t status;
};

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// Runs call() until the stop file appears; its calls, in order.
template <typename CallFn>
std::vector<Call> CallsUntilStopped(const std::string& folder, CallFn&& call) {
  std::ofstream(folder + "/ready").flush();
  std::vector<Call> calls;
  while (!Exists(folder + "/stop")) {
    const int64_t start = NowUs();
    const int32_t status = call();
    calls.push_back({start, NowUs() - start, status});
  }
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "read" && argc == 5) || (mode == "scan" && argc == 4))) {
    std::fprintf(stderr,
                 "usage: %s read <board-index> <port> <folder>\n"
                 "       %s scan <board-index> <folder>\n",
                 argv[0], argv[0]);
    return 2;
  }
  const auto boardIndex = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string folder = argv[argc - 1];
  const int64_t openStart = NowUs();
  Fg_Struct* grabber = Fg_Init(nullptr, boardIndex);
  VgcBoardHandle* board = nullptr;
  const bool opened = grabber != nullptr && Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0) == 0;
  std::ofstream(folder + "/opened") << NowUs() - openStart << '\n';
  if (!opened || Vgc_scanPorts(board, kAllPorts, kScanMs, 0) != 0) {
    std::fprintf(stderr, "board %u cannot be opened and scanned\n", boardIndex);
    return 2;
  }
  std::vector<Call> calls;
  if (mode == "read") {
    VgcCameraHandle* camera = nullptr;
    const auto port = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (Vgc_getCamera(board, port, &camera) != 0 || Vgc_LinkConnect(board, camera) != 0) {
      std::fprintf(stderr, "no camera on port %u\n", port);
      return 2;
    }
    calls = CallsUntilStopped(folder, [&] {
      uint32_t value = 0;
      return Vgc_registerReadFromCamera(camera, &value, 0);
    });
  } else {
    calls = CallsUntilStopped(folder, [&] { return Vgc_scanPorts(board, kAllPorts, kScanMs, 0); });
  }
  Vgc_freeBoard(board);
  Fg_FreeGrabber(grabber);
  std::ofstream log(folder + "/calls.log");
  for (const Call& call : calls)
    log << call.startUs << ' ' << call.us << ' ' << call.status << '\n';
  return log ? 0 : 2;
}
