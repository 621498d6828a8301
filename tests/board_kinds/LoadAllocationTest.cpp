// A board configuration load through the public header on a scanned board with a camera on
// every port, with each of the load's allocations failing in turn: every answer is 0 or -1999
// (memory, never "not a valid profile" for a valid file); after 0 the board has the file's
// layout, after -1999 the cameras, every property of their layout and their handles are as they
// were, and a handle taken before still answers. The other exports that read a board file (the
// low-level link profile's restore, a connection profile's load) answer 0 or -1999 too, and a
// connection profile's load passes on the -1018 of its board initialisation. The
// program's operator new is replaced (failing_allocation), so the test has a program of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// The board-file exports that read a file, each of their allocations failing in turn: every
// answer is the usual one or -1999 (memory), never a file or profile code, and after a
// restore's -1999 the board's low-level link profile is as it was. A connection profile's load
// answers -1018 where its board initialisation did (the board object could not be had), as the
// initialisation answers it.
TEST(LoadAllocationFailure, EveryBoardFileReadAnswersTheUsualOrMinus1999) {
  board_kinds_test::BoardOfFile board(kCameraOnEveryPort);
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
  ASSERT_EQ(0, Vgc_LinkConnect(board.Handle(), nullptr));
  vexa_test::TemporaryFolder folder("file-read-allocation");
  const std::string configuration = folder / "board.xml";
  const std::string linkProfile = folder / "links.txt";
  const std::string stored = folder / "stored.txt";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), configuration.c_str()));
  ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(board.Handle(), linkProfile.c_str()));
  const std::string lowLevel = vexa_test::ReadTextFile(linkProfile);

  const struct {
    const char* name;
    std::function<int32_t()> call;
    bool keepsTheBoard;  // answering -1999, it leaves the board's low-level link profile alone
    int32_t initialisationMemory;  // what it answers where the board initialisation ran out
  } calls[] = {
      {"Vgc_RestoreLowLevelLinkProfile",
       [&] { return Vgc_RestoreLowLevelLinkProfile(board.Handle(), linkProfile.c_str()); }, true,
       -1999},
      // Its board initialisation resets the board's port mapping.
      {"Vgc_LoadConnectionProfile Vgc_UnloadConnectionProfile",
       [&] {
         VgcConnectionProfile* profile = nullptr;
         const int32_t status =
             Vgc_LoadConnectionProfile(board.Grabber(), configuration.c_str(), &profile);
         if (status != 0) return profile == nullptr ? status : -1;
         return Vgc_UnloadConnectionProfile(profile);
       },
       false, -1018},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    alloc_test::FailAllocation(-1);
    ASSERT_EQ(0, c.call());
    alloc_test::StopFailing();
    const long allocations = alloc_test::CountedAllocations();
    long failed = 0;
    long initialisationFailed = 0;
    bool reached = true;
    for (long index = 0; reached; index = alloc_test::NextFailingAllocation(index, allocations)) {
      alloc_test::FailAllocation(index);
      const int32_t result = c.call();
      reached = alloc_test::StopFailing();
      if (result == 0) continue;
      ++failed;
      if (result == c.initialisationMemory && result != -1999) {
        ++initialisationFailed;
        continue;
      }
      EXPECT_EQ(-1999, result) << "allocation " << index;
      if (!c.keepsTheBoard) continue;
      ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(board.Handle(), stored.c_str()));
      EXPECT_EQ(lowLevel, vexa_test::ReadTextFile(stored)) << "allocation " << index;
    }
    EXPECT_GT(failed, 0) << "no allocation failed";
    if (c.initialisationMemory != -1999) {
      EXPECT_GT(initialisationFailed, 0) << "the board initialisation's -1018 was not passed on";
    }
  }
}

}  // namespace
