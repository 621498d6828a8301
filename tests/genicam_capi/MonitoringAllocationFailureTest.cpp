// The board's monitoring thread when memory runs out, on the simulated CoaXPress board through
// the C interface: each allocation that the thread makes while it finds a camera's lost link and
// reports it fails in turn. The thread keeps running, and the loss is still reported, once, at a
// later pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "SimBoardFixture.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa/tools/logging/Logger.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

constexpr uint32_t kCameraPort = 0x1;  // the port mask of the camera
constexpr uint32_t kPowerOff = 0;
constexpr uint32_t kPowerOn = 1;
// The loggers of the monitoring thread's work.
constexpr const char* kMonitoringLoggers[] = {"vexa.genicam.VGCBoardInterface",
                                              "vexa.genicam.VGCCameraInterface",
                                              "vexa.genicam.CxpController"};

// Sets the threshold of the monitoring thread's loggers; their records go where the
// environment sends them.
void SetMonitoringLogLevel(uint32_t level) {
  vexa_test::LogCapture control(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  for (const char* name : kMonitoringLoggers) control.SetLevel(name, level);
}

// The board's event callback. At the event for which the test arms it, it makes the allocations
// of its own thread, the monitoring thread, fail from then on: the one numbered index. At the
// next event it stops that and keeps whether the failing allocation was reached. It allocates
// nothing itself.
struct FailingMonitor {
  std::atomic<int> events{0};
  std::atomic<long> armAt{-1};
  std::atomic<bool> failing{false};
  std::atomic<bool> reached{false};

  static int32_t Callback(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent*, void* user) {
    auto* self = static_cast<FailingMonitor*>(user);
    if (self->failing.exchange(false)) self->reached = alloc_test::StopFailing();
    const long index = self->armAt.exchange(-1);
    if (index >= 0) {
      self->failing = true;
      alloc_test::FailAllocation(index);
    }
    ++self->events;
    return 0;
  }

  // Waits up to a minute for the count of events; true when it was reached.
  bool WaitForEvents(int count) const {
    for (int wait = 0; wait < 6000 && events.load() < count; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events.load() >= count;
  }
};

class WatchedSimCamera : public testing::Test {
 protected:
  // A connected camera is watched at once; every record of the thread's work is made, so that
  // the allocations of making them fail too.
  void SetUp() override {
    setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", "0", 1);
    SetMonitoringLogLevel(vexa::tools::logging::kLevelTrace);
  }
  void TearDown() override {
    SetMonitoringLogLevel(vexa::tools::logging::kLevelNone);
    unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS");
  }

  // The camera's power back, the board scanned again and the camera's link connected: its link
  // is watched.
  bool Connect() {
    return Vgc_powerSwitchExt(sim.board, kCameraPort, kPowerOn) == 0 && sim.Scan() &&
           Vgc_LinkConnect(sim.board, sim.camera) == 0;
  }
  // The camera's power cut: its link is lost.
  bool CutPower() { return Vgc_powerSwitchExt(sim.board, kCameraPort, kPowerOff) == 0; }

  capi_test::ScannedSimBoard sim;
};

TEST_F(WatchedSimCamera, EachFailedAllocationOfTheMonitoringThreadDelaysTheReportOfALostLink) {
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_LinkConnect(sim.board, sim.camera));
  FailingMonitor monitor;
  ASSERT_EQ(0, Vgc_RegisterEventCallback(sim.board, &FailingMonitor::Callback, &monitor));

  long index = 0;
  for (bool reached = true; reached; ++index) {
    SCOPED_TRACE("allocation " + std::to_string(index) + " of the monitoring thread failing");
    const int before = monitor.events.load();
    monitor.armAt = index;
    ASSERT_TRUE(CutPower());
    ASSERT_TRUE(monitor.WaitForEvents(before + 1));  // the callback arms the failure
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CutPower());
    ASSERT_TRUE(monitor.WaitForEvents(before + 2)) << "the lost link was not reported";
    reached = monitor.reached.load();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(before + 2, monitor.events.load()) << "a lost link was reported twice";
  }
  std::cout << index - 1 << " allocations of the monitoring thread failed in turn\n";
  EXPECT_GE(index - 1, 1) << "the monitoring thread allocated nothing: the test shows nothing";
  EXPECT_EQ(0, Vgc_RegisterEventCallback(sim.board, nullptr, nullptr));
}

}  // namespace
