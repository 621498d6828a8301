// An opening of a board, and its release, touch only what no other handle or program uses, through
// the public header on the simulated boards, which every program of this test shares as one board
// of each index, as programs on the test's lock names do (the simulation records every reset a
// program's register writes make):
// - while a handle of the CoaXPress board reads the registers of its two cameras, or links them,
//   again and again, the program opens 50 more handles of the board, one every 200 ms, and frees
//   each: every read and every link connection answers 0, and the openings and releases reset
//   nothing; an opening beside a read that the camera keeps waiting for seconds waits for it, and
//   both answer 0;
// - while a program reads its camera (on the CoaXPress board of the acquisition applet, acquiring
//   pictures through the applet as well), another program opens the board and frees it: every call
//   of the first answers 0, and the second resets nothing; once the first has ended, a third
//   program's opening resets the camera's port as an opening alone on the board always did. The
//   same on a Camera Link board, whose opening sets up nothing at all.
// (An opening that resets every port's control core stops a read under way, which answers -1606
// after the board's access time-out, and a link connection's check of the camera behind its
// relocked link, which answers -1202 and leaves the camera not linked; another program's board
// takes the reset and its camera stops answering until its next link connection.)
//
// The second program opens the board without the applet: an opening with the applet has the
// frame-grabber library load the applet's design into the board, which resets the whole board
// for every program (as loading a design into a real board does).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "OtherProgram.h"
#include "vexa_genicam.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::BoardOfFile;
using board_kinds_test::OtherProgram;
using board_kinds_test::SimControl;
using Clock = std::chrono::steady_clock;

// The boards of opening.boards.
constexpr uint32_t kCoaXPressBoard = 0;
constexpr uint32_t kAppletBoard = 1;
constexpr uint32_t kCameraLinkBoard = 2;

constexpr uint32_t kScanMs = 1000;
constexpr int kOpenings = 50;
constexpr std::chrono::milliseconds kBetweenOpenings{200};
// The camera's Standard register (address 0), and what a read that answers 0 with another value
// counts as here.
constexpr uint32_t kCxpStandard = 0xC0A79AE5;
constexpr int32_t kOtherValue = 1;

// The resets and set-ups recorded on a board index so far, by every program of the test.
std::vector<VexaSimBoardReset> BoardResets(uint32_t boardIndex) {
  static const auto read = SimControl<decltype(&VexaSimReadBoardResets)>("VexaSimReadBoardResets");
  std::vector<VexaSimBoardReset> resets(100000);
  uint32_t count = 0;
  EXPECT_NE(nullptr, read);
  if (read == nullptr) return {};
  EXPECT_EQ(0, read(boardIndex, resets.data(), static_cast<uint32_t>(resets.size()), &count));
  resets.resize(count);
  return resets;
}

// The records of a program, or of every program in a time span (on the monotonic clock, in ns).
std::vector<VexaSimBoardReset> ResetsOf(const std::vector<VexaSimBoardReset>& resets, pid_t pid) {
  std::vector<VexaSimBoardReset> of;
  for (const VexaSimBoardReset& reset : resets) {
    if (reset.pid == pid) of.push_back(reset);
  }
  return of;
}
std::vector<VexaSimBoardReset> ResetsWithin(const std::vector<VexaSimBoardReset>& resets,
                                            uint64_t fromNs, uint64_t toNs) {
  std::vector<VexaSimBoardReset> within;
  for (const VexaSimBoardReset& reset : resets) {
    if (reset.timeNs >= fromNs && reset.timeNs <= toNs) within.push_back(reset);
  }
  return within;
}

std::string Describe(const std::vector<VexaSimBoardReset>& resets) {
  std::string text;
  for (const VexaSimBoardReset& reset : resets) {
    text += "\n  program " + std::to_string(reset.pid) + ": kind " + std::to_string(reset.kind) +
            " on port " +
            (reset.port == VEXA_SIM_WHOLE_BOARD ? "(whole board)" : std::to_string(reset.port));
  }
  return text;
}

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

std::string Answers(const std::map<int32_t, int>& answers) {
  std::string text;
  for (const auto& [answer, count] : answers) {
    text += " " + std::to_string(count) + " x " + std::to_string(answer);
  }
  return text;
}

std::map<int32_t, int> AnswersOf(const std::vector<OtherProgram::Call>& calls) {
  std::map<int32_t, int> answers;
  for (const OtherProgram::Call& call : calls) ++answers[call.status];
  return answers;
}

// The simulated boards of the board file, configured anew for the suite (at power-up for every
// program of the test, which shares them) and again at its end.
class SharedBoards {
 public:
  SharedBoards() { Configure(); }
  ~SharedBoards() { Configure(); }
  SharedBoards(const SharedBoards&) = delete;
  SharedBoards& operator=(const SharedBoards&) = delete;

