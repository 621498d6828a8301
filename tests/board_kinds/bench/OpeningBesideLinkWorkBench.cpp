// What an opening (Vgc_initBoardEx) and a release (Vgc_freeBoard) of a board handle cost beside
// another handle's link work, through vexa_genicam.h on the simulated boards: each alone (another
// handle of the program has the board open and idle), beside scans of that handle in a loop on a
// thread of the program, and beside scans of another program in a loop (this program started
// again with "scan"); on a CoaXPress, a Camera Link and a Camera Link HS board. Each row the ratio
// to alone, round by round, the rounds interleaved: an opening and a release wait for the step of
// the link work under way, never for a whole scan.
//
//   opening_beside_link_work_bench [benchmark flags]
//
// Root only (lock folders of its own in a mount namespace); elsewhere it says so and measures
// nothing.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "InterleavedRun.h"
#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_test/PrivateLockFolders.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kBoards[] = "/dev/shm/opening-beside-link-work.boards";
constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kScanMs = 1000;
constexpr int kIterations = 20;
// The pause between two iterations, which spreads them over the steps of the scans beside them.
constexpr auto kPause = std::chrono::milliseconds(100);

struct Kind {
  const char* name;
  uint32_t index;  // in kBoards
};
constexpr Kind kKinds[] = {{"CoaXPress", 0}, {"CameraLink", 1}, {"CameraLinkHs", 2}};
constexpr char kBoardFile[] =
    "[board]\ntype = TB-1200-CXP6-x4\ncxp.cameras = 2\ncxp.camera0.port = 0\n"
    "cxp.camera1.port = 1\n\n"
    "[board]\ntype = TB-1200-CL-Base\nclserial.port1.camera = 1\n\n"
    "[board]\ntype = TB-1200-CLHS-x2\n";

// The handle whose link work the measured handle meets: open for the whole run, one per kind.
struct Idle {
  Fg_Struct* grabber = nullptr;
  VgcBoardHandle* board = nullptr;
};
Idle idle[std::size(kKinds)];

