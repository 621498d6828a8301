// One camera's trouble costs its board and the board's other cameras nothing, through the public
// header on the simulated boards with the simulation's fault controls:
// - a Camera Link camera that does not answer, linked again and again (each time its serial
//   port is connected anew) while another thread reads the board's other camera: every read
//   answers 0, and none waits for the troubled port's discovery;
// - a CoaXPress camera that keeps silent, or is switched off and on, linked again and again while
//   a thread of this program and another program read the board's other camera (or the other
//   program scans its board): every read and scan answers 0, and the longest takes a few times
//   the longest without the link work;
// - a scan with one camera silent, stalled or busy (on port 0, then on port 1), on each board
//   kind, costs a few seconds more than the same scan without the fault (the two measured in
//   turn, in one run) and finds the healthy camera;
// - a rescan whose first answer of a camera is refused, empty, malformed or missing once costs
//   about what an idle rescan costs, and the camera is found and answers (on CoaXPress too);
// - a camera that comes back after its power was cut, or after its cable was pulled, is brought
//   back by Vgc_LinkConnect on its handle: its registers, texts and node map answer as the
//   camera's, and a later loss is reported again; another camera in its place (another vendor,
//   model or serial number) is not linked to the handle, nor watched, whose texts and node map
//   reach no camera until its own camera answers again: also when it answers nothing at first
//   (the failed link connection leaves the handle neither linked nor available), and for a handle
//   that a board configuration load made (it keeps the texts its first link connection reads);
// - a Camera Link HS camera that answers nothing is not connected: not by a scan, a link
//   connection or a connection profile, which connect the board's other camera;
// - a Camera Link camera that refuses every command is found, its texts "n/a"; one that answers
//   "busy" at a link connection does not tell its identity and is not taken for another; a
//   Camera Link rescan looks for a camera where it was first: it costs less than one after the
//   camera was plugged back (and starts at 9600 baud).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BoardFixture.h"
#include "OtherProgram.h"
#include "vexa_genicam.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::CameraProperty;
using board_kinds_test::Fault;
using board_kinds_test::Inject;
using board_kinds_test::kForEver;
using board_kinds_test::kLinkDown;
using board_kinds_test::kLinkReady;
using board_kinds_test::LinkState;
using board_kinds_test::OpenBoard;
using board_kinds_test::OtherProgram;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr uint32_t kScanMs = 1000;  // the Camera Link HS discovery's wait for links
constexpr int kRounds = 2;
// What "a few seconds" more than the idle scan allows: one bounded pass over the troubled port
// (about 2.5 s on Camera Link, less elsewhere), with room for a loaded sanitizer run. The faults
// cost 15 s to 90 s where the troubled port holds the scan.
constexpr double kAFewSeconds = 6;
// The camera's first register (address 0): the CoaXPress Standard register, the GenCP version.
constexpr uint32_t kCxpStandard = 0xC0A79AE5;
constexpr uint32_t kGenCPVersion = 0x00010000;

// Calls that a test times (reads of a camera, another program's calls): how many, how many
// failed, their mean and longest time.
struct Calls {
  int count = 0;
  int failed = 0;
  double total = 0;
  double longest = 0;

  void Add(double seconds, bool ok) {
    ++count;
    if (!ok) ++failed;
    total += seconds;
    longest = std::max(longest, seconds);
  }
  double Mean() const { return count != 0 ? total / count : 0; }
};

std::ostream& operator<<(std::ostream& out, const Calls& calls) {
  return out << calls.count << " calls, " << calls.failed << " failed, " << calls.Mean() * 1e3
             << " ms mean, " << calls.longest * 1e3 << " ms the longest";
}

// Reads the camera's first register, at least once, until `until` is set: each read is added to
// reads, failed unless it answered 0 with `expected`.
void ReadUntil(VgcCameraHandle* camera, uint32_t expected, Calls* reads,
               const std::atomic<bool>& until) {
  do {
    uint32_t value = 0;
    const auto start = Clock::now();
    const int32_t status = Vgc_registerReadFromCamera(camera, &value, 0);
    reads->Add(Seconds(Clock::now() - start).count(), status == 0 && value == expected);
  } while (!until.load());
}

// Reads the camera's first register on a thread of its own, kRounds rounds: alone for aloneMs,
// then while work() runs; the reads of either kind are added to alone and to beside.
template <typename Work>
void ReadAloneAndBeside(VgcCameraHandle* camera, uint32_t expected, uint32_t aloneMs, Calls* alone,
                        Calls* beside, Work&& work) {
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> done{false};
    std::thread reader([&] { ReadUntil(camera, expected, alone, done); });
    std::this_thread::sleep_for(std::chrono::milliseconds(aloneMs));
    done = true;
    reader.join();

    done = false;
    reader = std::thread([&] { ReadUntil(camera, expected, beside, done); });
    work();
    done = true;
    reader.join();
  }
}

struct Kind : board_kinds_test::TwoCameraBoard {
  uint32_t firstRegister;  // the value of the camera's register 0
};

const Kind kCoaXPress{{board_kinds_test::kTwoCameraCoaXPress}, kCxpStandard};
const Kind kCameraLink{{board_kinds_test::kTwoCameraLink}, kGenCPVersion};
const Kind kCameraLinkHs{{board_kinds_test::kTwoCameraLinkHs}, kGenCPVersion};

struct Case {
  Kind kind;
  Fault fault;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.kind.name << ", " << c.fault.name;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.kind.name) + "_" + info.param.fault.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// The board of a kind, opened and scanned once, with the faults it was given cleared at the end.
class TroubledBoard : public OpenBoard {
 protected:
  void OpenKind(const Kind& kind) {
    kind_ = kind;
    ASSERT_NO_FATAL_FAILURE(Open(kind.boardIndex));
    if (kind.linkThreads) {
      for (uint32_t channel = 0; channel < 2; ++channel) {
        ASSERT_TRUE(WaitForLinkState(board, channel, kLinkReady)) << "channel " << channel;
      }
    }
    ASSERT_EQ(0, Vgc_scanPorts(board, kind.portMask, kScanMs, 0));
  }
  void TearDown() override {
    for (const auto& [port, fault] : injected_) {
      kind_.inject(kind_.boardIndex, port, fault.code, 0, 0);
    }
    OpenBoard::TearDown();
  }

