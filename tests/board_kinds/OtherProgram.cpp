// A second program on a board, for the tests of one program's work beside the work of other
// programs (PortTroubleTest.cpp, OpeningBesideUseTest.cpp, ClhsSharedLinkTest.cpp). It opens the
// board through the frame-grabber library and the camera-control library and, but for "open" and
// "hold", scans it; then, until the file "stop" appears in its folder, it reads register 0 of the
// camera on a port again and again, or scans the board again and again. Each call is one line of
// "calls.log" in its folder: its start on the monotonic clock and its time, both in microseconds,
// and its answer. The file "opened" holds the time in microseconds that opening the board took
// (the frame-grabber library's and the camera-control library's initialisation); the file "ready"
// appears once the calls start.
//
//   board_kinds_other_program read <board-index> <port> <folder>
//   board_kinds_other_program scan <board-index> <folder>
//   board_kinds_other_program stream <board-index> <port> <folder>
//   board_kinds_other_program open <board-index> <folder>
//   board_kinds_other_program hold <board-index> <discovery-ms> <folder>
//   board_kinds_other_program hold-reset <board-index> <discovery-ms> <folder>
//   board_kinds_other_program tour <board-index> <reads> <folder>
//   board_kinds_other_program serial <board-index> <port> <baud> <folder>
//
// "stream" opens the board with the acquisition applet Grabmono (which loads its design into the
// board), acquires pictures from the applet's camera simulator all the while, and reads as
// "read" does; each wait for the next picture is a line of "pictures.log", its answer 0 once the
// picture came, else the frame-grabber library's code. "open" opens the board, frees it at once
// and ends: its one call, the camera-control library's initialisation, is the line of
// "calls.log". "hold" opens the board and, with a discovery time-out above 0, scans it with that
// time-out ("found" holds the mask of the ports whose camera the scan found), else waits, a minute
// at most, until the board's Camera Link HS links are Ready; then it holds the board, making no
// call, until "stop" appears. "hold-reset" does what "hold" does, its opening forcing the reset of
// the board's links (bit 0 of Vgc_initBoardEx's second argument). "tour" opens the board, scans
// it, links every camera the scan found and reads register 0 of each that many times, then frees
// the board and ends without a stop: its scan is the line of "scans.log" ("found" holds the mask
// of the ports whose camera it found), its link
// connections those of "connects.log" and its reads those of "calls.log". "serial" sets a Camera
// Link serial port of the board up at that baud rate through the simulated HAL itself
// (VHalClSerInit), as a program that drives the board without the camera-control library does,
// and ends; the HAL's answer is the line of "calls.log".
//
// Exit status 0 once it has stopped and written its log, 2 for wrong arguments or a board that
// cannot be opened and scanned.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "grabcore.h"
#include "grabmono_parameters.h"
#include "vexa_genicam.h"

// The simulated HAL's device, as its functions name it.
struct VHalDevice;

namespace {

constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kScanMs = 1000;
// The applet's camera simulator: 100 pictures a second, each waited for at most 2 s.
constexpr double kPicturesPerSecond = 100;
constexpr int32_t kPictureWaitSeconds = 2;
constexpr uint32_t kLinkReady = 1;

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

// Writes the calls, one a line; false when the file was not written.
bool WriteLog(const std::string& path, const std::vector<Call>& calls) {
  std::ofstream log(path);
  for (const Call& call : calls)
    log << call.startUs << ' ' << call.us << ' ' << call.status << '\n';
  log.flush();
  return static_cast<bool>(log);
}

// Sets the applet's camera simulator going and acquires its pictures without end; false when the
// applet refuses.
bool StartPictures(Fg_Struct* grabber) {
  uint32_t source = FG_CAMERASIMULATOR;
  uint32_t mode = FG_FRAMERATE;
  double rate = kPicturesPerSecond;
  return Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_ENABLE, &source, 0, 2) == 0 &&
         Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_SELECT_MODE, &mode, 0, 2) == 0 &&
         Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_FRAMERATE, &rate, 0, 5) == 0 &&
         Fg_AcquireEx(grabber, 0, 0, 0, nullptr) == 0;
}

