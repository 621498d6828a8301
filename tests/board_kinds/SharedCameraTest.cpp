// Two Camera Link HS boards that carry links of one camera (master link on the first board,
// link 1 on the second), used by several threads through the public header:
// - the second board opened, scanned, connected, link-configured and freed over and over while
//   two threads scan, connect and link-configure the first: every call answers 0, and the
//   sanitizers see no race and no use of a board that is not whole or already freed;
// - two link configurations of the camera that overlap, one through each board: the link watch
//   of each board stays suspended until the last of them ends, so no board reports the camera's
//   link lost; a cable really pulled is still reported;
// - both cables pulled while each board's callback registers a callback on the other board: the
//   two callbacks, running at once, both end, and the next losses reach the new callbacks;
// - the device information of a camera read while a link configuration has the link down is
//   not kept: it is read again, whole, once the link is back and the pause after the failed
//   read has passed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::kLinkReady;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;
using std::chrono::milliseconds;

// Boards of shared_camera.boards.
constexpr uint32_t kBoardA = 0;  // the camera's master link on channel 0
constexpr uint32_t kBoardB = 1;  // its link 1 on channel 1
// The device id that board A's scan gives the camera on its channel 0: channel + 1, board 0.
constexpr uint32_t kSharedMaster = 1;
constexpr uint32_t kLinkChannelA = 0;
constexpr uint32_t kLinkChannelB = 1;
constexpr uint32_t kScanMs = 100;
// Device configuration kinds of the simulated camera: kind 1 is the configuration it starts
// with, kind 2 another one (the camera's links drop for 500 ms when it changes). Connecting a
// camera configures it for the number of its links on all boards: 1 or 2 here, depending on
// whether board B has been scanned.
constexpr uint32_t kStartKind = 1;
constexpr uint32_t kOtherKind = 2;
constexpr uint64_t kConfigurationCount = 0x10018;
constexpr uint8_t kAllConfigurations = 3;
constexpr uint16_t kLinkLostEvent = 100;

// A board of the board file, with what these tests do on it.
class Board : public board_kinds_test::BoardOfFile {
 public:
  using BoardOfFile::BoardOfFile;

  // Both channels Ready, as the board's link-state threads bring them up.
  bool LinksReady() const {
    return WaitForLinkState(Handle(), 0, kLinkReady) && WaitForLinkState(Handle(), 1, kLinkReady);
  }
  int32_t Scan() const { return Vgc_scanPorts(Handle(), 0x3, kScanMs, 0); }
  int32_t Connect() const { return Vgc_LinkConnect(Handle(), nullptr); }
  // The shared camera's device configuration of the kind, through this board.
  int32_t Configure(uint32_t kind) const {
    uint32_t bitRate = 10000;
    uint32_t masterId = kSharedMaster;
    return Vgc_setBoardPropertyWithType(Handle(), "SET_LINK_CONFIG_FREQ", &bitRate, kind,
                                        &masterId);
  }
};

// Link-lost events that the boards' callbacks received.
struct LinkLostEvents {
  std::atomic<int> count{0};

  static int32_t Callback(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent* event,
                          void* user) {
    const uint16_t id = event->eventId;
    if (id == kLinkLostEvent) ++static_cast<LinkLostEvents*>(user)->count;
    return 0;
  }
};