  // The fault on the camera of port, with count given.
  void Inject(uint32_t port, const Fault& fault, uint32_t count) {
    ASSERT_EQ(0, kind_.inject(kind_.boardIndex, port, fault.code, count, fault.param))
        << fault.name;
    injected_.emplace_back(port, fault);
  }
  // Scans of the board in turn, kRounds rounds, without the fault and with it (count of it,
  // cleared after each) on the camera of port 0 in the first round, of port 1 in the second;
  // after each scan with the fault, check(troubled port) runs. The mean times of the scans,
  // without and with the fault.
  template <typename Check>
  std::pair<double, double> ScansInTurn(const Fault& fault, uint32_t count, Check&& check) {
    double without = 0;
    double with = 0;
    for (int round = 0; round < kRounds; ++round) {
      const uint32_t troubled = round % 2;
      int32_t result = -1;
      without += TimedScan(&result) / kRounds;
      EXPECT_EQ(0, result) << "scan without the fault, round " << round;
      Inject(troubled, fault, count);
      with += TimedScan(&result) / kRounds;
      EXPECT_EQ(0, result) << "scan with the camera on port " << troubled << " " << fault.name;
      check(troubled);
      Inject(troubled, fault, 0);
    }
    return {without, with};
  }
  // A scan of the board: its time in seconds, its answer in *result.
  double TimedScan(int32_t* result) {
    const auto start = Clock::now();
    *result = Vgc_scanPorts(board, kind_.portMask, kScanMs, 0);
    return Seconds(Clock::now() - start).count();
  }
  // The camera on port 0 and its device information (with a vendor name), as the scan read it.
  void CameraAndInformation(VgcCameraHandle** camera, const VgcCameraInfo** info) {
    ASSERT_EQ(0, Vgc_getCamera(board, 0, camera));
    *info = Vgc_getCameraInfo(*camera);
    ASSERT_NE(nullptr, *info);
    ASSERT_NE(nullptr, (*info)->DeviceVendorName);
  }
  // The camera on port answers its first register as the camera's.
  void ExpectAnswers(uint32_t port) {
    EXPECT_EQ(1, Vgc_isCameraAvailable(board, port)) << "port " << port;
    VgcCameraHandle* camera = nullptr;
    ASSERT_EQ(0, Vgc_getCamera(board, port, &camera));
    uint32_t value = 0;
    EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0)) << "port " << port;
    EXPECT_EQ(kind_.firstRegister, value) << "port " << port;
  }

  Kind kind_ = kCoaXPress;

 private:
  std::vector<std::pair<uint32_t, Fault>> injected_;  // port, fault
};

// --- a scan beside a camera that is silent, stalled or busy
// ---------------------------------------

class TroubledScan : public TroubledBoard, public ::testing::WithParamInterface<Case> {};

TEST_P(TroubledScan, CostsAFewSecondsMoreThanAnIdleScanAndFindsTheHealthyCamera) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(GetParam().kind));
  const Fault& fault = GetParam().fault;
  const auto [idle, troubled] =
      ScansInTurn(fault, fault.count, [&](uint32_t port) { ExpectAnswers(1 - port); });
  std::cout << GetParam().kind.name << ": a scan took " << troubled << " s beside a camera "
            << fault.name << ", " << idle << " s without (mean of " << kRounds << ")\n";
  EXPECT_LT(troubled - idle, kAFewSeconds);
}

// clang-format off
const Case kTroubledScans[] = {
    {kCoaXPress,    {"silent",  VEXA_SIM_CXP_SILENCE,      kForEver, 0}},
    // The camera's next command gets pending acknowledgements for 20 s, or wait
    // acknowledgements asking for 400 ms each for over a minute.
    {kCoaXPress,    {"stalled", VEXA_SIM_CXP_PENDING,      1000,     0}},
    {kCoaXPress,    {"busy",    VEXA_SIM_CXP_WAIT,         300,      400}},
    {kCameraLink,   {"silent",  VEXA_SIM_CL_SILENCE,       kForEver, 0}},
    {kCameraLink,   {"stalled", VEXA_SIM_CL_STALL,         kForEver, 5000}},
    {kCameraLink,   {"busy",    VEXA_SIM_CL_ERROR_STATUS,  kForEver, 0x8007}},
    {kCameraLinkHs, {"silent",  VEXA_SIM_CLHS_SILENCE,     kForEver, 0}},
    {kCameraLinkHs, {"stalled", VEXA_SIM_CLHS_STALL,       kForEver, 5000}},
    {kCameraLinkHs, {"busy",    VEXA_SIM_CLHS_ERROR_STATUS, kForEver, 0x8007}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Each, TroubledScan, ::testing::ValuesIn(kTroubledScans), CaseName);

// --- a rescan whose first answer of a camera fails once ------------------------------------------

class RescanAfterOneFailedAnswer : public TroubledBoard,
                                   public ::testing::WithParamInterface<Case> {};

TEST_P(RescanAfterOneFailedAnswer, FindsTheCameraAndCostsAboutAnIdleRescan) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(GetParam().kind));
  const Fault& fault = GetParam().fault;
  const auto [idle, failed] = ScansInTurn(fault, 1, [&](uint32_t port) {
    ExpectAnswers(port);
    VgcCameraHandle* camera = nullptr;
    ASSERT_EQ(0, Vgc_getCamera(board, port, &camera));
    const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
    ASSERT_NE(nullptr, info);
    EXPECT_NE(nullptr, info->DeviceVendorName);
  });
  std::cout << GetParam().kind.name << ": a rescan after one " << fault.name << " answer took "
            << failed << " s, an idle one " << idle << " s (mean of " << kRounds << ")\n";
  // A failed answer taken as a lost camera costs at least one more wait of its link's
  // time-outs; one taken in its stride costs a try more.
  EXPECT_LT(failed, 2 * idle + 1);
}

// clang-format off
const Case kFailedAnswers[] = {
    {kCoaXPress,    {"refused",    VEXA_SIM_CXP_ERROR_ACK,    1, 0x44}},
    {kCoaXPress,    {"unanswered", VEXA_SIM_CXP_SILENCE,      1, 0}},
    {kCoaXPress,    {"malformed",  VEXA_SIM_CXP_MALFORMED,    1, 0}},
    {kCameraLink,   {"refused",    VEXA_SIM_CL_ERROR_STATUS,  1, 0x8006}},
    // An acknowledge with success and no data.
    {kCameraLink,   {"empty",      VEXA_SIM_CL_ERROR_STATUS,  1, 0}},
    {kCameraLink,   {"unanswered", VEXA_SIM_CL_SILENCE,       1, 0}},
    {kCameraLinkHs, {"refused",    VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8006}},
    {kCameraLinkHs, {"unanswered", VEXA_SIM_CLHS_SILENCE,     1, 0}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Each, RescanAfterOneFailedAnswer, ::testing::ValuesIn(kFailedAnswers),
                         CaseName);

// --- a Camera Link camera that does not answer, linked beside the other camera's reads ----------

// The camera on port 1 of the Camera Link board is read in a loop, alone and while the camera on
// port 0, which does not answer, is linked again and again: a scan while it did not answer left
// its serial port without a connection, and its camera comes back from a saved layout, so each
// link connection of it runs the port's discovery.
TEST_F(TroubledBoard, ALinkConnectOfACameraThatDoesNotAnswerCostsTheOtherCameraNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLink));
  vexa_test::TemporaryFolder folder("port-trouble");
  const std::string layout = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, layout.c_str()));
  ASSERT_NO_FATAL_FAILURE(Inject(0, {"silence", VEXA_SIM_CL_SILENCE, kForEver, 0}, kForEver));
  ASSERT_EQ(0, Vgc_scanPorts(board, kCameraLink.portMask, kScanMs, 0));
  ASSERT_EQ(0, Vgc_isCameraAvailable(board, 0));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, layout.c_str()));
  VgcCameraHandle* silent = nullptr;
  VgcCameraHandle* other = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &silent));
  ASSERT_EQ(0, Vgc_getCamera(board, 1, &other));
  ASSERT_EQ(0, Vgc_LinkConnect(board, other));

  Calls alone;
  Calls beside;
  int connects = 0;
  double connecting = 0;
  ReadAloneAndBeside(other, kGenCPVersion, 500, &alone, &beside, [&] {
    for (int i = 0; i < 2; ++i, ++connects) {
      const auto start = Clock::now();
      EXPECT_NE(0, Vgc_LinkConnect(board, silent));
      connecting += Seconds(Clock::now() - start).count();
    }
  });
  const double connect = connecting / connects;
  std::cout << "A link connection of the camera that does not answer took " << connect
            << " s (mean of " << connects << "); the other camera's reads beside it: " << beside
            << "; alone: " << alone << "\n";
  EXPECT_EQ(0, alone.failed);
  EXPECT_EQ(0, beside.failed) << "of " << beside.count << " reads beside the link connections";
  // No read waits for the troubled port's discovery, which takes the better part of the link
  // connection; and the reads beside it take about their time alone.
  EXPECT_LT(beside.longest, connect / 4);
  EXPECT_LT(beside.Mean(), 3 * alone.Mean());
  // The discovery of the troubled port is one bounded pass: seconds, not a minute.
  EXPECT_LT(connect, kAFewSeconds);
}

