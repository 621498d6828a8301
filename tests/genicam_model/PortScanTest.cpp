// The port scan (discovery into camera objects) and the camera-operator allocation.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "BoardFixture.h"

namespace {

using genicam_test::BoardWithDouble;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::VGCCameraInterface;

// The applet's camera operators: {FK master id, extension id} per applet port.
void SetApplet(DiscoveryInfo& info, const std::vector<std::pair<uint32_t, uint32_t>>& layout) {
  for (uint32_t port = 0; port < layout.size(); ++port) {
    info.SetAppletPort(port, layout[port].first, layout[port].second);
  }
  info.SetAppletPortsKnown();
}

uint32_t Slot(VGCCameraInterface* camera, uint32_t link,
              int (VGCCameraInterface::*getter)(uint32_t, uint32_t*) const) {
  uint32_t value = 0;
  EXPECT_EQ((camera->*getter)(link, &value), 0);
  return value;
}

TEST(PortScan, NoCameraRegistersDummiesForFreeOperators) {
  BoardWithDouble fixture;
  fixture.controller->SetDiscovery([](DiscoveryInfo& info) {
    // FK 1 with two ports on applet ports 0 and 1, single-port FK 2 and 3.
    SetApplet(info, {{1, 0}, {1, 1}, {2, 0}, {3, 0}});
    return 0;
  });
  EXPECT_EQ(fixture.board->ScanPorts(0xF, 500, 0, 0), 0);
  ASSERT_EQ(fixture.board->GetCameraCount(), 3u);
  const auto discovery = fixture.controller->CallsOf("Discovery");
  ASSERT_EQ(discovery.size(), 1u);
  EXPECT_EQ(discovery[0].port, 0xFu);
  EXPECT_EQ(discovery[0].timeout, 500u);

  VGCCameraInterface* pair = fixture.board->GetCamera(0);
  EXPECT_TRUE(pair->IsDummy());
  EXPECT_TRUE(pair->IsLinkConnected());
  EXPECT_FALSE(pair->IsSyncMonitorEnabled());
  EXPECT_EQ(pair->GetMasterId(), 0x10000u);
  EXPECT_EQ(pair->GetLinkCount(), 2u);
  // Fewer than four ports: extensions 0 and 1 use link slots 1 and 2.
  EXPECT_EQ(Slot(pair, 0, &VGCCameraInterface::GetLinkFgPort), 0xFFFFFFFFu);
  EXPECT_EQ(Slot(pair, 1, &VGCCameraInterface::GetLinkFgPort), 0u);
  EXPECT_EQ(Slot(pair, 2, &VGCCameraInterface::GetLinkFgPort), 1u);
  EXPECT_EQ(Slot(pair, 2, &VGCCameraInterface::GetLinkAppletLinkOrderIndex), 1u);
  EXPECT_EQ(fixture.board->GetCamera(1)->GetMasterId(), 0x10001u);
  EXPECT_EQ(fixture.board->GetCamera(2)->GetMasterId(), 0x10002u);
  EXPECT_EQ(fixture.board->GetCamera(2)->GetLinkSpeed(), 3125u);  // 0 is refused
}

TEST(PortScan, CameraWithTwoLinksBecomesOneCameraObject) {
  BoardWithDouble fixture;
  fixture.controller->SetDiscovery([](DiscoveryInfo& info) {
    SetApplet(info, {{1, 0}, {2, 0}, {3, 0}, {3, 1}});
    info.SetCameraPort(2, 0x103, 0);
    info.SetCameraPort(3, 0x103, 1);
    info.SetLinkBitRate(0x103, 6250);
    info.SetDiscoveryBitRate(0x103, 1250);
    info.SetStreamPacketSize(0x103, 8192);
    info.SetControlPacketSize(0x103, 1024);
    info.SetCameraDeviceInfo(0x103, "DeviceModelName", "Two-link");
    info.AssignCameraToAppletMaster(0x103, 3, false, 0);
    return -1206;  // a mismatch reported by the discovery still registers the cameras
  });
  EXPECT_EQ(fixture.board->ScanPorts(0xF, 0, 0, 0), -1206);

  VGCCameraInterface* camera = fixture.board->FindCameraByMasterId(0x103);
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->IsDummy());
  EXPECT_EQ(camera->GetPortIndex(), 2);
  EXPECT_EQ(camera->GetLinkCount(), 2u);
  EXPECT_EQ(camera->GetLinkSpeed(), 6250u);
  EXPECT_EQ(camera->GetDiscoverySpeed(), 1250u);
  EXPECT_EQ(camera->GetStreamPacketSize(), 8192u);
  EXPECT_EQ(camera->GetControlPacketSize(), 1024u);
  for (uint32_t link = 0; link < 2; ++link) {
    EXPECT_EQ(Slot(camera, link, &VGCCameraInterface::GetLinkFgPort), 2 + link);
    EXPECT_EQ(Slot(camera, link, &VGCCameraInterface::GetLinkAppletPort), 2 + link);
    EXPECT_EQ(Slot(camera, link, &VGCCameraInterface::GetLinkAppletMasterId), 3u);
    EXPECT_EQ(Slot(camera, link, &VGCCameraInterface::GetLinkAppletLinkOrderIndex), link);
  }
  // The camera's texts are its own: the controller's record may change meanwhile.
  fixture.controller->Info().Reset();
  ASSERT_NE(camera->GetCameraInfo(), nullptr);
  EXPECT_STREQ(camera->GetCameraInfo()->DeviceModelName, "Two-link");

