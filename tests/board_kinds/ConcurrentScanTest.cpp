// Several threads of one application on one board, on every board kind with cameras on ports 0
// and 1: two port scans started at the same moment run one after the other and leave every
// camera port available, also through two handles of the board, and so does a scan beside
// another handle's link configurations; a thread that asks for the cameras while another scans sees
// the board as it was before the scan or after it, never half-way; every board-level export, called
// in a loop beside a loop of scans, runs wholly before or after each scan and leaves the board as a
// scan alone leaves it; and a scan beside a tight loop of register reads is not held up by them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
using board_kinds_test::WaitForLinkState;

// One board of two_cameras.boards.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  int32_t cameraCount;  // camera objects after a scan, dummies of free camera operators included
  bool linkThreads;     // links brought up by the board's own threads (Camera Link HS)
  uint32_t ports;       // camera ports of the board's controller
};

// clang-format off
constexpr BoardKind kKinds[] = {
    {"CoaXPress",       0, 0xF, 4, false, 4},
    {"CameraLinkBase",  1, 0x3, 2, false, 2},
    {"CameraLinkFull",  2, 0x3, 1, false, 2},
    {"CameraLinkHs",    3, 0x3, 2, true,  2},
    {"CameraLinkHsPhy", 4, 0x3, 2, true,  2},
};
// clang-format on

constexpr uint32_t kPhyBoard = 4;     // the Camera Link HS board behind PHYs
constexpr uint32_t kCameraPorts = 2;  // ports 0 and 1 carry cameras
constexpr uint32_t kBoardPorts = 4;
constexpr uint32_t kScanMs = 300;
constexpr int kScanRounds = 3;

// A board of one kind, its links up.
class BoardOfKind : public OpenBoard {
 protected:
  void OpenKind(const BoardKind& kind) {
    kind_ = &kind;
    Open(kind.boardIndex);
    if (!kind.linkThreads) return;
    for (uint32_t channel = 0; channel < 2; ++channel) {
      ASSERT_TRUE(WaitForLinkState(board, channel, kLinkReady)) << "link of channel " << channel;
    }
  }
  int32_t Scan() { return Vgc_scanPorts(board, kind_->portMask, kScanMs, 0); }
  // The board as a scan leaves it: its cameras counted, those on ports 0 and 1 available, and
  // every port's camera found (none added).
  void ExpectEveryCameraFound() {
    for (uint32_t port = 0; port < kBoardPorts; ++port) {
      EXPECT_EQ(port < kCameraPorts ? 1 : 0, Vgc_isCameraAvailable(board, port)) << "port " << port;
    }
    EXPECT_EQ(kind_->cameraCount, Vgc_getCameraCount(board));
    for (uint32_t port = 0; port < kind_->ports; ++port) {
      VgcCameraHandle* camera = nullptr;
      EXPECT_EQ(0, Vgc_getCamera(board, port, &camera)) << "port " << port;
    }
    EXPECT_EQ(kind_->cameraCount, Vgc_getCameraCount(board));
  }

  const BoardKind* kind_ = nullptr;
};

class ConcurrentScan : public BoardOfKind, public ::testing::WithParamInterface<BoardKind> {
 protected:
  void SetUp() override { OpenKind(GetParam()); }
};

// Both scans wait at a barrier and start together; the one that comes second waits for the
// other and then scans on its own.
TEST_P(ConcurrentScan, TwoScansAtOnceLeaveEveryCameraPortAvailable) {
  const auto scan = [this] { return Scan(); };
  const auto [result, otherResult] = board_kinds_test::AtOnce(scan, scan);
  EXPECT_EQ(0, result);
  EXPECT_EQ(0, otherResult);
  ExpectEveryCameraFound();
}