// --- a Camera Link HS camera that answers nothing ----------------------------------------------

// A connection profile of a layout file on the board record: the result of each camera (by the
// port it links) and the time it took, in seconds.
double ProfileResults(Fg_Struct* grabber, const std::string& layout,
                      std::vector<std::pair<uint32_t, uint32_t>>* results) {
  const auto start = Clock::now();
  VgcConnectionProfile* profile = nullptr;
  EXPECT_EQ(0, Vgc_LoadConnectionProfile(grabber, layout.c_str(), &profile));
  const double took = Seconds(Clock::now() - start).count();
  if (profile == nullptr) return took;
  for (int32_t i = 0; i < profile->cameraCount; ++i) {
    VgcCameraHandle* camera = profile->cameras[i];
    const uint32_t port = camera != nullptr ? CameraProperty(camera, "MASTERPORT") : 0xFFFFFFFF;
    results->emplace_back(port, profile->results[i]);
  }
  EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  std::sort(results->begin(), results->end());
  return took;
}

// A Camera Link HS camera that answers no command on a link that is up is not connected, as on
// the other kinds: with both cameras silent, the link connection of a camera and of all (after
// which the cameras the scan found are no longer available), its link configuration and a
// connection profile of the board's layout answer failures (the profile:
// "link failed") within seconds, and a scan finds no camera (-1210); with one of the two silent,
// the link connection of all and the profile connect the other, whose link configuration goes on
// past a refusal (an answer).
TEST_F(TroubledBoard, ACameraLinkHsCameraThatAnswersNothingIsNotConnected) {
  using Results = std::vector<std::pair<uint32_t, uint32_t>>;  // port, result
  constexpr uint32_t kLinkFailed = 1;
  constexpr uint32_t kConnected = 3;
  const Fault silence{"silent", VEXA_SIM_CLHS_SILENCE, kForEver, 0};
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLinkHs));
  vexa_test::TemporaryFolder folder("port-trouble");
  const std::string layout = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, layout.c_str()));
  const auto reopen = [&] {
    Vgc_freeBoard(board);
    board = nullptr;
    ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0));
    for (uint32_t channel = 0; channel < 2; ++channel) {
      ASSERT_TRUE(WaitForLinkState(board, channel, kLinkReady)) << "channel " << channel;
    }
  };
  // The profile's board is a board handle of its own: the test's is let go meanwhile.
  const auto profile = [&](Results* results) {
    Vgc_freeBoard(board);
    board = nullptr;
    const double took = ProfileResults(grabber, layout, results);
    reopen();
    return took;
  };
  Results idle;
  const double idleProfile = profile(&idle);
  EXPECT_EQ((Results{{0, kConnected}, {1, kConnected}}), idle);

  // Both cameras silent: a camera scanned is available until its link connection fails.
  ASSERT_EQ(0, Vgc_scanPorts(board, kCameraLinkHs.portMask, kScanMs, 0));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_NO_FATAL_FAILURE(Inject(0, silence, kForEver));
  ASSERT_NO_FATAL_FAILURE(Inject(1, silence, kForEver));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(-1602, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 1));
  EXPECT_EQ(-1602, Vgc_LinkConnect(board, nullptr));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 1));
  // Its link configuration (a device configuration of kind 1) likewise.
  uint32_t rate = 10000;
  uint32_t master = CameraProperty(camera, "MASTERID");
  EXPECT_EQ(-1602, Vgc_setBoardPropertyWithType(board, "SET_LINK_CONFIG_FREQ", &rate, 1, &master));
  EXPECT_EQ(-1210, Vgc_scanPorts(board, kCameraLinkHs.portMask, kScanMs, 0));
  Results silent;
  const double silentProfile = profile(&silent);
  EXPECT_EQ((Results{{0, kLinkFailed}, {1, kLinkFailed}}), silent);

  // The camera on port 0 silent, the other answering.
  ASSERT_NO_FATAL_FAILURE(Inject(1, silence, 0));
  Results oneSilent;
  profile(&oneSilent);
  EXPECT_EQ((Results{{0, kLinkFailed}, {1, kConnected}}), oneSilent);
  ASSERT_NO_FATAL_FAILURE(Inject(0, silence, 0));
  ASSERT_EQ(0, Vgc_scanPorts(board, kCameraLinkHs.portMask, kScanMs, 0));
  ASSERT_NO_FATAL_FAILURE(Inject(0, silence, kForEver));
  EXPECT_EQ(-1602, Vgc_LinkConnect(board, nullptr));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers(1));
  // A refusal is an answer: the other camera, refusing the first command of its link
  // configuration (the read of its current device configuration), is configured all the same.
  VgcCameraHandle* answering = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 1, &answering));
  master = CameraProperty(answering, "MASTERID");
  ASSERT_NO_FATAL_FAILURE(Inject(1, {"refusal", VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8003}, 1));
  EXPECT_EQ(0, Vgc_setBoardPropertyWithType(board, "SET_LINK_CONFIG_FREQ", &rate, 1, &master));
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers(1));

  std::cout << "CameraLinkHs: a connection profile with both cameras silent took " << silentProfile
            << " s, " << idleProfile << " s with both answering\n";
  // Each silent camera costs the profile one command's tries (about 2 s), not its description's.
  EXPECT_LT(silentProfile - idleProfile, 2 * kAFewSeconds);
}

// --- a CoaXPress camera's link work beside the other camera and another program -----------------