// The first call that did not answer 0, of all threads.
class Failures {
 public:
  void Check(const char* call, uint32_t board, int32_t result) {
    if (result == 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (first_.empty()) {
      first_ =
          std::string(call) + " on board " + std::to_string(board) + ": " + std::to_string(result);
    }
    ++count_;
  }
  int Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }
  std::string First() {
    std::lock_guard<std::mutex> guard(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  std::string first_;
  int count_ = 0;
};

class SharedCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connected cameras are watched at once, not after the default grace period.
    setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", "0", 1);
    poke = SimControl<decltype(&VexaSimClhsPokeCamera)>("VexaSimClhsPokeCamera");
    cable = SimControl<decltype(&VexaSimClhsSetCable)>("VexaSimClhsSetCable");
    ASSERT_NE(nullptr, poke);
    ASSERT_NE(nullptr, cable);
  }
  void TearDown() override { unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS"); }

  // Board B's link 1 reports the device id that board A gives the camera's master link. The
  // simulated boards exist once the first board has been opened.
  void ShareTheCamera() {
    const uint8_t deviceId[4] = {0, 0, 0, kSharedMaster};
    ASSERT_EQ(0, poke(kBoardB, kLinkChannelB, 0x10000, deviceId, sizeof deviceId));
  }

  // How many device configurations the shared camera offers (the first n of the simulated
  // camera's list), as both of its links report it.
  void OfferConfigurations(uint8_t count) {
    const uint8_t bytes[4] = {0, 0, 0, count};
    ASSERT_EQ(0, poke(kBoardA, kLinkChannelA, kConfigurationCount, bytes, sizeof bytes));
    ASSERT_EQ(0, poke(kBoardB, kLinkChannelB, kConfigurationCount, bytes, sizeof bytes));
  }

  // Scanned and connected; false when a step failed.
  static bool Bring(const Board& board) {
    if (!board.Opened() || !board.LinksReady()) return false;
    EXPECT_EQ(0, board.Scan()) << "board " << board.Index();
    EXPECT_EQ(0, board.Connect()) << "board " << board.Index();
    return !::testing::Test::HasFailure();
  }

  decltype(&VexaSimClhsPokeCamera) poke = nullptr;
  decltype(&VexaSimClhsSetCable) cable = nullptr;
};

constexpr int kBoardBRounds = 100;

// The camera offers only the configuration it has: a link configuration for either link count
// finds nothing to change, so its links stay up and every call can answer 0.
TEST_F(SharedCamera, SecondBoardComesAndGoesWhileTwoThreadsUseTheFirst) {
  Board a(kBoardA);
  ASSERT_NO_FATAL_FAILURE(ShareTheCamera());
  ASSERT_NO_FATAL_FAILURE(OfferConfigurations(1));
  ASSERT_TRUE(Bring(a));
  Failures failures;
  std::atomic<bool> running{true};
  std::atomic<int> rounds{0};
  // The configuration the camera has already: the links stay up, and every scan finds them.
  const auto useBoardA = [&] {
    while (running.load()) {
      failures.Check("Vgc_scanPorts", kBoardA, a.Scan());
      failures.Check("Vgc_LinkConnect", kBoardA, a.Connect());
      failures.Check("SET_LINK_CONFIG_FREQ", kBoardA, a.Configure(kStartKind));
      ++rounds;
    }
  };
  std::thread first(useBoardA);
  std::thread second(useBoardA);
  for (int round = 0; round < kBoardBRounds; ++round) {
    Board b(kBoardB);
    if (!b.Opened()) break;
    if (!b.LinksReady()) {
      ADD_FAILURE() << "links of board B not ready in round " << round;
      break;
    }
    failures.Check("Vgc_scanPorts", kBoardB, b.Scan());
    failures.Check("Vgc_LinkConnect", kBoardB, b.Connect());
    failures.Check("SET_LINK_CONFIG_FREQ", kBoardB, b.Configure(kStartKind));
  }
  running = false;
  first.join();
  second.join();
  OfferConfigurations(kAllConfigurations);
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(0, failures.Count()) << "first: " << failures.First();
}

constexpr int kOverlapRounds = 20;
// When board B's configuration starts after board A's: 100 ms, while the camera's links drop
// for the first; 400 ms, so that the first ends while the links are down for the second.
constexpr milliseconds kSecondConfigurationDelays[] = {milliseconds(100), milliseconds(400)};
constexpr auto kCablePulled = milliseconds(600);

// Board B's configuration starts while board A's runs: whichever ends first must not resume the
// watch of links that the other is still changing.
TEST_F(SharedCamera, OverlappingLinkConfigurationsRaiseNoLinkLostButAPulledCableDoes) {
  // Outlive the boards, whose monitoring threads call back with them.
  LinkLostEvents lostA;
  LinkLostEvents lostB;
  Board a(kBoardA);
  ASSERT_NO_FATAL_FAILURE(ShareTheCamera());
  ASSERT_NO_FATAL_FAILURE(OfferConfigurations(kAllConfigurations));
  Board b(kBoardB);
  ASSERT_TRUE(Bring(a));
  ASSERT_TRUE(Bring(b));
  // Connecting board B configured its link for two links: both links start from the first
  // configuration again.
  ASSERT_EQ(0, a.Configure(kStartKind));
  ASSERT_EQ(0, b.Configure(kStartKind));
  ASSERT_TRUE(WaitForLinkState(a.Handle(), kLinkChannelA, kLinkReady));
  ASSERT_TRUE(WaitForLinkState(b.Handle(), kLinkChannelB, kLinkReady));
  ASSERT_EQ(0, Vgc_RegisterEventCallback(a.Handle(), &LinkLostEvents::Callback, &lostA));
  ASSERT_EQ(0, Vgc_RegisterEventCallback(b.Handle(), &LinkLostEvents::Callback, &lostB));

  for (int round = 0; round < kOverlapRounds; ++round) {
    // Every other round back to the configuration the camera started with.
    const uint32_t kind = round % 2 == 0 ? kOtherKind : kStartKind;
    int32_t throughA = -1;
    std::thread configureA([&] { throughA = a.Configure(kind); });
    std::this_thread::sleep_for(kSecondConfigurationDelays[round / 2 % 2]);
    const int32_t throughB = b.Configure(kind);
    configureA.join();
    EXPECT_EQ(0, throughA) << "round " << round;
    EXPECT_EQ(0, throughB) << "round " << round;
    ASSERT_TRUE(WaitForLinkState(a.Handle(), kLinkChannelA, kLinkReady)) << "round " << round;
    ASSERT_TRUE(WaitForLinkState(b.Handle(), kLinkChannelB, kLinkReady)) << "round " << round;
  }
  EXPECT_EQ(0, lostA.count.load());
  EXPECT_EQ(0, lostB.count.load());

  // The cable of board B's link pulled while no configuration runs: board B reports it once.
  ASSERT_EQ(0, cable(kBoardB, kLinkChannelB, 0));
  std::this_thread::sleep_for(kCablePulled);
  ASSERT_EQ(0, cable(kBoardB, kLinkChannelB, 1));
  for (int wait = 0; wait < 100 && lostB.count.load() == 0; ++wait) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(1, lostB.count.load());
  EXPECT_EQ(0, lostA.count.load());
  EXPECT_TRUE(WaitForLinkState(b.Handle(), kLinkChannelB, kLinkReady));
}

// Callbacks that, on a lost link, register a callback on the other board. Each first waits
// until the other board's callback runs too, so that both are inside their callbacks when they
// register.
struct CrossRegistration {
  VgcBoardHandle* boards[2] = {nullptr, nullptr};
  std::atomic<int> running{0};
  std::atomic<int> registered{0};
  std::atomic<int> laterEvents{0};

