// What the documents (vexa_genicam.h, docs/events.md, docs/simulated-boards.md, the README) tell a
// user of the simulated boards, through the public header on the CoaXPress board of
// all_kinds.boards: a camera's link is watched from the wait after its link connection (not
// after the scan that made the camera); switching a camera's power on waits for it to start; a
// feature read between power on and the link connection gives up after the board's time-out;
// and a camera connection names to the GenICam engine the folders of the installation, which
// holds them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::BoardOfFile;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kCxpBoard = 0;
constexpr uint32_t kCameraPort = 0x1;
constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kScanMs = 1000;
constexpr uint32_t kPowerOff = 0;
constexpr uint32_t kPowerOn = 1;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A setting of the settings table, given through its environment variable for the test's
// span.
class Setting {
 public:
  Setting(const char* variable, const std::string& value) : variable_(variable) {
    setenv(variable, value.c_str(), 1);
  }
  ~Setting() { unsetenv(variable_); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  const char* variable_;
};

// The board scanned with its camera's power on (a test before may have cut it), with the handle
// of its camera on port 0 (not yet link-connected).
struct ScannedCamera {
  ScannedCamera() : board(kCxpBoard) {
    if (!board.Opened()) return;
    EXPECT_EQ(0, Vgc_powerSwitchExt(board.Handle(), kCameraPort, kPowerOn));
    EXPECT_EQ(0, Vgc_scanPorts(board.Handle(), kAllPorts, kScanMs, 0));
    EXPECT_EQ(0, Vgc_getCamera(board.Handle(), 0, &camera));
  }
  bool Ready() const { return board.Opened() && camera != nullptr; }

  BoardOfFile board;
  VgcCameraHandle* camera = nullptr;
};

// The time of the first event the board's callback receives.
struct FirstEvent {
  static int32_t Callback(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent*, void* user) {
    auto* self = static_cast<FirstEvent*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!self->received) self->at = Clock::now();
    self->received = true;
    self->arrived.notify_all();
    return 0;
  }
  bool Wait(milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return received; });
  }

  std::mutex mutex;
  std::condition_variable arrived;
  bool received = false;
  Clock::time_point at;
};

// The scan makes the camera; its links are connected only after more than the wait has passed
// since, and its power is cut at once. The event comes no sooner than the wait after the link
// connection began: the wait starts at the link connection, as the documents say.
TEST(LinkWatch, ItsWaitStartsAtTheLinkConnection) {
  constexpr int kWaitMs = 3000;
  const Setting wait("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", std::to_string(kWaitMs));
  ScannedCamera scanned;
  ASSERT_TRUE(scanned.Ready());
  FirstEvent event;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(scanned.board.Handle(), &FirstEvent::Callback, &event));
  std::this_thread::sleep_for(milliseconds(kWaitMs + 500));

  const Clock::time_point connecting = Clock::now();
  ASSERT_EQ(0, Vgc_LinkConnect(scanned.board.Handle(), scanned.camera));
  const milliseconds connection = Since(connecting);
  ASSERT_EQ(0, Vgc_powerSwitchExt(scanned.board.Handle(), kCameraPort, kPowerOff));
  ASSERT_TRUE(event.Wait(milliseconds(kWaitMs + 10000)));
  EXPECT_GE(std::chrono::duration_cast<milliseconds>(event.at - connecting).count(), kWaitMs)
      << "ms from the link connection to the event; the connection took " << connection.count()
      << " ms";
  EXPECT_EQ(0, Vgc_RegisterEventCallback(scanned.board.Handle(), nullptr, nullptr));
}

// Switching the power of a camera on waits CXP::WaitAfterPowerup (2000 ms by default) for the
// camera to start.
TEST(SlowSteps, PowerOnWaitsForTheCameraToStart) {
  ScannedCamera scanned;
  ASSERT_TRUE(scanned.Ready());
  ASSERT_EQ(0, Vgc_powerSwitchExt(scanned.board.Handle(), kCameraPort, kPowerOff));
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(0, Vgc_powerSwitchExt(scanned.board.Handle(), kCameraPort, kPowerOn));
  EXPECT_GE(Since(start).count(), 2000);
}

// Between power on and the link connection the camera runs its link at the rate it starts at,
// which the board does not hear: a feature read gives up after the board's access time-out (2 s)
// with -1999, a register access answers -1202 at once; the link connection brings the camera
// back.
TEST(SlowSteps, AFeatureReadBeforeTheLinkConnectionFailsAfterTheBoardsTimeOut) {
  ScannedCamera scanned;
  ASSERT_TRUE(scanned.Ready());
  ASSERT_EQ(0, Vgc_LinkConnect(scanned.board.Handle(), scanned.camera));
  ASSERT_EQ(0, Vgc_connectCamera(scanned.camera));
  ASSERT_EQ(0, Vgc_powerSwitchExt(scanned.board.Handle(), kCameraPort, kPowerOff));
  ASSERT_EQ(0, Vgc_powerSwitchExt(scanned.board.Handle(), kCameraPort, kPowerOn));
  int64_t width = 0;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(-1999, Vgc_getIntegerValue(scanned.camera, "Width", &width));
  EXPECT_GE(Since(start).count(), 2000);
  uint32_t standard = 0;
  EXPECT_EQ(-1202, Vgc_registerReadFromCamera(scanned.camera, &standard, 0));
  ASSERT_EQ(0, Vgc_LinkConnect(scanned.board.Handle(), scanned.camera));
  EXPECT_EQ(0, Vgc_getIntegerValue(scanned.camera, "Width", &width));
}

// A connection names the installation's GenICam folder to the engine (GENICAM_ROOT), its logging
// configuration (GENICAM_LOG_CONFIG_V3_1) and, in front of PATH, its binary folder: the
// installation holds each of them.
TEST(GenICamEnvironment, AConnectionNamesFoldersTheInstallationHolds) {
  ScannedCamera scanned;
  ASSERT_TRUE(scanned.Ready());
  ASSERT_EQ(0, Vgc_LinkConnect(scanned.board.Handle(), scanned.camera));
  ASSERT_EQ(0, Vgc_connectCamera(scanned.camera));
  namespace fs = std::filesystem;
  const fs::path genicam = fs::path(vexa_test::StageDir()) / "genicam";
  // The same file or folder as the installation's, which is there.
  const auto installed = [](const char* named, const fs::path& path) {
    std::error_code error;
    return named != nullptr && fs::equivalent(named, path, error);
  };
  const char* pathList = std::getenv("PATH");
  ASSERT_NE(nullptr, pathList);
  const std::string firstOfPath = std::string(pathList).substr(0, std::string(pathList).find(':'));
  EXPECT_TRUE(installed(std::getenv("GENICAM_ROOT"), genicam));
  EXPECT_TRUE(fs::is_directory(genicam));
  const fs::path logConfig = genicam / "log/config/VexaLogging.properties";
  EXPECT_TRUE(installed(std::getenv("GENICAM_LOG_CONFIG_V3_1"), logConfig));
  EXPECT_TRUE(fs::is_regular_file(logConfig));
  const fs::path binaries = genicam / "bin/Linux64_x64";
  EXPECT_TRUE(installed(firstOfPath.c_str(), binaries)) << firstOfPath;
  EXPECT_TRUE(fs::is_directory(binaries));
}

}  // namespace
