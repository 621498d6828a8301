// Every camera answer belongs to its own command, on every board kind, through the public header
// with the simulations' fault controls: a command given up at its budget (a register read, a
// feature read, a connect, a camera-information read) whose answer the camera sends late, then a
// read of another address, which answers 0 only with that address's value; a CoaXPress camera
// that keeps asking for more time past the bound, after which the port answers a code until the
// late answer is taken; a CoaXPress read whose answer comes at delays from within the next
// command's wait to past it, followed by a read of another address and a write the camera
// refuses, on one thread and on two: a read answers 0 only with its own bytes, a refused write
// never 0; a Camera Link connect whose description read fails answering that read's code; a
// Camera Link write the camera carries out in part; and a CoaXPress camera made by a
// board-configuration load, with the same device information as after a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;

using Inject = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// A board kind of all_kinds.boards, with the fault that has its camera on port 0 answer late.
struct Kind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  bool linkThreads;        // links brought up by the board's own threads (Camera Link HS)
  const char* inject;      // the simulation's control: (board, port, fault, count, parameter)
  uint32_t lateFault;      // answers `parameter` ms late
  uint32_t lateAnswers;    // late answers that make one command give up
  uint64_t address;        // camera memory the reads use (A; B four bytes on)
  // How long a command with the time-out takes to give up, in all its tries.
  std::function<uint32_t(uint32_t timeoutMs)> givesUpAfterMs;
};

const Kind kKinds[] = {
    // One try; a time-out below CXP::CommandAckTimeout (300 ms) is raised to it.
    {"CoaXPress", 0, 0xF, false, "VexaSimCxpInjectCameraFault", VEXA_SIM_CXP_LATE, 1, 0x00200000,
     [](uint32_t timeoutMs) { return std::max<uint32_t>(timeoutMs, 300); }},
    // Three tries of 800 ms, whatever the time-out.
    {"CameraLink", 1, 0x3, false, "VexaSimClInjectFault", VEXA_SIM_CL_DELAYED, 3, 0x40000,
     [](uint32_t) { return 2400u; }},
    // Four attempts of the time-out each; the answers after a late one wait their turn.
    {"CameraLinkHs", 3, 0x3, true, "VexaSimClhsInjectFault", VEXA_SIM_CLHS_LATE, 1, 0x100000,
     [](uint32_t timeoutMs) { return 4 * timeoutMs; }},
};

constexpr uint32_t kBoardAccessMs = 2000;  // the board's time-out of camera accesses
constexpr uint32_t kCameraInfoMs = 200;    // the time-out of each device-information text
constexpr uint32_t kLateAfterGivingUpMs = 1000;

class GivenUpCommands : public OpenBoard, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    const Kind& kind = GetParam();
    inject = SimControl<Inject>(kind.inject);
    ASSERT_NE(nullptr, inject);
    ASSERT_NO_FATAL_FAILURE(OpenAndScan(kind.boardIndex, kind.portMask, kind.linkThreads, 5000));
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
    ASSERT_EQ(0, Vgc_connectCamera(camera));
    const uint8_t a[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    const uint8_t b[4] = {0xB1, 0xB2, 0xB3, 0xB4};
    ASSERT_EQ(0, Vgc_memoryWriteToCamera(camera, a, kind.address, sizeof a));
    ASSERT_EQ(0, Vgc_memoryWriteToCamera(camera, b, kind.address + 4, sizeof b));
    ASSERT_EQ(0, ReadB(&valueOfB));
  }

  // The read of the other address, B, through the board.
  int32_t ReadB(uint32_t* value) {
    return Vgc_DirectRegisterRead64(board, 0, GetParam().address + 4, value);
  }

  // Has the camera answer the next command `givesUpAfterMs` + 1 s late (each of its tries), runs
  // it, which must give up, then reads B until it answers 0: every answer is a code or 0 with B's
  // value.
  void GiveUpThenReadB(uint32_t timeoutMs, const std::function<bool()>& givenUp) {
    const Kind& kind = GetParam();
    const uint32_t lateMs = kind.givesUpAfterMs(timeoutMs) + kLateAfterGivingUpMs;
    ASSERT_EQ(0, inject(kind.boardIndex, 0, kind.lateFault, kind.lateAnswers, lateMs));
    EXPECT_TRUE(givenUp()) << "the command was answered within its budget";
    std::optional<uint32_t> read;
    for (int attempt = 0; attempt < 5 && !read; ++attempt) {
      uint32_t value = 0;
      if (ReadB(&value) == 0) read = value;
    }
    ASSERT_TRUE(read) << "B did not answer 0";
    EXPECT_EQ(valueOfB, *read);
  }

  Inject inject = nullptr;
  VgcCameraHandle* camera = nullptr;
  uint32_t valueOfB = 0;
};