// A second thread polls availability, the camera count and the number of linked cameras until
// the scan has returned: the scan deletes the cameras and registers the new ones each at once.
TEST_P(ConcurrentScan, LookUpsDuringAScanSeeTheBoardBeforeOrAfterIt) {
  ASSERT_EQ(0, Scan());
  std::atomic<bool> scanning{true};
  std::thread poller([&] {
    const int32_t full = GetParam().cameraCount;
    while (scanning.load()) {
      for (uint32_t port = 0; port < kBoardPorts; ++port) {
        const int32_t atPort = Vgc_isCameraAvailable(board, port);
        const int32_t atIndex = Vgc_isCameraAvailableAtIndex(board, port);
        EXPECT_TRUE(atPort == 0 || atPort == 1) << atPort;
        EXPECT_TRUE(atIndex == 0 || atIndex == 1) << atIndex;
      }
      const int32_t count = Vgc_getCameraCount(board);
      EXPECT_TRUE(count == 0 || count == full) << count;
      uint32_t linked = 0;
      EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "NrOfCameras", &linked,
                                                VGC_PROPERTY_TYPE_UINT32, nullptr));
      EXPECT_TRUE(linked == 0 || linked == static_cast<uint32_t>(full)) << linked;
    }
  });
  const int32_t result = Scan();
  scanning = false;
  poller.join();
  EXPECT_EQ(0, result);
  ExpectEveryCameraFound();
}

INSTANTIATE_TEST_SUITE_P(Each, ConcurrentScan, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Two handles of the board in one program, each with a thread of its own: their link work is one
// step at a time for the whole program, and a scan that answers 0 lists every camera, whatever
// the other handle does meanwhile.
class TwoHandles : public ::testing::TestWithParam<BoardKind> {
 protected:
  // The board record and handles a and b, opened one after the other: the link-state threads of
  // both (Camera Link HS) bring up the links while the test begins.
  void SetUp() override {
    grabber_ = Fg_Init(nullptr, GetParam().boardIndex);
    ASSERT_NE(nullptr, grabber_);
    ASSERT_EQ(0, Vgc_initBoardEx(grabber_, 0, &a_, 0xFFFF, 0));
    ASSERT_EQ(0, Vgc_initBoardEx(grabber_, 0, &b_, 0xFFFF, 0));
  }
  void TearDown() override {
    for (VgcBoardHandle* handle : {a_, b_}) {
      if (handle != nullptr) Vgc_freeBoard(handle);
    }
    if (grabber_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(grabber_));
    }
  }
  // A scan whose wait for links (Camera Link HS) leaves the links time to come up.
  int32_t Scan(VgcBoardHandle* handle) const {
    return Vgc_scanPorts(handle, GetParam().portMask, kLinksUpMs, 0);
  }
  static constexpr uint32_t kLinksUpMs = 1000;
  // The handle as a scan of the board leaves it: its cameras counted and those on ports 0 and 1
  // available.
  void ExpectEveryCameraListed(VgcBoardHandle* handle, const std::string& when) const {
    for (uint32_t port = 0; port < kCameraPorts; ++port) {
      EXPECT_EQ(1, Vgc_isCameraAvailable(handle, port)) << when << ", port " << port;
    }
    EXPECT_EQ(GetParam().cameraCount, Vgc_getCameraCount(handle)) << when;
  }

  // Behind PHYs: no MDIO access of one handle or thread came between the command and the status
  // read of another's (a link-up test that read another access's status took its link as down).
  void ExpectNoMdioOverlaps() const {
    if (GetParam().boardIndex != kPhyBoard) return;
    const auto phyState = board_kinds_test::SimControl<decltype(&VexaSimClhsPhy)>("VexaSimClhsPhy");
    ASSERT_NE(nullptr, phyState);
    for (uint32_t channel = 0; channel < 2; ++channel) {
      VexaSimClhsPhyState state{};
      ASSERT_EQ(0, phyState(kPhyBoard, channel, &state));
      EXPECT_EQ(0u, state.mdioOverlaps) << "MDIO bus of channel " << channel;
    }
  }

  Fg_Struct* grabber_ = nullptr;
  VgcBoardHandle* a_ = nullptr;
  VgcBoardHandle* b_ = nullptr;
};

// Each handle scans on a thread of its own, both at once, while the link-state threads of both
// come to the links (their resets of a link take turns, and the handle that comes second takes
// the link the first brought up as it is, resetting nothing under it); then a scans once more.
// Every scan answers 0 and lists both cameras.
TEST_P(TwoHandles, ScansAtOnceThenAThirdListEveryCamera) {
  const auto [first, second] =
      board_kinds_test::AtOnce([this] { return Scan(a_); }, [this] { return Scan(b_); });
  EXPECT_EQ(0, first);
  EXPECT_EQ(0, second);
  ExpectEveryCameraListed(a_, "scan of a");
  ExpectEveryCameraListed(b_, "scan of b");
  EXPECT_EQ(0, Scan(a_));
  ExpectEveryCameraListed(a_, "third scan");
  ExpectNoMdioOverlaps();
}

