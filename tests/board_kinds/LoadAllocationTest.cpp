// A board configuration load through the public header on a scanned board with a camera on
// every port, with each of the load's allocations failing in turn: every answer is 0 or -1999
// (memory, never "not a valid profile" for a valid file); after 0 the board has the file's
// layout, after -1999 the cameras, every property of their layout and their handles are as they
// were, and a handle taken before still answers. The program's operator new is replaced
// (failing_allocation), so the test has a program of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::CameraHandles;
using board_kinds_test::CameraLayouts;
using board_kinds_test::CameraProperty;

constexpr uint32_t kCameraOnEveryPort = 0;  // board 0 of layouts.boards: TB-1200-CXP6-x4
constexpr uint32_t kScanMs = 1000;

// Three cameras of the four, on other packet sizes and another bit rate than the scan's.
constexpr const char* kFile =
    "<cxpconfiguration links=\"4\" linkgroups=\"3\">\r\n"
    "\t<linkgroup masterId=\"1\" speed=\"3125\" streampacketsize=\"2048\">\r\n"
    "\t\t<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
    "\t</linkgroup>\r\n"
    "\t<linkgroup masterId=\"2\" speed=\"3125\" streampacketsize=\"2048\">\r\n"
    "\t\t<link phyIndex=\"1\" fkIndex=\"1\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
    "\t</linkgroup>\r\n"
    "\t<linkgroup masterId=\"3\" speed=\"3125\" streampacketsize=\"2048\">\r\n"
    "\t\t<link phyIndex=\"2\" fkIndex=\"2\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
    "\t</linkgroup>\r\n"
    "</cxpconfiguration>\r\n";

TEST(LoadAllocationFailure, EveryAnswerLeavesTheFilesLayoutOrTheBoardAsItWas) {
  board_kinds_test::BoardOfFile board(kCameraOnEveryPort);
  ASSERT_TRUE(board.Opened());
  vexa_test::TemporaryFolder folder("load-allocation");
  const std::string file = folder / "board.xml";
  vexa_test::WriteTextFile(file, kFile);
  const auto scan = [&board] { return Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0); };
  ASSERT_EQ(0, scan());
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  const std::string loaded = CameraLayouts(board.Handle());
  ASSERT_EQ(0, scan());
  const std::string scanned = CameraLayouts(board.Handle());
  ASSERT_NE(loaded, scanned);

  long failed = 0;
  bool reached = true;
  for (long index = 0; reached; ++index) {
    SCOPED_TRACE("allocation " + std::to_string(index));
    const std::vector<VgcCameraHandle*> handles = CameraHandles(board.Handle());
    alloc_test::FailAllocation(index);
    const int32_t result = Vgc_LoadBoardConfiguration(board.Handle(), file.c_str());
    reached = alloc_test::StopFailing();
    if (result == 0) {
      EXPECT_EQ(loaded, CameraLayouts(board.Handle()));
      ASSERT_EQ(0, scan());
      continue;
    }
    ++failed;
    EXPECT_EQ(-1999, result);
    EXPECT_EQ(handles, CameraHandles(board.Handle()));
    EXPECT_EQ(scanned, CameraLayouts(board.Handle()));
    EXPECT_EQ(2u, CameraProperty(handles[1], "MASTERID"));
  }
  EXPECT_GT(failed, 0) << "no allocation of the load failed";
}

}  // namespace
