// One order of a camera's link work for every handle of every program on a board index, through
// the public header on the simulated boards of each kind (CoaXPress, Camera Link, Camera Link HS
// on its own transceivers and behind PHYs), two cameras each:
// - a second handle of the program scans the board again and again while the first reads both
//   cameras: every scan lists both cameras, and every read answers 0 (the scan takes the links
//   that the first handle has up as they are, and resets nothing of them);
// - ten handles of the program, each on a thread of its own, open the board at once, scan it,
//   link every camera the scan found and read each: every call answers 0, every scan lists both
//   cameras;
// - ten programs do the same at once (board_kinds_other_program "tour"), on boards that the
//   programs share, as every program started on a board index does: every call of every
//   program answers 0, every scan lists both cameras; the time of all against one alone;
// - a program reads a camera (on the board of the acquisition applet, acquiring pictures all the
//   while) for a minute while another scans the board in a loop, on boards they share: no read,
//   no picture and no scan fails;
// - a program that sets a Camera Link serial port up without counting it (the simulated HAL
//   called itself) fails no read of this program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "CameraReads.h"
#include "OtherProgram.h"
#include "vexa_genicam.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::BoardOfFile;
using board_kinds_test::CameraReads;
using board_kinds_test::kLinkReady;
using board_kinds_test::OtherProgram;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kScanMs = 1000;
constexpr int kHandles = 10;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A board of link_work.boards with cameras on ports (channels) 0 and 1.
struct Kind {
  const char* name;
  uint32_t boardIndex;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
};
const Kind kKinds[] = {{"CoaXPress", 0, false},
                       {"CameraLink", 1, false},
                       {"CameraLinkHs", 3, true},
                       {"CameraLinkHsBehindPhys", 4, true}};
constexpr uint32_t kCameras = 0x3;
// The board of link_work.boards that the acquisition applet Grabmono runs on: one CoaXPress camera,
// on port 0.
constexpr uint32_t kAppletBoard = 5;

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param.name;
}

// The ports whose camera the board's last scan listed.
uint32_t Listed(VgcBoardHandle* board) {
  uint32_t listed = 0;
  for (uint32_t port = 0; port < 4; ++port) {
    if (Vgc_isCameraAvailable(board, port) == 1) listed |= 1u << port;
  }
  return listed;
}

// What a handle's tour of the board found: the ports its scan listed and the calls that did not
// answer 0, one line each.
struct Tour {
  uint32_t listed = 0;
  std::vector<std::string> failed;
  double seconds = 0;
};

// Opens the board, scans it, links every camera listed and reads register 0 of each `reads`
// times, then frees the board: as a program that starts on the board does.
Tour TourOf(const Kind& kind, int reads) {
  Tour tour;
  const Clock::time_point start = Clock::now();
  const auto failed = [&tour](const std::string& call, int32_t answer) {
    if (answer != 0) tour.failed.push_back(call + " answered " + std::to_string(answer));
    return answer == 0;
  };
  Fg_Struct* grabber = Fg_Init(nullptr, kind.boardIndex);
  VgcBoardHandle* board = nullptr;
  if (grabber == nullptr ||
      !failed("Vgc_initBoardEx", Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0))) {
    if (grabber == nullptr) tour.failed.push_back("Fg_Init answered null");
  } else {
    if (failed("Vgc_scanPorts", Vgc_scanPorts(board, kAllPorts, kScanMs, 0))) {
      tour.listed = Listed(board);
    }
    std::vector<VgcCameraHandle*> cameras;
    for (uint32_t port = 0; port < 4; ++port) {
      VgcCameraHandle* camera = nullptr;
      if ((tour.listed >> port & 1u) == 0 ||
          !failed("Vgc_getCamera", Vgc_getCamera(board, port, &camera))) {
        continue;
      }
      if (failed("Vgc_LinkConnect of port " + std::to_string(port),
                 Vgc_LinkConnect(board, camera))) {
        cameras.push_back(camera);
      }
    }
    for (int i = 0; i < reads; ++i) {
      for (VgcCameraHandle* camera : cameras) {
        uint32_t value = 0;
        failed("Vgc_registerReadFromCamera", Vgc_registerReadFromCamera(camera, &value, 0));
      }
    }
    Vgc_freeBoard(board);
  }
  if (grabber != nullptr) failed("Fg_FreeGrabber", Fg_FreeGrabber(grabber));
  tour.seconds = SecondsSince(start);
  return tour;
}

class SharedLinkWork : public ::testing::TestWithParam<Kind> {};