TEST_P(GivenUpCommands, ThenAReadOfAnotherAddressAnswersOnlyItsOwnValue) {
  const uint64_t a = GetParam().address;
  {
    SCOPED_TRACE("a register read");
    GiveUpThenReadB(100, [&] {
      uint8_t bytes[4] = {};
      return Vgc_memoryReadFromCameraWithTimeout(camera, bytes, a, sizeof bytes, 100) != 0;
    });
  }
  {
    SCOPED_TRACE("a feature read");
    GiveUpThenReadB(kBoardAccessMs, [&] {
      int64_t width = 0;
      return Vgc_getIntegerValue(camera, "Width", &width) != 0;
    });
  }
  {
    SCOPED_TRACE("a connect");
    GiveUpThenReadB(kBoardAccessMs, [&] { return Vgc_connectCamera(camera) != 0; });
  }
  {
    SCOPED_TRACE("a camera-information read");
    // A camera that a board-configuration load made reads its information when asked first.
    vexa_test::TemporaryFolder folder("answer-ownership");
    const std::string layout = folder / "board.xml";
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, layout.c_str()));
    ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, layout.c_str()));
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
    GiveUpThenReadB(kCameraInfoMs, [&] { return Vgc_getCameraInfo(camera) == nullptr; });
  }
}

