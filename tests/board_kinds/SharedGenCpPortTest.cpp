// A camera port of a Camera Link or Camera Link HS board shared by two board handles and by
// another program, through the public header on the simulated boards:
// - two handles each scan the board and read the camera on port 0, both at once, at addresses of
//   their own: every read answers 0 with its own address's bytes (none answered with the other's,
//   none lost to the other handle: on Camera Link HS, where a lost answer costs a resend, the
//   camera sees none), and once the second handle is freed the first reads on;
// - a read waits while another program holds the port's exchange (the simulated camera is each
//   program's own, so the other program stands in by holding the port's lock), and gives up with
//   -1019 when the program holds it past the bound of two minutes;
// - a Camera Link port is read only during this program's exchanges: late answers to a read given
//   up stay in the port until the next read, not taken meanwhile (another program's exchange
//   could be under way);
// - a connection profile of the board behind PHYs, loaded while a second handle of the board is
//   open, links and connects every camera of the layout, as it does with no other handle open.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BoardFixture.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"

namespace {

using board_kinds_test::kLinkReady;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kScanMs = 1000;
constexpr uint32_t kPorts = 0x3;

// A board of two_cameras.boards and the camera memory its reads use.
struct Kind {
  const char* name;
  uint32_t boardIndex;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
  uint64_t address;  // four bytes for each handle, the second handle's four bytes on
  const char* poke;  // the simulation's control that writes camera memory
};

const Kind kKinds[] = {
    {"CameraLink", 1, false, 0x40000, "VexaSimClPokeCamera"},
    {"CameraLinkHs", 3, true, 0x100000, "VexaSimClhsPokeCamera"},
    {"CameraLinkHsBehindPhys", 4, true, 0x100000, "VexaSimClhsPokeCamera"},
};

using Bytes = std::array<uint8_t, 4>;
const Bytes kValues[2] = {{0xA1, 0xA2, 0xA3, 0xA4}, {0xB1, 0xB2, 0xB3, 0xB4}};

// A handle of the board on the board record, freed with the object.
class Handle : public board_kinds_test::HandleOnRecord {
 public:
  Handle(Fg_Struct* grabber, const Kind& kind) : HandleOnRecord(grabber, kind.linkThreads) {}

  // Scans the board; the camera on port 0, null when there is none.
  VgcCameraHandle* ScanForCamera() const {
    VgcCameraHandle* camera = nullptr;
    EXPECT_EQ(0, Vgc_scanPorts(Board(), kPorts, kScanMs, 0));
    EXPECT_EQ(0, Vgc_getCamera(Board(), 0, &camera));
    return camera;
  }
};

// The board record of the kind, with kValues in the camera's memory at the kind's address.
class SharedPort : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    const Kind& kind = GetParam();
    grabber = Fg_Init(nullptr, kind.boardIndex);
    ASSERT_NE(nullptr, grabber);
    const auto poke = SimControl<decltype(&VexaSimClPokeCamera)>(kind.poke);
    ASSERT_NE(nullptr, poke);
    for (uint32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(0, poke(kind.boardIndex, 0, kind.address + 4 * i, kValues[i].data(), 4));
    }
  }
  void TearDown() override {
    if (grabber != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(grabber));
    }
  }

  // Reads the four bytes of value i; the call's answer.
  int32_t Read(VgcCameraHandle* camera, uint32_t i, Bytes* bytes) const {
    return Vgc_memoryReadFromCamera(camera, bytes->data(), GetParam().address + 4 * i, 4);
  }

  Fg_Struct* grabber = nullptr;
};

// What one handle's reads answered.
struct Answers {
  int wrong = 0;  // 0 with bytes other than its address's
  int lost = 0;   // a code
};

constexpr int kReads = 300;

