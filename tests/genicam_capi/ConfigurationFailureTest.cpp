// Refusals of the board-configuration, parameter-file and connection-profile exports on the
// controller double: each writes exactly its failure line (they open no call trace), or nothing;
// the board configuration saved from cameras that are not all connected or have no link in
// slot 0, and a save that writes only what its own load takes back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "vexa/templates/platform/ThreadId.h"
#include "vexa_test/InstallTree.h"

namespace {

using capi_test::ControlledCamera;
using capi_test::DoubleBoard;
using capi_test::LibraryRecords;
using vexa::genicam::VGCCameraInterface;

TEST(ConfigurationExports, RefusalsWriteExactlyTheirFailureLine) {
  ControlledCamera connected;
  DoubleBoard fixture;
  VgcCameraHandle* unconnected = fixture.AddCamera(0);
  ASSERT_NE(nullptr, unconnected);
  VgcBoardHandle* board = fixture.board;
  VgcConnectionProfile* profile = nullptr;
  const struct {
    const char* what;
    std::function<int32_t()> call;
    int32_t status;
    const char* line;    // null: no record at all
    uint32_t level = 5;  // of the line: an error, but for a camera not connected (an answer)
  } kCases[] = {
      {"load board, null board", [] { return Vgc_LoadBoardConfiguration(nullptr, "b.xml"); }, -1001,
       "Invalid Board Handle "},
      {"load board, empty name", [&] { return Vgc_LoadBoardConfiguration(board, ""); }, -1003,
       "Invalid config file name"},
      {"load board, no file",
       [&] { return Vgc_LoadBoardConfiguration(board, "/nonexistent/b.xml"); }, -1003,
       "Board configuration refused: file '/nonexistent/b.xml' (-1003): it cannot be opened (No "
       "such file or directory)"},
      {"save board, null board", [] { return Vgc_SaveBoardConfiguration(nullptr, "b.xml"); }, -1001,
       "Invalid board  handle"},
      {"save board, null name", [&] { return Vgc_SaveBoardConfiguration(board, nullptr); }, -1003,
       "Invalid config file name  "},
      {"load parameters, null camera", [] { return Vgc_LoadCameraParameters(nullptr, "p.txt", 0); },
       -1000, "Invalid camera handle"},
      {"save parameters, null camera", [] { return Vgc_SaveCameraParameters(nullptr, "p.txt"); },
       -1000, "Invalid camera Handle"},
      {"load parameters, not connected",
       [&] { return Vgc_LoadCameraParameters(unconnected, "p.txt", 0); }, -1100,
       "Invalid XML connection ", 2},
      {"save parameters, not connected",
       [&] { return Vgc_SaveCameraParameters(unconnected, "p.txt"); }, -1100,
       "Invalid XML connection ", 2},
      {"load parameters, empty name",
       [&] { return Vgc_LoadCameraParameters(connected.camera, "", 1); }, -1003,
       "Invalid param File Name"},
      {"save parameters, null name",
       [&] { return Vgc_SaveCameraParameters(connected.camera, nullptr); }, -1003,
       " Invalid param File Name"},
      {"load parameters, no file",
       [&] { return Vgc_LoadCameraParameters(connected.camera, "/nonexistent/p.txt", 1); }, -1003,
       "Camera parameter file refused: file '/nonexistent/p.txt' (-1003): it cannot be opened (No "
       "such file or directory)"},
      {"load profile, null record",
       [&] { return Vgc_LoadConnectionProfile(nullptr, "b.xml", &profile); }, -1991,
       "Invalid parameter"},
      {"load profile, empty name",
       [&] { return Vgc_LoadConnectionProfile(reinterpret_cast<Fg_Struct*>(board), "", &profile); },
       -1991, "Invalid parameter"},
      {"unload profile, null", [] { return Vgc_UnloadConnectionProfile(nullptr); }, -1991, nullptr},
  };
  const std::string tid = std::to_string(vexa::templates::platform::CurrentThreadId());
  LibraryRecords records;
  for (const auto& test : kCases) {
    records.Clear();
    EXPECT_EQ(test.status, test.call()) << test.what;
    const std::vector<std::string> expected =
        test.line != nullptr ? std::vector<std::string>{"thread-id=" + tid + "|" + test.line}
                             : std::vector<std::string>{};
    EXPECT_EQ(expected, records.Texts()) << test.what;
    EXPECT_EQ(expected, records.Texts(test.level)) << test.what;
  }
  EXPECT_EQ(1u, fixture.board->GetCameraCount());  // a refused load deletes no camera
}

// Every connected camera is saved, each link in its slot: a camera whose link is down is left
// out, not the end of the save, and on a Camera Link HS board a camera whose only link on this
// board is its link 1 (its master link is on another board) is saved with that link in slot 1.
TEST(ConfigurationExports, SaveKeepsEveryConnectedCameraAndEachLinkInItsSlot) {
  vexa_test::TemporaryFolder folder;
  DoubleBoard fixture(kInterfaceClhs);
  VGCCameraInterface* down = fixture.AddCamera(0, 1);
  VGCCameraInterface* shared = fixture.AddCamera(1, 0x105);
  ASSERT_NE(nullptr, down);
  ASSERT_NE(nullptr, shared);
  down->SetLinkCount(1);
  down->SetLinkConnected(false);
  shared->SetLinkCount(1);
  shared->SetStreamPacketSize(4096);
  *shared->GetLinkSlot(0) = {};
  *shared->GetLinkSlot(1) = {1, 1, 2, 0};
  const std::string file = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(fixture.board, file.c_str()));
  EXPECT_EQ(
      "<cxpconfiguration links=\"4\" linkgroups=\"1\">\r\n"
      "\t<linkgroup masterId=\"261\" speed=\"10000\" streampacketsize=\"4096\">\r\n"
      "\t\t<link phyIndex=\"1\" fkIndex=\"1\" linkIndex=\"1\"/>\r\n"
      "\t</linkgroup>\r\n"
      "</cxpconfiguration>\r\n",
      vexa_test::ReadTextFile(file));
  EXPECT_EQ(-1006, Vgc_SaveBoardConfiguration(fixture.board, (folder / "no/b.xml").c_str()));
  EXPECT_EQ(-1006, Vgc_SaveBoardConfiguration(fixture.board, "/dev/full"));
}