// Waits for one picture after the other until the stop file appears; each wait, in order.
std::vector<Call> PicturesUntilStopped(Fg_Struct* grabber, const std::string& folder) {
  std::vector<Call> waits;
  for (int64_t picture = 1; !Exists(folder + "/stop"); ++picture) {
    const int64_t start = NowUs();
    const int64_t last =
        Fg_getLastPicNumberBlockingEx(grabber, picture, 0, kPictureWaitSeconds, nullptr);
    const auto status = static_cast<int32_t>(last >= picture ? 0 : last < 0 ? last : -1);
    waits.push_back({start, NowUs() - start, status});
  }
  return waits;
}

// Whether both Camera Link HS links of the board are Ready within a minute.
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

// Scans the board with the discovery time-out (0: waits for its links instead) and writes the
// ports whose camera it found to "found"; false when the links did not come up.
bool ScanOrWaitForLinks(VgcBoardHandle* board, uint32_t discoveryMs, const std::string& folder) {
  uint32_t found = 0;
  if (discoveryMs == 0) {
    if (!LinksReady(board)) return false;
  } else if (Vgc_scanPorts(board, kAllPorts, discoveryMs, 0) == 0) {
    for (uint32_t port = 0; port < 4; ++port) {
      if (Vgc_isCameraAvailable(board, port) == 1) found |= 1u << port;
    }
  }
  std::ofstream(folder + "/found") << found << '\n';
  return true;
}

// Runs call() and adds it to calls.
template <typename CallFn>
int32_t Timed(std::vector<Call>& calls, CallFn&& call) {
  const int64_t start = NowUs();
  const int32_t status = call();
  calls.push_back({start, NowUs() - start, status});
  return status;
}

// "tour": scans the board, links every camera found and reads each `reads` times, then frees the
// board; false when a log was not written.
bool Tour(VgcBoardHandle* board, int reads, const std::string& folder) {
  std::vector<Call> scans;
  std::vector<Call> connects;
  std::vector<Call> calls;
  uint32_t found = 0;
  if (Timed(scans, [&] { return Vgc_scanPorts(board, kAllPorts, kScanMs, 0); }) == 0) {
    for (uint32_t port = 0; port < 4; ++port) {
      if (Vgc_isCameraAvailable(board, port) == 1) found |= 1u << port;
    }
  }
  std::ofstream(folder + "/found") << found << '\n';
  std::vector<VgcCameraHandle*> cameras;
  for (uint32_t port = 0; port < 4; ++port) {
    VgcCameraHandle* camera = nullptr;
    if ((found & (1u << port)) == 0 || Vgc_getCamera(board, port, &camera) != 0) continue;
    if (Timed(connects, [&] { return Vgc_LinkConnect(board, camera); }) == 0) {
      cameras.push_back(camera);
    }
  }
  for (int i = 0; i < reads; ++i) {
    for (VgcCameraHandle* camera : cameras) {
      Timed(calls, [&] {
        uint32_t value = 0;
        return Vgc_registerReadFromCamera(camera, &value, 0);
      });
    }
  }
  Vgc_freeBoard(board);
  return WriteLog(folder + "/scans.log", scans) && WriteLog(folder + "/connects.log", connects) &&
         WriteLog(folder + "/calls.log", calls);
}