// Handle a changes the link configuration of the camera on port 0 in a loop (SET_LINK_CONFIG_FREQ:
// on Camera Link HS a device configuration of kind 2, then of kind 1; elsewhere the camera's own
// bit rate and link count) while handle b scans the board; then b scans once more. Each scan
// comes wholly before or after a configuration, never while it has the camera's links down: every
// scan answers 0 and lists both cameras, and every configuration answers as alone.
TEST_P(TwoHandles, ScansBesideAnotherHandlesLinkConfigurationsListEveryCamera) {
  ASSERT_EQ(0, Scan(a_));
  ASSERT_EQ(0, Scan(b_));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(a_, 0, &camera));
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  uint32_t master = 0;
  uint32_t speed = 0;
  uint32_t links = 0;
  ASSERT_EQ(0, Vgc_getCameraPropertyWithType(camera, "MASTERID", &master, &type, nullptr));
  ASSERT_EQ(0, Vgc_getCameraPropertyWithType(camera, "LINKSPEED", &speed, &type, nullptr));
  ASSERT_EQ(0, Vgc_getCameraPropertyWithType(camera, "NROFLINKS", &links, &type, nullptr));
  const bool clhs = GetParam().linkThreads;
  const auto configure = [&](int round) {
    uint32_t rate = clhs ? 10000 : speed;
    uint32_t id = master;
    const uint32_t kindOrLinks = clhs ? (round % 2 == 0 ? 2 : 1) : links;
    return Vgc_setBoardPropertyWithType(a_, "SET_LINK_CONFIG_FREQ", &rate, kindOrLinks, &id);
  };
  const int32_t alone = configure(0);
  std::atomic<bool> scanning{true};
  std::atomic<int> rounds{0};
  std::map<int32_t, int> results;  // the configurations' answers and how often
  std::thread configuring([&] {
    while (scanning.load()) ++results[configure(++rounds)];
  });
  for (int scan = 0; scan < kScanRounds; ++scan) {
    const int seen = rounds.load();
    while (rounds.load() == seen) std::this_thread::yield();
    EXPECT_EQ(0, Scan(b_)) << "scan " << scan;
    ExpectEveryCameraListed(b_, "scan " + std::to_string(scan));
  }
  scanning = false;
  configuring.join();
  EXPECT_EQ(0, Scan(b_));
  ExpectEveryCameraListed(b_, "final scan");
  EXPECT_EQ((std::map<int32_t, int>{{alone, rounds.load()}}), results);
}