  // Dummies for FK 1 and 2 (physical ports 0 and 1), sorted before the camera on port 2.
  ASSERT_EQ(fixture.board->GetCameraCount(), 3u);
  EXPECT_EQ(fixture.board->GetCamera(2), camera);
  EXPECT_TRUE(fixture.board->GetCamera(0)->IsDummy());
}

// A text the discovery could not read is not kept as the camera's: the camera reads its device
// information through the controller when it is asked for it.
TEST(PortScan, CameraWhoseTextsWereNotAllReadReadsThemWhenAsked) {
  BoardWithDouble fixture;
  fixture.controller->SetDiscovery([](DiscoveryInfo& info) {
    SetApplet(info, {{1, 0}});
    info.SetCameraPort(0, 0x101, 0);
    info.SetCameraDeviceInfo(0x101, "DeviceVendorName", "Maker");
    info.SetUnreadCameraDeviceInfo(0x101, "DeviceModelName", "n/a");
    info.AssignCameraToAppletMaster(0x101, 1, false, 0);
    return 0;
  });
  ASSERT_EQ(fixture.board->ScanPorts(0xF, 0, 0, 0), 0);
  VGCCameraInterface* camera = fixture.board->FindCameraByMasterId(0x101);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetCameraInfo(), nullptr);  // the controller answers none yet
  EXPECT_EQ(fixture.controller->CallsOf("ReadCameraInfo").size(), 1u);

  VgcCameraInfo read{};
  read.DeviceVendorName = "Maker";
  read.DeviceModelName = "Model";
  fixture.controller->SetCameraInfo(&read);
  const VgcCameraInfo* info = camera->GetCameraInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->DeviceModelName, "Model");
}

TEST(PortScan, FailedDiscoveryRegistersNothing) {
  BoardWithDouble fixture;
  fixture.Add(fixture.MakeCamera(0, 5));
  fixture.controller->FailOperation("Discovery", -1207);
  EXPECT_EQ(fixture.board->ScanPorts(0xF, 0, 0, 0), -1207);
  EXPECT_EQ(fixture.board->GetCameraCount(), 0u);
  EXPECT_EQ(fixture.board->GetCamera(0), nullptr);
}