// Another program on the board (board_kinds_other_program, whose simulated board is its own: it
// shares the board's register lock and the camera ports' exchange locks with this one, as a second
// program on a real board does). It scans the board, then reads the camera on port 1 again and
// again (mode "read"), or scans the board again and again ("scan"), until it is stopped.
std::vector<std::string> OtherProgramArguments(const std::string& mode, uint32_t boardIndex) {
  std::vector<std::string> arguments = {mode, std::to_string(boardIndex)};
  if (mode == "read") arguments.push_back("1");
  return arguments;
}

// Seconds on the steady clock, as the other program counts them.
double SteadySeconds() {
  return Seconds(Clock::now().time_since_epoch()).count();
}

// How a camera's link work goes: the camera keeps silent, or it is switched off and on before
// each link connection (after its loss was seen).
struct LinkWork {
  const char* name;
  bool powerCycled;
};

struct LinkWorkCase {
  LinkWork work;
  const char* otherProgram;  // what the other program does: "read" or "scan"
};

void PrintTo(const LinkWorkCase& c, std::ostream* out) {
  *out << c.work.name << ", another program's " << c.otherProgram;
}

// What "a few times" a call's longest time alone allows for its longest time beside another
// camera's link work, which takes the board's register lock for one register step at a time,
// never while it waits for its camera or pauses, and no lock that the other camera's access
// needs: the calls beside it take about their time alone (twice at most in the runs measured);
// a call that waits for the link work takes tens of times as long.
constexpr double kAFewTimes = 10;

class CoaXPressLinkWork : public TroubledBoard, public ::testing::WithParamInterface<LinkWorkCase> {
 protected:
  // Switches the camera on port 0 off, waits until its link is seen lost, and switches it on.
  void PowerCycle(VgcCameraHandle* camera) {
    ASSERT_EQ(0, Vgc_powerSwitchExt(board, 0x1, 0));
    for (int i = 0; i < 100 && CameraProperty(camera, "ISTRANSCEIVERLOCKED") != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(0u, CameraProperty(camera, "ISTRANSCEIVERLOCKED"));
    ASSERT_EQ(0, Vgc_powerSwitchExt(board, 0x1, 1));
  }
};

// The camera on port 1 is read in a loop, by a thread of this program and by another program (or
// the other program scans the board), alone and while the camera on port 0 is linked again and
// again, silent or switched off and on. Every read and scan answers 0 (none -1019), and the
// longest read beside the link work takes a few times the longest alone. A scan takes every port
// of a CoaXPress board, port 0 too, whose camera is the same camera for both programs on a real
// board: its commands there take turns with the link work's, each waiting for one command of the
// link work (as they would wait for that camera's silence), so its time beside the link work is
// not the other camera's alone.
TEST_P(CoaXPressLinkWork, OfOneCameraCostsTheOtherCameraAndAnotherProgramNothing) {
  const LinkWorkCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCoaXPress));
  VgcCameraHandle* troubled = nullptr;
  VgcCameraHandle* other = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &troubled));
  ASSERT_EQ(0, Vgc_getCamera(board, 1, &other));
  ASSERT_EQ(0, Vgc_LinkConnect(board, troubled));
  ASSERT_EQ(0, Vgc_LinkConnect(board, other));
  OtherProgram program(OtherProgramArguments(c.otherProgram, kCoaXPress.boardIndex));
  ASSERT_TRUE(program.WaitReady());
  if (!c.work.powerCycled) {
    ASSERT_NO_FATAL_FAILURE(Inject(0, {"silence", VEXA_SIM_CXP_SILENCE, kForEver, 0}, kForEver));
  }

  Calls alone;
  Calls beside;
  std::vector<std::pair<double, double>> besideTimes;  // start and end of each round's link work
  ReadAloneAndBeside(other, kCxpStandard, 1500, &alone, &beside, [&] {
    const double start = SteadySeconds();
    for (int i = 0; i < 2; ++i) {
      if (c.work.powerCycled) {
        PowerCycle(troubled);
        EXPECT_EQ(0, Vgc_LinkConnect(board, troubled));
      } else {
        EXPECT_NE(0, Vgc_LinkConnect(board, troubled));
      }
    }
    besideTimes.emplace_back(start, SteadySeconds());
  });

  Calls otherAlone;
  Calls otherBeside;
  for (const OtherProgram::Call& call : program.Stop()) {
    const bool overlaps = std::any_of(besideTimes.begin(), besideTimes.end(), [&](auto times) {
      return call.start < times.second && call.start + call.seconds > times.first;
    });
    (overlaps ? otherBeside : otherAlone).Add(call.seconds, call.status == 0);
    EXPECT_EQ(0, call.status) << "the other program's " << c.otherProgram;
  }
  std::cout << c.work.name << ": reads of the other camera beside the link work: " << beside
            << "; alone: " << alone << "; the other program's " << c.otherProgram
            << " beside it: " << otherBeside << "; alone: " << otherAlone << "\n";
  EXPECT_EQ(0, alone.failed + beside.failed);
  ASSERT_LT(0, otherBeside.count);
  if (std::string(c.otherProgram) != "read") {
    EXPECT_LT(beside.longest, kAFewTimes * alone.longest);
    return;
  }
  ASSERT_LT(0, otherAlone.count) << "every call of the other program lasted into the link work";
  // The longer of the two programs' longest reads alone is how long the machine stalled a read
  // meanwhile (hundreds of milliseconds at times in a sanitizer's run beside other tests, in
  // either program): a read that waits for the link work takes tens of times as long.
  const double longestAlone = std::max(alone.longest, otherAlone.longest);
  EXPECT_LT(beside.longest, kAFewTimes * longestAlone);
  EXPECT_LT(otherBeside.longest, kAFewTimes * longestAlone);
}

const LinkWork kSilent{"silent", false};
const LinkWork kPowerCycled{"power cycled", true};

