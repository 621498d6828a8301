// Board configuration files that the board refuses, through the public header on scanned
// boards of each kind: a CoaXPress x4 board with a camera on every port, a Camera Link HS board
// and a Camera Link board with a camera on each channel. Files that are no link profile
// (malformed or cut XML, a port "zero"), layouts that contradict themselves (two cameras on one
// port, one master id or applet port for two cameras, a slot or port twice in a group, two
// master links, a master link outside slot 0), name what the board lacks (a port "-1" or one
// past the last, a bit rate it does not run) or what no connect can bring up (a speed that names
// no bit rate, speed 0 for a camera the board does not have, a CoaXPress master id of 2^31 or
// more, a CoaXPress group without its master link or with a gap between its links). Each answers
// its code with one error record of the library naming the element (and its line) and why, and
// the cameras, every property a save records, and a camera handle taken before are all as they
// were; a save writes the same file. What the Camera Link board takes (no bit rate, no packet
// size) it takes, and speed 0 keeps the camera's own bit rate. A stream packet size of 0 is
// loaded: only its camera's link connection fails (CoaXPress, Camera Link HS), and a save and load
// keep it. A low-level link profile the CoaXPress board refuses writes its error record too.
// Every generated one-camera layout of a Camera Link board that the load takes, its link
// connection brings up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

using board_kinds_test::CameraHandles;
using board_kinds_test::CameraLayouts;
using board_kinds_test::CameraProperty;

constexpr uint32_t kScanMs = 1000;
constexpr uint32_t kErrorLevel = 5;

std::string Link(const std::string& phy, const std::string& fk, uint32_t slot,
                 bool master = false) {
  return "\n  <link phyIndex=\"" + phy + "\" fkIndex=\"" + fk + "\" linkIndex=\"" +
         std::to_string(slot) + "\"" + (master ? " isMaster=\"true\"" : "") + "/>";
}

std::string Group(const std::string& masterId, const std::vector<std::string>& links,
                  const char* speed = "3125", const char* packetSize = "4096") {
  std::string text = "\n <linkgroup" + (masterId.empty() ? "" : " masterId=\"" + masterId + "\"") +
                     " speed=\"" + speed + "\" streampacketsize=\"" + packetSize + "\">";
  for (const std::string& link : links) text += link;
  return text + "\n </linkgroup>";
}

std::string Profile(const std::vector<std::string>& groups) {
  std::string text =
      "<cxpconfiguration links=\"4\" linkgroups=\"" + std::to_string(groups.size()) + "\">";
  for (const std::string& group : groups) text += group;
  return text + "\n</cxpconfiguration>\n";
}

// The texts from their "|" on (past the thread id).
std::vector<std::string> Suffixes(const std::vector<std::string>& texts) {
  std::vector<std::string> suffixes;
  for (const std::string& text : texts) suffixes.push_back(text.substr(text.find('|')));
  return suffixes;
}

struct RefusedFile {
  const char* name;
  std::string xml;
  int32_t status;
  const char* record;  // what the error record names besides the file and the code
};

struct BoardKind {
  const char* name;
  uint32_t boardIndex;  // of layouts.boards
  uint32_t portMask;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
  std::vector<RefusedFile> refused;
  // The stream packet size of the file the board takes: the scan's two cameras, with speed 0.
  const char* takenPacketSize;
};

// The scan's cameras on ports 0 and 1 have master ids 1 and 2 on every board kind here.
const std::string kPort0 = Group("1", {Link("0", "0", 0, true)});