// A second handle of the program scans the board again and again while the first reads both its
// cameras: the scan takes the links that the first handle has up as they are.
TEST_P(SharedLinkWork, ASecondHandlesScansLeaveTheFirstsReadsAnswering) {
  constexpr double kSeconds = 15;
  const Kind& kind = GetParam();
  BoardOfFile first(kind.boardIndex);
  ASSERT_TRUE(first.Opened());
  if (kind.linkThreads) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
      ASSERT_TRUE(WaitForLinkState(first.Handle(), channel, kLinkReady)) << channel;
    }
  }
  ASSERT_EQ(0, Vgc_scanPorts(first.Handle(), kAllPorts, kScanMs, 0));
  ASSERT_EQ(kCameras, Listed(first.Handle()));
  std::vector<VgcCameraHandle*> cameras;
  for (uint32_t port = 0; port < 2; ++port) {
    VgcCameraHandle* camera = nullptr;
    ASSERT_EQ(0, Vgc_getCamera(first.Handle(), port, &camera));
    ASSERT_EQ(0, Vgc_LinkConnect(first.Handle(), camera));
    cameras.push_back(camera);
  }
  BoardOfFile second(kind.boardIndex);
  ASSERT_TRUE(second.Opened());
  int scans = 0;
  std::vector<std::string> scanFailures;
  {
    CameraReads reads(cameras);
    const Clock::time_point start = Clock::now();
    while (SecondsSince(start) < kSeconds) {
      ++scans;
      const int32_t answer = Vgc_scanPorts(second.Handle(), kAllPorts, kScanMs, 0);
      const uint32_t listed = answer == 0 ? Listed(second.Handle()) : 0;
      if (answer != 0 || listed != kCameras) {
        scanFailures.push_back("scan " + std::to_string(scans) + " answered " +
                               std::to_string(answer) + ", listing ports " +
                               std::to_string(listed));
      }
    }
    reads.Stop();
    std::cout << kind.name << ": " << scans << " scans of the second handle beside " << reads.Made()
              << " reads of the first\n";
    EXPECT_EQ(0u, reads.Failed()) << "the last failed read answered " << reads.LastFailure();
    EXPECT_LT(0u, reads.Made());
  }
  EXPECT_EQ(std::vector<std::string>(), scanFailures);
}

// Ten handles of the program, each on a thread of its own, tour the board at once.
TEST_P(SharedLinkWork, TenHandlesAtOnceEachListEveryCameraAndNoCallFails) {
  constexpr int kReads = 20;
  const Kind& kind = GetParam();
  const Tour alone = TourOf(kind, kReads);
  EXPECT_EQ(kCameras, alone.listed);
  EXPECT_EQ(std::vector<std::string>(), alone.failed);
  std::vector<Tour> tours(kHandles);
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (Tour& tour : tours) threads.emplace_back([&tour, &kind] { tour = TourOf(kind, kReads); });
  for (std::thread& thread : threads) thread.join();
  const double together = SecondsSince(start);
  int listedBoth = 0;
  for (const Tour& tour : tours) {
    EXPECT_EQ(kCameras, tour.listed);
    EXPECT_EQ(std::vector<std::string>(), tour.failed);
    if (tour.listed == kCameras) ++listedBoth;
  }
  std::cout << kind.name << ": one handle alone toured the board in " << alone.seconds << " s; "
            << kHandles << " at once in " << together << " s together; " << listedBoth << " of "
            << kHandles << " scans listed both cameras\n";
}

INSTANTIATE_TEST_SUITE_P(Each, SharedLinkWork, ::testing::ValuesIn(kKinds), KindName);

// --- programs on boards they share --------------------------------------------------------------

int32_t Configure() {
  static const auto configure = SimControl<decltype(&VexaSimConfigure)>("VexaSimConfigure");
  return configure != nullptr ? configure(nullptr) : -99;
}

// The simulated boards, which this program shares with the programs it starts, configured anew
// while the object lives: boards that no program has set up.
class SharedBoards {
 public:
  SharedBoards() { EXPECT_LT(0, Configure()); }
  ~SharedBoards() { EXPECT_LT(0, Configure()); }
  SharedBoards(const SharedBoards&) = delete;
  SharedBoards& operator=(const SharedBoards&) = delete;
};

// The calls of a log of another program that did not answer 0, one line each.
std::vector<std::string> FailedCalls(const OtherProgram& program, const std::string& log) {
  std::vector<std::string> failed;
  for (const OtherProgram::Call& call : program.Log(log)) {
    if (call.status != 0) failed.push_back(log + ": " + std::to_string(call.status));
  }
  return failed;
}

class ProgramsOnSharedBoards : public ::testing::TestWithParam<Kind> {};