TEST_P(SharedPort, TwoHandlesReadOneCameraAtOnceEachTakingItsOwnAnswers) {
  const Kind& kind = GetParam();
  Handle first(grabber, kind);
  auto second = std::make_unique<Handle>(grabber, kind);
  ASSERT_NE(nullptr, first.Board());
  ASSERT_NE(nullptr, second->Board());
  VgcCameraHandle* const cameras[2] = {first.ScanForCamera(), second->ScanForCamera()};
  ASSERT_NE(nullptr, cameras[0]);
  ASSERT_NE(nullptr, cameras[1]);
  // Resends the camera saw, where the simulation counts them (Camera Link HS).
  const auto resends = [&kind] {
    static const auto stats =
        SimControl<decltype(&VexaSimClhsCameraStats)>("VexaSimClhsCameraStats");
    VexaSimClhsCameraCounters counters{};
    if (!kind.linkThreads || stats == nullptr) return 0u;
    EXPECT_EQ(0, stats(kind.boardIndex, 0, &counters));
    return counters.resends;
  };
  const uint32_t resendsBefore = resends();

  Answers answers[2];
  std::atomic<int> ready{0};
  const auto reads = [&](uint32_t i) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int read = 0; read < kReads; ++read) {
      Bytes bytes{};
      if (Read(cameras[i], i, &bytes) != 0) {
        ++answers[i].lost;
      } else if (bytes != kValues[i]) {
        ++answers[i].wrong;
      }
    }
  };
  std::thread other(reads, 1);
  reads(0);
  other.join();
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(0, answers[i].wrong) << "handle " << i << ": wrong answers of " << kReads;
    EXPECT_EQ(0, answers[i].lost) << "handle " << i << ": lost answers of " << kReads;
  }
  EXPECT_EQ(resendsBefore, resends()) << "answers taken by the other handle's exchange";

  // The second handle freed, the first reads on.
  second.reset();
  Bytes bytes{};
  EXPECT_EQ(0, Read(cameras[0], 0, &bytes));
  EXPECT_EQ(kValues[0], bytes);
}

// Another program holds the exchange of port 0 for a while: a read of the camera waits for it,
// then answers 0 with its bytes.
TEST_P(SharedPort, AReadWaitsForAnotherProgramsExchangeOfThePort) {
  const Kind& kind = GetParam();
  Handle handle(grabber, kind);
  ASSERT_NE(nullptr, handle.Board());
  VgcCameraHandle* camera = handle.ScanForCamera();
  ASSERT_NE(nullptr, camera);
  constexpr auto kHeld = std::chrono::milliseconds(1500);
  const std::string lock = "vexa_genicam-board_" + std::to_string(kind.boardIndex) + "-port_0-lock";
  vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no holder outlives a test that fails hard
    vexa::templates::platform::InterProcessLock port(lock.c_str(), true);
    port.Lock();
    channel.Ready();
    std::this_thread::sleep_for(kHeld);
    port.Unlock();
    return 0;
  });
  ASSERT_TRUE(other.WaitReady(30000));
  const Clock::time_point start = Clock::now();
  Bytes bytes{};
  EXPECT_EQ(0, Read(camera, 0, &bytes));
  EXPECT_EQ(kValues[0], bytes);
  EXPECT_GE(Clock::now() - start, kHeld - std::chrono::milliseconds(500));
  EXPECT_EQ(0, other.Wait());
}

// Another program holds the exchange of port 0 past the bound of a wait for it (two minutes): a
// read of the camera gives up then, with -1019, and reads again once the port is free.
// (Once per kind: on the board behind PHYs it goes as on the other Camera Link HS board.)
class SharedPortPastTheBound : public SharedPort {};

TEST_P(SharedPortPastTheBound, AReadGivesUpWhenAnotherProgramHoldsThePort) {
  const Kind& kind = GetParam();
  Handle handle(grabber, kind);
  ASSERT_NE(nullptr, handle.Board());
  VgcCameraHandle* camera = handle.ScanForCamera();
  ASSERT_NE(nullptr, camera);
  constexpr auto kBound = std::chrono::minutes(2);
  const std::string lock = "vexa_genicam-board_" + std::to_string(kind.boardIndex) + "-port_0-lock";
  vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no holder outlives a test that fails hard
    vexa::templates::platform::InterProcessLock port(lock.c_str(), true);
    port.Lock();
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(other.WaitReady(30000));
  const Clock::time_point start = Clock::now();
  Bytes bytes{};
  EXPECT_EQ(-1019, Read(camera, 0, &bytes));
  const Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, kBound);
  EXPECT_LT(waited, kBound + std::chrono::seconds(30));
  other.Kill();
  EXPECT_EQ(0, Read(camera, 0, &bytes));
  EXPECT_EQ(kValues[0], bytes);
}