std::vector<RefusedFile> RefusedEverywhere() {
  return {
      {"another XML document", "<?xml version=\"1.0\"?>\n<board ports=\"4\"/>\n", -1014,
       "line 2: Illegal root node found in XML file"},
      {"cut", Profile({kPort0}).substr(0, 90), -1014, "line 2: Error parsing XML file"},
      {"phyIndex \"zero\"", Profile({kPort0, Group("2", {Link("zero", "1", 0, true)})}), -1014,
       "line 6: Illegal value of attribute 'phyIndex' in <link>"},
      {"two groups on port 0", Profile({kPort0, Group("2", {Link("0", "1", 0, true)})}), -1208,
       "line 6, <link> in slot 0 of <linkgroup> 2: physical port 0 is used by the link in slot 0 "
       "of <linkgroup> 1 too"},
      {"one master id for two groups", Profile({kPort0, Group("1", {Link("1", "1", 0, true)})}),
       -1212, "line 5, <linkgroup> 2: master id 1 is that of <linkgroup> 1's camera too"},
      {"one applet port for two cameras", Profile({kPort0, Group("2", {Link("1", "0", 0, true)})}),
       -1208, "<linkgroup> 2: applet port 0 is used"},
      {"a slot twice in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 0)})}), -1014,
       "line 4: Link index 0 given twice"},
      {"the master port again in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("0", "1", 1)})}), -1201,
       "line 4, <link> in slot 1 of <linkgroup> 1: phyIndex 0 is the port of the master link"},
      {"two master links in a group",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 1, true)})}), -1014,
       "line 4: More than one master link"},
      {"a master link outside slot 0",
       Profile({Group("1", {Link("0", "0", 0), Link("1", "1", 1, true)})}), -1201,
       "<link> in slot 1 of <linkgroup> 1"},
      {"isMaster on slot 1 alone", Profile({kPort0, Group("2", {Link("1", "1", 1, true)})}), -1201,
       "line 6, <link> in slot 1 of <linkgroup> 2: isMaster marks a link outside slot 0"},
      {"port -1", Profile({kPort0, Group("2", {Link("-1", "1", 0, true)})}), -1014,
       "line 6: Illegal value of attribute 'phyIndex'"},
      {"port one past the board's last", Profile({kPort0, Group("5", {Link("4", "1", 0, true)})}),
       -1998, "line 6, <link> in slot 0 of <linkgroup> 2: phyIndex 4 is no physical port"},
      {"applet port one past the board's last",
       Profile({kPort0, Group("2", {Link("1", "4", 0, true)})}), -1998,
       "fkIndex 4 is no applet port"},
      {"speed \"1\"", Profile({kPort0, Group("2", {Link("1", "1", 0, true)}, "1")}), -1200,
       "line 5, <linkgroup> 2: the speed names no bit rate"},
      {"speed \"abc\"", Profile({kPort0, Group("2", {Link("1", "1", 0, true)}, "abc")}), -1200,
       "the speed names no bit rate"},
  };
}

// On a CoaXPress board a group without a link in slot 0 is refused whatever its master id.
const RefusedFile kExtensionLinksWithoutMasterId = {
    "extension links without master id", Profile({kPort0, Group("", {Link("1", "1", 1)})}), -1212,
    "line 5, <linkgroup> 2: a group of extension links"};

// What no connect of a CoaXPress or Camera Link HS camera can bring up.
std::vector<RefusedFile> RefusedWhereLinksNeedRates() {
  return {
      {"speed 0 of a camera the board does not have",
       Profile({kPort0, Group("7", {Link("1", "1", 0, true)}, "0")}), -1200,
       "<linkgroup> 2: speed 0 keeps the bit rate of the board's camera with masterId 7"},
  };
}

std::vector<RefusedFile> RefusedOnCoaXPress() {
  std::vector<RefusedFile> files = RefusedEverywhere();
  for (RefusedFile& file : RefusedWhereLinksNeedRates()) files.push_back(file);
  const std::vector<RefusedFile> own = {
      {"a master link on another group's extension port",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 1)}),
                Group("2", {Link("1", "2", 0, true)})}),
       -1208, "<link> in slot 0 of <linkgroup> 2: physical port 1"},
      {"a master id that another group's master port gives",
       Profile({Group("", {Link("2", "2", 0)}), Group("3", {Link("1", "1", 0, true)})}), -1212,
       "master id 3"},
      {"port 4294967295", Profile({kPort0, Group("2", {Link("4294967295", "1", 0, true)})}), -1014,
       "Illegal value of attribute 'phyIndex'"},
      {"a bit rate the board does not run",
       Profile({kPort0, Group("2", {Link("1", "1", 0, true)}, "12500")}), -1200,
       "the board's links do not run at 12500 Mbit/s"},
      {"master id \"-1\"", Profile({kPort0, Group("-1", {Link("1", "1", 0, true)})}), -1212,
       "masterId 4294967295 is no CoaXPress camera's master id"},
      {"master id 4294967295", Profile({kPort0, Group("4294967295", {Link("1", "1", 0, true)})}),
       -1212, "masterId 4294967295"},
      {"master id 2^31", Profile({kPort0, Group("2147483648", {Link("1", "1", 0, true)})}), -1212,
       "masterId 2147483648"},
      {"a group without its master link", Profile({kPort0, Group("2", {Link("1", "1", 1)})}), -1201,
       "line 5, <linkgroup> 2: no link in slot 0"},
      {"a group without its link 1",
       Profile({Group("1", {Link("0", "0", 0, true), Link("1", "1", 2)})}), -1201,
       "line 4, <link> in slot 2 of <linkgroup> 1: no link in slot 1"},
  };
  files.insert(files.end(), own.begin(), own.end());
  return files;
}