INSTANTIATE_TEST_SUITE_P(
    Each, CoaXPressLinkWork,
    ::testing::Values(LinkWorkCase{kSilent, "read"}, LinkWorkCase{kSilent, "scan"},
                      LinkWorkCase{kPowerCycled, "read"}, LinkWorkCase{kPowerCycled, "scan"}),
    [](const auto& info) {
      std::string name = std::string(info.param.work.name) + "_" + info.param.otherProgram;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// --- a Camera Link HS cable pulled and plugged back beside another program ----------------------

const Kind kCameraLinkHsBehindPhys{
    {"CameraLinkHsBehindPhys", 4, 0x3, true, board_kinds_test::InjectClhs}, kGenCPVersion};

class CableRecovery : public TroubledBoard, public ::testing::WithParamInterface<Kind> {
 protected:
  // The other program shares this one's simulated board, as a second program shares a real one:
  // it takes the board as this one set it up.
  void SetUp() override { ASSERT_LT(0, configure_(nullptr)); }
  void TearDown() override {
    TroubledBoard::TearDown();
    EXPECT_LT(0, configure_(nullptr));
  }
  // Pulls the cable of the camera on port 0 and scans: the camera on port 1 alone is found.
  void PullAndScan() {
    ASSERT_EQ(0, cable_(kind_.boardIndex, 0, 0));
    ASSERT_TRUE(WaitForLinkState(board, 0, kLinkDown));
    EXPECT_EQ(0, Vgc_scanPorts(board, kind_.portMask, kScanMs, 0));
    EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
    EXPECT_EQ(1, Vgc_isCameraAvailable(board, 1));
  }
  // Plugs the cable back. Behind PHYs, with slowPhy, the bring-up of the link that this starts
  // (this program's first since the cable was pulled) is then kept
  // waiting for its PHY for a few seconds (the PHY held not ready), as a PHY that is slow to
  // come up keeps it: a reset that held the port's exchange across that wait would hold the
  // other program's opening as long.
  void Plug(bool slowPhy) {
    ASSERT_EQ(0, cable_(kind_.boardIndex, 0, 1));
    if (!slowPhy || holdPhy_(kind_.boardIndex, 0, 0) != 0) return;  // no PHYs
    for (int i = 0; i < 1000 && LinkState(board, 0) != kLinkResetPending; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kLinkResetPending, LinkState(board, 0));
    ASSERT_EQ(0, holdPhy_(kind_.boardIndex, 0, 5000));
  }
  // Waits until the link is Ready again (its link-state thread resets the channel) and scans:
  // both cameras are found.
  void RecoverAndScan() {
    ASSERT_TRUE(WaitForLinkState(board, 0, kLinkReady));
    EXPECT_EQ(0, Vgc_scanPorts(board, kind_.portMask, kScanMs, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectAnswers(0));
    ASSERT_NO_FATAL_FAILURE(ExpectAnswers(1));
  }
  // The other program's reads, each of which answers 0.
  static Calls ReadsOf(OtherProgram& program) {
    Calls reads;
    for (const OtherProgram::Call& call : program.Stop()) {
      reads.Add(call.seconds, call.status == 0);
      EXPECT_EQ(0, call.status);
    }
    return reads;
  }

  static constexpr uint32_t kLinkResetPending = 3;
  const decltype(&VexaSimConfigure) configure_ =
      SimControl<decltype(&VexaSimConfigure)>("VexaSimConfigure");
  const decltype(&VexaSimClhsSetCable) cable_ =
      SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
  const decltype(&VexaSimClhsHoldPhyNotReady) holdPhy_ =
      SimControl<decltype(&VexaSimClhsHoldPhyNotReady)>("VexaSimClhsHoldPhyNotReady");
};

// This program pulls the cable of the camera on port 0, scans, plugs it back and, once its
// link-state thread has reset the channel and the link is Ready, scans again, beside the other
// program's opening. Another program on the same board index (sharing this one's simulated board
// and its camera ports' locks, as a second program on a real board does) opens the board
// just after the cable was plugged back, while this program's thread resets the channel (behind
// PHYs, a PHY slow to come up keeps it waiting), and reads the camera on port 1 while this program
// goes through it all once more. The resets hold a port's exchange for a group of register writes
// at a time, never across their pauses and waits, and a wait for a port's exchange takes it at its
// holder's next release: the other program's opening takes what it takes alone, two seconds more
// at most, its reads answer 0 as alone, and the scan beside its opening lists both cameras.
TEST_P(CableRecovery, AnotherProgramOpensTheBoardAndReadsItsOtherCameraAsAlone) {
  ASSERT_NE(nullptr, cable_);
  ASSERT_NE(nullptr, holdPhy_);
  ASSERT_NO_FATAL_FAILURE(OpenKind(GetParam()));
  // Beside the recovery first: a program's bring-up of a link counts for the others on the board
  // (one board for all on a real machine), so this program's thread would take the link as the
  // other program left it rather than reset it.
  ASSERT_NO_FATAL_FAILURE(PullAndScan());
  ASSERT_NO_FATAL_FAILURE(Plug(true));
  double openedBeside = 0;
  Calls readsBeside;
  {
    OtherProgram beside(OtherProgramArguments("read", kind_.boardIndex));
    ASSERT_NO_FATAL_FAILURE(RecoverAndScan());
    ASSERT_TRUE(beside.WaitReady());
    ASSERT_NO_FATAL_FAILURE(PullAndScan());
    ASSERT_NO_FATAL_FAILURE(Plug(false));
    ASSERT_NO_FATAL_FAILURE(RecoverAndScan());
    openedBeside = beside.OpenedSeconds();
    readsBeside = ReadsOf(beside);
  }
  OtherProgram alone(OtherProgramArguments("read", kind_.boardIndex));
  ASSERT_TRUE(alone.WaitReady());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double openedAlone = alone.OpenedSeconds();
  const Calls readsAlone = ReadsOf(alone);
  std::cout << kind_.name << ": the other program opened the board in " << openedBeside
            << " s beside the recovery, " << openedAlone
            << " s alone; its reads beside: " << readsBeside << "; alone: " << readsAlone << "\n";
  EXPECT_GT(openedAlone, 0);
  EXPECT_LT(openedBeside, openedAlone + 2);
  EXPECT_EQ(0, readsAlone.failed + readsBeside.failed);
  ASSERT_LT(0, readsBeside.count);
  EXPECT_LT(readsBeside.longest, kAFewTimes * readsAlone.longest);
}

INSTANTIATE_TEST_SUITE_P(Each, CableRecovery,
                         ::testing::Values(kCameraLinkHs, kCameraLinkHsBehindPhys),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a camera that comes back
// ---------------------------------------------------------------------

// How a camera is taken away and given back on a board kind, and made another camera (its
// vendor name changed in its memory, as the sim keeps it across the loss).
struct Comeback {
  const char* name;
  Kind kind;
  bool reported;  // the board's monitoring thread reports the loss (event 100)
  void (*take)(uint32_t board, bool away);
  void (*rename)(uint32_t board, const std::string& vendor);
  Fault silence;  // the kind's fault of a camera that answers no command
};

void PrintTo(const Comeback& c, std::ostream* out) {
  *out << c.kind.name << ", " << c.name;
}

void SwitchPower(VgcBoardHandle* board, bool away) {
  EXPECT_EQ(0, Vgc_powerSwitchExt(board, 0x1, away ? 0 : 1));
}

void PullCable(uint32_t boardIndex, bool away) {
  static const auto cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
  ASSERT_NE(nullptr, cable);
  EXPECT_EQ(0, cable(boardIndex, 0, away ? 0 : 1));
}

void Unplug(uint32_t boardIndex, bool away) {
  static const auto present =
      SimControl<decltype(&VexaSimClSetCameraPresent)>("VexaSimClSetCameraPresent");
  ASSERT_NE(nullptr, present);
  EXPECT_EQ(0, present(boardIndex, 0, away ? 0 : 1));
}

// The vendor name of the camera on port 0 written into its memory, in a field of `size` bytes at
// address, with the kind's control (board, port, address, bytes, length).
template <typename Poke>
void WriteVendor(Poke poke, uint32_t boardIndex, uint64_t address, size_t size,
                 const std::string& vendor) {
  ASSERT_NE(nullptr, poke);
  std::vector<uint8_t> field(size, 0);
  std::copy_n(vendor.begin(), std::min(vendor.size(), size - 1), field.begin());
  EXPECT_EQ(0, poke(boardIndex, 0, static_cast<uint32_t>(address), field.data(),
                    static_cast<uint32_t>(field.size())));
}

void RenameCxp(uint32_t boardIndex, const std::string& vendor) {
  static const auto poke = SimControl<decltype(&VexaSimCxpPokeCamera)>("VexaSimCxpPokeCamera");
  WriteVendor(poke, boardIndex, 0x2000, 32, vendor);
}

void RenameCl(uint32_t boardIndex, const std::string& vendor) {
  static const auto poke = SimControl<decltype(&VexaSimClPokeCamera)>("VexaSimClPokeCamera");
  WriteVendor(poke, boardIndex, 0x0004, 64, vendor);
}

void RenameClhs(uint32_t boardIndex, const std::string& vendor) {
  static const auto poke = SimControl<decltype(&VexaSimClhsPokeCamera)>("VexaSimClhsPokeCamera");
  WriteVendor(poke, boardIndex, 0x0004, 64, vendor);
}

// Gives the camera on port 0 its own vendor name back when it goes (at the end of a test).
struct OwnName {
  const Comeback& comeback;
  const std::string vendor;
  ~OwnName() { comeback.rename(comeback.kind.boardIndex, vendor); }
};

// Counts the board's events (link lost) for the camera in slot 0.
struct Events {
  std::atomic<int> lost{0};
  static int32_t Callback(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent* event,
                          void* user) {
    if (event->eventId == 100 && event->cameraSlot == 0) ++static_cast<Events*>(user)->lost;
    return 0;
  }
  bool WaitFor(int count, int withinMs = 10000) const {
    for (int i = 0; i < withinMs / 50 && lost.load() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lost.load() >= count;
  }
};

class CameraComesBack : public TroubledBoard, public ::testing::WithParamInterface<Comeback> {
 protected:
  // Watched from the link connection on, without the default grace period.
  void SetUp() override { setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", "0", 1); }
  void TearDown() override {
    if (away_) Take(false);
    TroubledBoard::TearDown();
    unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS");
  }
  // The camera on port 0 taken away, made another camera (its vendor name `vendor`) and given
  // back, the board having seen the loss where it watches the link (events count it).
  void ComeBackAs(const std::string& vendor, const Events& events) {
    ASSERT_NO_FATAL_FAILURE(Take(true));
    if (GetParam().reported) {
      ASSERT_TRUE(events.WaitFor(1)) << "no event for the loss";
    }
    GetParam().rename(GetParam().kind.boardIndex, vendor);
    ASSERT_NO_FATAL_FAILURE(Take(false));
  }
  void Take(bool away) {
    away_ = away;
    if (GetParam().take != nullptr) {
      GetParam().take(GetParam().kind.boardIndex, away);
    } else {
      SwitchPower(board, away);
    }
    if (GetParam().kind.linkThreads) {
      EXPECT_TRUE(WaitForLinkState(board, 0, away ? kLinkDown : kLinkReady));
    }
  }

 private:
  bool away_ = false;
};

TEST_P(CameraComesBack, AndItsLinkConnectBringsItBack) {
  const Comeback& comeback = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenKind(comeback.kind));
  Events events;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(board, &Events::Callback, &events));
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* info = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &info));
  const std::string vendor = info->DeviceVendorName;
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  int64_t width = -1;
  ASSERT_EQ(0, Vgc_getIntegerValue(camera, "Width", &width));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));

  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    ASSERT_NO_FATAL_FAILURE(Take(true));
    if (comeback.reported) {
      EXPECT_TRUE(events.WaitFor(loss)) << "no event for the loss";
    }
    ASSERT_NO_FATAL_FAILURE(Take(false));
    ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
    uint32_t value = 0;
    EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0));
    EXPECT_EQ(comeback.kind.firstRegister, value);
    EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
    info = Vgc_getCameraInfo(camera);
    ASSERT_NE(nullptr, info);
    ASSERT_NE(nullptr, info->DeviceVendorName);
    EXPECT_EQ(vendor, info->DeviceVendorName);
    ASSERT_EQ(0, Vgc_connectCamera(camera));
    int64_t widthAgain = -1;
    EXPECT_EQ(0, Vgc_getIntegerValue(camera, "Width", &widthAgain));
    EXPECT_EQ(width, widthAgain);
  }
  EXPECT_EQ(comeback.reported ? 2 : 0, events.lost.load());
}