// "serial": sets the serial port up through the simulated HAL of the installation; the HAL's
// answer (-1 where it cannot be reached).
int32_t SetUpSerialPort(uint32_t boardIndex, uint32_t port, uint32_t baud) {
  const char* installation = std::getenv("VEXADIR5_64");
  void* hal = installation != nullptr
                  ? dlopen((std::string(installation) + "/bin/libvexa_hal.so").c_str(), RTLD_NOW)
                  : nullptr;
  const auto init = reinterpret_cast<VHalDevice* (*)(uint32_t, int32_t*)>(
      hal != nullptr ? dlsym(hal, "VHalInitDevice") : nullptr);
  const auto setUp = reinterpret_cast<int32_t (*)(VHalDevice*, uint32_t, uint32_t, int32_t*,
                                                  int32_t*)>(
      hal != nullptr ? dlsym(hal, "VHalClSerInit") : nullptr);
  const auto free = reinterpret_cast<int32_t (*)(VHalDevice*)>(
      hal != nullptr ? dlsym(hal, "VHalFreeDevice") : nullptr);
  if (init == nullptr || setUp == nullptr || free == nullptr) return -1;
  int32_t status = 0;
  VHalDevice* device = init(boardIndex, &status);
  if (device == nullptr) return status != 0 ? status : -1;
  int32_t receive = -1;
  int32_t transmit = -1;
  const int32_t answer = setUp(device, port, baud, &receive, &transmit);
  free(device);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool onePort = mode == "read" || mode == "stream";
  const bool holds = mode == "hold" || mode == "hold-reset";
  if (!((onePort && argc == 5) || ((holds || mode == "tour") && argc == 5) ||
        (mode == "serial" && argc == 6) ||
        ((mode == "scan" || mode == "open") && argc == 4))) {
    std::fprintf(stderr,
                 "usage: %s read <board-index> <port> <folder>\n"
                 "       %s scan <board-index> <folder>\n"
                 "       %s stream <board-index> <port> <folder>\n"
                 "       %s open <board-index> <folder>\n"
                 "       %s hold <board-index> <discovery-ms> <folder>\n"
                 "       %s hold-reset <board-index> <discovery-ms> <folder>\n"
                 "       %s tour <board-index> <reads> <folder>\n"
                 "       %s serial <board-index> <port> <baud> <folder>\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
  }
  const auto boardIndex = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string folder = argv[argc - 1];
  if (mode == "serial") {
    const int64_t start = NowUs();
    const int32_t answer =
        SetUpSerialPort(boardIndex, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                        static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    return WriteLog(folder + "/calls.log", {{start, NowUs() - start, answer}}) ? 0 : 2;
  }
  const int64_t openStart = NowUs();
  Fg_Struct* grabber = Fg_Init(mode == "stream" ? "Grabmono" : nullptr, boardIndex);
  VgcBoardHandle* board = nullptr;
  const int32_t initialised =
      grabber != nullptr ? Vgc_initBoardEx(grabber, mode == "hold-reset" ? 1 : 0, &board, 0xFFFF, 0)
                         : -1;
  const int64_t openedUs = NowUs() - openStart;
  std::ofstream(folder + "/opened") << openedUs << '\n';
  if (mode == "open") {
    if (initialised == 0) Vgc_freeBoard(board);
    if (grabber != nullptr) Fg_FreeGrabber(grabber);
    return WriteLog(folder + "/calls.log", {{openStart, openedUs, initialised}}) ? 0 : 2;
  }
  if (holds) {
    const auto discoveryMs = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (initialised != 0 || !ScanOrWaitForLinks(board, discoveryMs, folder)) {
      std::fprintf(stderr, "board %u cannot be opened, or its links do not come up\n", boardIndex);
      return 2;
    }
    std::ofstream(folder + "/ready").flush();
    while (!Exists(folder + "/stop")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Vgc_freeBoard(board);
    Fg_FreeGrabber(grabber);
    return WriteLog(folder + "/calls.log", {}) ? 0 : 2;
  }
  if (mode == "tour") {
    const bool toured = initialised == 0 && Tour(board, std::atoi(argv[3]), folder);
    if (grabber != nullptr) Fg_FreeGrabber(grabber);
    return toured ? 0 : 2;
  }
  if (initialised != 0 || Vgc_scanPorts(board, kAllPorts, kScanMs, 0) != 0) {
    std::fprintf(stderr, "board %u cannot be opened and scanned\n", boardIndex);
    return 2;
  }
  std::vector<Call> calls;
  std::vector<Call> pictures;
  if (onePort) {
    VgcCameraHandle* camera = nullptr;
    const auto port = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (Vgc_getCamera(board, port, &camera) != 0 || Vgc_LinkConnect(board, camera) != 0) {
      std::fprintf(stderr, "no camera on port %u\n", port);
      return 2;
    }
    const bool streams = mode == "stream";
    if (streams && !StartPictures(grabber)) {
      std::fprintf(stderr, "the applet acquires no pictures\n");
      return 2;
    }
    std::thread waits;
    if (streams) waits = std::thread([&] { pictures = PicturesUntilStopped(grabber, folder); });
    calls = CallsUntilStopped(folder, [&] {
      uint32_t value = 0;
      return Vgc_registerReadFromCamera(camera, &value, 0);
    });
    if (streams) {
      waits.join();
      Fg_stopAcquireEx(grabber, 0, nullptr, 0);
    }
  } else {
    calls = CallsUntilStopped(folder, [&] { return Vgc_scanPorts(board, kAllPorts, kScanMs, 0); });
  }
  Vgc_freeBoard(board);
  Fg_FreeGrabber(grabber);
  const bool written =
      WriteLog(folder + "/pictures.log", pictures) && WriteLog(folder + "/calls.log", calls);
  return written ? 0 : 2;
}
