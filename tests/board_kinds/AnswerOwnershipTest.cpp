// Every camera answer belongs to its own command, on every board kind, through the public header
// with the simulations' fault controls: a command given up at its budget (a register read, a
// feature read, a connect, a camera-information read) whose answer the camera sends late, then a
// read of another address, which answers 0 only with that address's value; a CoaXPress camera
// that keeps asking for more time past the bound, after which the port answers a code until the
// late answer is taken; a CoaXPress read whose answer comes at delays from within the next
// command's wait to past it, followed by a read of another address and a write the camera
// refuses, on one thread and on two: a read answers 0 only with its own bytes, a refused write
// never 0; a Camera Link connect whose description read fails answering that read's code, and a
// description that cannot be used answering -1999 on every kind; a Camera Link write the camera
// carries out in part; Camera Link and Camera Link HS answers that come late to a board handle
// that has gone, which the board opened again in this process or in a second process never
// takes; the request ids of a process and of two children it forks one after the other, none of
// them another's; a child forked while its parent uses the port, which reads the port through a
// board handle of its own; and a CoaXPress camera made by a board-configuration load, with the same
// device information as after a scan.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "CxpLateAnswers.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using board_kinds_test::kCxpWaitMs;
using board_kinds_test::kLinkReady;
using board_kinds_test::LateAnswersBeside;
using board_kinds_test::OpenBoard;
using board_kinds_test::ReadBytes;
using board_kinds_test::ReadLateBesideAnotherThread;
using board_kinds_test::RefusedWrite;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;

using Inject = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// A board kind of all_kinds.boards, with the fault that has its camera on port 0 answer late.
struct Kind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  bool linkThreads;      // links brought up by the board's own threads (Camera Link HS)
  const char* inject;    // the simulation's control: (board, port, fault, count, parameter)
  uint32_t lateFault;    // answers `parameter` ms late
  uint32_t lateAnswers;  // late answers that make one command give up
  uint64_t address;      // camera memory the reads use (A; B four bytes on)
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

const std::vector<uint32_t> kLateAnswerDelaysMs = {100, 250, 320, 550, 1000};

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
  for (int round = 0; round < 4; ++round) {
    const LateAnswersBeside seen =
        ReadLateBesideAnotherThread(inject, GetParam().boardIndex, camera, GetParam().address,
                                    camera, GetParam().address + 4, kLateAnswerDelaysMs);
    EXPECT_EQ(0, seen.wrongBytes);
    EXPECT_EQ(0, seen.refusalsTakenAsSuccess);
    EXPECT_LT(0, seen.readsOfB);
  }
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

// --- descriptions that cannot be used ------------------------------------------------------------

// Camera memory of the camera on port 0 of a kind's board, written and read past the link.
struct CameraMemory {
  std::function<int32_t(uint64_t address, const std::vector<uint8_t>& bytes)> write;
  std::function<std::vector<uint8_t>(uint64_t address, uint32_t length)> read;
};

// A description made unusable by writing bytes at an address of the camera's memory.
struct Unusable {
  const char* what;
  uint64_t address;
  std::function<std::vector<uint8_t>(const CameraMemory&)> bytes;
};

struct DescriptionKind : board_kinds_test::TwoCameraBoard {
  CameraMemory memory;
  std::vector<Unusable> cases;
};

