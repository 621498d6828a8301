// Board configuration files that the board refuses, through the public header on a scanned
// CoaXPress x4 board with a camera on every port: layouts that contradict themselves (two
// cameras on one port, one master id or applet port for two cameras, a slot or port twice in a
// group, two master links) or name what the board lacks (a port "-1" or one past the last, a
// bit rate it does not run). Each answers its code, and the cameras, every property a save
// records, and a camera handle taken before are all as they were; a save writes the same file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::CameraHandles;
using board_kinds_test::CameraLayouts;
using board_kinds_test::CameraProperty;

constexpr uint32_t kCameraOnEveryPort = 0;  // board 0 of layouts.boards: TB-1200-CXP6-x4
constexpr uint32_t kScanMs = 1000;

std::string Link(const std::string& phy, const std::string& fk, uint32_t slot,
                 bool master = false) {
  return "<link phyIndex=\"" + phy + "\" fkIndex=\"" + fk + "\" linkIndex=\"" +
         std::to_string(slot) + "\"" + (master ? " isMaster=\"true\"" : "") + "/>";
}

std::string Group(const std::string& masterId, const std::vector<std::string>& links,
                  const char* speed = "3125") {
  std::string text = "<linkgroup" + (masterId.empty() ? "" : " masterId=\"" + masterId + "\"") +
                     " speed=\"" + speed + "\" streampacketsize=\"4096\">";
  for (const std::string& link : links) text += link;
  return text + "</linkgroup>";
}

std::string Profile(const std::vector<std::string>& groups) {
  std::string text =
      "<cxpconfiguration links=\"4\" linkgroups=\"" + std::to_string(groups.size()) + "\">";
  for (const std::string& group : groups) text += group;
  return text + "</cxpconfiguration>";
}

struct RefusedFile {
  const char* name;
  std::string xml;
  int32_t status;
};

TEST(BoardConfigurationCheck, RefusedFilesLeaveTheBoardAsItWas) {
  board_kinds_test::BoardOfFile board(kCameraOnEveryPort);
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
  vexa_test::TemporaryFolder folder("configuration-check");
  const std::string before = folder / "before.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), before.c_str()));
  ASSERT_EQ(4, Vgc_getCameraCount(board.Handle()));
  const std::vector<VgcCameraHandle*> handles = CameraHandles(board.Handle());
  const std::string layouts = CameraLayouts(board.Handle());
  VgcCameraHandle* held = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 1, &held));
  const uint32_t heldMasterId = CameraProperty(held, "MASTERID");

  const std::string port0 = Group("1", {Link("0", "0", 0, true)});
  const RefusedFile kFiles[] = {
      {"two groups on port 0", Profile({port0, Group("2", {Link("0", "1", 0, true)})}), -1208},
      {"a master link on another group's extension port",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 1)}),
                Group("2", {Link("1", "2", 0, true)})}),
       -1208},
      {"one master id for two groups", Profile({port0, Group("1", {Link("1", "1", 0, true)})}),
       -1212},
      {"a master id that another group's master port gives",
       Profile({Group("", {Link("2", "2", 0)}), Group("3", {Link("1", "1", 0, true)})}), -1212},
      {"one applet port for two cameras", Profile({port0, Group("2", {Link("1", "0", 0, true)})}),
       -1208},
      {"a slot twice in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 0)})}), -1014},
      {"a port twice in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 1), Link("1", "2", 2)})}),
       -1208},
      {"the master port again in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("0", "1", 1)})}), -1201},
      {"an applet port twice in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "0", 1)})}), -1208},
      {"two master links in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 1, true)})}), -1014},
      {"a master link outside slot 0",
       Profile({Group("1", {Link("0", "0", 0), Link("1", "1", 1, true)})}), -1201},
      {"extension links without master id", Profile({port0, Group("", {Link("1", "1", 1)})}),
       -1212},
      {"port -1", Profile({port0, Group("2", {Link("-1", "1", 0, true)})}), -1014},
      {"port 4294967295", Profile({port0, Group("2", {Link("4294967295", "1", 0, true)})}), -1014},
      {"port one past the board's last", Profile({port0, Group("5", {Link("4", "1", 0, true)})}),
       -1208},
      {"applet port one past the board's last",
       Profile({port0, Group("2", {Link("1", "4", 0, true)})}), -1208},
      {"a bit rate the board does not run",
       Profile({port0, Group("2", {Link("1", "1", 0, true)}, "12500")}), -1200},
      {"no bit rate", Profile({port0, Group("2", {Link("1", "1", 0, true)}, "0")}), -1200},
  };
  const std::string file = folder / "crafted.xml";
  const std::string after = folder / "after.xml";
  for (const RefusedFile& refused : kFiles) {
    SCOPED_TRACE(refused.name);
    vexa_test::WriteTextFile(file, refused.xml);
    EXPECT_EQ(refused.status, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
    EXPECT_EQ(4, Vgc_getCameraCount(board.Handle()));
    EXPECT_EQ(handles, CameraHandles(board.Handle()));
    EXPECT_EQ(layouts, CameraLayouts(board.Handle()));
    EXPECT_EQ(heldMasterId, CameraProperty(held, "MASTERID"));
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), after.c_str()));
    EXPECT_EQ(vexa_test::ReadTextFile(before), vexa_test::ReadTextFile(after));
  }

  // The same file without its conflict is taken.
  vexa_test::WriteTextFile(file, Profile({port0, Group("2", {Link("1", "1", 0, true)})}));
  EXPECT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  EXPECT_EQ(2, Vgc_getCameraCount(board.Handle()));
}

}  // namespace
