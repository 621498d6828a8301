// The camera object and its link connect sequence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "model/RetryPause.h"

namespace {

using genicam_test::BoardWithDouble;
using genicam_test::ControllerTestDouble;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::RetryPause;
using vexa::genicam::VGCCameraInterface;

TEST(Camera, StartValuesFollowTheBoardKind) {
  struct Case {
    uint32_t kind;
    uint32_t speed;
    uint32_t controlPacketSize;
  };
  for (const Case& c : {Case{kInterfaceCxp, 3125, 512}, Case{kInterfaceClhs, 10000, 8192}}) {
    BoardWithDouble fixture(c.kind);
    VGCCameraInterface camera(&fixture.board->Controls(), 1);
    EXPECT_EQ(camera.GetLinkSpeed(), c.speed);
    EXPECT_EQ(camera.GetControlPacketSize(), c.controlPacketSize);
    EXPECT_EQ(camera.GetInterfaceKind(), c.kind);
    EXPECT_FALSE(camera.IsLinkConnected() || camera.IsGenICamConnected() ||
                 camera.IsSyncMonitorEnabled() || camera.IsDummy());
    for (uint32_t link = 0; link < 4; ++link) {
      const auto* slot = camera.GetLinkSlot(link);
      EXPECT_EQ(slot->fgPort & slot->appletPort & slot->appletMasterId & slot->appletLinkOrderIndex,
                0xFFFFFFFFu);
    }
  }
}

TEST(Camera, SettersRejectOutOfRangeValues) {
  BoardWithDouble fixture;
  VGCCameraInterface camera(&fixture.board->Controls(), 0);
  EXPECT_EQ(camera.SetLinkSpeed(4000), -1200);
  EXPECT_EQ(camera.GetLinkSpeed(), 3125u);
  EXPECT_EQ(camera.SetLinkSpeed(12500), 0);
  EXPECT_EQ(camera.SetLinkCount(5), -1991);
  EXPECT_EQ(camera.SetLinkCount(4), 0);
  EXPECT_EQ(camera.GetLinkCount(), 4u);

  uint32_t value = 123;
  EXPECT_EQ(camera.GetLinkFgPort(4, &value), -1991);
  EXPECT_EQ(value, 123u);
  EXPECT_EQ(camera.SetLinkAppletPort(0, 4), -1991);
  EXPECT_EQ(camera.GetLinkAppletPort(0, &value), 0);
  EXPECT_EQ(value, 0xFFFFFFFFu);

  EXPECT_EQ(camera.SetLinkAppletMasterId(0xFFFFFFFF, 7), -1991);
  for (uint32_t link : {2u, 9u}) {
    EXPECT_EQ(camera.GetLinkAppletMasterId(link, &value), 0);
    EXPECT_EQ(value, 7u);
  }
  EXPECT_EQ(camera.IsMasterLink(0, &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(camera.IsMasterLink(3, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(camera.IsMasterLink(4, &value), -1991);
}

TEST(Camera, MasterPortFallsBackToDiscoveryThenLinkSlots) {
  BoardWithDouble fixture;
  VGCCameraInterface camera(&fixture.board->Controls(), 3);
  camera.SetMasterId(7);
  EXPECT_EQ(camera.GetMasterPort(), -1);
  camera.SetLinkFgPort(2, 1);
  EXPECT_EQ(camera.GetMasterPort(), 1);
  DiscoveryInfo& info = fixture.controller->Info();
  info.SetCameraPort(2, 7, 0);
  EXPECT_EQ(camera.GetMasterPort(), 2);
  info.SetAppletPort(0, 1, 0);
  info.LinkCameraToAppletLink(7, 0, 1, 0);
  EXPECT_EQ(camera.GetMasterPort(), 0);
  camera.SetLinkConnected(true);
  EXPECT_EQ(camera.GetMasterPort(), 3);
}

TEST(Camera, DeviceInformationIsReadOnceAndOwned) {
  BoardWithDouble fixture;
  std::string vendor = "Maker";
  VgcCameraInfo source{};
  source.DeviceVendorName = vendor.c_str();
  VGCCameraInterface camera(&fixture.board->Controls(), 0);
  EXPECT_EQ(camera.GetCameraInfo(), nullptr);  // the controller has none yet
  fixture.controller->SetCameraInfo(&source);
  const VgcCameraInfo* info = camera.GetCameraInfo();
  ASSERT_NE(info, nullptr);
  vendor = "Changed";
  EXPECT_STREQ(info->DeviceVendorName, "Maker");
  EXPECT_EQ(info->DeviceUserId, nullptr);
  camera.GetCameraInfo();
  EXPECT_EQ(fixture.controller->CallsOf("ReadCameraInfo").size(), 2u);

  VGCCameraInterface dummy(&fixture.board->Controls(), 1);
  dummy.SetDummy(true);
  EXPECT_EQ(dummy.GetCameraInfo(), nullptr);
  EXPECT_EQ(fixture.controller->CallsOf("ReadCameraInfo").size(), 2u);
}

// The pause before a failed read is tried again: half a second, doubled with each failure in a
// row up to two seconds.
TEST(Camera, RetryPauseDoublesUpToTwoSeconds) {
  RetryPause pause;
  EXPECT_TRUE(pause.Allows(0));  // nothing failed yet
  uint64_t now = 10000;
  for (const uint64_t expected : {500, 1000, 2000, 2000}) {
    pause.Failed(now);
    EXPECT_FALSE(pause.Allows(now + expected - 1)) << expected;
    EXPECT_TRUE(pause.Allows(now + expected)) << expected;
    now += expected;
  }
}

// Texts of which one could not be read are not kept, and a camera that keeps failing is not read
// at every call: the calls within the pause answer null without a read. Once the texts can be
// read whole they come back within the pause.
TEST(Camera, FailedDeviceInformationReadsBackOff) {
  BoardWithDouble fixture;
  VgcCameraInfo partial{};
  partial.DeviceVendorName = "Maker";
  fixture.controller->SetCameraInfo(&partial, false);
  VGCCameraInterface camera(&fixture.board->Controls(), 0);
  const auto asked = std::chrono::steady_clock::now();
  int calls = 0;
  while (std::chrono::steady_clock::now() - asked < std::chrono::seconds(2)) {
    EXPECT_EQ(camera.GetCameraInfo(), nullptr);
    ++calls;
  }
  // Reads at 0, 0.5 and 1.5 s at the most, not one per call.
  const size_t reads = fixture.controller->CallsOf("ReadCameraInfo").size();
  EXPECT_GE(reads, 2u);
  EXPECT_LE(reads, 3u);
  EXPECT_GT(calls, 10 * static_cast<int>(reads));

  VgcCameraInfo whole{};
  whole.DeviceVendorName = "Maker";
  whole.DeviceModelName = "Model";
  fixture.controller->SetCameraInfo(&whole);
  const VgcCameraInfo* info = nullptr;
  for (int i = 0; i < 100 && info == nullptr; ++i) {
    info = camera.GetCameraInfo();
    if (info == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->DeviceModelName, "Model");
}

class SyncMonitor : public testing::Test {
 protected:
  void TearDown() override { unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS"); }

  // An unregistered camera with master 7 on port 1, its monitor on, the link lost.
  std::unique_ptr<VGCCameraInterface> WatchedCamera(const char* wait) {
    setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", wait, 1);
    fixture.controller->Info().SetCameraPort(1, 7, 0);
    fixture.controller->SetLinkSynchronized(1, false);
    auto camera = std::make_unique<VGCCameraInterface>(&fixture.board->Controls(), 1);
    camera->SetMasterId(7);
    camera->SetSyncMonitorEnabled(true);
    return camera;
  }

  BoardWithDouble fixture;
};

TEST_F(SyncMonitor, GracePeriodThenTheControllerDecides) {
  auto camera = WatchedCamera("100000");
  EXPECT_TRUE(camera->IsLinkSynchronized(false));
  EXPECT_TRUE(fixture.controller->CallsOf("IsLinkSynchronized").empty());
  EXPECT_FALSE(camera->IsLinkSynchronized(true));
  EXPECT_EQ(fixture.controller->CallsOf("IsLinkSynchronized").size(), 1u);
  camera->DisableSyncMonitor();
  EXPECT_TRUE(camera->IsLinkSynchronized(false));

  auto immediate = WatchedCamera("0");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(immediate->IsLinkSynchronized(false));
}

// A negative wait never ends: the link is not checked even after the 2000 ms default.
TEST_F(SyncMonitor, NegativeWaitMeansTheCameraIsNeverChecked) {
  auto camera = WatchedCamera("-5");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_TRUE(camera->IsLinkSynchronized(false));
  EXPECT_TRUE(fixture.controller->CallsOf("IsLinkSynchronized").empty());
  EXPECT_FALSE(camera->IsLinkSynchronized(true));
}

// --- link connect ----------------------------------------------------------------------------

// A CoaXPress camera (master 7, one link on port 0 without applet port yet) and an applet with
// one single-port camera operator (FK 1) on applet port 0.
class LinkConnect : public testing::Test {
 protected:
  void SetUp() override {
    DiscoveryInfo& info = fixture.controller->Info();
    info.SetCameraPort(0, 7, 0);
    info.SetAppletPort(0, 1, 0);
    info.SetAppletPortsKnown();
    fixture.controller->SetControlPacketSizeMax(1024);
    fixture.controller->PokeRegister(0, 0x4014, 0x00010048);  // one link configured
    identity.DeviceVendorName = "Maker";
    identity.DeviceModelName = "Model";
    identity.DeviceSerialNumber = "7";
    fixture.controller->SetCameraInfo(&identity);  // what the camera tells of itself
    fixture.controller->SetTraceStream(&trace);
    fixture.board->Controls().SetConnectionTrace(true);
    camera = std::make_unique<VGCCameraInterface>(&fixture.board->Controls(), 0);
    camera->SetMasterId(7);
    camera->SetLinkCount(1);
    camera->SetLinkFgPort(0, 0);
    camera->SetStreamPacketSize(8192);
  }

  std::vector<std::string> TraceSteps() {
    std::vector<std::string> steps;
    std::istringstream lines(trace.str());
    for (std::string line; std::getline(lines, line);) {
      const size_t tag = line.find("[LinkConnect       ] ");
      if (tag != std::string::npos) steps.push_back(line.substr(tag + 21));
    }
    return steps;
  }

  BoardWithDouble fixture;
  VgcCameraInfo identity{};
  std::ostringstream trace;
  std::unique_ptr<VGCCameraInterface> camera;
};

TEST_F(LinkConnect, FirstConnectPairsLocksWritesAndArmsTheMonitor) {
  EXPECT_EQ(camera->LinkConnect(), 0);
  uint32_t value = 0;
  camera->GetLinkAppletPort(0, &value);
  EXPECT_EQ(value, 0u);
  camera->GetLinkAppletMasterId(0, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(camera->IsLinkConnected());
  EXPECT_TRUE(camera->IsSyncMonitorEnabled());
  EXPECT_TRUE(camera->IsTopologyOk());
  EXPECT_EQ(camera->GetDiscoverySpeed(), 3125u);
  EXPECT_EQ(camera->GetControlPacketSize(), 1024u);

  ControllerTestDouble& controller = *fixture.controller;
  const auto locks = controller.CallsOf("LockLinks");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].port, 0x1u);
  EXPECT_EQ(locks[0].value, 3125u);
  EXPECT_EQ(controller.PeekRegister(0, 0x4008), 7u);  // MasterHostConnectionID, big-endian
  const auto config = controller.CallsOf("SetLinkConfig");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].port, 7u);
  EXPECT_EQ(config[0].length, 1u);
  EXPECT_EQ(controller.CallsOf("SetStreamPacketSize")[0].value, 8192u);
  EXPECT_EQ(fixture.controller->Info().GetLinkBitRate(7), 3125);

  EXPECT_EQ(TraceSteps(),
            (std::vector<std::string>{"Entered.", "Masters connected.", "Link speed detected.",
                                      "Discovery Mux updated.", "MasterHostLinkId set.",
                                      "Control packet size set.", "Stream packet size set.",
                                      "Link speed set and connected.", "Leaving."}));
}

TEST_F(LinkConnect, FailuresStopTheSequence) {
  // No stream packet size on a CoaXPress board.
  camera->SetStreamPacketSize(0);
  EXPECT_EQ(camera->LinkConnect(), -1213);
  camera->SetStreamPacketSize(8192);

  // Links with and without applet port mixed.
  camera->SetLinkCount(2);
  camera->SetLinkAppletPort(0, 0);
  camera->SetLinkFgPort(1, 1);
  EXPECT_EQ(camera->LinkConnect(), -1213);
  camera->SetLinkCount(1);

  // The controller cannot lock the links: its status, the link stays down.
  fixture.controller->FailOperation("LockLinks", -1207);
  EXPECT_EQ(camera->LinkConnect(), -1207);
  EXPECT_FALSE(camera->IsLinkConnected());
}

// A link connection that fails leaves the camera neither linked nor watched, its accesses
// refused (-1202) until one confirms it: a camera linked before whose link configuration fails
// now, and one that does not tell its identity. A camera without identity keeps the one its
// first link connection reads, which every later one compares with.
TEST_F(LinkConnect, AFailureLeavesTheCameraUnlinkedUntilAConnectionConfirmsIt) {
  ASSERT_EQ(camera->LinkConnect(), 0);
  ASSERT_EQ(camera->AccessRefusal(), 0);
  VgcCameraInfo other = identity;
  other.DeviceSerialNumber = "8";
  fixture.controller->SetCameraInfo(&other);  // the texts the link connection read are kept
  ASSERT_NE(camera->GetCameraInfo(), nullptr);
  EXPECT_STREQ(camera->GetCameraInfo()->DeviceSerialNumber, "7");
  fixture.controller->SetCameraInfo(&identity);

  fixture.controller->FailOperation("SetLinkConfig", -1207);
  EXPECT_EQ(camera->LinkConnect(), -1207);
  EXPECT_FALSE(camera->IsLinkConnected());
  EXPECT_FALSE(camera->IsSyncMonitorEnabled());
  EXPECT_EQ(camera->AccessRefusal(), -1202);
  fixture.controller->FailOperation("SetLinkConfig", 0);

  fixture.controller->SetCameraInfo(nullptr);
  EXPECT_EQ(camera->LinkConnect(), -1202);
  EXPECT_FALSE(camera->IsLinkConnected());
  EXPECT_EQ(camera->AccessRefusal(), -1202);

  fixture.controller->SetCameraInfo(&other);
  EXPECT_EQ(camera->LinkConnect(), -1000);
  EXPECT_EQ(camera->AccessRefusal(), -1000);
  EXPECT_FALSE(camera->IsLinkConnected());

  fixture.controller->SetCameraInfo(&identity);
  EXPECT_EQ(camera->LinkConnect(), 0);
  EXPECT_TRUE(camera->IsLinkConnected());
  EXPECT_TRUE(camera->IsSyncMonitorEnabled());
  EXPECT_EQ(camera->AccessRefusal(), 0);
}

TEST_F(LinkConnect, TopologyMismatchIsReported) {
  fixture.controller->PokeRegister(0, 0x4014, 0x00020048);  // the camera uses two links
  EXPECT_EQ(camera->LinkConnect(), -1206);
  EXPECT_TRUE(camera->IsLinkConnected());
  EXPECT_FALSE(camera->IsTopologyOk());
}

}  // namespace