std::vector<uint8_t> BigEndian64(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[7 - i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// The memory controls of the kind's simulation, looked up by name when used.
template <typename Write, typename Read>
CameraMemory MemoryOf(uint32_t board, const char* write, const char* read) {
  return {[=](uint64_t address, const std::vector<uint8_t>& bytes) {
            const auto poke = SimControl<Write>(write);
            return poke != nullptr
                       ? poke(board, 0, address, bytes.data(), static_cast<uint32_t>(bytes.size()))
                       : -99;
          },
          [=](uint64_t address, uint32_t length) {
            const auto peek = SimControl<Read>(read);
            std::vector<uint8_t> bytes(length);
            if (peek == nullptr || peek(board, 0, address, bytes.data(), length) != 0) {
              bytes.clear();
            }
            return bytes;
          }};
}

// The GenCP manifest of the simulated cameras (Camera Link at 0x11000, Camera Link HS at
// 0x20000): the entry count, then entries of 64 bytes (file address at 8, size at 16).
constexpr uint64_t kClManifest = 0x11000;
constexpr uint64_t kClhsManifest = 0x20000;
// The file of the Camera Link manifest's first entry: a zip archive, its first local header's
// compression method at 8 (little-endian).
constexpr uint64_t kClZippedFile = 0x20000;
constexpr uint64_t kCxpDescriptionFile = 0x00100000;  // a zip archive

// The kinds' boards of all_kinds.boards, with the camera on port 0.
const DescriptionKind kDescriptionKinds[] = {
    {{"CameraLink", 1, 0x3, false, board_kinds_test::InjectCl},
     MemoryOf<decltype(&VexaSimClPokeCamera), decltype(&VexaSimClPeekCamera)>(
         1, "VexaSimClPokeCamera", "VexaSimClPeekCamera"),
     {{"a manifest without entries", kClManifest, [](const auto&) { return BigEndian64(0); }},
      {"a manifest claiming 1,500 entries", kClManifest,
       [](const auto&) { return BigEndian64(1500); }},
      {"a file listed at 1 GiB", kClManifest + 8 + 16,
       [](const auto&) { return BigEndian64(uint64_t{1} << 30); }},
      {"an archive whose file is packed by a method no reader knows", kClZippedFile + 8,
       [](const auto&) {
         return std::vector<uint8_t>{99, 0};
       }},
      // The first entry, marked zipped, is given the second's file, the plain description.
      {"a file marked zipped holding plain bytes", kClManifest + 8 + 8,
       [](const CameraMemory& memory) { return memory.read(kClManifest + 8 + 64 + 8, 16); }}}},
    {{"CameraLinkHs", 3, 0x3, true, board_kinds_test::InjectClhs},
     MemoryOf<decltype(&VexaSimClhsPokeCamera), decltype(&VexaSimClhsPeekCamera)>(
         3, "VexaSimClhsPokeCamera", "VexaSimClhsPeekCamera"),
     {{"a manifest without entries", kClhsManifest, [](const auto&) { return BigEndian64(0); }}}},
    {{"CoaXPress", 0, 0xF, false, board_kinds_test::InjectCxp},
     {[](uint64_t address, const std::vector<uint8_t>& bytes) {
        const auto poke = SimControl<decltype(&VexaSimCxpPokeCamera)>("VexaSimCxpPokeCamera");
        return poke != nullptr ? poke(0, 0, static_cast<uint32_t>(address), bytes.data(),
                                      static_cast<uint32_t>(bytes.size()))
                               : -99;
      },
      [](uint64_t address, uint32_t) {
        // The archive's signature, where the test writes.
        return address == kCxpDescriptionFile ? std::vector<uint8_t>{'P', 'K', 3, 4}
                                              : std::vector<uint8_t>();
      }},
     {{"a file that is neither an archive nor a description", kCxpDescriptionFile,
       [](const auto&) {
         return std::vector<uint8_t>{'X', 'X', 'X', 'X'};
       }}}},
};

// A description the camera gives whole but that cannot be used answers -1999 on every kind, as a
// description a port cannot read answers that read's code: a manifest that lists no file, one
// that claims 1,500 (Camera Link reads the whole table, of at most 1024; Camera Link HS reads the
// first entry only), a file listed at 1 GiB (larger than any description), an archive whose file
// cannot be unpacked, a file marked zipped that holds plain bytes (Camera Link unpacks what the
// manifest marks; the other kinds look at the bytes), a file that is neither an archive nor a
// description. With the memory as it was, the camera connects.
class UnusableDescriptions : public OpenBoard,
                             public ::testing::WithParamInterface<DescriptionKind> {};

TEST_P(UnusableDescriptions, AnswerMinus1999) {
  const DescriptionKind& kind = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(kind.boardIndex, kind.portMask, kind.linkThreads, 1000));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  for (const Unusable& unusable : kind.cases) {
    SCOPED_TRACE(unusable.what);
    const std::vector<uint8_t> bytes = unusable.bytes(kind.memory);
    ASSERT_FALSE(bytes.empty());
    const std::vector<uint8_t> before =
        kind.memory.read(unusable.address, static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(bytes.size(), before.size());
    ASSERT_EQ(0, kind.memory.write(unusable.address, bytes));
    EXPECT_EQ(-1999, Vgc_connectCamera(camera));
    ASSERT_EQ(0, kind.memory.write(unusable.address, before));
  }
  EXPECT_EQ(0, Vgc_connectCamera(camera));
}

INSTANTIATE_TEST_SUITE_P(Each, UnusableDescriptions, ::testing::ValuesIn(kDescriptionKinds),
                         [](const auto& info) { return std::string(info.param.name); });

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

// --- late answers to a board handle that has gone ----------------------------------------------

// A kind whose camera answers a read given up long after it: meanwhile the board is freed and
// opened again, in this process or in a second one on the port (a child forked after the free,
// which holds what the simulation holds), where a read of another address waits as the late
// answers come.
struct LateKind {
  const char* name;
  uint32_t boardIndex;
  uint64_t address;  // A, the read given up; B four bytes on
  board_kinds_test::Inject inject;
  const char* poke;  // the simulation's control that writes camera memory
  uint32_t lateFault;
  uint32_t lateCount;  // answers made late: those of the read's tries
  uint32_t lateMs;     // how long after the read's first send they come
  // Camera Link: the port is connected by a scan (its commands count); B's own answers are
  // delayed by ownDelayMs (below its tries' 2.4 s), so that B waits as A's answers come. Camera
  // Link HS: the board reads without a scan, and the answers behind a late one wait their turn.
  bool scans;
  uint32_t ownDelayMs;
};

const LateKind kLateKinds[] = {
    {"CameraLink", 1, 0x40000, board_kinds_test::InjectCl, "VexaSimClPokeCamera",
     VEXA_SIM_CL_DELAYED, 3, 10000, true, 1200},
    {"CameraLinkHs", 3, 0x100000, board_kinds_test::InjectClhs, "VexaSimClhsPokeCamera",
     VEXA_SIM_CLHS_LATE, 1, 8000, false, 0},
};

constexpr std::array<uint8_t, 4> kValueA = {0xA1, 0xA2, 0xA3, 0xA4};
constexpr std::array<uint8_t, 4> kValueB = {0xB1, 0xB2, 0xB3, 0xB4};
constexpr uint32_t kGiveUpMs = 100;
// The most commands the port's camera sees, after the board is opened again, before the id the
// read given up carried comes round again where ids start again with each board handle.
constexpr int kMostCommandsBefore = 50;

class LateAnswers : public ::testing::TestWithParam<LateKind> {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    poke = SimControl<decltype(&VexaSimClPokeCamera)>(GetParam().poke);
    ASSERT_NE(nullptr, poke);
    grabber = Fg_Init(nullptr, GetParam().boardIndex);
    ASSERT_NE(nullptr, grabber);
    ASSERT_EQ(0, Poke(GetParam().address, kValueA));
    ASSERT_EQ(0, Poke(GetParam().address + 4, kValueB));
  }
  void TearDown() override {
    if (grabber != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(grabber));
    }
  }

  int32_t Poke(uint64_t address, const std::array<uint8_t, 4>& bytes) const {
    return poke(GetParam().boardIndex, 0, address, bytes.data(), bytes.size());
  }
  // The request id of the last command the camera on port 0 received.
  uint16_t LastIdSeen() const {
    if (GetParam().scans) {
      static const auto stats = SimControl<decltype(&VexaSimClPortStats)>("VexaSimClPortStats");
      VexaSimClPortCounters counters{};
      if (stats == nullptr || stats(GetParam().boardIndex, 0, &counters) != 0) return 0;
      return static_cast<uint16_t>(counters.lastRequestId);
    }
    static const auto stats =
        SimControl<decltype(&VexaSimClhsCameraStats)>("VexaSimClhsCameraStats");
    VexaSimClhsCameraCounters counters{};
    if (stats == nullptr || stats(GetParam().boardIndex, 0, &counters) != 0) return 0;
    return static_cast<uint16_t>(counters.lastRequestId);
  }
  // Four bytes of camera memory on port 0; the call's answer.
  static int32_t Read(VgcBoardHandle* board, uint64_t address, uint32_t timeoutMs,
                      std::array<uint8_t, 4>* bytes) {
    uint32_t length = bytes->size();
    return Vgc_DirectRegisterReadMemWithTimeOut64(board, 0, address, bytes->data(), &length,
                                                  timeoutMs);
  }
  // The board initialised on the board record, ready for reads of port 0; null when it is not.
  VgcBoardHandle* OpenBoard() const {
    VgcBoardHandle* board = nullptr;
    if (Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0) != 0) return nullptr;
    const bool ready = GetParam().scans ? Vgc_scanPorts(board, 0x3, 5000, 0) == 0
                                        : board_kinds_test::WaitForLinkState(board, 0, kLinkReady);
    if (!ready) {
      Vgc_freeBoard(board);
      return nullptr;
    }
    return board;
  }

  // Opens the board, has the camera answer the next read late, reads A, which gives up, and frees
  // the board; when A was sent, and the id it carried.
  void GiveUpReadOfA(Clock::time_point* sent, uint16_t* id) {
    const LateKind& kind = GetParam();
    VgcBoardHandle* board = OpenBoard();
    ASSERT_NE(nullptr, board);
    ASSERT_EQ(0, kind.inject(kind.boardIndex, 0, kind.lateFault, kind.lateCount, kind.lateMs));
    *sent = Clock::now();
    std::array<uint8_t, 4> bytes{};
    EXPECT_NE(0, Read(board, kind.address, kGiveUpMs, &bytes));
    *id = LastIdSeen();
    Vgc_freeBoard(board);
  }

  // Opens the board again and reads B as A's late answers come; "" when B answered 0 with its
  // own value, else what went wrong. Without gtest assertions: it also runs in a forked child.
  std::string ReadBAsTheLateAnswersCome(Clock::time_point sentA, uint16_t idOfA) const {
    const LateKind& kind = GetParam();
    VgcBoardHandle* board = OpenBoard();
    if (board == nullptr) return "the board did not open again";
    std::string failure;
    std::array<uint8_t, 4> bytes{};
    // Where ids start again, the next read would carry A's id after the same commands.
    for (int i = 0; kind.scans && i < kMostCommandsBefore; ++i) {
      if (static_cast<uint16_t>(LastIdSeen() + 1) == idOfA) break;
      if (Read(board, kind.address + 4, 2000, &bytes) != 0) failure = "a read of B failed";
    }
    const auto lateAnswers = sentA + std::chrono::milliseconds(kind.lateMs);
    if (Clock::now() > lateAnswers - std::chrono::milliseconds(1000)) {
      failure = "the board took too long to open again";
    }
    if (kind.ownDelayMs != 0) {
      kind.inject(kind.boardIndex, 0, kind.lateFault, 3, kind.ownDelayMs);
      std::this_thread::sleep_until(lateAnswers - std::chrono::milliseconds(500));
    }
    bytes = {};
    const int32_t status = Read(board, kind.address + 4, 3000, &bytes);
    if (status == 0 && bytes == kValueA) failure = "B answered 0 with A's value";
    if (failure.empty() && (status != 0 || bytes != kValueB)) {
      failure = "B answered " + std::to_string(status);
    }
    Vgc_freeBoard(board);
    return failure;
  }

  Fg_Struct* grabber = nullptr;
  decltype(&VexaSimClPokeCamera) poke = nullptr;  // Camera Link HS's has the same form
};

