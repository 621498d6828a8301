// How a camera's answers are taken, on a board of each interface kind, through the public header.
// A camera that cannot answer costs its board little: while one thread asks the camera on port 0
// (silenced by the simulation) for its device information in a loop, or reads its memory in a
// loop, each call ends within seconds and reads of the board's other camera stay within a few
// times their time alone (measured in rounds, alone and beside the asker in turn); once the
// camera answers again its device information comes back within seconds. A parameter dump of a
// camera silenced before its first answer, or after some, ends within seconds; one of a camera
// that answers commands without their values (refusals, damaged answers) is made. A camera that
// refuses
// one of its texts gives its device information with that text "n/a", and is not read again. A
// camera that answers "try again" first (busy, wait or pending acknowledgements) gives its texts
// and its memory as if it had answered at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

using board_kinds_test::Fault;
using board_kinds_test::Inject;
using board_kinds_test::kForEver;
using board_kinds_test::OpenBoard;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct BoardKind : board_kinds_test::TwoCameraBoard {
  uint64_t vendorAddress;       // where the camera keeps its vendor name, its first text
  Fault silence;                // the camera answers nothing (count 0 clears it)
  Fault refusal;                // the camera refuses its next command
  std::vector<Fault> tryAgain;  // the camera's next command is answered "try again" first
  // The camera's next commands are answered, but not with their values (a refusal, a damaged
  // answer, the answer to a damaged command), enough of them for a failed feature and the next
  // exchange.
  std::vector<Fault> answeredWithout;
  // Faults injected together: the camera leaves its next command unanswered (all its tries) and
  // answers the one after it without its value.
  std::vector<Fault> unansweredThenRefused;
};

const BoardKind kKinds[] = {
    {{board_kinds_test::kTwoCameraCoaXPress},
     0x2000,
     {"silence", VEXA_SIM_CXP_SILENCE, kForEver, 0},
     {"read from a write-only address", VEXA_SIM_CXP_ERROR_ACK, 1, 0x44},
     {{"a wait acknowledgement of 400 ms", VEXA_SIM_CXP_WAIT, 1, 400},
      {"five pending acknowledgements", VEXA_SIM_CXP_PENDING, 5, 0}},
     {{"its next 2 commands refused", VEXA_SIM_CXP_ERROR_ACK, 2, 0x41},
      {"its next 3 commands refused", VEXA_SIM_CXP_ERROR_ACK, 3, 0x41},
      {"2 malformed acknowledgements", VEXA_SIM_CXP_MALFORMED, 2, 0},
      {"2 commands damaged on the cable", VEXA_SIM_CXP_CORRUPT_COMMAND, 2, 0}},
     {{"silence", VEXA_SIM_CXP_SILENCE, 1, 0},
      {"2 commands damaged on the cable", VEXA_SIM_CXP_CORRUPT_COMMAND, 2, 0}}},
    {{board_kinds_test::kTwoCameraLink},
     0x0004,
     {"silence", VEXA_SIM_CL_SILENCE, kForEver, 0},
     {"access denied", VEXA_SIM_CL_ERROR_STATUS, 1, 0x8006},
     {{"busy as the acknowledge's status", VEXA_SIM_CL_ERROR_STATUS, 1, 0x8007},
      {"busy as the command echoed back", VEXA_SIM_CL_BUSY, 1, 0},
      {"three pending acknowledges", VEXA_SIM_CL_PENDING, 3, 100}},
     {{"its next 2 commands refused", VEXA_SIM_CL_ERROR_STATUS, 2, 0x8006},
      {"its next 3 commands refused", VEXA_SIM_CL_ERROR_STATUS, 3, 0x8006},
      {"6 answers damaged (two commands' tries)", VEXA_SIM_CL_DAMAGED_BYTE, 6, 0}},
     {{"silence", VEXA_SIM_CL_SILENCE, 3, 0},
      {"access denied", VEXA_SIM_CL_ERROR_STATUS, 1, 0x8006}}},
    {{board_kinds_test::kTwoCameraLinkHs},
     0x0004,
     {"silence", VEXA_SIM_CLHS_SILENCE, kForEver, 0},
     {"access denied", VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8006},
     {{"busy", VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8007},
      {"three pending acknowledges", VEXA_SIM_CLHS_PENDING, 3, 100}},
     {{"its next 2 commands refused", VEXA_SIM_CLHS_ERROR_STATUS, 2, 0x8006},
      {"its next 3 commands refused", VEXA_SIM_CLHS_ERROR_STATUS, 3, 0x8006},
      {"8 acknowledges cut short (two commands' tries)", VEXA_SIM_CLHS_SHORT_ACK, 8, 0}},
     {{"silence", VEXA_SIM_CLHS_SILENCE, 4, 0},
      {"access denied", VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8006}}},
};

