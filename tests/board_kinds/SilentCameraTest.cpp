// A camera that cannot answer costs its board little, on a board of each interface kind, through
// the public header: while one thread asks the camera on port 0 (silenced by the simulation, or
// unplugged on Camera Link) for its device information in a loop, or reads its memory in a loop,
// reads of the board's other camera stay within a few times their time alone (measured in
// rounds, alone and beside the asker in turn); once the camera answers again its device
// information comes back within seconds. A camera that refuses one of its texts gives its
// device information with that text unknown, and is not read again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::OpenBoard;
using board_kinds_test::SimControl;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Makes the camera on a port stop answering (silent true) or answer again; the simulation's
// status.
using Silence = int32_t (*)(uint32_t board, uint32_t port, bool silent);

constexpr uint32_t kForEver = 0x7FFFFFFF;

int32_t SilenceCxp(uint32_t board, uint32_t port, bool silent) {
  static const auto inject =
      SimControl<decltype(&VexaSimCxpInjectCameraFault)>("VexaSimCxpInjectCameraFault");
  return inject != nullptr ? inject(board, port, VEXA_SIM_CXP_SILENCE, silent ? kForEver : 0, 0)
                           : -99;
}

int32_t SilenceClhs(uint32_t board, uint32_t channel, bool silent) {
  static const auto inject =
      SimControl<decltype(&VexaSimClhsInjectFault)>("VexaSimClhsInjectFault");
  return inject != nullptr ? inject(board, channel, VEXA_SIM_CLHS_SILENCE, silent ? kForEver : 0, 0)
                           : -99;
}

// The serial channel has no silent camera: an unplugged one cannot answer either.
int32_t SilenceCl(uint32_t board, uint32_t port, bool silent) {
  static const auto present =
      SimControl<decltype(&VexaSimClSetCameraPresent)>("VexaSimClSetCameraPresent");
  return present != nullptr ? present(board, port, silent ? 0 : 1) : -99;
}

// One board of two_cameras.boards, with cameras on ports (channels) 0 and 1.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
  Silence silence;
  uint64_t vendorAddress;  // where the camera keeps its vendor name, its first text
};

// clang-format off
const BoardKind kKinds[] = {
    {"CoaXPress",    0, 0xF, false, &SilenceCxp,  0x2000},
    {"CameraLink",   1, 0x3, false, &SilenceCl,   0x0004},
    {"CameraLinkHs", 3, 0x3, true,  &SilenceClhs, 0x0004},
};
// clang-format on
const BoardKind& kCameraLinkHs = kKinds[2];

constexpr uint32_t kScanMs = 1000;
constexpr int kRounds = 4;
constexpr auto kReadingTime = std::chrono::milliseconds(500);
// What "a few times its time alone" allows: the asker's thread takes a core of its own and the
// simulation's register accesses of one board are serialised, but no read waits out another
// camera's time-outs.
constexpr double kFewTimes = 5;

// Runs one call in a loop on a thread of its own while asked to.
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

 private:
  void Run() {
    while (!stop_.load()) {
      inCall_ = true;  // before the look at asking_, which Pause clears before it looks at this
      if (asking_.load()) {
        ++began_;
        call_();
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
  std::thread thread_;
};

class SilentCamera : public OpenBoard, public ::testing::WithParamInterface<BoardKind> {
 protected:
  void TearDown() override {
    if (silenced_) GetParam().silence(GetParam().boardIndex, 0, false);
    OpenBoard::TearDown();
  }

  // Scans the board and loads its layout back, so that both cameras are new and hold no device
  // information yet; their handles and the texts the scan read for the camera on port 0.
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
    ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, file.c_str()));
    ASSERT_EQ(0, Vgc_LinkConnect(board, nullptr));
    ASSERT_EQ(0, Vgc_getCamera(board, 0, &silent));
    ASSERT_EQ(0, Vgc_getCamera(board, 1, &other));
    ASSERT_NE(silent, other);
    uint8_t bytes[4] = {};
    ASSERT_EQ(0, Vgc_memoryReadFromCamera(other, bytes, kind.vendorAddress, sizeof bytes));
  }

  void Silence(bool silent) {
    ASSERT_EQ(0, GetParam().silence(GetParam().boardIndex, 0, silent));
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
              << " times: a read of the other camera took " << beside.Mean() * 1e6
              << " us beside it (" << beside.count << " reads), " << alone.Mean() * 1e6
              << " us alone (" << alone.count << ")\n";
    EXPECT_LT(beside.Mean(), kFewTimes * alone.Mean());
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

INSTANTIATE_TEST_SUITE_P(Each, SilentCamera, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the Camera Link HS camera of the simulation refuses a read that the board can tell from a
// failed one (a GenCP status of the camera; the CoaXPress packet engine reports a refused read
// as too few data, and the serial camera refuses no text).
using RefusingCamera = SilentCamera;

TEST_P(RefusingCamera, ACameraThatRefusesATextGivesItsInformationWithoutIt) {
  static const auto inject =
      SimControl<decltype(&VexaSimClhsInjectFault)>("VexaSimClhsInjectFault");
  ASSERT_NE(nullptr, inject);
  ASSERT_NO_FATAL_FAILURE(BringUp());
  // The next command, the read of the vendor name, is refused as not readable.
  ASSERT_EQ(0, inject(GetParam().boardIndex, 0, VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8006));
  const VgcCameraInfo* info = Vgc_getCameraInfo(silent);
  ASSERT_NE(nullptr, info);
  ASSERT_NE(nullptr, info->DeviceVendorName);
  EXPECT_STREQ("n/a", info->DeviceVendorName);
  ASSERT_NE(nullptr, info->DeviceModelName);
  EXPECT_EQ(model, info->DeviceModelName);
  EXPECT_EQ(info, Vgc_getCameraInfo(silent));  // kept
}

INSTANTIATE_TEST_SUITE_P(CameraLinkHs, RefusingCamera, ::testing::Values(kCameraLinkHs));

}  // namespace