// Another camera (another vendor) in the camera's place while it was away: the link connection
// of the camera's handle answers -1000, for the camera and for all of the board's, and leaves the
// handle as it was: not linked, with its information and its node map, which reach no camera (a
// feature read of the node map and a register read answer a code, and never the other camera's
// text). Once the camera's own identity answers again, its handle is linked again and reads as
// before; a scan takes the other camera, with a new handle and its own information.
TEST_P(CameraComesBack, AsAnotherCameraItIsNotLinked) {
  const Comeback& comeback = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenKind(comeback.kind));
  const uint32_t boardIndex = comeback.kind.boardIndex;
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* info = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &info));
  const std::string vendor = info->DeviceVendorName;
  const std::string serial = info->DeviceSerialNumber != nullptr ? info->DeviceSerialNumber : "";
  const std::string other = "Another Vendor";
  Events events;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(board, &Events::Callback, &events));
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  const OwnName ownNameAtTheEnd{comeback, vendor};

  // The board has seen the loss (where it watches the link) before the camera comes back.
  ASSERT_NO_FATAL_FAILURE(ComeBackAs(other, events));
  EXPECT_EQ(-1000, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(-1000, Vgc_LinkConnect(board, nullptr));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(info, Vgc_getCameraInfo(camera));
  EXPECT_EQ(vendor, info->DeviceVendorName);
  EXPECT_EQ(serial, info->DeviceSerialNumber != nullptr ? info->DeviceSerialNumber : "");
  const char* text = nullptr;
  const int32_t featureRead = Vgc_getStringValue(camera, "DeviceVendorName", &text);
  EXPECT_NE(0, featureRead) << (text != nullptr ? text : "");
  uint32_t value = 0;
  EXPECT_EQ(-1000, Vgc_registerReadFromCamera(camera, &value, 0));
  EXPECT_EQ(-1211, Vgc_connectCamera(camera));
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers(1));

  comeback.rename(boardIndex, vendor);
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  ASSERT_EQ(0, Vgc_getStringValue(camera, "DeviceVendorName", &text));
  EXPECT_EQ(vendor, text);
  EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0));
  EXPECT_EQ(comeback.kind.firstRegister, value);

  comeback.rename(boardIndex, other);
  ASSERT_EQ(0, Vgc_scanPorts(board, comeback.kind.portMask, kScanMs, 0));
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  info = Vgc_getCameraInfo(camera);
  ASSERT_NE(nullptr, info);
  ASSERT_NE(nullptr, info->DeviceVendorName);
  EXPECT_EQ(other, info->DeviceVendorName);
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  ASSERT_EQ(0, Vgc_getStringValue(camera, "DeviceVendorName", &text));
  EXPECT_EQ(other, text);
}