std::vector<RefusedFile> RefusedOnCameraLinkHs() {
  std::vector<RefusedFile> files = RefusedEverywhere();
  for (RefusedFile& file : RefusedWhereLinksNeedRates()) files.push_back(file);
  files.push_back(kExtensionLinksWithoutMasterId);
  return files;
}

std::vector<RefusedFile> RefusedOnCameraLink() {
  std::vector<RefusedFile> files = RefusedEverywhere();
  files.push_back(kExtensionLinksWithoutMasterId);
  return files;
}

const BoardKind kKinds[] = {
    {"CoaXPress", 0, 0xF, false, RefusedOnCoaXPress(), "4096"},
    {"CameraLinkHs", 9, 0x3, true, RefusedOnCameraLinkHs(), "4096"},
    // Its links have neither a bit rate nor a stream packet size of their own.
    {"CameraLink", 6, 0x3, false, RefusedOnCameraLink(), "0"},
};

void PrintTo(const BoardKind& kind, std::ostream* out) {
  *out << kind.name;
}

class BoardConfigurationCheck : public ::testing::TestWithParam<BoardKind> {};

// Scans the board of the kind, opened, once its links are up (Camera Link HS: the board's own
// threads bring them up).
void Scan(const board_kinds_test::BoardOfFile& board, const BoardKind& kind) {
  ASSERT_TRUE(board.Opened());
  if (kind.linkThreads) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
      ASSERT_TRUE(board_kinds_test::WaitForLinkState(board.Handle(), channel,
                                                     board_kinds_test::kLinkReady));
    }
  }
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), kind.portMask, kScanMs, 0));
}

TEST_P(BoardConfigurationCheck, RefusedFilesLeaveTheBoardAsItWasAndSayWhy) {
  const BoardKind& kind = GetParam();
  board_kinds_test::BoardOfFile board(kind.boardIndex);
  ASSERT_NO_FATAL_FAILURE(Scan(board, kind));
  vexa_test::TemporaryFolder folder("configuration-check");
  const std::string before = folder / "before.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), before.c_str()));
  const int32_t cameras = Vgc_getCameraCount(board.Handle());
  const std::vector<VgcCameraHandle*> handles = CameraHandles(board.Handle());
  const std::string layouts = CameraLayouts(board.Handle());
  VgcCameraHandle* held = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board.Handle(), 1, &held));
  const uint32_t heldMasterId = CameraProperty(held, "MASTERID");
  const uint32_t ownSpeed = CameraProperty(handles[0], "LINKSPEED");

  const std::string file = folder / "crafted.xml";
  const std::string after = folder / "after.xml";
  vexa_test::LogCapture log(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  for (const RefusedFile& refused : kind.refused) {
    SCOPED_TRACE(refused.name);
    vexa_test::WriteTextFile(file, refused.xml);
    log.Clear();
    EXPECT_EQ(refused.status, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
    const std::vector<std::string> errors = log.Texts("vexa.genicam.lib", kErrorLevel);
    ASSERT_EQ(1u, errors.size()) << refused.xml;
    EXPECT_NE(std::string::npos,
              errors[0].find("'" + file + "' (" + std::to_string(refused.status) + "): "))
        << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find(refused.record)) << errors[0];
    EXPECT_EQ(cameras, Vgc_getCameraCount(board.Handle()));
    EXPECT_EQ(handles, CameraHandles(board.Handle()));
    EXPECT_EQ(layouts, CameraLayouts(board.Handle()));
    EXPECT_EQ(heldMasterId, CameraProperty(held, "MASTERID"));
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), after.c_str()));
    EXPECT_EQ(vexa_test::ReadTextFile(before), vexa_test::ReadTextFile(after));
  }

  // What the board can bring up it takes and connects, and speed 0 keeps the cameras' own bit
  // rates.
  const std::string masterIds[] = {std::to_string(CameraProperty(handles[0], "MASTERID")),
                                   std::to_string(CameraProperty(handles[1], "MASTERID"))};
  vexa_test::WriteTextFile(
      file, Profile({Group(masterIds[0], {Link("0", "0", 0, true)}, "0", kind.takenPacketSize),
                     Group(masterIds[1], {Link("1", "1", 0, true)}, "0", kind.takenPacketSize)}));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  VgcCameraHandle* loaded = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(board.Handle(), 0, &loaded));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(ownSpeed, CameraProperty(loaded, "LINKSPEED"));
  EXPECT_EQ(0, Vgc_LinkConnect(board.Handle(), nullptr));

  // A connection profile of a refused file answers the load's code and hands out nothing.
  for (const RefusedFile& refused : kind.refused) {
    SCOPED_TRACE(refused.name);
    vexa_test::WriteTextFile(file, refused.xml);
    VgcConnectionProfile unset{};
    VgcConnectionProfile* profile = &unset;
    const int32_t status = Vgc_LoadConnectionProfile(board.Grabber(), file.c_str(), &profile);
    EXPECT_EQ(refused.status, status);
    EXPECT_EQ(nullptr, profile);
    if (status == 0) Vgc_UnloadConnectionProfile(profile);
  }
}