 private:
  static void Configure() {
    static const auto configure = SimControl<decltype(&VexaSimConfigure)>("VexaSimConfigure");
    ASSERT_NE(nullptr, configure);
    EXPECT_LT(0, configure(nullptr));
  }
};

// --- another handle of the program ---------------------------------------------------------------

// What the first handle does with a camera, again and again: one call and its answer; and whether
// it resets the camera's links itself (a link connection holds every control core while it writes
// the board's port mapping).
struct Use {
  const char* name;
  int32_t (*call)(VgcBoardHandle* board, VgcCameraHandle* camera);
  bool resetsItself;
};

int32_t ReadStandard(VgcBoardHandle*, VgcCameraHandle* camera) {
  uint32_t value = 0;
  const int32_t status = Vgc_registerReadFromCamera(camera, &value, 0);
  return status == 0 && value != kCxpStandard ? kOtherValue : status;
}

int32_t LinkConnect(VgcBoardHandle* board, VgcCameraHandle* camera) {
  return Vgc_LinkConnect(board, camera);
}

void PrintTo(const Use& use, std::ostream* out) {
  *out << use.name;
}

class OpeningBesideUse : public board_kinds_test::OpenBoard,
                         public ::testing::WithParamInterface<Use> {
 protected:
  static void SetUpTestSuite() { shared_ = std::make_unique<SharedBoards>(); }
  static void TearDownTestSuite() { shared_.reset(); }

  static std::unique_ptr<SharedBoards> shared_;
};

std::unique_ptr<SharedBoards> OpeningBesideUse::shared_;

// The camera's wait acknowledgements, half their wait apart: about 5 s of a read in all.
constexpr uint32_t kSlowReadWaits = 10;
constexpr uint32_t kSlowReadWaitMs = 1000;

class OpeningBesideSlowRead : public board_kinds_test::OpenBoard {};

// The first handle uses the cameras on ports 0 and 1, each on a thread of its own, while the
// other handles are opened and freed: each call answers 0, and after the last opening the
// cameras still answer. Where the first handle only reads, nothing of the board is reset while the
// other handles come and go.
TEST_P(OpeningBesideUse, EveryCallOfTheHandleAnswers0) {
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(kCoaXPressBoard, 0xF, false, kScanMs));
  std::array<VgcCameraHandle*, 2> cameras{};
  for (uint32_t port = 0; port < cameras.size(); ++port) {
    ASSERT_EQ(0, Vgc_getCamera(board, port, &cameras[port]));
  }
  std::atomic<bool> opening{true};
  std::array<std::map<int32_t, int>, 2> answers;  // per camera: its answers and how often
  std::array<std::thread, 2> users;
  for (size_t port = 0; port < users.size(); ++port) {
    users[port] = std::thread([&, port] {
      do {
        ++answers[port][GetParam().call(board, cameras[port])];
      } while (opening.load());
    });
  }
  const uint64_t openingsStart = MonotonicNs();
  for (int opened = 0; opened < kOpenings; ++opened) {
    {
      BoardOfFile other(kCoaXPressBoard);
      EXPECT_TRUE(other.Opened()) << "opening " << opened;
    }
    std::this_thread::sleep_for(kBetweenOpenings);
  }
  const uint64_t openingsEnd = MonotonicNs();
  opening = false;
  for (std::thread& user : users) user.join();
  for (size_t port = 0; port < answers.size(); ++port) {
    std::cout << GetParam().name << " of the camera on port " << port << " beside " << kOpenings
              << " openings:" << Answers(answers[port]) << "\n";
    const int answered = answers[port][0];
    EXPECT_LT(0, answered);
    EXPECT_EQ((std::map<int32_t, int>{{0, answered}}), answers[port]) << "port " << port;
    EXPECT_EQ(0, ReadStandard(board, cameras[port])) << "port " << port;
  }
  if (!GetParam().resetsItself) {
    const std::vector<VexaSimBoardReset> during =
        ResetsWithin(BoardResets(kCoaXPressBoard), openingsStart, openingsEnd);
    EXPECT_TRUE(during.empty()) << "resets while the other handles came and went:"
                                << Describe(during);
  }
}

INSTANTIATE_TEST_SUITE_P(CoaXPress, OpeningBesideUse,
                         ::testing::Values(Use{"reads", &ReadStandard, false},
                                           Use{"link connections", &LinkConnect, true}),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("Reads")
                                                  : std::string("LinkConnections");
                         });