constexpr uint32_t kScanMs = 1000;
constexpr int kRounds = 4;
constexpr auto kReadingTime = std::chrono::milliseconds(500);
// What "a few times its time alone" allows: the asker's thread takes a core of its own and the
// simulation's register accesses of one board are serialised, but no read waits out another
// camera's time-outs.
constexpr double kFewTimes = 5;
// What "within seconds" allows for one call on a camera that does not answer: the tries of one
// text (about 2.4 s on Camera Link), with room for a slow sanitizer run; a read that went on to
// the other texts would take six times as long.
constexpr auto kOneTextsTries = std::chrono::seconds(8);

// Runs one call in a loop on a thread of its own while asked to, and keeps the longest call.
class Asker {
 public:
  explicit Asker(std::function<void()> call) : call_(std::move(call)), thread_([this] { Run(); }) {}
  ~Asker() {
    stop_ = true;
    thread_.join();
  }
  // Starts asking and returns once a call has begun.
  void Start() {
    const int before = began_.load();
    asking_ = true;
    while (began_.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stops asking and waits for the call under way to return.
  void Pause() {
    asking_ = false;
    while (inCall_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int Calls() const { return began_.load(); }
  // The longest call so far (read after Pause).
  Clock::duration Longest() const { return longest_; }

 private:
  void Run() {
    while (!stop_.load()) {
      inCall_ = true;  // before the look at asking_, which Pause clears before it looks at this
      if (asking_.load()) {
        ++began_;
        const auto start = Clock::now();
        call_();
        longest_ = std::max(longest_, Clock::now() - start);
        inCall_ = false;
      } else {
        inCall_ = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  std::function<void()> call_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> asking_{false};
  std::atomic<bool> inCall_{false};
  std::atomic<int> began_{0};
  Clock::duration longest_{0};  // written by the thread while in a call
  std::thread thread_;
};

class SilentCamera : public OpenBoard, public ::testing::WithParamInterface<BoardKind> {
 protected:
  void TearDown() override {
    if (silenced_) Silence(false);
    OpenBoard::TearDown();
  }

  // Scans the board and loads its layout back, so that both cameras are new; the camera on port 0
  // holds no device information yet. Their handles and the texts the scan read for the camera on
  // port 0.
  void BringUp() {
    const BoardKind& kind = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenAndScan(kind.boardIndex, kind.portMask, kind.linkThreads, kScanMs));
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &silent));
    const VgcCameraInfo* scanned = Vgc_getCameraInfo(silent);
    ASSERT_NE(nullptr, scanned);
    ASSERT_NE(nullptr, scanned->DeviceVendorName);
    ASSERT_NE(nullptr, scanned->DeviceModelName);
    vendor = scanned->DeviceVendorName;
    model = scanned->DeviceModelName;
    const std::string file = folder_ / "board.xml";
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, file.c_str()));
    ASSERT_NO_FATAL_FAILURE(NewCameras());
    uint8_t bytes[4] = {};
    ASSERT_EQ(0, Vgc_memoryReadFromCamera(other, bytes, kind.vendorAddress, sizeof bytes));
  }

  // Loads the saved layout back: the cameras are new. The other camera is linked, which reads its
  // device information; the camera on port 0 is not, and holds none.
  void NewCameras() {
    const std::string file = folder_ / "board.xml";
    ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, file.c_str()));
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &silent));
    ASSERT_EQ(0, Vgc_getCamera(board, 1, &other));
    ASSERT_NE(silent, other);
    ASSERT_EQ(0, Vgc_LinkConnect(board, other));
  }

  void Inject(const Fault& fault, uint32_t count) {
    ASSERT_EQ(0, GetParam().inject(GetParam().boardIndex, 0, fault.code, count, fault.param))
        << fault.name;
  }
  void Silence(bool silent) {
    const Fault& silence = GetParam().silence;
    ASSERT_NO_FATAL_FAILURE(Inject(silence, silent ? silence.count : 0));
    silenced_ = silent;
  }

  // Reads of the other camera, one after the other for the reading time at least.
  struct Reads {
    int count = 0;
    Seconds time{0};
    double Mean() const { return time.count() / count; }
  };
  void ReadOther(Reads* reads) {
    uint8_t bytes[4] = {};
    const auto start = Clock::now();
    do {
      EXPECT_EQ(0, Vgc_memoryReadFromCamera(other, bytes, GetParam().vendorAddress, sizeof bytes));
      ++reads->count;
    } while (Clock::now() - start < kReadingTime);
    reads->time += Clock::now() - start;
  }

  // The other camera's reads alone and beside the asker, round by round.
  std::pair<Reads, Reads> MeasureBeside(Asker& asker) {
    Reads alone;
    Reads beside;
    for (int round = 0; round < kRounds; ++round) {
      ReadOther(&alone);
      asker.Start();
      ReadOther(&beside);
      asker.Pause();
    }
    return {alone, beside};
  }

  VgcCameraHandle* silent = nullptr;
  VgcCameraHandle* other = nullptr;
  std::string vendor;
  std::string model;

 private:
  vexa_test::TemporaryFolder folder_{"silent-camera"};
  bool silenced_ = false;
};

