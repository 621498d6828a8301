// What one program's resets and set-ups do to another program's links on the board that both
// share, as an application sees it through the camera-control library, the programs started as a
// user starts them: a CoaXPress control core that another program resets, or a Camera Link serial
// port that it sets up, stops the camera's answers until this program connects the link again, and
// PHYs that another program set up on the Camera Link HS board behind PHYs bring this program's
// links up without a set-up of its own. A program on lock names of its own has a board of its own,
// and its reset changes nothing here.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/TestNames.h"

extern char** environ;

namespace {

constexpr uint32_t kCxpBoard = 0;   // all_kinds.boards: a TB-1200-CXP6-x4, a camera on port 0
constexpr uint32_t kClBoard = 1;    // a TB-1200-CL-Base, a camera on port 0
constexpr uint32_t kClhsOwnBoard = 3;  // a TB-1200-CLHS-x2, cameras on channels 0 and 1
constexpr uint32_t kClhsBoard = 4;  // a TB-1200-CLHS-x2-PHY, cameras on channels 0 and 1
constexpr uint64_t kFirstRegister = 0;

// The boards of VEXA_SIM_BOARDS configured anew, at power-up for every program on them; the
// boards configured anew again at the end.
class Boards {
 public:
  Boards() { EXPECT_GT(VexaSimConfigure(nullptr), 0) << VexaSimLastError(); }
  ~Boards() { VexaSimConfigure(nullptr); }
};

// The other program (platform_sim_shared_board_program) run to its end with `arguments`; on the
// test's lock names, or on names of its own (`ownBoard`), which give it boards of its own.
struct OtherProgram {
  int pid = -1;
  int status = -1;  // its exit status, -1 when it did not exit
};
OtherProgram RunOtherProgram(std::vector<std::string> arguments, bool ownBoard = false) {
  arguments.insert(arguments.begin(), VEXA_SHARED_BOARD_PROGRAM);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (ownBoard && std::string(*entry).rfind("VEXA_TEST_LOCK_PREFIX=", 0) == 0) continue;
    environment.emplace_back(*entry);
  }
  if (ownBoard) environment.push_back("VEXA_TEST_LOCK_PREFIX=" + vexa_test::ScratchName("own-"));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  OtherProgram other;
  EXPECT_EQ(0, posix_spawn(&other.pid, argv[0], nullptr, nullptr, argv.data(), envp.data()));
  int status = 0;
  if (other.pid > 0 && waitpid(other.pid, &status, 0) == other.pid && WIFEXITED(status)) {
    other.status = WEXITSTATUS(status);
  }
  return other;
}

// The records of a board made by `pid` of one kind.
size_t RecordsOf(uint32_t board, int pid, uint32_t kind, uint32_t port) {
  uint32_t count = 0;
  VexaSimReadBoardResets(board, nullptr, 0, &count);
  std::vector<VexaSimBoardReset> records(count);
  EXPECT_EQ(0, VexaSimReadBoardResets(board, records.data(), count, &count));
  records.resize(count);
  return static_cast<size_t>(std::count_if(records.begin(), records.end(), [&](const auto& r) {
    return r.pid == pid && r.kind == kind && r.port == port;
  }));
}

// A board opened through the frame-grabber library and the camera-control library, scanned.
class OpenBoard {
 public:
  OpenBoard(uint32_t index, uint32_t ports) {
    grabber_ = Fg_Init(nullptr, index);
    EXPECT_NE(nullptr, grabber_);
    if (grabber_ == nullptr) return;
    EXPECT_EQ(0, Vgc_initBoardEx(grabber_, 0, &board_, 0xFFFF, 0));
    if (board_ != nullptr) {
      EXPECT_EQ(0, Vgc_scanPorts(board_, ports, 5000, 0));
    }
  }
  ~OpenBoard() {
    if (board_ != nullptr) Vgc_freeBoard(board_);
    if (grabber_ != nullptr) Fg_FreeGrabber(grabber_);
  }
  OpenBoard(const OpenBoard&) = delete;
  OpenBoard& operator=(const OpenBoard&) = delete;

  VgcBoardHandle* Handle() const { return board_; }
  // What reading the first register of the camera in slot `index` answers.
  int32_t ReadCamera(uint32_t index) const {
    VgcCameraHandle* camera = nullptr;
    if (Vgc_getCamera(board_, index, &camera) != 0 || camera == nullptr) return -99;
    uint32_t value = 0;
    return Vgc_registerReadFromCamera(camera, &value, kFirstRegister);
  }

 private:
  Fg_Struct* grabber_ = nullptr;
  VgcBoardHandle* board_ = nullptr;
};