// Ten programs, each started as a user starts one, tour the board at once
// (board_kinds_other_program "tour": open, scan, link every camera listed, read each, free): every
// scan lists both cameras, every call of every program answers 0. Each run starts on boards that no
// program has set up.
TEST_P(ProgramsOnSharedBoards, TenAtOnceEachListEveryCameraAndNoCallFails) {
  constexpr int kPrograms = 10;
  const std::vector<std::string> tour = {"tour", std::to_string(GetParam().boardIndex), "20"};
  double alone = 0;
  {
    const SharedBoards boards;
    const Clock::time_point start = Clock::now();
    OtherProgram one(tour);
    one.Wait();
    alone = SecondsSince(start);
    EXPECT_EQ(kCameras, one.Found());
  }
  const SharedBoards boards;
  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<OtherProgram>> programs;
  for (int i = 0; i < kPrograms; ++i) programs.push_back(std::make_unique<OtherProgram>(tour));
  int listedBoth = 0;
  for (const auto& program : programs) {
    program->Wait();
    std::vector<std::string> failed;
    for (const char* log : {"scans.log", "connects.log", "calls.log"}) {
      const std::vector<std::string> calls = FailedCalls(*program, log);
      failed.insert(failed.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(std::vector<std::string>(), failed) << "program " << program->Pid();
    EXPECT_EQ(kCameras, program->Found()) << "program " << program->Pid();
    if (program->Found() == kCameras) ++listedBoth;
  }
  const double together = SecondsSince(start);
  std::cout << GetParam().name << ": one program alone toured the board in " << alone << " s; "
            << kPrograms << " at once in " << together << " s together; " << listedBoth << " of "
            << kPrograms << " scans listed both cameras\n";
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramsOnSharedBoards, ::testing::ValuesIn(kKinds), KindName);

// A program reads a camera for a minute (on the applet's board acquiring pictures from the applet's
// camera simulator all the while) while another program, started after it, scans the board again
// and again: no read, no picture and no scan fails.
struct ReaderCase {
  const char* name;
  uint32_t boardIndex;
  const char* mode;  // the reader's (board_kinds_other_program): "read" or "stream"
};
const ReaderCase kReaders[] = {{"CoaXPressStreaming", kAppletBoard, "stream"},
                               {"CameraLink", 1, "read"},
                               {"CameraLinkHs", 3, "read"},
                               {"CameraLinkHsBehindPhys", 4, "read"}};

void PrintTo(const ReaderCase& c, std::ostream* out) {
  *out << c.name;
}

class ReaderBesideScans : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderBesideScans, NoCallOfTheReaderFailsForAMinute) {
  constexpr auto kMinute = std::chrono::seconds(60);
  const ReaderCase& c = GetParam();
  const SharedBoards boards;
  const std::string board = std::to_string(c.boardIndex);
  OtherProgram reader({c.mode, board, "0"});
  ASSERT_TRUE(reader.WaitReady());
  OtherProgram scanner({"scan", board});
  ASSERT_TRUE(scanner.WaitReady());
  std::this_thread::sleep_for(kMinute);
  const std::vector<OtherProgram::Call> scans = scanner.Stop();
  const std::vector<OtherProgram::Call> reads = reader.Stop();
  EXPECT_EQ(std::vector<std::string>(), FailedCalls(scanner, "calls.log"));
  EXPECT_EQ(std::vector<std::string>(), FailedCalls(reader, "calls.log"));
  EXPECT_EQ(std::vector<std::string>(), FailedCalls(reader, "pictures.log"));
  const size_t pictures = reader.Log("pictures.log").size();
  std::cout << c.name << ": " << reads.size() << " reads and " << pictures << " pictures beside "
            << scans.size() << " scans of another program\n";
  EXPECT_LT(0u, reads.size());
  EXPECT_LT(0u, scans.size());
  if (std::string(c.mode) == "stream") {
    EXPECT_LT(0u, pictures);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, ReaderBesideScans, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that drives the Camera Link board without the camera-control library (or a build of
// it that counts no set-ups) sets a serial port up at the rate its camera runs, which closes this
// program's queues of the port: this program's next reads of the camera answer 0 all the same
// (its write, refused, sets the port up again and is made once more).
TEST(SerialPortSetUpByAProgramThatCountsNone, LeavesTheReadsOfThisProgramAnswering) {
  constexpr uint32_t kBoard = 1;
  constexpr uint32_t kFastestBaud = 921600;
  const SharedBoards boards;
  BoardOfFile board(kBoard);
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), kAllPorts, kScanMs, 0));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 0, &camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board.Handle(), camera));
  uint32_t value = 0;
  ASSERT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0));
  for (int i = 0; i < 3; ++i) {
    OtherProgram setUp({"serial", std::to_string(kBoard), "0", std::to_string(kFastestBaud)});
    const std::vector<OtherProgram::Call> calls = setUp.Wait();
    ASSERT_EQ(1u, calls.size());
    ASSERT_EQ(0, calls[0].status);
    EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0)) << "after set-up " << i;
  }
}

}  // namespace