  static int32_t OnLinkLost(VgcBoardHandle* board, VgcCameraHandle*, const VgcBoardEvent* event,
                            void* user) {
    auto* self = static_cast<CrossRegistration*>(user);
    const uint16_t id = event->eventId;
    if (id != kLinkLostEvent) return 0;
    ++self->running;
    for (int wait = 0; wait < 1000 && self->running.load() < 2; ++wait) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    VgcBoardHandle* other = board == self->boards[0] ? self->boards[1] : self->boards[0];
    if (Vgc_RegisterEventCallback(other, &Later, self) == 0) ++self->registered;
    return 0;
  }

  static int32_t Later(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent* event, void* user) {
    const uint16_t id = event->eventId;
    if (id == kLinkLostEvent) ++static_cast<CrossRegistration*>(user)->laterEvents;
    return 0;
  }
};

constexpr auto kCallbackDeadline = std::chrono::seconds(60);

// Waits for a count to reach wanted, up to the deadline; true when it did.
bool WaitForCount(const std::atomic<int>& count, int wanted) {
  const auto deadline = std::chrono::steady_clock::now() + kCallbackDeadline;
  while (count.load() < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  return count.load() >= wanted;
}

// Each board's callback registers a callback on the other board while the other board's
// callback runs: neither registration waits for the other board's callback, so both end. A
// deadlock ends the test program after the deadline (the boards' release would wait for their
// monitoring threads for ever).
TEST_F(SharedCamera, CallbacksRegisteringOnEachOthersBoardEndWhenBothCablesArePulled) {
  CrossRegistration callbacks;  // outlives the boards, whose monitoring threads call back with it
  Board a(kBoardA);
  ASSERT_NO_FATAL_FAILURE(ShareTheCamera());
  ASSERT_NO_FATAL_FAILURE(OfferConfigurations(1));
  Board b(kBoardB);
  ASSERT_TRUE(Bring(a));
  ASSERT_TRUE(Bring(b));
  callbacks.boards[0] = a.Handle();
  callbacks.boards[1] = b.Handle();
  ASSERT_EQ(0, Vgc_RegisterEventCallback(a.Handle(), &CrossRegistration::OnLinkLost, &callbacks));
  ASSERT_EQ(0, Vgc_RegisterEventCallback(b.Handle(), &CrossRegistration::OnLinkLost, &callbacks));

  const auto setCables = [&](int32_t plugged) {
    EXPECT_EQ(0, cable(kBoardA, kLinkChannelA, plugged));
    EXPECT_EQ(0, cable(kBoardB, kLinkChannelB, plugged));
  };
  setCables(0);
  if (!WaitForCount(callbacks.registered, 2)) {
    std::fprintf(stderr,
                 "The callbacks' registrations on each other's board did not end "
                 "(%d of 2 callbacks running): deadlock\n",
                 callbacks.running.load());
    std::abort();
  }
  EXPECT_EQ(2, callbacks.running.load());
  setCables(1);

  // The registrations took effect: with the links connected again, the next losses go to the
  // callbacks registered from the callbacks.
  ASSERT_TRUE(a.LinksReady());
  ASSERT_TRUE(b.LinksReady());
  ASSERT_EQ(0, a.Connect());
  ASSERT_EQ(0, b.Connect());
  setCables(0);
  EXPECT_TRUE(WaitForCount(callbacks.laterEvents, 2));
  setCables(1);
  EXPECT_EQ(2, callbacks.registered.load());
  EXPECT_TRUE(a.LinksReady());
  EXPECT_TRUE(b.LinksReady());
}

// Whether the channel's link is up as the simulated firmware sees it; polled until it is as
// wanted (up to ten seconds). True when it was.
bool WaitForFirmwareLink(uint32_t board, uint32_t channel, int32_t wanted) {
  static const auto linkUp = SimControl<decltype(&VexaSimClhsLinkUp)>("VexaSimClhsLinkUp");
  if (linkUp == nullptr) return false;
  int32_t up = -1;
  for (int i = 0; i < 2000; ++i) {
    if (linkUp(board, channel, &up) == 0 && up == wanted) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

std::string Text(const char* text) {
  return text != nullptr ? std::string(text) : std::string("<null>");
}

// A link configuration drops the camera's link while the camera's device information is read
// for the first time (the cable, pulled once the link is down, keeps it down meanwhile): the
// failed read is not kept, and once the link is back the texts are read whole, at the first call
// after the pause that follows a failed read (two seconds at most).
TEST_F(SharedCamera, DeviceInformationReadWhileAConfigurationDropsTheLinkIsReadAgainOnceItIsBack) {
  Board a(kBoardA);
  ASSERT_NO_FATAL_FAILURE(OfferConfigurations(kAllConfigurations));
  ASSERT_TRUE(Bring(a));
  // The texts the camera gives, as the scan read them.
  VgcCameraHandle* scanned = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(a.Handle(), 0, &scanned));
  const VgcCameraInfo* expected = Vgc_getCameraInfo(scanned);
  ASSERT_NE(nullptr, expected);
  const std::string vendor = Text(expected->DeviceVendorName);
  const std::string model = Text(expected->DeviceModelName);
  const std::string serial = Text(expected->DeviceSerialNumber);
  ASSERT_NE("n/a", vendor);

  // The board's layout loaded anew: the camera is new and holds no device information yet (a
  // link connection would read it).
  vexa_test::TemporaryFolder folder("device-information-relink");
  const std::string file = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(a.Handle(), file.c_str()));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(a.Handle(), file.c_str()));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(a.Handle(), 0, &camera));
  ASSERT_NE(nullptr, camera);

