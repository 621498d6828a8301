// Port scan, camera lookup and availability through the exports, over the controller double.
#include <gtest/gtest.h>

#include <stdexcept>

#include "CapiFixture.h"
#include "DiscoveryInfo.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;
using vexa::genicam::DiscoveryInfo;

// One single-link camera (master 0x101) on port 0 beside a free applet operator on port 1.
int OneCameraAndOneFreeOperator(DiscoveryInfo& info) {
  // The discovery double fills the information in place and returns 0 as its status; from these
  // calls the scan test below sees two entries on the board: the available camera at index 0 and a
  // dummy at index 1.
  info.SetAppletPort(0, 1, 0);
  info.SetAppletPort(1, 2, 0);
  info.SetAppletPortsKnown();
  info.SetCameraPort(0, 0x101, 0);
  info.AssignCameraToAppletMaster(0x101, 1, false, 0);
  return 0;
}

// A zero mask gives -1208 and the port-mask record even with a null board, while a nonzero mask
// with a null board gives -1001, so the mask is checked first.
TEST(PortScan, MaskIsCheckedBeforeTheBoard) {
  LibraryRecords records;
  EXPECT_EQ(Vgc_scanPortsEx(nullptr, 0, 0, 0, 0), -1208);
  EXPECT_TRUE(records.HasMessage("Invalid Port Mask ", 5));
  EXPECT_EQ(Vgc_scanPorts(nullptr, 1, 0, 0), -1001);
  EXPECT_TRUE(records.HasMessage("Invalid board handle", 5));
}

// The mask 0xF and the timeout 100 reach the controller's single Discovery call unchanged. After
// the scan, slot 0 reports 1 and the dummy reports 0. Slot 2, past the count, also reports 0, and
// so does a null board, instead of an error code.
TEST(PortScan, RegistersCamerasAndDummiesAndTellsAvailability) {
  DoubleBoard fixture;
  fixture.controller->SetDiscovery(OneCameraAndOneFreeOperator);
  ASSERT_EQ(Vgc_scanPortsEx(fixture.board, 0xF, 100, 0, 3), 0);
  const auto discovery = fixture.controller->CallsOf("Discovery");
  ASSERT_EQ(discovery.size(), 1u);
  EXPECT_EQ(discovery[0].port, 0xFu);
  EXPECT_EQ(discovery[0].timeout, 100u);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 2);
  EXPECT_EQ(Vgc_isCameraAvailable(fixture.board, 0), 1);
  EXPECT_EQ(Vgc_isCameraAvailable(fixture.board, 1), 0);  // the dummy
  EXPECT_EQ(Vgc_isCameraAvailable(fixture.board, 2), 0);
  EXPECT_EQ(Vgc_isCameraAvailableAtIndex(fixture.board, 0), 1);
  EXPECT_EQ(Vgc_isCameraAvailableAtIndex(fixture.board, 1), 0);
  EXPECT_EQ(Vgc_isCameraAvailable(nullptr, 0), 0);

  // Port 0 and index 0 give the same handle and the count stays 2, so Vgc_getCamera found the
  // registered camera instead of making one.
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(Vgc_getCamera(fixture.board, 0, &camera), 0);
  VgcCameraHandle* first = nullptr;
  ASSERT_EQ(Vgc_getCameraByIndex(fixture.board, 0, &first), 0);
  EXPECT_EQ(camera, first);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 2);  // found, not created
}

// The camera added before the scan is gone after a failed scan, and the discovery's status of
// -1200 is returned as it is.
TEST(PortScan, FailedOrThrowingDiscoveryLeavesNoCameras) {
  DoubleBoard fixture;
  fixture.AddCamera(0);
  fixture.controller->SetDiscovery([](DiscoveryInfo&) { return -1200; });
  EXPECT_EQ(Vgc_scanPorts(fixture.board, 0xF, 0, 777), -1200);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 0);

  // The exception does not leave the C call. It comes back as -1999, and again no camera remains
  // on the board.
  fixture.controller->SetDiscovery(
      [](DiscoveryInfo&) -> int { throw std::runtime_error("link broke"); });
  EXPECT_EQ(Vgc_scanPorts(fixture.board, 0xF, 0, 0), -1999);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 0);
}