// Another program resets a port of a board while this program reads the camera there: on the
// board they share the reset is this program's too; where the other program has lock names of its
// own, and so a board of its own, the reset is the other program's alone. On CoaXPress the other
// program resets the port's control core, and the camera stops answering until this program
// connects its link again; on Camera Link it sets the port's serial channel up, which this
// program's next command finds refused and sets up again, so its reads go on answering.
TEST(SharedBoardLinks, AnotherProgramsResetOfAPortIsThisProgramsToo) {
  const struct {
    const char* name;
    uint32_t board;
    uint32_t ports;
    std::vector<std::string> reset;  // the other program's arguments
    uint32_t kind;
    bool cameraStops;  // until this program connects its link again
  } cases[] = {
      {"CoaXPress",
       kCxpBoard,
       0xF,
       {"write", std::to_string(kCxpBoard), "CxpReset_0", "7"},
       VEXA_SIM_RESET_CORE,
       true},
      {"Camera Link",
       kClBoard,
       0x3,
       {"serial", std::to_string(kClBoard), "0"},
       VEXA_SIM_RESET_SERIAL,
       false},
  };
  for (const auto& c : cases) {
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (shared ? ", shared" : ", not shared"));
      const Boards boards;
      const OpenBoard board(c.board, c.ports);
      ASSERT_NE(nullptr, board.Handle());
      ASSERT_EQ(0, Vgc_LinkConnect(board.Handle(), nullptr));
      ASSERT_EQ(0, board.ReadCamera(0));

      const OtherProgram other = RunOtherProgram(c.reset, !shared);
      ASSERT_EQ(0, other.status);
      if (!shared) {
        EXPECT_EQ(0, board.ReadCamera(0));
        continue;
      }
      EXPECT_EQ(1u, RecordsOf(c.board, other.pid, c.kind, 0));
      if (c.cameraStops) {
        EXPECT_NE(0, board.ReadCamera(0));
        EXPECT_NE(0, board.ReadCamera(0));
        EXPECT_EQ(0, Vgc_LinkConnect(board.Handle(), nullptr));
      }
      EXPECT_EQ(0, board.ReadCamera(0));
    }
  }
}

// Another program opens the Camera Link HS board behind PHYs first and sets its PHYs up, reading
// them ready after: the PHYs are ready here from then on (one PHY for both programs), and this
// program, which takes the board as that program left it, does not set them up again, and its
// links come up and its cameras answer.
TEST(SharedBoardLinks, PhysThatAnotherProgramSetUpBringThisProgramsLinksUp) {
  const Boards boards;
  const OtherProgram other = RunOtherProgram({"open", std::to_string(kClhsBoard)});
  ASSERT_EQ(0, other.status);
  for (uint32_t channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_LE(1u, RecordsOf(kClhsBoard, other.pid, VEXA_SIM_RESET_PHY_SETUP, channel));
    EXPECT_LE(1u, RecordsOf(kClhsBoard, other.pid, VEXA_SIM_RESET_PHY_READY, channel));
    int32_t up = 0;
    EXPECT_EQ(0, VexaSimClhsLinkUp(kClhsBoard, channel, &up));
    EXPECT_EQ(1, up) << "at once";
  }
  EXPECT_EQ(1u, RecordsOf(kClhsBoard, other.pid, VEXA_SIM_RESET_GLOBAL_DONE, VEXA_SIM_WHOLE_BOARD));

  const OpenBoard board(kClhsBoard, 0x3);
  ASSERT_NE(nullptr, board.Handle());
  for (uint32_t channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(0u, RecordsOf(kClhsBoard, getpid(), VEXA_SIM_RESET_PHY_SETUP, channel));
    int32_t up = 0;
    EXPECT_EQ(0, VexaSimClhsLinkUp(kClhsBoard, channel, &up));
    EXPECT_EQ(1, up);
    EXPECT_EQ(0, board.ReadCamera(channel));
  }
}

// Another program pulls a Camera Link HS camera's cable through the simulation's control interface
// while this program reads the camera: the cable is pulled for this program too (the link is down,
// the camera does not answer), and once the other program plugs it back, this program's link is up
// again and its camera answers once this program's link-state thread has brought the link back
// (within 10 s).
TEST(SharedBoardLinks, ACablePulledByAnotherProgramIsPulledForThisOne) {
  const Boards boards;
  const OpenBoard board(kClhsOwnBoard, 0x3);
  ASSERT_NE(nullptr, board.Handle());
  ASSERT_EQ(0, board.ReadCamera(0));
  ASSERT_EQ(0, RunOtherProgram({"cable", std::to_string(kClhsOwnBoard), "0", "0"}).status);
  int32_t up = 1;
  EXPECT_EQ(0, VexaSimClhsLinkUp(kClhsOwnBoard, 0, &up));
  EXPECT_EQ(0, up);
  EXPECT_NE(0, board.ReadCamera(0));
  ASSERT_EQ(0, RunOtherProgram({"cable", std::to_string(kClhsOwnBoard), "0", "1"}).status);
  int32_t read = -1;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(0, VexaSimClhsLinkUp(kClhsOwnBoard, 0, &up));
    if (up == 1 && (read = board.ReadCamera(0)) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(1, up);
  EXPECT_EQ(0, read);
}

}  // namespace
