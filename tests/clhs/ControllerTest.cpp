// The Camera Link HS controller on a plain register file: its answers that need no camera, its
// board properties, the reset of all channels, and a link-state thread driven by the test
// through the transceiver status and packet-counter registers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ClhsFixture.h"
#include "clhs/ClhsController.h"

namespace clhs_test {
namespace {

using vexa::genicam::ClhsController;

// Waits up to 20 s for condition (polls every 10 ms).
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class ControllerTest : public ::testing::Test {
 protected:
  // A controller without link-state threads (channel mask 0) and without forced reset.
  std::unique_ptr<ClhsController> MakeController(uint32_t channelMask = 0, bool force = false) {
    return std::make_unique<ClhsController>(board.Device(), board.Design(), nullptr, true, force,
                                            channelMask);
  }
  SimBoard board{"plain_x2.boards"};
};

TEST_F(ControllerTest, FixedAnswers) {
  auto controller = MakeController();
  EXPECT_EQ(2u, controller->GetPortCount());
  for (uint64_t address : {0x10000ull, 0x10010ull, 0x10174ull, 0x10128ull}) {
    EXPECT_TRUE(controller->IsReservedRegister(address)) << std::hex << address;
  }
  for (uint64_t address : {0x1000Cull, 0x10020ull, 0x0ull}) {
    EXPECT_FALSE(controller->IsReservedRegister(address)) << std::hex << address;
  }
  EXPECT_EQ(1000u, controller->GetResponseTimeout(0));
  EXPECT_EQ(77u, controller->GetResponseTimeout(77));
  EXPECT_EQ(controller->GetDiscoveryInfo(false), controller->GetDiscoveryInfo(true));
  board.Poke("DiscoverySelectRead", 0x7654321076543210ull);
  EXPECT_EQ(0u, controller->GetChannelPort(0));
  EXPECT_EQ(1u, controller->GetChannelPort(1));
  EXPECT_EQ(0x7654321076543210ull, controller->GetPortMapping());
  board.Poke("DiscoveryAppletMasterID", 0x21);
  EXPECT_EQ(1, controller->GetAppletMasterId(0));
  EXPECT_EQ(2, controller->GetAppletMasterId(1));
}

TEST_F(ControllerTest, ResetOfAllChannelsRunsOnceAndMarksTheGrabberStatus) {
  board.Poke("GrabberStatusRead", 0);
  board.ClearLog();
  auto first = MakeController(1);
  first.reset();
  const std::vector<uint64_t> cores = board.Writes("ClhsControlCoreReset_0");
  ASSERT_GE(cores.size(), 2u);
  EXPECT_EQ(0x3Fu, cores[0]);
  EXPECT_EQ(0x32u, cores[1]);
  EXPECT_EQ((std::vector<uint64_t>{0x1C, 0x10, 0}), board.Writes("GtxSetup_0"));
  // The mark of the global reset is taken away as it begins and set at its end.
  EXPECT_EQ((std::vector<uint64_t>{0, 1}), board.Writes("GrabberStatusWrite"));
  // The plain register file does not loop GrabberStatusWrite back; set what the design would.
  // Channel 0 (selected) is marked -6 and gets no LED from the reset; its thread, seeing the
  // link down, writes 3.
  board.Poke("GrabberStatusRead", 1);
  board.Poke("GtxStatus_0", 0x30);
  board.ClearLog();
  auto second = MakeController(1);
  EXPECT_TRUE(board.Writes("GtxSetup_0").empty());
  for (uint64_t led : board.Writes("LEDModeWrite_0")) EXPECT_EQ(3u, led);
  EXPECT_EQ((std::vector<uint64_t>{8}), board.Writes("LEDModeWrite_1"));  // outside the mask
}

TEST_F(ControllerTest, BoardProperties) {
  auto controller = MakeController();
  uint32_t value = 99;
  uint32_t index = 0;
  EXPECT_EQ(0, controller->GetBoardProperty(1, &value, 1, &index));
  EXPECT_EQ(1u, value);
  EXPECT_EQ(0, controller->SetBoardProperty(1, 0, 0));
  EXPECT_EQ(0, controller->GetBoardProperty(1, &value, 1, &index));
  EXPECT_EQ(0u, value);
  EXPECT_EQ(-1101, controller->SetBoardProperty(2, 0, 1));
  EXPECT_EQ(-1101, controller->GetBoardProperty(2, &value, 1, &index));
  EXPECT_EQ(-1013, controller->SetBoardProperty(3, 0, 1));
  EXPECT_EQ(-1013, controller->GetBoardProperty(4, &value, 1, &index));
  EXPECT_EQ(-1101, controller->SetBoardProperty(5, 0, 1));
  EXPECT_EQ(-1101, controller->GetBoardProperty(42, &value, 1, &index));
  // Link state: 0 without a thread, -1991 for channel 2 (with status 0).
  EXPECT_EQ(0, controller->GetBoardProperty(5, &value, 1, &index));
  EXPECT_EQ(0u, value);
  index = 2;
  EXPECT_EQ(0, controller->GetBoardProperty(5, &value, 1, &index));
  EXPECT_EQ(static_cast<uint32_t>(-1991), value);
  // Link detection: no thread; stopping one that does not exist is fine.
  index = 0;
  EXPECT_EQ(0, controller->GetBoardProperty(6, &value, 1, &index));
  EXPECT_EQ(0u, value);
  EXPECT_EQ(0, controller->SetBoardProperty(6, 0, 0));
  EXPECT_EQ(-1208, controller->SetBoardProperty(6, 2, 1));
  // A watched channel without a thread is not synchronised; an unwatched one is, until every
  // link configuration that suspended its watch has resumed it.
  EXPECT_FALSE(controller->IsLinkSynchronized(0));
  EXPECT_FALSE(controller->IsLinkSynchronized(2));
  controller->SuspendLinkWatch(1);
  controller->SuspendLinkWatch(1);
  EXPECT_TRUE(controller->IsLinkSynchronized(0));
  EXPECT_FALSE(controller->IsLinkSynchronized(1));
  controller->ResumeLinkWatch(1);
  EXPECT_TRUE(controller->IsLinkSynchronized(0));
  controller->ResumeLinkWatch(1);
  EXPECT_FALSE(controller->IsLinkSynchronized(0));
}

// Link up: transceiver error bits clear and a packet counter that stands still. The receiver
// reset runs once (LED 5, then 8); losing the link resets the channel once (LED 3).
TEST_F(ControllerTest, LinkStateThreadFollowsTheLink) {
  board.Poke("GrabberStatusRead", 1);
  board.Poke("GtxStatus_0", 0x30);  // link down
  // No camera answers here. Its X-Core receiver reports an error, so the read of the camera's
  // response time after the reset fails at once: waiting for an answer polls the receive status
  // for four times 200 ms, tens of thousands of reads that push the reset's writes out of the
  // board's access log before the test can look at them.
  board.Poke("ClhsRxCmdStatus_0", 0x1000000);
  auto controller = MakeController();
  board.ClearLog();
  uint32_t index = 0;
  EXPECT_EQ(0, controller->SetBoardProperty(6, 0, 1));
  EXPECT_TRUE(controller->HasLinkStateThread(0));
  EXPECT_EQ(0, controller->SetBoardProperty(6, 0, 1));  // already running: nothing changes
  EXPECT_TRUE(Eventually([&] { return controller->GetChannelLinkState(0) == 2; }));
  EXPECT_TRUE(board.Writes("GtxSetup_0").empty());  // no link-loss reset from Initial

  board.Poke("GtxStatus_0", 0x0);  // link comes up
  EXPECT_TRUE(Eventually([&] { return controller->GetChannelLinkState(0) == 1; }));
  EXPECT_TRUE(controller->IsLinkSynchronized(0));
  uint32_t value = 0;
  EXPECT_EQ(0, controller->GetBoardProperty(5, &value, 1, &index));
  EXPECT_EQ(1u, value);
  // Ready follows the receiver reset and LED 8, so their writes are all in the log.
  EXPECT_EQ((std::vector<uint64_t>{3, 5, 5, 8}), board.Writes("LEDModeWrite_0"));
  EXPECT_EQ((std::vector<uint64_t>{4, 0}), board.Writes("GtxSetup_0"));  // receiver reset once

  board.ClearLog();
  board.Poke("GtxStatus_0", 0x30);  // link lost
  EXPECT_TRUE(Eventually([&] { return controller->GetChannelLinkState(0) == 2; }));
  EXPECT_FALSE(controller->IsLinkSynchronized(0));
  EXPECT_TRUE(Eventually([&] { return board.Writes("LEDModeWrite_0").size() == 1; }));
  EXPECT_TRUE(Eventually([&] {
    return board.Writes("GtxSetup_0") == std::vector<uint64_t>{16, 0};
  }));
  EXPECT_EQ((std::vector<uint64_t>{3}), board.Writes("LEDModeWrite_0"));

  EXPECT_EQ(0, controller->SetBoardProperty(6, 0, 0));
  EXPECT_FALSE(controller->HasLinkStateThread(0));
  EXPECT_EQ(0, controller->GetBoardProperty(6, &value, 1, &index));
  EXPECT_EQ(0u, value);
}

// Readers of the link state while board property 6 starts and stops the thread.
TEST_F(ControllerTest, LinkStateReadersRaceThreadStartAndStop) {
  board.Poke("GrabberStatusRead", 1);
  auto controller = MakeController();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      controller->IsLinkSynchronized(0);
      controller->GetChannelLinkState(0);
    }
  });
  for (int i = 0; i < 5; ++i) {
    controller->SetBoardProperty(6, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    controller->SetBoardProperty(6, 0, 0);
  }
  done = true;
  reader.join();
  EXPECT_FALSE(controller->HasLinkStateThread(0));
}

}  // namespace
}  // namespace clhs_test