// Scans the board of `kind` with the idle handle on a thread of its own until the object goes.
class ScanningThread {
 public:
  explicit ScanningThread(size_t kind)
      : thread_([this, kind] {
          while (!stop_) Vgc_scanPorts(idle[kind].board, kAllPorts, kScanMs, 0);
        }) {}
  ~ScanningThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// This program started again as another program that scans the board in a loop until it is
// killed; it has scanned once when the object is made.
class ScanningProgram {
 public:
  explicit ScanningProgram(uint32_t index) {
    const std::string ready = "/dev/shm/opening-beside-link-work-" + std::to_string(index);
    unlink(ready.c_str());
    std::string self = "/proc/self/exe";
    std::string mode = "scan";
    std::string board = std::to_string(index);
    std::string readyPath = ready;
    char* argv[] = {self.data(), mode.data(), board.data(), readyPath.data(), nullptr};
    if (posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    for (int i = 0; pid_ > 0 && i < 6000 && access(ready.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unlink(ready.c_str());
  }
  ~ScanningProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The other program: opens the board, scans it once, says so through `ready`, then scans on.
int ScanInALoop(uint32_t index, const char* ready) {
  Fg_Struct* grabber = Fg_Init(nullptr, index);
  VgcBoardHandle* board = nullptr;
  if (grabber == nullptr || Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0) != 0) return 2;
  Vgc_scanPorts(board, kAllPorts, kScanMs, 0);
  std::ofstream(ready).flush();
  for (;;) Vgc_scanPorts(board, kAllPorts, kScanMs, 0);
}

enum class Beside { kNothing, kScanningThread, kScanningProgram };
enum class Measured { kOpening, kRelease };

// Opens and frees a second board of the index again and again (the frame-grabber library's board
// and the camera-control library's handle), timing the one measured.
void OpenAndFree(benchmark::State& state, size_t kind, Measured measured, Beside beside) {
  std::unique_ptr<ScanningThread> thread;
  std::unique_ptr<ScanningProgram> program;
  if (beside == Beside::kScanningThread) thread = std::make_unique<ScanningThread>(kind);
  if (beside == Beside::kScanningProgram) {
    program = std::make_unique<ScanningProgram>(kKinds[kind].index);
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(kPause);
    const auto opening = Clock::now();
    Fg_Struct* grabber = Fg_Init(nullptr, kKinds[kind].index);
    VgcBoardHandle* board = nullptr;
    const int32_t opened =
        grabber != nullptr ? Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0) : -1;
    const auto release = Clock::now();
    if (opened == 0) Vgc_freeBoard(board);
    if (grabber != nullptr) Fg_FreeGrabber(grabber);
    const auto end = Clock::now();
    if (opened != 0) {
      state.SkipWithError("the second board does not open");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(
                               measured == Measured::kOpening ? release - opening : end - release)
                               .count());
  }
}

const char* MeasuredName(Measured measured) {
  return measured == Measured::kOpening ? "Opening" : "Release";
}

const char* BesideName(Beside beside) {
  switch (beside) {
    case Beside::kNothing:
      return "Alone";
    case Beside::kScanningThread:
      return "BesideScansOfAnotherHandle";
    default:
      return "BesideScansOfAnotherProgram";
  }
}

std::string CaseName(size_t kind, Measured measured, Beside beside) {
  return std::string(MeasuredName(measured)) + BesideName(beside) + "/" + kKinds[kind].name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "scan") == 0) {
    return ScanInALoop(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
  }
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  if (geteuid() != 0 || stage == nullptr) {
    std::printf(
        "opening_beside_link_work_bench: needs root (lock folders of its own) and VEXA_STAGE_DIR "
        "(make bench sets it): nothing measured\n");
    return 0;
  }
  const std::string entered = vexa_test::EnterPrivateLockFolders();
  if (!entered.empty()) {
    std::fprintf(stderr, "opening_beside_link_work_bench: %s\n", entered.c_str());
    return 2;
  }
  unsetenv("VEXA_TEST_LOCK_PREFIX");  // the real lock names, in folders of its own
  std::ofstream(kBoards) << kBoardFile;
  setenv("VEXA_SIM_BOARDS", kBoards, 1);
  setenv("VEXADIR5_64", stage, 0);
  setenv("LOGRELAY_LEVELS", "vexa.genicam.*=5", 0);
  setenv("LOGRELAY_OUTPUT", "/dev/null", 0);

  std::vector<vexa_bench::Pair> pairs;
  for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
    idle[kind].grabber = Fg_Init(nullptr, kKinds[kind].index);
    if (idle[kind].grabber == nullptr ||
        Vgc_initBoardEx(idle[kind].grabber, 0, &idle[kind].board, 0xFFFF, 0) != 0) {
      std::fprintf(stderr, "opening_beside_link_work_bench: board %s does not open\n",
                   kKinds[kind].name);
      return 2;
    }
    Vgc_scanPorts(idle[kind].board, kAllPorts, kScanMs, 0);
    for (const Measured measured : {Measured::kOpening, Measured::kRelease}) {
      for (const Beside beside :
           {Beside::kNothing, Beside::kScanningThread, Beside::kScanningProgram}) {
        benchmark::RegisterBenchmark(CaseName(kind, measured, beside).c_str(), OpenAndFree, kind,
                                     measured, beside)
            ->UseManualTime()
            ->Iterations(kIterations)
            ->Unit(benchmark::kMillisecond);
      }
      for (const Beside beside : {Beside::kScanningThread, Beside::kScanningProgram}) {
        pairs.push_back({CaseName(kind, measured, beside),
                         CaseName(kind, measured, Beside::kNothing),
                         std::string(kKinds[kind].name) + ": " + MeasuredName(measured) + " " +
                             BesideName(beside)});
      }
    }
  }
  const int result = vexa_bench::RunInterleaved(argc, argv, pairs, 5);
  for (Idle& each : idle) {
    Vgc_freeBoard(each.board);
    Fg_FreeGrabber(each.grabber);
  }
  unlink(kBoards);
  return result;
}