// A camera found replaced while the board still watched its link (the link connection came before
// the board saw the loss): its handle is not linked, so no longer watched, and the other camera's
// loss is not reported as the handle's.
TEST_P(CameraComesBack, FoundReplacedItsLinkIsNoLongerWatched) {
  const Comeback& comeback = GetParam();
  if (!comeback.reported) GTEST_SKIP() << "the board reports no loss of this kind";
  ASSERT_NO_FATAL_FAILURE(OpenKind(comeback.kind));
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* info = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &info));
  const OwnName ownNameAtTheEnd{comeback, info->DeviceVendorName};
  Events events;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(board, &Events::Callback, &events));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));

  // Another camera in its place, its link up all along.
  comeback.rename(comeback.kind.boardIndex, "Another Vendor");
  EXPECT_EQ(-1000, Vgc_LinkConnect(board, camera));
  ASSERT_NO_FATAL_FAILURE(Take(true));
  // The board looks at the links it watches every 100 ms.
  EXPECT_FALSE(events.WaitFor(1, 1000)) << "the other camera's loss reported as the handle's";
}

// Another camera in the camera's place that answers nothing once its links are up: the link
// connection of the camera's handle answers a code and leaves the handle neither linked nor
// available, its register and memory calls answering -1202 without sending and its feature reads
// never the other camera's text, also once the other camera answers, its texts its own; the next
// link connection finds the other camera (-1000), and the handle's own camera, back, links again.
TEST_P(CameraComesBack, AsAnotherCameraThatAnswersNothingItIsNotLinked) {
  const Comeback& comeback = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenKind(comeback.kind));
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* info = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &info));
  const std::string vendor = info->DeviceVendorName;
  const std::string other = "Another Vendor";
  const OwnName ownNameAtTheEnd{comeback, vendor};
  Events events;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(board, &Events::Callback, &events));
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));

  ASSERT_NO_FATAL_FAILURE(ComeBackAs(other, events));
  ASSERT_NO_FATAL_FAILURE(Inject(0, comeback.silence, kForEver));
  const int32_t failed = Vgc_LinkConnect(board, camera);
  EXPECT_NE(0, failed);
  EXPECT_NE(-1206, failed);
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  ASSERT_NO_FATAL_FAILURE(Inject(0, comeback.silence, 0));
  uint32_t value = 0;
  EXPECT_EQ(-1202, Vgc_registerReadFromCamera(camera, &value, 0));
  uint8_t bytes[4] = {};
  EXPECT_EQ(-1202, Vgc_memoryReadFromCamera(camera, bytes, 0, sizeof bytes));
  const char* text = nullptr;
  if (Vgc_getStringValue(camera, "DeviceVendorName", &text) == 0) {
    EXPECT_NE(other, text != nullptr ? text : "");
  }
  ASSERT_EQ(info, Vgc_getCameraInfo(camera));
  EXPECT_EQ(vendor, info->DeviceVendorName);
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));

  EXPECT_EQ(-1000, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(-1000, Vgc_registerReadFromCamera(camera, &value, 0));
  comeback.rename(comeback.kind.boardIndex, vendor);
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0));
  EXPECT_EQ(comeback.kind.firstRegister, value);
}

// A handle that a board configuration load made, whose texts were never read, keeps those of the
// camera its first link connection finds: another camera in its place after a loss is another
// camera there too (-1000), and the handle's texts stay its own camera's.
TEST_P(CameraComesBack, MadeByABoardConfigurationLoadAsAnotherCameraItIsNotLinked) {
  const Comeback& comeback = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenKind(comeback.kind));
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* scanned = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &scanned));
  const std::string vendor = scanned->DeviceVendorName;
  const std::string other = "Another Vendor";
  vexa_test::TemporaryFolder folder("comeback-loaded");
  const std::string layout = folder / "board.xml";
  ASSERT_EQ(0, Vgc_LinkConnect(board, nullptr));
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, layout.c_str()));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, layout.c_str()));
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  Events events;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(board, &Events::Callback, &events));
  // Its texts are not asked for before the camera comes back.
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  const OwnName ownNameAtTheEnd{comeback, vendor};

  ASSERT_NO_FATAL_FAILURE(ComeBackAs(other, events));
  EXPECT_EQ(-1000, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(0, Vgc_isCameraAvailable(board, 0));
  const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
  ASSERT_NE(nullptr, info);
  ASSERT_NE(nullptr, info->DeviceVendorName);
  EXPECT_EQ(vendor, info->DeviceVendorName);
  uint32_t value = 0;
  EXPECT_EQ(-1000, Vgc_registerReadFromCamera(camera, &value, 0));
  comeback.rename(comeback.kind.boardIndex, vendor);
  EXPECT_EQ(0, Vgc_LinkConnect(board, camera));
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
}

const Comeback kComebacks[] = {
    {"PowerCycled",
     kCoaXPress,
     true,
     nullptr,
     &RenameCxp,
     {"silent", VEXA_SIM_CXP_SILENCE, kForEver, 0}},
    {"CableReplugged",
     kCameraLinkHs,
     true,
     &PullCable,
     &RenameClhs,
     {"silent", VEXA_SIM_CLHS_SILENCE, kForEver, 0}},
    {"Replugged",
     kCameraLink,
     false,
     &Unplug,
     &RenameCl,
     {"silent", VEXA_SIM_CL_SILENCE, kForEver, 0}},
};

INSTANTIATE_TEST_SUITE_P(Each, CameraComesBack, ::testing::ValuesIn(kComebacks),
                         [](const auto& info) {
                           return std::string(info.param.kind.name) + "_" + info.param.name;
                         });