INSTANTIATE_TEST_SUITE_P(Each, GivenUpCommands, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A CoaXPress camera that keeps sending wait acknowledgements: a read gives up after ten seconds
// of them; the next read waits for the late answer ten seconds more and, as the camera still
// works on the old command, answers a code without sending; the read after it takes the late
// answer, drops it, and answers 0 with its own value.
using CoaXPressWaits = GivenUpCommands;

TEST_P(CoaXPressWaits, PastTheBoundTheReadAnswersACodeUntilTheLateAnswerIsTaken) {
  // Wait acknowledgements every 500 ms that ask for 1 s each, the answer after 25 s.
  ASSERT_EQ(0, inject(GetParam().boardIndex, 0, VEXA_SIM_CXP_WAIT, 50, 1000));
  uint32_t value = 0;
  EXPECT_NE(0, Vgc_registerReadFromCamera(camera, &value, GetParam().address));
  EXPECT_EQ(-1606, ReadB(&value));
  value = 0;
  EXPECT_EQ(0, ReadB(&value));
  EXPECT_EQ(valueOfB, value);
}

INSTANTIATE_TEST_SUITE_P(Each, CoaXPressWaits, ::testing::Values(kKinds[0]),
                         [](const auto& info) { return std::string(info.param.name); });

// A CoaXPress read given up, its answer coming late, at each delay after the read gave up: within
// the next command's own wait (300 ms, CXP::CommandAckTimeout) and past it; alone, or with the
// answers of the two commands after it as late again each. The commands after it, with the same
// wait, are a read of twelve bytes at another address (as long as the read the library sends to
// bring the port back in step) and a write the camera refuses (to the read-only Standard
// register), in both orders: a read answers a code or 0 with its own address's bytes, the refused
// write never answers 0. Then the port answers again: a read of the other address answers 0 with
// its bytes.
using CoaXPressLateAnswers = GivenUpCommands;

constexpr uint32_t kCxpWaitMs = 300;          // the wait of every command below
constexpr uint32_t kCxpStandardRegister = 0;  // read-only
const uint32_t kLateAnswerDelaysMs[] = {100, 250, 320, 550, 1000};

// The bytes at an address of the camera, read with the shortest wait.
template <size_t kLength>
int32_t ReadBytes(VgcCameraHandle* camera, uint64_t address, std::array<uint8_t, kLength>* bytes) {
  return Vgc_memoryReadFromCameraWithTimeout(camera, bytes->data(), address, bytes->size(), 1);
}

// A write that the camera refuses, with the shortest wait.
int32_t RefusedWrite(VgcCameraHandle* camera) {
  const uint8_t value[4] = {1, 2, 3, 4};
  return Vgc_memoryWriteToCameraWithTimeout(camera, value, kCxpStandardRegister, sizeof value, 1);
}

TEST_P(CoaXPressLateAnswers, AreNeverTakenAsALaterReadsOrWritesAnswer) {
  const uint64_t a = GetParam().address;
  const uint64_t b = a + 4;
  std::array<uint8_t, 12> bytesOfB{};
  ASSERT_EQ(0, ReadBytes(camera, b, &bytesOfB));
  for (const uint32_t lateCommands : {1u, 3u}) {
    for (const bool readFirst : {true, false}) {
      for (const uint32_t late : kLateAnswerDelaysMs) {
        SCOPED_TRACE(std::string(readFirst ? "read, then write" : "write, then read") + ", " +
                     std::to_string(lateCommands) + " answered " + std::to_string(late) +
                     " ms after their command gave up");
        ASSERT_EQ(0, inject(GetParam().boardIndex, 0, VEXA_SIM_CXP_LATE, lateCommands,
                            kCxpWaitMs + late));
        std::array<uint8_t, 4> bytesOfA{};
        EXPECT_NE(0, ReadBytes(camera, a, &bytesOfA)) << "the read was answered within its wait";
        std::array<uint8_t, 12> bytes{};
        for (int step = 0; step < 2; ++step) {
          if ((step == 0) == readFirst) {
            if (ReadBytes(camera, b, &bytes) == 0) {
              EXPECT_EQ(bytesOfB, bytes);
            }
          } else {
            EXPECT_NE(0, RefusedWrite(camera));
          }
        }
        std::optional<std::array<uint8_t, 12>> read;
        for (int attempt = 0; attempt < 10 && !read; ++attempt) {
          if (ReadBytes(camera, b, &bytes) == 0) read = bytes;
        }
        ASSERT_TRUE(read) << "the read of the other address did not answer 0";
        EXPECT_EQ(bytesOfB, *read);
        EXPECT_EQ(-67, RefusedWrite(camera));  // in step: the camera's own refusal
      }
    }
  }
}

// Two threads on the one port: one has a read of A answered late (at the delays above in turn),
// then reads A until it answers again; the other reads B and writes what the camera refuses, all
// the while. Every read that answers 0 has its own address's bytes, the refused write never
// answers 0, and reads of B do answer 0 between the late answers.
TEST_P(CoaXPressLateAnswers, AreNeverTakenAsAnotherThreadsAnswer) {
  const uint64_t a = GetParam().address;
  const uint64_t b = a + 4;
  std::array<uint8_t, 4> bytesOfA{};
  std::array<uint8_t, 4> bytesOfB{};
  ASSERT_EQ(0, ReadBytes(camera, a, &bytesOfA));
  ASSERT_EQ(0, ReadBytes(camera, b, &bytesOfB));
  std::atomic<bool> done{false};
  std::atomic<int> wrongBytes{0};
  std::atomic<int> readsOfB{0};
  std::atomic<int> refusalsTakenAsSuccess{0};
  std::thread other([&] {
    for (uint32_t round = 0; !done.load(); ++round) {
      std::array<uint8_t, 4> bytes{};
      if (round % 2 == 0) {
        if (ReadBytes(camera, b, &bytes) == 0) {
          ++readsOfB;
          if (bytes != bytesOfB) ++wrongBytes;
        }
      } else if (RefusedWrite(camera) == 0) {
        ++refusalsTakenAsSuccess;
      }
    }
  });
  for (int round = 0; round < 4; ++round) {
    for (const uint32_t late : kLateAnswerDelaysMs) {
      ASSERT_EQ(0, inject(GetParam().boardIndex, 0, VEXA_SIM_CXP_LATE, 1, kCxpWaitMs + late));
      bool answered = false;
      for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        std::array<uint8_t, 4> bytes{};
        answered = ReadBytes(camera, a, &bytes) == 0;
        if (answered && bytes != bytesOfA) ++wrongBytes;
      }
      EXPECT_TRUE(answered) << "A did not answer 0 after an answer " << late << " ms late";
    }
  }
  done = true;
  other.join();
  EXPECT_EQ(0, wrongBytes.load());
  EXPECT_EQ(0, refusalsTakenAsSuccess.load());
  EXPECT_LT(0, readsOfB.load());
}

INSTANTIATE_TEST_SUITE_P(Each, CoaXPressLateAnswers, ::testing::Values(kKinds[0]),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr uint32_t kCxpBoard = 0;
constexpr uint32_t kClBoard = 1;
constexpr uint64_t kClScratch = 0x40000;

// The Camera Link board, scanned, with its camera on port 0.
class CameraLinkBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, inject);
    ASSERT_NE(nullptr, peek);
    ASSERT_TRUE(board.Opened());
    ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0x3, 5000, 0));
    ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 0, &camera));
  }

  const decltype(&VexaSimClInjectFault) inject =
      SimControl<decltype(&VexaSimClInjectFault)>("VexaSimClInjectFault");
  const decltype(&VexaSimClPeekCamera) peek =
      SimControl<decltype(&VexaSimClPeekCamera)>("VexaSimClPeekCamera");
  board_kinds_test::BoardOfFile board{kClBoard};
  VgcCameraHandle* camera = nullptr;
};

