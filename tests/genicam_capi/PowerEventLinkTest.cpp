// Power switching, the board event callback, link connect and disconnect and the low-level
// link profile exports over the controller double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "DiscoveryInfo.h"
#include "PropertyFixture.h"
#include "capi/ApiTrace.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;
using capi_test::RecordingBoard;
using capi_test::VGCCameraInterface;

// Each case gets a fresh RecordingBoard so the event list holds that call alone. Command 0 becomes
// PowerOff and 1 becomes PowerOn, both with mask 5, while command 3 returns 0 and reaches the
// controller with no call at all. Vgc_powerSwitch, which takes no command, makes two calls: off
// first, then on.
TEST(PowerSwitch, CommandsReachTheControllerAsOffAndOnCalls) {
  struct Case {
    uint32_t command;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{0, {"PowerOff:5"}}, {1, {"PowerOn:5"}}, {3, {}}};
  for (const Case& c : cases) {
    RecordingBoard fixture;
    EXPECT_EQ(Vgc_powerSwitchExt(fixture.board, 5, c.command), 0) << c.command;
    EXPECT_EQ(fixture.controller->Events(), c.calls) << c.command;
  }
  RecordingBoard fixture;
  EXPECT_EQ(Vgc_powerSwitch(fixture.board, 2), 0);
  EXPECT_EQ(fixture.controller->Events(), (std::vector<std::string>{"PowerOff:2", "PowerOn:2"}));
}

// A zero mask gives -1208 whatever the board, and a nonzero mask with a null board gives -1001, so
// the mask is checked before the board. The refused call on the valid board reaches the controller
// with nothing.
TEST(PowerSwitch, MaskIsCheckedBeforeTheBoard) {
  RecordingBoard fixture;
  EXPECT_EQ(Vgc_powerSwitch(nullptr, 0), -1208);
  EXPECT_EQ(Vgc_powerSwitchExt(nullptr, 0, 1), -1208);
  EXPECT_EQ(Vgc_powerSwitch(nullptr, 1), -1001);
  EXPECT_EQ(Vgc_powerSwitchExt(nullptr, 1, 1), -1001);
  EXPECT_EQ(Vgc_powerSwitchExt(fixture.board, 0, 1), -1208);
  EXPECT_TRUE(fixture.controller->Events().empty());
}

TEST(PowerSwitch, TraceRecords) {
  using vexa::genicam::capi::FormatPointer;
  LibraryRecords records;
  RecordingBoard fixture;
  // The handle is shown in the trace by FormatPointer's text of the pointer; a null handle shows
  // as sixteen zero digits after the cast text.
  const std::string board = ",handle=(struct VgcBoardHandle *)" + FormatPointer(fixture.board);
  const std::string none = ",handle=(struct VgcBoardHandle *)0000000000000000";

  // A successful call adds the command line and return=0, with no error text.
  Vgc_powerSwitchExt(fixture.board, 3, 1);
  EXPECT_EQ(records.Texts(),
            capi_test::ExpectedTrace("PowerEventExports.cpp", "Vgc_powerSwitchExt",
                                     ",port-mask=3" + board, "Command: 1", ",return=0", ""));
  // Records are cleared before each call so the comparison covers that call's trace alone.
  records.Clear();
  Vgc_powerSwitch(nullptr, 0);
  EXPECT_EQ(records.Texts(), capi_test::ExpectedTrace("PowerEventExports.cpp", "Vgc_powerSwitch",
                                                      ",port-mask=0" + none, "", ",return=-1208",
                                                      "Invalid Port Mask "));
  records.Clear();
  Vgc_powerSwitch(nullptr, 4);
  EXPECT_EQ(records.Texts(), capi_test::ExpectedTrace("PowerEventExports.cpp", "Vgc_powerSwitch",
                                                      ",port-mask=4" + none, "", ",return=-1001",
                                                      "Invalid board handle"));
}