// A camera of the same vendor with another model name, or another serial number, plugged in the
// camera's place is another camera too: the link connection of the camera's handle answers -1000;
// with its own texts back, the camera links again.
TEST_F(TroubledBoard, ACameraOfAnotherModelOrSerialNumberIsAnotherCamera) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLink));
  const uint32_t boardIndex = kCameraLink.boardIndex;
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_NE(nullptr, Vgc_getCameraInfo(camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  const auto peek = SimControl<decltype(&VexaSimClPeekCamera)>("VexaSimClPeekCamera");
  const auto poke = SimControl<decltype(&VexaSimClPokeCamera)>("VexaSimClPokeCamera");
  ASSERT_NE(nullptr, peek);
  ASSERT_NE(nullptr, poke);
  // The fields of the camera's texts, 64 bytes each.
  const std::pair<const char*, uint64_t> fields[] = {{"model name", 0x44},
                                                     {"serial number", 0x144}};
  for (const auto& [what, address] : fields) {
    SCOPED_TRACE(what);
    std::vector<uint8_t> own(64);
    ASSERT_EQ(0, peek(boardIndex, 0, address, own.data(), 64));
    std::vector<uint8_t> other(64, 0);
    const std::string text = "Another";
    std::copy(text.begin(), text.end(), other.begin());
    Unplug(boardIndex, true);
    ASSERT_EQ(0, poke(boardIndex, 0, address, other.data(), 64));
    Unplug(boardIndex, false);
    EXPECT_EQ(-1000, Vgc_LinkConnect(board, camera));
    ASSERT_EQ(0, poke(boardIndex, 0, address, own.data(), 64));
    EXPECT_EQ(0, Vgc_LinkConnect(board, camera));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers(0));
}

// The handle of a camera found replaced sends nothing to the camera in its place: its memory
// reads and writes, its register writes and its node map's feature writes answer a code, and the
// other camera's memory stays as it was.
TEST_F(TroubledBoard, AHandleFoundReplacedSendsNothingToTheCameraInItsPlace) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLink));
  const uint32_t boardIndex = kCameraLink.boardIndex;
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* info = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &info));
  struct OwnName {
    uint32_t boardIndex;
    const std::string vendor;
    ~OwnName() { RenameCl(boardIndex, vendor); }
  } ownNameAtTheEnd{boardIndex, info->DeviceVendorName};
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  Unplug(boardIndex, true);
  RenameCl(boardIndex, "Another Vendor");
  Unplug(boardIndex, false);
  ASSERT_EQ(-1000, Vgc_LinkConnect(board, camera));

  const auto peek = SimControl<decltype(&VexaSimClPeekCamera)>("VexaSimClPeekCamera");
  ASSERT_NE(nullptr, peek);
  // The other camera's scratch memory, and its Width register, as big-endian words.
  constexpr uint64_t kScratch = 0x40000;
  constexpr uint64_t kWidth = 0x12000;
  const auto word = [&](uint64_t address) {
    uint8_t bytes[4] = {};
    EXPECT_EQ(0, peek(boardIndex, 0, address, bytes, 4));
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  };
  const uint32_t scratch = word(kScratch);
  const uint32_t width = word(kWidth);
  const uint8_t data[4] = {0x5A, 0x5A, 0x5A, 0x5A};
  uint8_t buffer[4] = {};
  EXPECT_EQ(-1000, Vgc_memoryReadFromCamera(camera, buffer, kScratch, 4));
  EXPECT_EQ(-1000, Vgc_memoryWriteToCamera(camera, data, kScratch, 4));
  EXPECT_EQ(-1000, Vgc_memoryWriteToCameraWithTimeout(camera, data, kScratch, 4, 1000));
  EXPECT_EQ(-1000, Vgc_registerWriteToCamera(camera, 0x5A5A5A5A, kScratch));
  EXPECT_NE(0, Vgc_setIntegerValue(camera, "Width", width + 8));
  EXPECT_EQ(scratch, word(kScratch));
  EXPECT_EQ(width, word(kWidth));

  RenameCl(boardIndex, ownNameAtTheEnd.vendor);
  EXPECT_EQ(0, Vgc_LinkConnect(board, camera));
}

// A Camera Link camera that refuses every command is there: its refusal is an answer of the
// protocol at the rate it was found at, so the scan finds it, beside the healthy camera, and
// gives it its texts as "n/a".
TEST_F(TroubledBoard, ACameraLinkCameraThatRefusesEveryCommandIsFound) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLink));
  ASSERT_NO_FATAL_FAILURE(
      Inject(0, {"refusal", VEXA_SIM_CL_ERROR_STATUS, kForEver, 0x8006}, kForEver));
  int32_t result = -1;
  TimedScan(&result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  VgcCameraHandle* camera = nullptr;
  const VgcCameraInfo* info = nullptr;
  ASSERT_NO_FATAL_FAILURE(CameraAndInformation(&camera, &info));
  EXPECT_STREQ("n/a", info->DeviceVendorName);
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers(1));
}

// A camera whose identity the handle keeps and that does not tell it at a link connection (it
// answers every command "busy", or refuses every command) is not linked anew (-1202), and is not
// taken for another camera: once it answers again, its handle reaches it (nothing is sent before)
// only after a link connection confirms it.
TEST_F(TroubledBoard, ACameraThatDoesNotTellItsIdentityIsNotTakenForAnother) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLink));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  ASSERT_NE(nullptr, Vgc_getCameraInfo(camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  for (const Fault& fault : {Fault{"busy", VEXA_SIM_CL_BUSY, kForEver, 0},
                             Fault{"refusal", VEXA_SIM_CL_ERROR_STATUS, kForEver, 0x8006}}) {
    SCOPED_TRACE(fault.name);
    ASSERT_NO_FATAL_FAILURE(Inject(0, fault, kForEver));
    EXPECT_EQ(-1202, Vgc_LinkConnect(board, camera));
    ASSERT_NO_FATAL_FAILURE(Inject(0, fault, 0));
    uint32_t value = 0;
    EXPECT_EQ(-1202, Vgc_registerReadFromCamera(camera, &value, 0));
    EXPECT_EQ(0, Vgc_LinkConnect(board, camera));
    EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, 0));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers(0));
}

// A Camera Link rescan looks for each camera at the rate its port last ran at first, also after a
// scan that missed the camera (it did not answer then): a rescan of cameras where they were costs
// less than one after a camera was plugged back, which starts at 9600 baud and is looked for at
// its port's last rate in vain first.
TEST_F(TroubledBoard, ACameraLinkRescanLooksForTheCameraWhereItWasFirst) {
  ASSERT_NO_FATAL_FAILURE(OpenKind(kCameraLink));
  double where = 0;
  double missed = 0;
  double moved = 0;
  for (int round = 0; round < kRounds; ++round) {
    int32_t result = -1;
    where += TimedScan(&result) / kRounds;
    EXPECT_EQ(0, result) << "rescan, round " << round;
    Inject(0, {"silent", VEXA_SIM_CL_SILENCE, kForEver, 0}, kForEver);
    TimedScan(&result);
    Inject(0, {"silent", VEXA_SIM_CL_SILENCE, 0, 0}, 0);
    missed += TimedScan(&result) / kRounds;
    EXPECT_EQ(0, result) << "rescan after a scan that missed the camera, round " << round;
    ASSERT_NO_FATAL_FAILURE(ExpectAnswers(0));
    Unplug(kCameraLink.boardIndex, true);
    Unplug(kCameraLink.boardIndex, false);
    moved += TimedScan(&result) / kRounds;
    EXPECT_EQ(0, result) << "rescan after the camera was plugged back, round " << round;
    ASSERT_NO_FATAL_FAILURE(ExpectAnswers(0));
  }
  std::cout << "CameraLink: a rescan took " << where << " s, one after a scan that missed the "
            << "camera " << missed << " s, one after the camera was plugged back " << moved
            << " s (mean of " << kRounds << ")\n";
  EXPECT_LT(where, moved);
  EXPECT_LT(missed, moved);
}

}  // namespace
