// The board list under concurrent creation and release, a peer board's controller held while a
// thread frees that board, and the board monitoring thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <vexa/templates/platform/ThreadId.h>

#include "BoardFixture.h"

namespace {

using genicam_test::BoardWithDouble;
using genicam_test::ControllerTestDouble;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::HeldController;
using vexa::genicam::VGCBoardInterface;
using vexa::genicam::VGCCameraInterface;
using Clock = std::chrono::steady_clock;

TEST(BoardList, BoardsCreatedAndFreedOnTwoThreadsStayConsistent) {
  std::atomic<int> missing{0};
  auto churn = [&missing] {
    for (int round = 0; round < 25; ++round) {
      auto* board = new VGCBoardInterface();
      board->AttachController(new ControllerTestDouble(board), kInterfaceCxp);
      const auto boards = VGCBoardInterface::ListBoards();
      if (std::find(boards.begin(), boards.end(), board) == boards.end()) ++missing;
      delete board;
    }
  };
  const size_t before = VGCBoardInterface::ListBoards().size();
  std::thread first(churn);
  std::thread second(churn);
  first.join();
  second.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(VGCBoardInterface::ListBoards().size(), before);
}

// Two Camera Link HS boards whose discovery knows camera master 5, as when one camera's links
// run to both. The first holds the second's controller (as a link configuration of the camera
// does for seconds) while another thread frees the second: the release waits for the hold, and
// the controller stays usable until then (a use after free shows under AddressSanitizer).
TEST(BoardPeers, FreeingAPeerBoardWaitsWhileItsControllerIsHeld) {
  BoardWithDouble first(kInterfaceClhs);
  auto second = std::make_unique<BoardWithDouble>(kInterfaceClhs);
  for (BoardWithDouble* board : {&first, second.get()}) {
    DiscoveryInfo& info = board->controller->Info();
    info.SetCameraPort(0, 5, 0);
    info.SetAppletPort(0, 1, 0);
    info.LinkCameraToAppletLink(5, 0, 1, 0);
  }
  std::vector<HeldController> peers;
  ASSERT_EQ(0, first.board->CollectPeerControllers(5, peers));
  ASSERT_EQ(2u, peers.size());

  std::atomic<bool> freed{false};
  std::thread freeing([&] {
    second.reset();
    freed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(freed.load());
  DiscoveryInfo* peerInfo = peers[1]->GetDiscoveryInfo(false);
  ASSERT_NE(nullptr, peerInfo);
  EXPECT_EQ(1, peerInfo->GetAssignedLinkCount(5));
  peers.clear();
  freeing.join();
  EXPECT_TRUE(freed.load());

  // Once freed, the look-up finds the first board alone.
  ASSERT_EQ(0, first.board->CollectPeerControllers(5, peers));
  ASSERT_EQ(1u, peers.size());
  EXPECT_EQ(first.controller, peers[0].get());
}

TEST(DiscoveryInfoThreads, ReadersSeeWholeRecordsWhileTheControllerRewritesIt) {
  vexa::genicam::DiscoveryInfo info(4);
  std::atomic<bool> done{false};
  std::thread controller([&] {
    for (int round = 0; round < 300; ++round) {
      info.Reset();
      info.SetCameraPort(1, 7, 0);
      info.SetCameraDeviceInfo(7, "DeviceVendorName", "Maker");
      info.SetAppletPort(0, 1, 0);
      info.LinkCameraToAppletLink(7, 0, 1, 0);
    }
    done.store(true);
  });
  while (!done.load()) {
    const auto copy = info.Snapshot();
    const auto camera = copy->GetCameraInfo(7);
    if (camera && camera->Record().DeviceVendorName != nullptr) {
      EXPECT_STREQ(camera->Record().DeviceVendorName, "Maker");
    }
    // A paired master link is always seen with its mapping entry.
    if (copy->GetPortAppletPort(1) == 0) {
      EXPECT_EQ(copy->GetPortMapping() >> 36 & 0xF, 0u);
    }
  }
  controller.join();
}

// Events seen by the application's callback.
struct EventSink {
  std::mutex mutex;
  std::condition_variable signal;
  std::vector<VgcBoardEvent> events;
  std::vector<uint32_t> threads;
  std::function<void(VgcBoardHandle*, VgcCameraHandle*)> action;

  static int Callback(VgcBoardHandle* board, VgcCameraHandle* camera, const VgcBoardEvent* event,
                      void* user) {
    auto* sink = static_cast<EventSink*>(user);
    if (sink->action) sink->action(board, camera);
    std::lock_guard<std::mutex> guard(sink->mutex);
    sink->events.push_back(*event);
    sink->threads.push_back(vexa::templates::platform::CurrentThreadId());
    sink->signal.notify_all();
    return 0;
  }

  bool WaitForEvents(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return signal.wait_for(lock, limit, [&] { return events.size() >= count; });
  }

  size_t Count() {
    std::lock_guard<std::mutex> guard(mutex);
    return events.size();
  }
};

// A board with one watched camera (master 7 on port 0) whose grace period is graceMs. The
// callback is registered before the camera is added: the monitoring thread may check the camera
// at once, and an event without a callback is not repeated.
class MonitoredBoard : public testing::Test {
 protected:
  void Watch(uint32_t graceMs, uint32_t slotIndex = 0) {
    setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", std::to_string(graceMs).c_str(), 1);
    fixture.controller->Info().SetCameraPort(0, 7, 0);
    fixture.board->RegisterEventCallback(&EventSink::Callback, &sink);
    auto camera = fixture.MakeCamera(0, 7);
    camera->SetSyncMonitorEnabled(true);
    ASSERT_EQ(fixture.board->AddCamera(camera.get(), static_cast<int>(slotIndex)), 0);
    watched = camera.release();
  }

  void TearDown() override { unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS"); }

  BoardWithDouble fixture;
  EventSink sink;
  VGCCameraInterface* watched = nullptr;
};

TEST_F(MonitoredBoard, OneEventPerLinkLossAfterTheGracePeriod) {
  Watch(1500, 2);
  fixture.controller->SetLinkSynchronized(0, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Within the grace period the controller is not even asked.
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_TRUE(fixture.controller->CallsOf("IsLinkSynchronized").empty());

  ASSERT_TRUE(sink.WaitForEvents(1, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::lock_guard<std::mutex> guard(sink.mutex);
  ASSERT_EQ(sink.events.size(), 1u);
  // Packed fields are copied before they are compared.
  const uint16_t id = sink.events[0].eventId;
  const uint32_t slot = sink.events[0].cameraSlot;
  const uint32_t reserved = sink.events[0].reserved;
  EXPECT_EQ(id, 100);
  EXPECT_EQ(slot, 2u);
  EXPECT_EQ(reserved, 0u);
  EXPECT_NE(sink.threads[0], vexa::templates::platform::CurrentThreadId());
  EXPECT_FALSE(watched->IsSyncMonitorEnabled());
}

TEST_F(MonitoredBoard, ThreadStopsSoonAfterTheBoardIsReleased) {
  Watch(0);
  const auto start = Clock::now();
  fixture.board.reset();
  // A tick is 100 ms; the bound only guards against a hanging or late stop.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(MonitoredBoard, CameraStaysAliveThroughTheCallbackWhileAScanDeletesIt) {
  std::atomic<bool> deleted{false};
  std::atomic<uint32_t> masterSeen{0};
  fixture.controller->SetLinkSynchronized(0, false);
  sink.action = [&](VgcBoardHandle*, VgcCameraHandle* camera) {
    // The application thread deletes every camera meanwhile.
    while (!deleted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    masterSeen.store(camera->GetMasterId());
  };
  Watch(0);
  while (fixture.controller->CallsOf("IsLinkSynchronized").empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fixture.board->DeleteAllCameras();
  deleted.store(true);
  ASSERT_TRUE(sink.WaitForEvents(1, std::chrono::seconds(10)));
  EXPECT_EQ(masterSeen.load(), 7u);
  EXPECT_EQ(fixture.board->GetCameraCount(), 0u);
}

TEST_F(MonitoredBoard, CallbackMayFreeItsOwnBoard) {
  std::atomic<bool> freed{false};
  sink.action = [&](VgcBoardHandle* board, VgcCameraHandle*) {
    ASSERT_EQ(board, fixture.board.get());
    delete fixture.board.release();
    freed.store(true);
  };
  fixture.controller->SetLinkSynchronized(0, false);
  Watch(0);
  ASSERT_TRUE(sink.WaitForEvents(1, std::chrono::seconds(10)));
  EXPECT_TRUE(freed.load());
  // The orphaned monitoring thread ends on its own; nothing may touch the freed board.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST_F(MonitoredBoard, ThrowingCallbackKeepsTheThreadRunning) {
  std::atomic<int> thrown{0};
  sink.action = [&](VgcBoardHandle*, VgcCameraHandle*) {
    thrown.fetch_add(1);
    throw 1;
  };
  fixture.controller->SetLinkSynchronized(0, false);
  Watch(0);
  // The sink records nothing for the throwing call; the monitor goes on watching a second
  // camera.
  while (thrown.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(watched->IsSyncMonitorEnabled());
  sink.action = nullptr;
  fixture.controller->Info().SetCameraPort(1, 8, 0);
  fixture.controller->SetLinkSynchronized(1, false);
  auto second = fixture.MakeCamera(1, 8);
  second->SetSyncMonitorEnabled(true);
  ASSERT_EQ(fixture.board->AddCamera(second.get(), 1), 0);
  second.release();
  EXPECT_TRUE(sink.WaitForEvents(1, std::chrono::seconds(10)));
}

}  // namespace