// A camera with linkCount links from port 0 upwards, and free FK masters of the given sizes
// one after the other on an 8-port record.
DiscoveryInfo CameraAndOperators(uint32_t linkCount, const std::vector<uint32_t>& sizes) {
  DiscoveryInfo info(8);
  for (uint32_t link = 0; link < linkCount; ++link) info.SetCameraPort(link, 9, link);
  uint32_t port = 0;
  for (uint32_t fk = 0; fk < sizes.size(); ++fk) {
    for (uint32_t extension = 0; extension < sizes[fk]; ++extension) {
      info.SetAppletPort(port++, 10 + fk, extension);
    }
  }
  info.SetAppletPortsKnown();
  return info;
}

TEST(CameraOperators, ChoiceByPortCount) {
  struct Case {
    uint32_t kind;
    std::vector<uint32_t> sizes;
    std::vector<int32_t> appletPortOfLink;  // -1: link left unpaired
  };
  const Case cases[] = {
      // Matching: the 2-port operator (applet ports 1 and 2).
      {kInterfaceCxp, {1, 2, 4}, {1, 2}},
      // Lower on CoaXPress: the 1-port operator takes only the master link.
      {kInterfaceCxp, {1, 4}, {0, -1}},
      // Camera Link HS: one single-port operator per link.
      {kInterfaceClhs, {1, 1, 4}, {0, 1}},
      // Higher: the 4-port operator.
      {kInterfaceCxp, {4}, {0, 1}},
  };
  for (const Case& c : cases) {
    BoardWithDouble fixture(c.kind);
    DiscoveryInfo info = CameraAndOperators(2, c.sizes);
    EXPECT_EQ(fixture.board->AllocateCameraOperators(&info, 9), 0);
    for (uint32_t link = 0; link < 2; ++link) {
      EXPECT_EQ(info.GetPortAppletPort(link), c.appletPortOfLink[link])
          << "sizes " << c.sizes.size() << " link " << link;
    }
  }
}

TEST(CameraOperators, EqualOverlapPrefersTheMasterLinkPort) {
  BoardWithDouble fixture;
  // Camera 9: link 0 on port 2, link 1 on port 0. Two 2-port operators: A on applet ports 0
  // and 1, B on applet ports 2 and 3; each overlaps one camera port.
  DiscoveryInfo info(4);
  info.SetCameraPort(2, 9, 0);
  info.SetCameraPort(0, 9, 1);
  info.SetAppletPort(0, 1, 0);
  info.SetAppletPort(1, 1, 1);
  info.SetAppletPort(2, 2, 0);
  info.SetAppletPort(3, 2, 1);
  info.SetAppletPortsKnown();
  EXPECT_EQ(fixture.board->AllocateCameraOperators(&info, 9), 0);
  EXPECT_EQ(info.GetPortAppletPort(2), 2);
  EXPECT_EQ(info.GetPortAppletPort(0), 3);
}

TEST(CameraOperators, FailuresAndAppletLayoutFromTheController) {
  BoardWithDouble fixture;
  DiscoveryInfo none(4);
  EXPECT_EQ(fixture.board->AllocateCameraOperators(&none, 9), -1210);

  // The applet ports are read from the controller when they are not known yet; every
  // operator is taken already.
  DiscoveryInfo taken(4);
  taken.SetCameraPort(0, 9, 0);
  taken.SetCameraPort(1, 8, 0);
  fixture.controller->SetAppletLayout({{1, 0}, {-1, -1}, {-1, -1}, {-1, -1}});
  taken.SetAppletPort(0, 1, 0);
  taken.LinkCameraToAppletLink(8, 0, 1, 0);
  EXPECT_EQ(fixture.board->AllocateCameraOperators(&taken, 9), -1998);
  EXPECT_TRUE(taken.AppletPortsKnown());

  DiscoveryInfo fresh(4);
  fresh.SetCameraPort(1, 9, 0);
  EXPECT_EQ(fixture.board->AllocateCameraOperators(&fresh, 9), 0);
  EXPECT_EQ(fresh.GetAppletPortMasterId(0), 1);
  EXPECT_EQ(fresh.GetPortAppletPort(1), 0);
}

}  // namespace