// Collects the events that the board's monitoring thread delivers.
struct EventSink {
  // Runs on the monitoring thread. The event is copied by value, and the board and camera are
  // pushed at the same index as it. Everything is done under the lock, so a waiter on changed sees
  // all three vectors agree.
  static int32_t Callback(VgcBoardHandle* board, VgcCameraHandle* camera,
                          const VgcBoardEvent* event, void* userData) {
    auto* sink = static_cast<EventSink*>(userData);
    std::lock_guard<std::mutex> guard(sink->mutex);
    sink->events.push_back(*event);
    sink->boards.push_back(board);
    sink->cameras.push_back(camera);
    sink->changed.notify_all();
    return 0;
  }
  size_t Count() {
    // Locks because the monitoring thread may push while the test thread reads.
    std::lock_guard<std::mutex> guard(mutex);
    return events.size();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VgcBoardEvent> events;
  std::vector<VgcBoardHandle*> boards;
  std::vector<VgcCameraHandle*> cameras;
};

// A board whose camera in slot 1 is watched from its creation on (no initial wait).
class WatchedCamera : public testing::Test {
 protected:
  void SetUp() override {
    // The variable is set before the cameras are made so the watch starts with no initial wait.
    // The camera added second takes slot 1, which the event later reports, and only its watch is
    // turned on.
    setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", "0", 1);
    fixture.AddCamera(1, 9);
    camera = fixture.AddCamera(0, 7);
    ASSERT_NE(camera, nullptr);
    camera->SetSyncMonitorEnabled(true);
  }
  void TearDown() override { unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS"); }

  // Waits until the monitoring thread has seen the loss (the camera is no longer watched).
  void WaitUntilUnwatched() {
    // Polls every 10 ms for at most 10 s and returns quietly on timeout, so each caller checks the
    // outcome itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (camera->IsSyncMonitorEnabled() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  DoubleBoard fixture;
  VgcCameraHandle* camera = nullptr;
  EventSink sink;
};

TEST_F(WatchedCamera, LinkLossIsDeliveredOnceAsEvent100) {
  ASSERT_EQ(Vgc_RegisterEventCallback(fixture.board, &EventSink::Callback, &sink), 0);
  // Dropping the synchronization of port 0, the watched camera's port, is the loss that the
  // monitoring thread finds.
  fixture.controller->SetLinkSynchronized(0, false);
  WaitUntilUnwatched();
  {
    std::unique_lock<std::mutex> lock(sink.mutex);
    ASSERT_TRUE(sink.changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return !sink.events.empty(); }));
  }
  // A few more passes bring no second event for the same loss.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  std::lock_guard<std::mutex> guard(sink.mutex);
  ASSERT_EQ(sink.events.size(), 1u);
  const uint16_t id = sink.events[0].eventId;
  const uint32_t slot = sink.events[0].cameraSlot;
  const uint32_t reserved = sink.events[0].reserved;
  // The event carries id 100, the watched camera's slot 1 and reserved 0, and the board and camera
  // passed to the callback are the fixture's own handles.
  EXPECT_EQ(id, 100);
  EXPECT_EQ(slot, 1u);
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(sink.boards[0], fixture.board);
  EXPECT_EQ(sink.cameras[0], camera);
}

TEST_F(WatchedCamera, NullCallbackUnregisters) {
  ASSERT_EQ(Vgc_RegisterEventCallback(fixture.board, &EventSink::Callback, &sink), 0);
  // After a null callback replaces the registration, the loss is still found and the watch still
  // ends, but no event reaches the sink. A null board is refused with -1001.
  ASSERT_EQ(Vgc_RegisterEventCallback(fixture.board, nullptr, nullptr), 0);
  fixture.controller->SetLinkSynchronized(0, false);
  WaitUntilUnwatched();
  EXPECT_FALSE(camera->IsSyncMonitorEnabled());
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_EQ(Vgc_RegisterEventCallback(nullptr, &EventSink::Callback, &sink), -1001);
}

TEST_F(WatchedCamera, DisconnectStopsTheWatchAndKeepsTheLink) {
  ASSERT_EQ(Vgc_isCameraAvailable(fixture.board, 0), 1);
  // Disconnect only stops the watch: the camera on port 0 is still available afterwards.
  // Vgc_CxpDisconnect clears the watch the same way, and a null camera gives -1000 for both.
  EXPECT_EQ(Vgc_LinkDisconnect(camera), 0);
  EXPECT_FALSE(camera->IsSyncMonitorEnabled());
  EXPECT_EQ(Vgc_isCameraAvailable(fixture.board, 0), 1);
  camera->SetSyncMonitorEnabled(true);
  EXPECT_EQ(Vgc_CxpDisconnect(camera), 0);
  EXPECT_FALSE(camera->IsSyncMonitorEnabled());

  LibraryRecords records;
  EXPECT_EQ(Vgc_LinkDisconnect(nullptr), -1000);
  EXPECT_EQ(Vgc_CxpDisconnect(nullptr), -1000);
  EXPECT_TRUE(records.HasMessage("Invalid camera handle", 5));
}

// A callback that scans its board, on the monitoring thread, while another thread reads the
// board in a loop: the scan waits for the reads under way only, the reads wait for the scan,
// and nothing waits for itself. A deadlock ends the test program after the deadline instead of
// hanging it (the board's release would wait for the monitoring thread for ever).
TEST_F(WatchedCamera, ACallbackScansItsBoardWhileAnotherThreadReadsIt) {
  struct Scanner {
    // Calls Vgc_scanPorts from inside the monitoring thread's callback, then publishes the result
    // under its own mutex so the test thread's wait_for sees scanned and result together.
    static int32_t Callback(VgcBoardHandle* board, VgcCameraHandle*, const VgcBoardEvent*,
                            void* userData) {
      auto* self = static_cast<Scanner*>(userData);
      const int32_t result = Vgc_scanPorts(board, 1, 0, 0);
      std::lock_guard<std::mutex> guard(self->mutex);
      self->result = result;
      self->scanned = true;
      self->changed.notify_all();
      return 0;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool scanned = false;
    int32_t result = -1;
  } scanner;
  ASSERT_EQ(Vgc_RegisterEventCallback(fixture.board, &Scanner::Callback, &scanner), 0);
  std::atomic<bool> reading{true};
  // Reads the board in a loop until told to stop. The direct register read's result is ignored:
  // only its contention with the scan matters here.
  std::thread reader([&] {
    while (reading.load()) {
      EXPECT_GE(Vgc_getCameraCount(fixture.board), 0);
      uint32_t value = 0;
      Vgc_DirectRegisterRead(fixture.board, 0, 0, &value);
    }
  });
  // The loss of port 0 starts the event whose callback runs the scan.
  fixture.controller->SetLinkSynchronized(0, false);
  bool scanned = false;
  {
    std::unique_lock<std::mutex> lock(scanner.mutex);
    scanned =
        scanner.changed.wait_for(lock, std::chrono::seconds(60), [&] { return scanner.scanned; });
  }
  // The reader is stopped and joined before either outcome is checked, so it no longer touches the
  // board when the test ends or aborts.
  reading = false;
  reader.join();
  if (!scanned) {
    std::fprintf(stderr, "The callback's scan did not end: deadlock\n");
    std::abort();
  }
  EXPECT_EQ(scanner.result, 0);
  // The callback is unregistered before the count is read, so no later event runs another scan in
  // between.
  EXPECT_EQ(Vgc_RegisterEventCallback(fixture.board, nullptr, nullptr), 0);
  // The scan registered the two cameras of the discovery anew.
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 2);
}

TEST(LinkConnect, FailuresOfTheCamerasAreTheResult) {
  DoubleBoard fixture;
  // With no cameras, connecting all of them returns 0. A stream packet size of 0 makes both the
  // all-camera and the single-camera connect fail with -1213, and a null board gives -1001
  // whatever the camera argument.
  EXPECT_EQ(Vgc_LinkConnect(fixture.board, nullptr), 0);  // no camera to connect
  // Cameras without a stream packet size cannot be connected.
  VgcCameraHandle* first = fixture.AddCamera(0, 1);
  VgcCameraHandle* second = fixture.AddCamera(1, 2);
  second->SetStreamPacketSize(0);
  first->SetStreamPacketSize(0);
  EXPECT_EQ(Vgc_LinkConnect(fixture.board, nullptr), -1213);
  EXPECT_EQ(Vgc_CxpConnect(fixture.board, nullptr), -1213);
  EXPECT_EQ(Vgc_LinkConnect(fixture.board, second), -1213);
  EXPECT_EQ(Vgc_CxpConnect(fixture.board, second), -1213);
  EXPECT_EQ(Vgc_LinkConnect(nullptr, second), -1001);
  EXPECT_EQ(Vgc_CxpConnect(nullptr, nullptr), -1001);
}

TEST(LinkConnect, ExceptionsBecomeCodesAndEndTheLoop) {
  // Each case throws from the hook that runs before the discovery-information request. A
  // DiscoveryException keeps its own code and message, any std::exception becomes -1999 with its
  // what() text, and a thrown int also becomes -1999 but logs no failure line.
  struct Case {
    std::function<void()> raise;
    int32_t status;
    std::string line;  // empty: no failure line
  };
  const Case cases[] = {
      {[] { throw vexa::genicam::DiscoveryException(-1206, "links do not match"); }, -1206,
       "Failed to connect camera: links do not match"},
      {[] { throw std::runtime_error("broken"); }, -1999, "Failed to connect camera: broken"},
      {[] { throw 7; }, -1999, ""},
  };
  for (const Case& c : cases) {
    // A fresh board per case keeps the request count and the records to that case.
    RecordingBoard fixture;
    int requests = 0;
    fixture.controller->BeforeDiscoveryInfo([&] {
      ++requests;
      c.raise();
    });
    for (uint32_t port = 0; port < 2; ++port) {
      // Both cameras get a nonzero packet size so the connect gets as far as the discovery
      // request, where the hook throws.
      auto* camera = new VGCCameraInterface(&fixture.board->Controls(), port);
      camera->SetStreamPacketSize(1024);
      ASSERT_EQ(fixture.board->AddCamera(camera, -1), 0);
    }
    LibraryRecords records;
    EXPECT_EQ(Vgc_LinkConnect(fixture.board, nullptr), c.status) << c.line;
    EXPECT_EQ(requests, 1) << c.line;  // the second camera is not tried
    EXPECT_EQ(records.Messages(5),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    // Connecting the second camera alone fails with the same status, because the hook throws
    // again.
    EXPECT_EQ(Vgc_CxpConnect(fixture.board, fixture.board->GetCamera(1)), c.status);
  }
}

TEST(LowLevelLinkProfile, ArgumentsAndBoardKind) {
  LibraryRecords records;
  DoubleBoard cxp;
  DoubleBoard clhs(kInterfaceClhs);
  // VEXA_BINARY_DIR must be set in the environment, since its value is taken straight into a
  // std::string.
  const std::string path = std::string(std::getenv("VEXA_BINARY_DIR")) + "/capi3_profile.txt";
  const std::string missing = "/nonexistent-folder/profile.txt";
  struct Case {
    VgcBoardHandle* board;
    const char* file;
    int32_t store;
    int32_t restore;
    std::string storeRecord;  // the store's error record
  };
  // The checks run in this order. A null board, a null file or an empty file gives -1991 with
  // "Invalid parameter". A CLHS board gives -2000 even for a writable path. An unwritable path
  // gives -1006 with the system's error text. Restore returns the same code as store in every
  // case.
  const Case cases[] = {
      {nullptr, path.c_str(), -1991, -1991, "Invalid parameter"},
      {cxp.board, nullptr, -1991, -1991, "Invalid parameter"},
      {cxp.board, "", -1991, -1991, "Invalid parameter"},
      {clhs.board, path.c_str(), -2000, -2000,
       "Low-level link profile not saved: file '" + path + "': the board is not a CoaXPress board"},
      {cxp.board, missing.c_str(), -1006, -1006,
       "Low-level link profile not saved: file '" + missing +
           "': it cannot be written (No such file or directory)"},
  };
  for (const Case& c : cases) {
    records.Clear();
    EXPECT_EQ(Vgc_StoreLowLevelLinkProfile(c.board, c.file), c.store);
    EXPECT_EQ(records.Messages(5), std::vector<std::string>{c.storeRecord});
    EXPECT_EQ(Vgc_RestoreLowLevelLinkProfile(c.board, c.file), c.restore);
  }
}

}  // namespace