INSTANTIATE_TEST_SUITE_P(Each, SharedPort, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Each, SharedPortPastTheBound, ::testing::Values(kKinds[0], kKinds[1]),
                         [](const auto& info) { return std::string(info.param.name); });

// A Camera Link read given up, its camera's answers coming late: the port is not read until this
// program's next exchange, which drops them (they belong to no command) and takes its own answer.
TEST(SharedCameraLinkPort, IsReadOnlyDuringThisProgramsExchanges) {
  const Kind& kind = kKinds[0];
  Fg_Struct* record = Fg_Init(nullptr, kind.boardIndex);
  ASSERT_NE(nullptr, record);
  const auto poke = SimControl<decltype(&VexaSimClPokeCamera)>(kind.poke);
  ASSERT_NE(nullptr, poke);
  EXPECT_EQ(0, poke(kind.boardIndex, 0, kind.address, kValues[0].data(), 4));
  {
    Handle handle(record, kind);
    ASSERT_NE(nullptr, handle.Board());
    VgcCameraHandle* camera = handle.ScanForCamera();
    ASSERT_NE(nullptr, camera);
    vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
    // The three tries' answers come 3 s after their commands (the read gives up after 2.4 s).
    ASSERT_EQ(0, board_kinds_test::InjectCl(kind.boardIndex, 0, VEXA_SIM_CL_DELAYED, 3, 3000));
    std::array<uint8_t, 4> bytes{};
    EXPECT_NE(0, Vgc_memoryReadFromCamera(camera, bytes.data(), kind.address, 4));
    records.Clear();
    // By now the late answers have all come.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::string dropped = "|No request is waiting for this packet!";
    const auto droppedRecords = [&] {
      int count = 0;
      for (const std::string& text : records.Texts("vexa.genicam.GenCPConnection", 5)) {
        if (text.find(dropped) != std::string::npos) ++count;
      }
      return count;
    };
    EXPECT_EQ(0, droppedRecords()) << "the port was read outside an exchange";
    EXPECT_EQ(0, Vgc_memoryReadFromCamera(camera, bytes.data(), kind.address, 4));
    EXPECT_EQ(kValues[0], bytes);
    EXPECT_EQ(3, droppedRecords());
  }
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

// The results of a connection profile of layout on the board record (per camera, by slot), and
// its answer.
std::pair<int32_t, std::vector<uint32_t>> ProfileResults(Fg_Struct* grabber,
                                                         const std::string& layout) {
  VgcConnectionProfile* profile = nullptr;
  const int32_t answer = Vgc_LoadConnectionProfile(grabber, layout.c_str(), &profile);
  std::vector<uint32_t> results;
  if (profile == nullptr) return {answer, results};
  results.assign(profile->results, profile->results + profile->cameraCount);
  EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  return {answer, results};
}

constexpr int kProfiles = 10;

// The profile of the board behind PHYs, ten times alone and ten times beside a second handle of the
// board that has scanned it: each time every camera linked and connected (3).
TEST(SharedCameraLinkHsPort, AConnectionProfileBesideASecondHandleAnswersAsAlone) {
  const Kind& kind = kKinds[2];
  Fg_Struct* record = Fg_Init(nullptr, kind.boardIndex);
  ASSERT_NE(nullptr, record);
  vexa_test::TemporaryFolder folder("shared-port");
  const std::string layout = folder / "board.xml";
  {
    Handle scanned(record, kind);
    ASSERT_NE(nullptr, scanned.ScanForCamera());
    ASSERT_EQ(0, Vgc_LinkConnect(scanned.Board(), nullptr));
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(scanned.Board(), layout.c_str()));
  }
  const std::pair<int32_t, std::vector<uint32_t>> connected{0, {3, 3}};
  for (int profile = 0; profile < kProfiles; ++profile) {
    EXPECT_EQ(connected, ProfileResults(record, layout)) << "alone, profile " << profile;
  }
  {
    Handle second(record, kind);
    ASSERT_NE(nullptr, second.ScanForCamera());
    for (int profile = 0; profile < kProfiles; ++profile) {
      EXPECT_EQ(connected, ProfileResults(record, layout)) << "beside, profile " << profile;
    }
  }
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

}  // namespace