// A group with a stream packet size of 0 is loaded as the file gives it. On a CoaXPress or Camera
// Link HS board only that camera's link connection fails (-1213, as for a camera whose packet
// size was set to 0), and the board's other camera comes up; on a Camera Link board, whose links
// have no packet size of their own, both come up. A save writes the 0 again, and its load gives
// the same layout. A connection profile of the file answers 0: that camera not linked (1), the
// other linked.
TEST_P(BoardConfigurationCheck, AStreamPacketSizeOf0FailsOnlyItsCamerasLinkConnection) {
  const BoardKind& kind = GetParam();
  const bool needsPacketSize = std::string(kind.takenPacketSize) != "0";
  board_kinds_test::BoardOfFile board(kind.boardIndex);
  ASSERT_NO_FATAL_FAILURE(Scan(board, kind));
  const std::vector<VgcCameraHandle*> scanned = CameraHandles(board.Handle());
  vexa_test::TemporaryFolder folder("packet-size-0");
  const std::string file = folder / "packet-size-0.xml";
  const std::string saved = folder / "saved.xml";
  vexa_test::WriteTextFile(file,
                           Profile({Group(std::to_string(CameraProperty(scanned[0], "MASTERID")),
                                          {Link("0", "0", 0, true)}, "0", "0"),
                                    Group(std::to_string(CameraProperty(scanned[1], "MASTERID")),
                                          {Link("1", "1", 0, true)}, "0", kind.takenPacketSize)}));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  const std::string loaded = CameraLayouts(board.Handle());
  const std::vector<VgcCameraHandle*> cameras = CameraHandles(board.Handle());
  ASSERT_NE(nullptr, cameras[1]);
  EXPECT_EQ(0u, CameraProperty(cameras[0], "STREAMPACKETSIZE"));
  EXPECT_EQ(needsPacketSize ? -1213 : 0, Vgc_LinkConnect(board.Handle(), cameras[0]));
  EXPECT_EQ(0, Vgc_LinkConnect(board.Handle(), cameras[1]));
  EXPECT_EQ(needsPacketSize ? -1213 : 0, Vgc_LinkConnect(board.Handle(), nullptr));

  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), saved.c_str()));
  EXPECT_NE(std::string::npos, vexa_test::ReadTextFile(saved).find("streampacketsize=\"0\""));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), saved.c_str()));
  EXPECT_EQ(loaded, CameraLayouts(board.Handle()));

  board.Release();
  VgcConnectionProfile* profile = nullptr;
  ASSERT_EQ(0, Vgc_LoadConnectionProfile(board.Grabber(), saved.c_str(), &profile));
  ASSERT_NE(nullptr, profile);
  ASSERT_EQ(2, profile->cameraCount);
  // Linked: 2, and 3 where the camera's description was read.
  if (needsPacketSize) {
    EXPECT_EQ(1u, profile->results[0]);
  } else {
    EXPECT_GE(profile->results[0], 2u);
  }
  EXPECT_GE(profile->results[1], 2u);
  EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
}