// A Camera Link connect whose description read the camera refuses, or answers busy past the busy
// budget, answers that read's code (the negated GenCP status), as the other kinds do.
using CameraLinkConnect = CameraLinkBoard;

TEST_F(CameraLinkConnect, AnswersTheCodeOfTheFailedDescriptionRead) {
  for (const uint32_t status : {0x8006u, 0x8007u}) {
    SCOPED_TRACE(status);
    ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_ERROR_STATUS, 100000, status));
    EXPECT_EQ(-static_cast<int32_t>(status), Vgc_connectCamera(camera));
    ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_ERROR_STATUS, 0, 0));
  }
  EXPECT_EQ(0, Vgc_connectCamera(camera));
}

// A Camera Link write that the camera carries out only in part, and acknowledges so: the rest is
// written again, or, when the camera writes nothing three times in a row, the write answers a
// code; it never answers 0 without the whole value written.
using CameraLinkShortWrites = CameraLinkBoard;

TEST_F(CameraLinkShortWrites, AnswerACodeOrWriteTheWholeValue) {
  const struct {
    uint32_t answers;  // acknowledgements that report `written` bytes
    uint32_t written;
    int32_t result;
  } cases[] = {{1, 2, 0}, {1, 0, 0}, {3, 0, -36863}, {1000, 0, -36863}};
  uint8_t seed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answers) + " x " + std::to_string(c.written));
    std::array<uint8_t, 8> before{};
    ASSERT_EQ(0, peek(kClBoard, 0, kClScratch, before.data(), before.size()));
    std::array<uint8_t, 8> value{};
    for (uint8_t& byte : value) byte = ++seed;
    ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_SHORT_WRITE, c.answers, c.written));
    EXPECT_EQ(c.result, Vgc_memoryWriteToCamera(camera, value.data(), kClScratch, value.size()));
    ASSERT_EQ(0, inject(kClBoard, 0, VEXA_SIM_CL_SHORT_WRITE, 0, 0));
    std::array<uint8_t, 8> after{};
    ASSERT_EQ(0, peek(kClBoard, 0, kClScratch, after.data(), after.size()));
    EXPECT_EQ(c.result == 0 ? value : before, after);
  }
}

// The device information of a CoaXPress camera that a board-configuration load made (on the
// board initialised anew, before any scan) is the information a scan gives: its firmware
// version too, which needs the camera's protocol revision.
TEST(CoaXPressLoadedCamera, HasTheDeviceInformationOfAScannedOne) {
  const auto texts = [](const VgcCameraInfo* info) {
    std::vector<std::string> out;
    for (const char* text :
         {info->DeviceVendorName, info->DeviceModelName, info->DeviceFamilyName,
          info->DeviceVersion, info->DeviceFirmwareVersion, info->DeviceManufacturerInfo,
          info->DeviceSerialNumber, info->DeviceUserId}) {
      out.push_back(text != nullptr ? text : "(none)");
    }
    return out;
  };
  const auto infoOf = [](VgcCameraHandle* camera) {
    const VgcCameraInfo* info = nullptr;
    for (int i = 0; i < 100 && info == nullptr; ++i) {
      info = Vgc_getCameraInfo(camera);
      if (info == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return info;
  };
  vexa_test::TemporaryFolder folder("loaded-camera-information");
  const std::string layout = folder / "board.xml";
  Fg_Struct* grabber = Fg_Init(nullptr, kCxpBoard);
  ASSERT_NE(nullptr, grabber);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0));
  ASSERT_EQ(0, Vgc_scanPorts(board, 0xF, 5000, 0));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  const VgcCameraInfo* scanned = infoOf(camera);
  ASSERT_NE(nullptr, scanned);
  const std::vector<std::string> expected = texts(scanned);
  EXPECT_EQ("2.4.1", expected[4]);
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, layout.c_str()));
  Vgc_freeBoard(board);

  ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, layout.c_str()));
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  const VgcCameraInfo* loaded = infoOf(camera);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(expected, texts(loaded));
  Vgc_freeBoard(board);
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

}  // namespace