INSTANTIATE_TEST_SUITE_P(Each, TwoHandles, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// What a second thread calls on the board, over and over, while the first scans it.
struct BoardCalls {
  VgcBoardHandle* board;
  std::string configuration;  // a board configuration saved after the first scan
  std::string scratch;        // a file the calls may write
  uint32_t masterId;          // master id of the camera on port 0
};

constexpr uint32_t kCameraLinkHs = 1u << 3 | 1u << 4;
constexpr uint32_t kEveryKind = 0x1F;

struct EntryPoint {
  const char* name;
  uint32_t kinds;        // bit i: the board of index i
  bool replacesCameras;  // leaves cameras of its own making: the board is scanned once more
  void (*call)(const BoardCalls& calls);
};

const EntryPoint kEntryPoints[] = {
    {"LinkConnectAll", kEveryKind, false,
     [](const BoardCalls& c) { Vgc_LinkConnect(c.board, nullptr); }},
    {"LookUps", kEveryKind, false,
     [](const BoardCalls& c) {
       for (uint32_t port = 0; port < kBoardPorts; ++port) {
         VgcCameraHandle* camera = nullptr;
         Vgc_getCamera(c.board, port, &camera);
         Vgc_getCameraByIndex(c.board, port, &camera);
         Vgc_isCameraAvailable(c.board, port);
         Vgc_isCameraAvailableAtIndex(c.board, port);
       }
       uint32_t linked = 0;
       Vgc_getBoardPropertyWithType(c.board, "NrOfCameras", &linked, VGC_PROPERTY_TYPE_UINT32,
                                    nullptr);
     }},
    {"SaveAndLoadConfiguration", kEveryKind, true,
     [](const BoardCalls& c) {
       Vgc_SaveBoardConfiguration(c.board, c.scratch.c_str());
       Vgc_LoadBoardConfiguration(c.board, c.configuration.c_str());
     }},
    {"LoadConfigurationThenLinkConnect", kEveryKind, true,
     [](const BoardCalls& c) {
       Vgc_LoadBoardConfiguration(c.board, c.configuration.c_str());
       Vgc_LinkConnect(c.board, nullptr);
     }},
    {"DirectRegisterRead", kEveryKind, false,
     [](const BoardCalls& c) {
       uint32_t value = 0;
       Vgc_DirectRegisterRead(c.board, 0, 0, &value);
     }},
    // The camera's device configuration of two links, then of one again.
    {"SetLinkConfiguration", kCameraLinkHs, true,
     [](const BoardCalls& c) {
       for (uint32_t links : {2u, 1u}) {
         uint32_t bitRate = 10000;
         uint32_t masterId = c.masterId;
         EXPECT_EQ(0, Vgc_setBoardPropertyWithType(c.board, "SET_LINK_CONFIG_FREQ", &bitRate, links,
                                                   &masterId))
             << links << " links, master id " << masterId;
       }
     }},
};

class EntryPointDuringScans
    : public BoardOfKind,
      public ::testing::WithParamInterface<std::tuple<EntryPoint, BoardKind>> {
 protected:
  void SetUp() override { OpenKind(std::get<1>(GetParam())); }
};

// The second thread calls the export until the scans are done; every scan succeeds, and the
// board then answers as after a scan alone. A call that made cameras of its own (a board
// configuration loaded after the last scan) is scanned away first.
TEST_P(EntryPointDuringScans, RunsWhollyBeforeOrAfterEachScan) {
  const EntryPoint& entry = std::get<0>(GetParam());
  const BoardKind& kind = std::get<1>(GetParam());
  const uint32_t kindBit = 1u << kind.boardIndex;
  if ((entry.kinds & kindBit) == 0) GTEST_SKIP() << "not an entry point of this board kind";

  ASSERT_EQ(0, Scan());
  vexa_test::TemporaryFolder folder("entry-points");
  BoardCalls calls{board, folder / "board.xml", folder / "scratch.xml", 0};
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, calls.configuration.c_str()));
  VgcCameraHandle* first = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(board, 0, &first));
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  ASSERT_EQ(0, Vgc_getCameraPropertyWithType(first, "MASTERID", &calls.masterId, &type, nullptr));

  std::atomic<bool> scanning{true};
  std::atomic<int> rounds{0};
  std::thread caller([&] {
    while (scanning.load()) {
      entry.call(calls);
      ++rounds;
    }
  });
  for (int scan = 0; scan < kScanRounds; ++scan) {
    // Each scan meets the calls: the next one starts once the caller has come round again.
    const int seen = rounds.load();
    while (rounds.load() == seen) std::this_thread::yield();
    EXPECT_EQ(0, Scan()) << "scan " << scan;
  }
  scanning = false;
  caller.join();
  if (entry.replacesCameras) {
    ASSERT_EQ(0, Scan());
  }
  ExpectEveryCameraFound();
}

INSTANTIATE_TEST_SUITE_P(Each, EntryPointDuringScans,
                         ::testing::Combine(::testing::ValuesIn(kEntryPoints),
                                            ::testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A tight loop of register reads on the CoaXPress board holds a scan up only for the read under
// way: the scan ends within a deadline far above its own length (it used to wait for minutes,
// the reader retaking the board each time before the scan could).
class CoaXPressBoard : public BoardOfKind {
 protected:
  void SetUp() override { OpenKind(kKinds[0]); }
};

TEST_F(CoaXPressBoard, ScanEndsBesideATightLoopOfRegisterReads) {
  ASSERT_EQ(0, Scan());
  std::atomic<bool> reading{true};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    uint32_t value = 0;
    while (reading.load()) {
      Vgc_DirectRegisterRead(board, 0, 0, &value);
      ++reads;
    }
  });
  while (reads.load() < 10) std::this_thread::yield();
  auto scan = std::async(std::launch::async, [&] { return Scan(); });
  EXPECT_EQ(std::future_status::ready, scan.wait_for(std::chrono::seconds(120)))
      << "the scan waited for the reads";
  reading = false;
  reader.join();
  EXPECT_EQ(0, scan.get());
}

}  // namespace