// The arguments are checked before anything changes: a null board gives -1001, a null out pointer
// -1991 and port 4 -1208. The out pointer stays null and no camera is created.
TEST(CameraLookup, GetCameraChecksItsArgumentsAndCreatesCamerasWithinTheSlots) {
  LibraryRecords records;
  DoubleBoard fixture;
  VgcCameraHandle* camera = nullptr;
  EXPECT_EQ(Vgc_getCamera(nullptr, 0, &camera), -1001);
  EXPECT_EQ(Vgc_getCamera(fixture.board, 0, nullptr), -1991);
  EXPECT_EQ(Vgc_getCamera(fixture.board, 4, &camera), -1208);
  EXPECT_EQ(camera, nullptr);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 0);

  // Clearing the records first means the creation message found below belongs to this call alone.
  records.Clear();
  ASSERT_EQ(Vgc_getCamera(fixture.board, 2, &camera), 0);
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(records.HasMessage("New camera interface created", 2));
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 1);

  // The new camera holds no port yet; it is found again by the port it was made for.
  VgcCameraHandle* again = nullptr;
  records.Clear();
  EXPECT_EQ(Vgc_getCamera(fixture.board, 2, &again), 0);
  EXPECT_EQ(again, camera);
  EXPECT_FALSE(records.HasMessage("New camera interface created", 2));
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 1);

  // Another port gets a camera of its own, until the slots are full.
  EXPECT_EQ(Vgc_getCamera(fixture.board, 3, &again), 0);
  EXPECT_NE(again, camera);
  // The two added cameras fill the remaining slots, so the count reaches 4.
  ASSERT_NE(fixture.AddCamera(0), nullptr);
  ASSERT_NE(fixture.AddCamera(1), nullptr);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 4);
  VgcCameraHandle* refused = nullptr;
  // With every slot taken, port 2 still gets its own camera back with status 0, so an existing
  // camera is looked up before any new slot is needed.
  EXPECT_EQ(Vgc_getCamera(fixture.board, 2, &refused), 0);
  EXPECT_EQ(refused, camera);
  refused = nullptr;
  // After one camera is removed and another added in its place, the board is full again. Port 1,
  // which has no camera, gets -2500, its out pointer stays null and the count stays 4.
  fixture.board->RemoveCamera(3);
  ASSERT_NE(fixture.AddCamera(0, 2), nullptr);
  EXPECT_EQ(Vgc_getCamera(fixture.board, 1, &refused), -2500);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(Vgc_getCameraCount(fixture.board), 4);
}

TEST(CameraLookup, GetCameraByIndex) {
  DoubleBoard fixture;
  fixture.AddCamera(0);
  // The out pointer is preset to a non-null address so the test can see it overwritten. Index 3,
  // past the single camera, returns status 0 and a null handle rather than an error, and so does
  // index 9. A null out pointer gives -1991; a null board gives -1001 even with a null out
  // pointer, so the board is checked first.
  VgcCameraHandle* camera = reinterpret_cast<VgcCameraHandle*>(&fixture);
  EXPECT_EQ(Vgc_getCameraByIndex(fixture.board, 3, &camera), 0);
  EXPECT_EQ(camera, nullptr);
  EXPECT_EQ(Vgc_getCameraByIndex(fixture.board, 9, &camera), 0);
  EXPECT_EQ(Vgc_getCameraByIndex(fixture.board, 0, nullptr), -1991);
  EXPECT_EQ(Vgc_getCameraByIndex(nullptr, 0, nullptr), -1001);
  EXPECT_EQ(Vgc_getCameraCount(nullptr), -1001);
}

}  // namespace