TEST_P(SilentCamera, CostsTheOtherCameraLittleAndItsInformationComesBackOnceItAnswers) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_NO_FATAL_FAILURE(Silence(true));

  const uint64_t address = GetParam().vendorAddress;
  const struct {
    const char* asked;
    std::function<void()> call;
  } askers[] = {
      {"device information", [this] { EXPECT_EQ(nullptr, Vgc_getCameraInfo(silent)); }},
      {"memory",
       [this, address] {
         uint8_t bytes[4] = {};
         EXPECT_NE(0, Vgc_memoryReadFromCameraWithTimeout(silent, bytes, address, 4, 100));
       }},
  };
  for (const auto& a : askers) {
    SCOPED_TRACE(std::string("the silent camera's ") + a.asked + " asked in a loop");
    Asker asker(a.call);
    const auto [alone, beside] = MeasureBeside(asker);
    std::cout << GetParam().name << ", " << a.asked << " asked " << asker.Calls()
              << " times (the longest call " << Seconds(asker.Longest()).count()
              << " s): a read of the other camera took " << beside.Mean() * 1e6 << " us beside it ("
              << beside.count << " reads), " << alone.Mean() * 1e6 << " us alone (" << alone.count
              << ")\n";
    EXPECT_LT(beside.Mean(), kFewTimes * alone.Mean());
    EXPECT_LT(asker.Longest(), kOneTextsTries);
  }

  ASSERT_NO_FATAL_FAILURE(Silence(false));
  const auto answering = Clock::now();
  const VgcCameraInfo* info = nullptr;
  while (info == nullptr && Clock::now() - answering < std::chrono::seconds(20)) {
    info = Vgc_getCameraInfo(silent);
    if (info == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(nullptr, info) << "no device information 20 s after the camera answers again";
  ASSERT_NE(nullptr, info->DeviceVendorName);
  EXPECT_EQ(vendor, info->DeviceVendorName);
  std::cout << GetParam().name << ": the device information came back "
            << Seconds(Clock::now() - answering).count() << " s after the camera answered\n";
}

// The connected camera goes silent before a parameter dump's first answer, or after one: at the
// first failed feature, one read of the camera's first bootstrap register (or of the value it
// gave) tells that it answers nothing, so the dump ends within seconds (where every feature waited
// out its time-out, it took two minutes) with -1999, and the earlier file stays byte for byte.
TEST_P(SilentCamera, ADumpOfACameraThatFallsSilentEndsInSecondsKeepingTheEarlierFile) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_EQ(0, Vgc_LinkConnect(board, silent));
  ASSERT_EQ(0, Vgc_connectCamera(silent));
  const vexa_test::TemporaryFolder folder("silent-camera-dump");
  const std::string file = folder / "parameters.txt";
  const std::string earlier = "an earlier file\r\n";
  vexa_test::WriteTextFile(file, earlier);
  for (const uint32_t answeredFirst : {0u, 1u}) {
    SCOPED_TRACE(std::to_string(answeredFirst) + " commands answered first");
    Fault silence = GetParam().silence;
    silence.param = answeredFirst;
    ASSERT_NO_FATAL_FAILURE(Inject(silence, silence.count));
    const auto start = Clock::now();
    EXPECT_EQ(-1999, Vgc_SaveCameraParameters(silent, file.c_str()));
    const Seconds took = Clock::now() - start;
    ASSERT_NO_FATAL_FAILURE(Inject(silence, 0));
    std::cout << GetParam().name << ": the dump of the camera silent after " << answeredFirst
              << " answers answered after " << took.count() << " s\n";
    // A generous bound for a slow sanitizer run, far from the two minutes of the fault.
    EXPECT_GT(40.0, took.count()) << "seconds";
    EXPECT_EQ(earlier, vexa_test::ReadTextFile(file));
  }
}