  int32_t configured = -1;
  std::thread configure([&] { configured = a.Configure(kOtherKind); });
  const bool dropped = WaitForFirmwareLink(kBoardA, kLinkChannelA, 0);
  if (dropped) {
    EXPECT_EQ(0, cable(kBoardA, kLinkChannelA, 0));
  }
  const VgcCameraInfo* whileDown = Vgc_getCameraInfo(camera);
  if (dropped) {
    EXPECT_EQ(0, cable(kBoardA, kLinkChannelA, 1));
  }
  configure.join();
  ASSERT_TRUE(dropped) << "the configuration did not drop the link";
  EXPECT_EQ(0, configured);
  EXPECT_EQ(nullptr, whileDown);

  ASSERT_TRUE(WaitForLinkState(a.Handle(), kLinkChannelA, kLinkReady));
  const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
  for (int i = 0; i < 100 && info == nullptr; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    info = Vgc_getCameraInfo(camera);
  }
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(vendor, Text(info->DeviceVendorName));
  EXPECT_EQ(model, Text(info->DeviceModelName));
  EXPECT_EQ(serial, Text(info->DeviceSerialNumber));
  // Kept from now on: the same record again.
  EXPECT_EQ(info, Vgc_getCameraInfo(camera));

  // Back to the configuration the camera started with.
  EXPECT_EQ(0, a.Configure(kStartKind));
  EXPECT_TRUE(WaitForLinkState(a.Handle(), kLinkChannelA, kLinkReady));
}

}  // namespace