// A read of the first handle's camera that the camera keeps waiting for seconds (its wait
// acknowledgements, within the board's bound of them), beside an opening of another handle: the
// opening waits for the read's exchange of the port to end, and both answer 0.
TEST_F(OpeningBesideSlowRead, WaitsForTheRead) {
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(kCoaXPressBoard, 0xF, false, kScanMs));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, board_kinds_test::InjectCxp(kCoaXPressBoard, 0, VEXA_SIM_CXP_WAIT, kSlowReadWaits,
                                           kSlowReadWaitMs));
  int32_t read = -1;
  const Clock::time_point start = Clock::now();
  std::thread reader([&] { read = ReadStandard(board, camera); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    BoardOfFile other(kCoaXPressBoard);
    EXPECT_TRUE(other.Opened());
  }
  reader.join();
  EXPECT_EQ(0, read);
  EXPECT_GT(Clock::now() - start, std::chrono::seconds(4)) << "the camera did not keep the read";
}

// --- another program ---------------------------------------------------------------------------

// A board, and how the first program uses it: OtherProgram.cpp's mode ("stream": the applet's
// pictures beside the reads), the camera's port, and the ports whose control cores an opening
// alone on the board resets (none on Camera Link).
struct ProgramsCase {
  const char* name;
  uint32_t boardIndex;
  const char* mode;
  uint32_t port;
  uint32_t resetPorts;
};

void PrintTo(const ProgramsCase& c, std::ostream* out) {
  *out << c.name;
}

class OpeningBesideProgram : public ::testing::TestWithParam<ProgramsCase> {
 protected:
  static void SetUpTestSuite() { shared_ = std::make_unique<SharedBoards>(); }
  static void TearDownTestSuite() { shared_.reset(); }

  // Another program of the test on the board, which shares its boards.
  static std::unique_ptr<OtherProgram> Start(std::vector<std::string> arguments) {
    return std::make_unique<OtherProgram>(std::move(arguments));
  }

  static std::unique_ptr<SharedBoards> shared_;
};

std::unique_ptr<SharedBoards> OpeningBesideProgram::shared_;

// The first program reads its camera (and acquires pictures) for a while alone, then while the
// second opens and frees the board, then alone again: every call answers 0, and no reset of the
// board is the second program's. Once the first has ended, a third program's opening, alone on
// the board, resets the control core of the port the first program used.
TEST_P(OpeningBesideProgram, ResetsNothingOfTheOther) {
  const ProgramsCase& c = GetParam();
  const std::string board = std::to_string(c.boardIndex);
  std::unique_ptr<OtherProgram> first = Start({c.mode, board, std::to_string(c.port)});
  ASSERT_TRUE(first->WaitReady());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::unique_ptr<OtherProgram> second = Start({"open", board});
  const std::vector<OtherProgram::Call> opened = second->Wait();
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(0, opened[0].status) << "the second program's opening";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::map<int32_t, int> reads = AnswersOf(first->Stop());
  const std::map<int32_t, int> pictures = AnswersOf(first->Log("pictures.log"));
  std::cout << c.name << ": the first program's reads:" << Answers(reads)
            << "; its waits for pictures:" << Answers(pictures) << "\n";
  const int answered = reads.count(0) != 0 ? reads.at(0) : 0;
  EXPECT_LT(0, answered);
  EXPECT_EQ((std::map<int32_t, int>{{0, answered}}), reads);
  if (std::string(c.mode) == "stream") {
    const int delivered = pictures.count(0) != 0 ? pictures.at(0) : 0;
    EXPECT_LT(0, delivered);
    EXPECT_EQ((std::map<int32_t, int>{{0, delivered}}), pictures);
  }
  const std::vector<VexaSimBoardReset> bySecond =
      ResetsOf(BoardResets(c.boardIndex), second->Pid());
  EXPECT_TRUE(bySecond.empty()) << "the second program's resets:" << Describe(bySecond);

  std::unique_ptr<OtherProgram> last = Start({"open", board});
  const std::vector<OtherProgram::Call> lastOpened = last->Wait();
  ASSERT_EQ(1u, lastOpened.size());
  EXPECT_EQ(0, lastOpened[0].status) << "the last program's opening";
  uint32_t coresReset = 0;
  for (const VexaSimBoardReset& reset : ResetsOf(BoardResets(c.boardIndex), last->Pid())) {
    if (reset.kind == VEXA_SIM_RESET_CORE && reset.port < 32) coresReset |= 1u << reset.port;
  }
  EXPECT_EQ(c.resetPorts, coresReset) << "the control cores the last program's opening reset";
}

INSTANTIATE_TEST_SUITE_P(
    Each, OpeningBesideProgram,
    ::testing::Values(ProgramsCase{"CoaXPress", kAppletBoard, "stream", 0, 0x1},
                      ProgramsCase{"CameraLink", kCameraLinkBoard, "read", 0, 0x0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