// The camera leaves a feature's command unanswered and answers the probe's exchange without its
// value (a refusal, or the answer to a damaged command): the probe counts that answer, and the
// dump goes on and answers 0.
TEST_P(SilentCamera, ADumpWhoseProbeIsAnsweredWithoutItsValueIsMade) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_EQ(0, Vgc_LinkConnect(board, silent));
  ASSERT_EQ(0, Vgc_connectCamera(silent));
  const vexa_test::TemporaryFolder folder("refused-probe-dump");
  const std::string file = folder / "parameters.txt";
  for (const Fault& fault : GetParam().unansweredThenRefused) {
    ASSERT_NO_FATAL_FAILURE(Inject(fault, fault.count));
  }
  EXPECT_EQ(0, Vgc_SaveCameraParameters(silent, file.c_str()));
  for (const Fault& fault : GetParam().unansweredThenRefused) {
    ASSERT_NO_FATAL_FAILURE(Inject(fault, 0));
  }
  EXPECT_EQ(0u, vexa_test::ReadTextFile(file).rfind("# --- GenICam parameter dump\r\n", 0));
}

// A camera that answers a feature's command, and the next exchange's, without the value (it
// refuses them, answers them damaged, or answers commands damaged on the cable) answers: the dump
// goes on past the failed features (comment lines) and answers 0. Only no answer is silence.
TEST_P(SilentCamera, ADumpOfACameraThatAnswersWithoutValuesIsMade) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_EQ(0, Vgc_LinkConnect(board, silent));
  ASSERT_EQ(0, Vgc_connectCamera(silent));
  const vexa_test::TemporaryFolder folder("answering-camera-dump");
  const std::string file = folder / "parameters.txt";
  for (const Fault& fault : GetParam().answeredWithout) {
    SCOPED_TRACE(fault.name);
    vexa_test::WriteTextFile(file, "an earlier file\r\n");
    ASSERT_NO_FATAL_FAILURE(Inject(fault, fault.count));
    EXPECT_EQ(0, Vgc_SaveCameraParameters(silent, file.c_str()));
    ASSERT_NO_FATAL_FAILURE(Inject(fault, 0));
    EXPECT_EQ(0u, vexa_test::ReadTextFile(file).rfind("# --- GenICam parameter dump\r\n", 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, SilentCamera, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The camera refuses its first text, the vendor name: that is its answer ("n/a"), kept with the
// other texts, and the camera is not read again.
TEST_P(SilentCamera, ACameraThatRefusesATextGivesItsInformationWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_NO_FATAL_FAILURE(Inject(GetParam().refusal, GetParam().refusal.count));
  const VgcCameraInfo* info = Vgc_getCameraInfo(silent);
  ASSERT_NE(nullptr, info);
  ASSERT_NE(nullptr, info->DeviceVendorName);
  EXPECT_STREQ("n/a", info->DeviceVendorName);
  ASSERT_NE(nullptr, info->DeviceModelName);
  EXPECT_EQ(model, info->DeviceModelName);
  EXPECT_EQ(info, Vgc_getCameraInfo(silent));  // kept
}

// The camera answers its next command "try again" first (busy, or wait or pending
// acknowledgements), then finally: the device information and a memory read give what the
// camera holds, at once.
TEST_P(SilentCamera, ACameraThatAnswersTryAgainFirstGivesItsTextsAndItsMemory) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  for (const Fault& fault : GetParam().tryAgain) {
    SCOPED_TRACE(fault.name);
    ASSERT_NO_FATAL_FAILURE(NewCameras());
    ASSERT_NO_FATAL_FAILURE(Inject(fault, fault.count));
    const VgcCameraInfo* info = Vgc_getCameraInfo(silent);
    ASSERT_NE(nullptr, info);
    ASSERT_NE(nullptr, info->DeviceVendorName);
    EXPECT_EQ(vendor, info->DeviceVendorName);
    ASSERT_NE(nullptr, info->DeviceModelName);
    EXPECT_EQ(model, info->DeviceModelName);

    ASSERT_NO_FATAL_FAILURE(Inject(fault, fault.count));
    std::vector<char> bytes(vendor.size(), 0);
    EXPECT_EQ(
        0, Vgc_memoryReadFromCamera(silent, bytes.data(), GetParam().vendorAddress, bytes.size()));
    EXPECT_EQ(vendor, std::string(bytes.begin(), bytes.end()));
  }
}

}  // namespace