TEST_P(LateAnswers, AreNotTheReadsOfTheBoardOpenedAgainInTheSameProcess) {
  Clock::time_point sent;
  uint16_t id = 0;
  ASSERT_NO_FATAL_FAILURE(GiveUpReadOfA(&sent, &id));
  EXPECT_EQ("", ReadBAsTheLateAnswersCome(sent, id));
}

TEST_P(LateAnswers, AreNotTheReadsOfASecondProcessOnThePort) {
  Clock::time_point sent;
  uint16_t id = 0;
  ASSERT_NO_FATAL_FAILURE(GiveUpReadOfA(&sent, &id));
  vexa_test::ForkedChild second([&](vexa_test::ForkedChild::Channel&) {
    const std::string failure = ReadBAsTheLateAnswersCome(sent, id);
    if (!failure.empty()) std::fprintf(stderr, "the second process: %s\n", failure.c_str());
    return failure.empty() ? 0 : 1;
  });
  EXPECT_EQ(0, second.Wait());
}

INSTANTIATE_TEST_SUITE_P(Each, LateAnswers, ::testing::ValuesIn(kLateKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A process that used the port, and two children it forks one after the other, each reading the
// port: the request ids of one never are those of another, so that a late answer to one never
// fits a command of another.
class ForkedProcesses : public LateAnswers {
 protected:
  static constexpr int kReads = 5;

  // Opens the board and reads B kReads times; the id each read carried, as many as answered.
  std::vector<uint16_t> ReadIds() const {
    std::vector<uint16_t> ids;
    VgcBoardHandle* board = OpenBoard();
    if (board == nullptr) return ids;
    for (int read = 0; read < kReads; ++read) {
      std::array<uint8_t, 4> bytes{};
      if (Read(board, GetParam().address + 4, 2000, &bytes) == 0) ids.push_back(LastIdSeen());
    }
    Vgc_freeBoard(board);
    return ids;
  }
};

TEST_P(ForkedProcesses, SendRequestIdsOfTheirOwn) {
  std::vector<uint16_t> ids = ReadIds();
  ASSERT_EQ(kReads, static_cast<int>(ids.size()));
  vexa_test::TemporaryFolder folder("forked-request-ids");
  for (int child = 0; child < 2; ++child) {
    const std::string file = folder / ("child-" + std::to_string(child));
    vexa_test::ForkedChild forked([&](vexa_test::ForkedChild::Channel&) {
      std::ofstream out(file);
      for (const uint16_t id : ReadIds()) out << id << "\n";
      return out.good() ? 0 : 1;
    });
    ASSERT_EQ(0, forked.Wait()) << "child " << child;
    std::istringstream seen(vexa_test::ReadTextFile(file));
    int childReads = 0;
    for (uint32_t id = 0; seen >> id; ++childReads) ids.push_back(static_cast<uint16_t>(id));
    EXPECT_EQ(kReads, childReads) << "child " << child;
  }
  // The parent goes on after its children.
  for (const uint16_t id : ReadIds()) ids.push_back(id);
  ASSERT_EQ(4 * kReads, static_cast<int>(ids.size()));
  std::vector<uint16_t> distinct = ids;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(ids.size(), distinct.size()) << ::testing::PrintToString(ids);
}

// A child forked while its parent has the board open and has read the port opens the board of
// its own and reads the port: the parent's connection to the camera, whose threads do not run in
// the child, is not the child's. Then the parent reads on.
TEST_P(ForkedProcesses, AChildOfAProcessWithThePortInUseReadsItToo) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child of a process with threads that starts threads of "
                  "its own (a board's), which this child does";
#endif
  VgcBoardHandle* board = OpenBoard();
  ASSERT_NE(nullptr, board);
  std::array<uint8_t, 4> bytes{};
  EXPECT_EQ(0, Read(board, GetParam().address + 4, 2000, &bytes));
  // The fork comes between the parent's exchanges: its reader waits for the next one, outside
  // the simulated board, whose state the child takes as it was.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no child outlives a test that fails hard
    return static_cast<int>(ReadIds().size());
  });
  const Clock::time_point start = Clock::now();
  while (!child.Ended() && Clock::now() - start < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!child.Ended()) child.Kill();
  EXPECT_EQ(kReads, child.Wait()) << "reads of the child that answered (-1: it did not end)";
  bytes = {};
  EXPECT_EQ(0, Read(board, GetParam().address + 4, 2000, &bytes));
  EXPECT_EQ(kValueB, bytes);
  Vgc_freeBoard(board);
}

INSTANTIATE_TEST_SUITE_P(Each, ForkedProcesses, ::testing::ValuesIn(kLateKinds),
                         [](const auto& info) { return std::string(info.param.name); });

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