// A connected camera none of whose links is on an applet port would be a group its load skips:
// it is left out with a record. Two cameras on one applet port would be a file its load refuses:
// the save answers the load's code and writes nothing.
TEST(ConfigurationExports, SaveWritesOnlyWhatItsLoadTakesBack) {
  vexa_test::TemporaryFolder folder;
  DoubleBoard fixture;
  VGCCameraInterface* paired = fixture.AddCamera(0, 1);
  VGCCameraInterface* unpaired = fixture.AddCamera(1, 2);
  ASSERT_NE(nullptr, paired);
  ASSERT_NE(nullptr, unpaired);
  for (VGCCameraInterface* camera : {paired, unpaired}) {
    camera->SetLinkCount(1);
    camera->SetStreamPacketSize(4096);
  }
  *paired->GetLinkSlot(0) = {0, 0, 1, 0};
  LibraryRecords records;
  const std::string file = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(fixture.board, file.c_str()));
  EXPECT_TRUE(
      records.HasMessage("Camera 1 has no link on an applet port of this board, not saved", 2));
  EXPECT_EQ(
      "<cxpconfiguration links=\"4\" linkgroups=\"1\">\r\n"
      "\t<linkgroup masterId=\"1\" speed=\"3125\" streampacketsize=\"4096\">\r\n"
      "\t\t<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
      "\t</linkgroup>\r\n"
      "</cxpconfiguration>\r\n",
      vexa_test::ReadTextFile(file));

  *unpaired->GetLinkSlot(0) = {1, 0, 1, 0};
  const std::string refused = folder / "refused.xml";
  EXPECT_EQ(-1208, Vgc_SaveBoardConfiguration(fixture.board, refused.c_str()));
  EXPECT_FALSE(vexa_test::PathExists(refused));
}

}  // namespace