// Every one-camera layout of a Camera Link board (each master id, master port, applet port and
// link count), generated: what the load takes, its link connection brings up (0, or -1206 for a
// layout the applet's camera operator does not match, which leaves the links up) where a camera
// answers on the camera's port, and what the connection would refuse the load refuses. On a board
// whose design runs one camera over both connectors (Full), a link on the second connector belongs
// to that camera (master id 1): a file that gives it to a camera of another master id, or makes it
// the camera's master link, is refused with -1212, naming the link.
TEST(BoardConfigurationCheck, EveryGeneratedCameraLinkLayoutTheLoadTakesConnects) {
  constexpr uint32_t kAnyCamera = 0;
  const struct {
    const char* name;
    uint32_t boardIndex;
    uint32_t connector1Owner;  // the master id of the camera a link on connector 1 belongs to
  } kBoards[] = {{"Base", 6, kAnyCamera}, {"Full", 7, 1}};
  vexa_test::TemporaryFolder folder("generated-layouts");
  const std::string file = folder / "generated.xml";
  vexa_test::LogCapture log(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  for (const auto& kind : kBoards) {
    SCOPED_TRACE(kind.name);
    board_kinds_test::BoardOfFile board(kind.boardIndex);
    ASSERT_TRUE(board.Opened());
    ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0x3, kScanMs, 0));
    for (const std::string masterId : {"", "0", "1", "2", "5", "257"}) {
      for (uint32_t phy = 0; phy < 2; ++phy) {
        for (uint32_t fk = 0; fk < 2; ++fk) {
          for (uint32_t links = 1; links <= 2; ++links) {
            std::vector<std::string> group = {
                Link(std::to_string(phy), std::to_string(fk), 0, true)};
            if (links == 2)
              group.push_back(Link(std::to_string(1 - phy), std::to_string(1 - fk), 1));
            const std::string layout = Profile({Group(masterId, group, "0", "0")});
            SCOPED_TRACE(layout);
            vexa_test::WriteTextFile(file, layout);
            // A group without a master id: its master port + 1.
            const uint32_t cameraMasterId =
                masterId.empty() || masterId == "0" ? phy + 1 : std::stoul(masterId);
            const bool onConnector1 = phy == 1 || links == 2;
            // Connector 1 carries the extension link of its owner: no other camera's link, and
            // not the owner's master link (no camera answers on connector 1's serial link).
            const bool refused = onConnector1 && kind.connector1Owner != kAnyCamera &&
                                 (cameraMasterId != kind.connector1Owner || phy == 1);
            log.Clear();
            const int32_t loaded = Vgc_LoadBoardConfiguration(board.Handle(), file.c_str());
            if (refused) {
              EXPECT_EQ(-1212, loaded);
              const std::vector<std::string> errors = log.Texts("vexa.genicam.lib", kErrorLevel);
              ASSERT_EQ(1u, errors.size());
              EXPECT_NE(std::string::npos,
                        errors[0].find(": phyIndex 1 carries an extension link of the camera "
                                       "with masterId 1 on this board"))
                  << errors[0];
              continue;
            }
            ASSERT_EQ(0, loaded);
            const int32_t linked = Vgc_LinkConnect(board.Handle(), nullptr);
            // A camera on applet port 1 of the board of one camera is asked its identity on that
            // port's serial link, where no camera answers: not linked.
            const bool silentPort = fk == 1 && kind.connector1Owner != kAnyCamera;
            if (silentPort) {
              EXPECT_EQ(-1202, linked);
            } else {
              EXPECT_TRUE(linked == 0 || linked == -1206) << linked;
            }
          }
        }
      }
    }
  }
}

// A low-level link profile the board refuses says why in one error record too: the line that
// holds no value it can read, the key that no line gives (-1991), or the applet link of the board
// that no line records (-1206).
TEST(LowLevelLinkProfileCheck, RefusedFilesSayWhy) {
  board_kinds_test::BoardOfFile board(0);
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
  vexa_test::TemporaryFolder folder("low-level-check");
  const std::string file = folder / "links.txt";
  ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(board.Handle(), file.c_str()));
  const std::string stored = vexa_test::ReadTextFile(file);
  const size_t fk3 = stored.find("fk_3=");
  const std::string fk3Line = stored.substr(fk3, stored.find('\r', fk3) - fk3);
  const struct {
    std::string text;
    int32_t status;
    std::string record;
  } kFiles[] = {
      {stored.substr(0, stored.find("speed_3")), -1991, "no line speed_3=<bit rate>"},
      {stored.substr(0, stored.find("fk_2=")) + "fk_2=3\r\n" + stored.substr(fk3), -1991,
       "line 5 is not read as fk_2=<master id>,<extension id>"},
      {stored.substr(0, fk3) + "fk_3=7,0" + stored.substr(fk3 + fk3Line.size()), -1206,
       "applet port 3 expects the camera link " + fk3Line.substr(5) + ", which no fk line records"},
  };
  vexa_test::LogCapture log(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  for (const auto& refused : kFiles) {
    vexa_test::WriteTextFile(file, refused.text);
    log.Clear();
    EXPECT_EQ(refused.status, Vgc_RestoreLowLevelLinkProfile(board.Handle(), file.c_str()));
    EXPECT_EQ(std::vector<std::string>{"|Low-level link profile refused: file '" + file + "' (" +
                                       std::to_string(refused.status) + "): " + refused.record},
              Suffixes(log.Texts("vexa.genicam.lib", kErrorLevel)));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, BoardConfigurationCheck, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
