// Board configurations, camera parameter files and connection profiles on the simulated
// CoaXPress board: a saved layout checked by xmllint and loaded back into a fresh board, files
// that are refused (unreadable, or naming what the board lacks) without touching the board, an
// old file with a group without links, parameter dumps saved and loaded through the exports,
// and a whole board brought up from a profile and taken down again.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CapiFixture.h"
#include "grabcore.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

using capi_test::LibraryRecords;
using vexa::core::plex::LibraryInitController;

constexpr const char* kEmptyProfile =
    "<cxpconfiguration links=\"4\" linkgroups=\"0\">\r\n</cxpconfiguration>\r\n";

// The simulated board 0, scanned, with its camera on port 0.
struct SimBoard {
  SimBoard() {
    grabber = Fg_Init(nullptr, 0);
    if (grabber == nullptr || Vgc_initBoard(grabber, 0, &board) != 0) return;
    scanned = Vgc_scanPorts(board, 0xF, 1000, 0) == 0 && Vgc_getCamera(board, 0, &camera) == 0;
  }
  ~SimBoard() {
    if (board != nullptr) Vgc_freeBoard(board);
    if (grabber != nullptr) Fg_FreeGrabber(grabber);
  }
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  Fg_Struct* grabber = nullptr;
  VgcBoardHandle* board = nullptr;
  VgcCameraHandle* camera = nullptr;
  bool scanned = false;
};

uint32_t Property(VgcCameraHandle* camera, const char* name, uint32_t link = UINT32_MAX) {
  uint32_t value = 0xDEAD;
  uint32_t type = 1;
  const int32_t status = Vgc_getCameraPropertyWithType(camera, name, &value, &type,
                                                       link == UINT32_MAX ? nullptr : &link);
  EXPECT_EQ(0, status) << name;
  return value;
}

// The layout properties of a camera as one text, for comparisons.
std::string Layout(VgcCameraHandle* camera) {
  std::string text;
  for (const char* name : {"NROFLINKS", "MASTERID", "STREAMPACKETSIZE", "LINKSPEED"}) {
    text += std::string(name) + "=" + std::to_string(Property(camera, name)) + " ";
  }
  for (uint32_t l = 0; l < Property(camera, "NROFLINKS"); ++l) {
    text += "link" + std::to_string(l) + ":" + std::to_string(Property(camera, "FGPORT", l)) + "/" +
            std::to_string(Property(camera, "APPLETPORT", l)) + "/" +
            std::to_string(Property(camera, "MASTERLINK", l)) + " ";
  }
  return text;
}

bool XmlLintAccepts(const std::string& path) {
  return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

TEST(BoardConfiguration, SavedLayoutLoadsIntoAFreshBoardAndSavesTheSameFile) {
  vexa_test::TemporaryFolder folder;
  std::string saved;
  std::string layout;
  {
    SimBoard sim;
    ASSERT_TRUE(sim.scanned);
    layout = Layout(sim.camera);
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, (folder / "board.xml").c_str()));
    saved = vexa_test::ReadTextFile(folder / "board.xml");
  }
  EXPECT_TRUE(XmlLintAccepts(folder / "board.xml")) << saved;
  EXPECT_NE(std::string::npos, saved.find("\r\n"));
  for (size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1)) {
    ASSERT_EQ('\r', saved[at - 1]) << "bare line feed at " << at;
  }

  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, grabber);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, Vgc_initBoard(grabber, 0, &board));
  EXPECT_EQ(0, Vgc_LoadBoardConfiguration(board, (folder / "board.xml").c_str()));
  ASSERT_EQ(1, Vgc_getCameraCount(board));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(board, 0, &camera));
  EXPECT_EQ(layout, Layout(camera));
  // Once its links are up the camera is saved again, to the same file.
  ASSERT_EQ(0, Vgc_LinkConnect(board, camera));
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, (folder / "again.xml").c_str()));
  EXPECT_EQ(saved, vexa_test::ReadTextFile(folder / "again.xml"));
  Vgc_freeBoard(board);
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

// Every camera property written with a value beyond its range or list, or one the camera
// refuses (the linked camera is asked at once): the code, one record that names the property and
// why, and nothing taken: the camera's properties read, and a board configuration saves, what
// they did before.
TEST(CameraPropertiesRefused, NothingIsTakenReadOrSaved) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const std::string layout = Layout(sim.camera);
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, (folder / "before.xml").c_str()));
  constexpr uint32_t kNone = UINT32_MAX;
  const struct {
    const char* name;
    uint32_t value;
    uint32_t link;
    int32_t code;
    const char* why;
  } cases[] = {
      {"STREAMPACKETSIZE", 0xFFFFFFFF, kNone, -1205, "4-byte words"},
      {"STREAMPACKETSIZE", 1, kNone, -1205, "4-byte words"},
      {"STREAMPACKETSIZE", 16384, kNone, -1205, "the camera on port 0 refuses it"},
      {"STREAMPACKETSIZE", 60, kNone, -1205, "the camera on port 0 refuses it"},
      {"LINKSPEED", 3000, kNone, -1200, "1250, 2500, 3125, 5000, 6250, 10000 and 12500"},
      {"LINKSPEED", 0, kNone, -1200, "1250, 2500, 3125"},
      {"NROFLINKS", 5, kNone, -1991, "0 to 4 links"},
      {"MASTERLINK", 1, kNone, -1201, "the master link is link 0"},
      {"EXTENSIONLINK", 0, kNone, -1201, "link 0 is the master link"},
      {"FGPORT", 1, kNone, -1991, "a link index as its argument"},
      {"FGPORT", 1, 4, -1991, "links 0 to 3"},
      {"FGPORT", 4, 0, -1991, "port of a link is 0 to 3"},
      {"APPLETPORT", 4, 0, -1991, "applet port of a link is 0 to 3"},
      {"LINKORDERINDEX", 2, 1, -1991, "its link index, 1"},
      {"LINKORDERINDEX", 0, kNone, -1101, "the link index as its argument"},
      {"APPLETMASTERID", 3, 4, -1991, "links 0 to 3"},
      {"APPLETLINKORDERINDEX", 4, 0, -1991, "applet link order index of a link is 0 to 3"},
      {"CONNECTED", 1, kNone, -1101, "no camera property of that name"},
  };
  LibraryRecords records;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " link " +
                 std::to_string(c.link));
    records.Clear();
    uint32_t value = c.value;
    uint32_t link = c.link;
    EXPECT_EQ(c.code, Vgc_setCameraPropertyWithType(sim.camera, c.name, &value, 1,
                                                    c.link == kNone ? nullptr : &link));
    const std::vector<std::string> refusals = records.Messages(5);
    ASSERT_EQ(1u, refusals.size()) << ::testing::PrintToString(refusals);
    EXPECT_NE(std::string::npos,
              refusals[0].find("Vgc_setCameraPropertyWithType: " + std::string(c.name)))
        << refusals[0];
    EXPECT_NE(std::string::npos, refusals[0].find(c.why)) << refusals[0];
    EXPECT_NE(std::string::npos, refusals[0].find("(" + std::to_string(c.code) + ")"))
        << refusals[0];
    EXPECT_EQ(layout, Layout(sim.camera));
  }
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, (folder / "after.xml").c_str()));
  EXPECT_EQ(vexa_test::ReadTextFile(folder / "before.xml"),
            vexa_test::ReadTextFile(folder / "after.xml"));
  // A size the camera takes is taken, and read and saved so.
  uint32_t taken = 4096;
  ASSERT_EQ(0, Vgc_setCameraPropertyWithType(sim.camera, "STREAMPACKETSIZE", &taken, 1, nullptr));
  EXPECT_EQ(4096u, Property(sim.camera, "STREAMPACKETSIZE"));
}

// A camera that is not linked takes a stream packet size at its link connection: one it refuses
// there is not kept (nor saved); the camera's own size is, and the refusal is told.
TEST(CameraPropertiesRefused, ASizeRefusedAtTheLinkConnectionLeavesTheCamerasOwn) {
  vexa_test::TemporaryFolder folder;
  std::string saved;
  {
    SimBoard sim;
    ASSERT_TRUE(sim.scanned);
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, (folder / "board.xml").c_str()));
    saved = vexa_test::ReadTextFile(folder / "board.xml");
  }
  const std::string attribute = "streampacketsize=\"";
  const size_t at = saved.find(attribute);
  ASSERT_NE(std::string::npos, at) << saved;
  const size_t end = saved.find('"', at + attribute.size());
  const std::string own = saved.substr(at + attribute.size(), end - at - attribute.size());
  const auto withSize = [&](const char* size) {
    std::string text = saved;
    text.replace(at + attribute.size(), own.size(), size);
    return text;
  };
  vexa_test::WriteTextFile(folder / "refused.xml", withSize("16384"));
  vexa_test::WriteTextFile(folder / "odd.xml", withSize("4094"));

  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, grabber);
  // A size of no whole 4-byte words is no connection profile to bring a board up from,
  VgcConnectionProfile* profile = nullptr;
  EXPECT_EQ(-1205, Vgc_LoadConnectionProfile(grabber, (folder / "odd.xml").c_str(), &profile));
  EXPECT_EQ(nullptr, profile);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, Vgc_initBoard(grabber, 0, &board));
  // and no file to load.
  LibraryRecords records;
  EXPECT_EQ(-1205, Vgc_LoadBoardConfiguration(board, (folder / "odd.xml").c_str()));
  const std::vector<std::string> odd = records.Messages(5);
  ASSERT_EQ(1u, odd.size()) << ::testing::PrintToString(odd);
  EXPECT_NE(std::string::npos, odd[0].find("STREAMPACKETSIZE 4094: a CoaXPress stream packet"))
      << odd[0];
  EXPECT_EQ(0, Vgc_getCameraCount(board));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, (folder / "refused.xml").c_str()));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(board, 0, &camera));
  EXPECT_EQ(16384u, Property(camera, "STREAMPACKETSIZE"));  // not linked yet: not asked yet
  vexa_test::LogCapture capture(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  EXPECT_EQ(0, Vgc_LinkConnect(board, camera));
  const std::vector<std::string> refusals = capture.TakeErrors();
  ASSERT_EQ(1u, refusals.size()) << ::testing::PrintToString(refusals);
  EXPECT_NE(std::string::npos,
            refusals[0].find("The camera on port 0 refuses the stream packet size 16384"))
      << refusals[0];
  EXPECT_EQ(std::to_string(Property(camera, "STREAMPACKETSIZE")), own);
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, (folder / "again.xml").c_str()));
  EXPECT_EQ(saved, vexa_test::ReadTextFile(folder / "again.xml"));
  Vgc_freeBoard(board);
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

// The layouts of all the board's cameras and whether each is connected, by camera index.
std::string BoardLayout(VgcBoardHandle* board) {
  std::string text;
  for (int32_t index = 0; index < Vgc_getCameraCount(board); ++index) {
    VgcCameraHandle* camera = nullptr;
    EXPECT_EQ(0, Vgc_getCameraByIndex(board, static_cast<uint32_t>(index), &camera));
    if (camera == nullptr) continue;
    text += Layout(camera) + "CONNECTED=" + std::to_string(Property(camera, "CONNECTED")) + "\n";
  }
  return text;
}

// A valid profile of the given link groups.
std::string Profile(const std::vector<std::string>& groups) {
  std::string text =
      "<cxpconfiguration links=\"4\" linkgroups=\"" + std::to_string(groups.size()) + "\">\r\n";
  for (const std::string& group : groups) text += group;
  return text + "</cxpconfiguration>\r\n";
}

// A file that cannot be used, or that names what the board lacks, changes nothing: the scanned
// cameras, their properties and the handle taken before stay.
TEST(BoardConfiguration, UnusableFilesLeaveTheBoardAsItWas) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const std::string layout = Layout(sim.camera);
  const std::string boardLayout = BoardLayout(sim.board);
  const std::string valid = folder / "valid.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, valid.c_str()));
  const std::string text = vexa_test::ReadTextFile(valid);
  vexa_test::WriteTextFile(folder / "truncated.xml", text.substr(0, text.size() / 2));
  vexa_test::WriteTextFile(folder / "root.xml", "<clhs links=\"4\" linkgroups=\"0\"></clhs>");
  vexa_test::WriteTextFile(folder / "empty.xml", "");
  // The board has ports 0 to 3.
  const std::string onPort0 =
      "<linkgroup masterId=\"1\"><link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"0\"/></linkgroup>";
  vexa_test::WriteTextFile(
      folder / "first_lacks.xml",
      Profile({"<linkgroup masterId=\"5\"><link phyIndex=\"4\" fkIndex=\"0\"/></linkgroup>"}));
  vexa_test::WriteTextFile(
      folder / "later_lacks.xml",
      Profile({onPort0,
               "<linkgroup masterId=\"2\"><link phyIndex=\"1\" fkIndex=\"0\"/>"
               "<link phyIndex=\"2\" fkIndex=\"4\" linkIndex=\"1\"/></linkgroup>"}));
  vexa_test::WriteTextFile(
      folder / "master_in_slot_1.xml",
      Profile({onPort0,
               "<linkgroup masterId=\"2\"><link phyIndex=\"1\" fkIndex=\"1\"/>"
               "<link phyIndex=\"2\" fkIndex=\"2\" isMaster=\"1\"/></linkgroup>"}));
  vexa_test::WriteTextFile(
      folder / "no_master_id.xml",
      Profile({onPort0,
               "<linkgroup><link phyIndex=\"1\" fkIndex=\"1\" linkIndex=\"1\"/>"
               "</linkgroup>"}));
  const struct {
    const char* file;
    int32_t status;
  } kCases[] = {{"truncated.xml", -1014},
                {"root.xml", -1014},
                {"empty.xml", -1014},
                {"missing.xml", -1003},
                {"first_lacks.xml", -1998},
                {"later_lacks.xml", -1998},
                // On a CoaXPress board a group without its master link (slot 0) is refused whatever
                // its master id.
                {"master_in_slot_1.xml", -1201},
                {"no_master_id.xml", -1201}};
  for (const auto& test : kCases) {
    EXPECT_EQ(test.status, Vgc_LoadBoardConfiguration(sim.board, (folder / test.file).c_str()))
        << test.file;
    EXPECT_EQ(boardLayout, BoardLayout(sim.board)) << test.file;
    EXPECT_EQ(layout, Layout(sim.camera)) << test.file;
  }
  EXPECT_EQ(-1003, Vgc_LoadBoardConfiguration(sim.board, nullptr));
  EXPECT_EQ(boardLayout, BoardLayout(sim.board));

  vexa_test::WriteTextFile(folder / "none.xml", kEmptyProfile);
  EXPECT_EQ(0, Vgc_LoadBoardConfiguration(sim.board, (folder / "none.xml").c_str()));
  EXPECT_EQ(0, Vgc_getCameraCount(sim.board));
}

// A file saved before links were kept in their slots holds, for a camera whose master link is on
// another board, a group without links: that group is skipped with a record, the others load.
TEST(BoardConfiguration, OldFileWithAGroupWithoutLinksLoadsTheOtherGroups) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const std::string layout = Layout(sim.camera);
  const std::string valid = folder / "valid.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, valid.c_str()));
  std::string text = vexa_test::ReadTextFile(valid);
  const size_t groups = text.find("<linkgroup ");
  ASSERT_NE(std::string::npos, groups);
  text.insert(groups,
              "<linkgroup masterId=\"261\" speed=\"10000\" streampacketsize=\"2048\">\r\n"
              "\t</linkgroup>\r\n\t");
  text.replace(text.find("linkgroups=\"1\""), 14, "linkgroups=\"2\"");
  vexa_test::WriteTextFile(folder / "old.xml", text);

  LibraryRecords records;
  EXPECT_EQ(0, Vgc_LoadBoardConfiguration(sim.board, (folder / "old.xml").c_str())) << text;
  EXPECT_TRUE(records.HasMessage("Link group 0 has no link on this board, skipped", 2));
  ASSERT_EQ(1, Vgc_getCameraCount(sim.board));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(sim.board, 0, &camera));
  EXPECT_EQ(layout, Layout(camera));
}

TEST(CameraParameters, SavedValuesAreSetAgainByTheLoad) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  ASSERT_EQ(0, Vgc_setIntegerValue(sim.camera, "Width", 1024));
  ASSERT_EQ(0, Vgc_setEnumerationValue(sim.camera, "AcquisitionMode", "SingleFrame"));
  const std::string file = folder / "camera.txt";
  ASSERT_EQ(0, Vgc_SaveCameraParameters(sim.camera, file.c_str()));
  EXPECT_EQ(0u, vexa_test::ReadTextFile(file).rfind("# --- GenICam parameter dump\r\n\r\n", 0));

  ASSERT_EQ(0, Vgc_setIntegerValue(sim.camera, "Width", 512));
  ASSERT_EQ(0, Vgc_setEnumerationValue(sim.camera, "AcquisitionMode", "Continuous"));
  EXPECT_EQ(0, Vgc_LoadCameraParameters(sim.camera, file.c_str(), 1));
  int64_t width = 0;
  EXPECT_EQ(0, Vgc_getIntegerValue(sim.camera, "Width", &width));
  EXPECT_EQ(1024, width);
  const char* mode = nullptr;
  EXPECT_EQ(0, Vgc_getEnumerationValueAsString(sim.camera, "AcquisitionMode", &mode));
  EXPECT_STREQ("SingleFrame", mode);
}

// Bit 0 of the flags makes the first feature that cannot be set end the load; the features
// before it stay set.
TEST(CameraParameters, StopOnFailureSwitch) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  const std::string file = folder / "camera.txt";
  // A load that stops names the file and the feature it stopped at, in one error record.
  const struct {
    const char* text;
    uint32_t flags;
    int32_t status;
    int64_t width;
    const char* stoppedAt;  // null: no error record
  } kCases[] = {
      {"Width=800\nNoSuchFeature=1\nWidth=640\n", 0, 0, 640, nullptr},
      {"Width=800\nNoSuchFeature=1\nWidth=640\n", 1, -1102, 800, "NoSuchFeature"},
      {"Width=800\r\nWidth=1000\r\nWidth=640\r\n", 0, 0, 640, nullptr},  // 1000: off the increment
      {"Width=800\r\nWidth=1000\r\nWidth=640\r\n", 0xFFFFFFFF, -1102, 800, "Width"},
      {"# Width=16\nno value line\nWidth = 960 \n", 1, 0, 960, nullptr},
  };
  LibraryRecords records;
  for (const auto& test : kCases) {
    ASSERT_EQ(0, Vgc_setIntegerValue(sim.camera, "Width", 512));
    vexa_test::WriteTextFile(file, test.text);
    records.Clear();
    EXPECT_EQ(test.status, Vgc_LoadCameraParameters(sim.camera, file.c_str(), test.flags))
        << test.text << test.flags;
    EXPECT_EQ(test.stoppedAt == nullptr
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"Camera parameter file refused: file '" + file +
                                             "' (-1102): feature " + test.stoppedAt +
                                             " cannot be found or set, and the load stops at the "
                                             "first such feature"},
              records.Messages(5));
    int64_t width = 0;
    EXPECT_EQ(0, Vgc_getIntegerValue(sim.camera, "Width", &width));
    EXPECT_EQ(test.width, width) << test.text << test.flags;
  }
}

TEST(CameraParameters, RefusedArguments) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const std::string file = folder / "camera.txt";
  EXPECT_EQ(-1100, Vgc_SaveCameraParameters(sim.camera, file.c_str()));  // not connected
  EXPECT_EQ(-1100, Vgc_LoadCameraParameters(sim.camera, file.c_str(), 0));
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  EXPECT_EQ(-1003, Vgc_LoadCameraParameters(sim.camera, file.c_str(), 0));  // no such file
  EXPECT_EQ(-1003, Vgc_SaveCameraParameters(sim.camera, (folder / "no/dir.txt").c_str()));
  // A link that leads into a folder that does not exist names no place either.
  const std::string dangling = folder / "dangling.txt";
  ASSERT_EQ(0, symlink((folder / "no/dir.txt").c_str(), dangling.c_str()));
  EXPECT_EQ(-1003, Vgc_SaveCameraParameters(sim.camera, dangling.c_str()));
  EXPECT_EQ(-1003, Vgc_SaveCameraParameters(sim.camera, ""));
  EXPECT_EQ(-1006, Vgc_SaveCameraParameters(sim.camera, "/dev/full"));  // the dump is lost
  EXPECT_EQ(-1003, Vgc_LoadCameraParameters(sim.camera, nullptr, 0));
  EXPECT_EQ(-1000, Vgc_SaveCameraParameters(nullptr, file.c_str()));
  EXPECT_EQ(-1000, Vgc_LoadCameraParameters(nullptr, file.c_str(), 0));
}

// A parameter file that cannot be opened or made where the kernel refuses it answers -1003, as
// one in a folder that does not exist does, and leaves a file there as it was: on a read-only
// file system (made where the test may mount one), and in a folder the test may not write (where
// it runs as another user than root, whom the folder's mode does not stop).
TEST(CameraParameters, AFileThatCannotBeOpenedOrMadeAnswersMinus1003) {
  vexa_test::TemporaryFolder folder;
  SimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  const std::string place = folder / "place";
  ASSERT_EQ(0, mkdir(place.c_str(), 0755));
  const std::string existing = place + "/existing.txt";
  const std::string earlier = "Width=8\r\n";
  // A new file and the existing one, where the kernel refuses both.
  const auto expectRefused = [&] {
    EXPECT_EQ(-1003, Vgc_SaveCameraParameters(sim.camera, (place + "/new.txt").c_str()));
    EXPECT_EQ(-1003, Vgc_SaveCameraParameters(sim.camera, existing.c_str()));
    EXPECT_EQ(earlier, vexa_test::ReadTextFile(existing));
  };
  bool refused = false;
  if (mount("tmpfs", place.c_str(), "tmpfs", 0, "size=64k") == 0) {
    vexa_test::WriteTextFile(existing, earlier);
    ASSERT_EQ(0, mount("tmpfs", place.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"));
    expectRefused();
    EXPECT_EQ(0, umount(place.c_str()));
    refused = true;
  }
  if (geteuid() != 0) {
    vexa_test::WriteTextFile(existing, earlier);
    ASSERT_EQ(0, chmod(existing.c_str(), 0444));
    ASSERT_EQ(0, chmod(place.c_str(), 0555));
    expectRefused();
    ASSERT_EQ(0, chmod(place.c_str(), 0755));
    refused = true;
  }
  if (!refused) GTEST_SKIP() << "neither a mount nor a folder the test may not write";
}

TEST(ConnectionProfile, BringsTheBoardUpAndTakesItDown) {
  vexa_test::TemporaryFolder folder;
  const std::string file = folder / "board.xml";
  {
    SimBoard sim;
    ASSERT_TRUE(sim.scanned);
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, file.c_str()));
  }
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, grabber);
  const int64_t countBefore = LibraryInitController::GetUseCount();
  VgcConnectionProfile* profile = nullptr;
  ASSERT_EQ(0, Vgc_LoadConnectionProfile(grabber, file.c_str(), &profile));
  ASSERT_NE(nullptr, profile);
  EXPECT_EQ(countBefore + 1, LibraryInitController::GetUseCount());  // held by its board
  ASSERT_EQ(1, profile->cameraCount);
  EXPECT_EQ(3u, profile->results[0]);
  ASSERT_NE(nullptr, profile->cameras[0]);
  ASSERT_NE(nullptr, profile->cameraInfos[0]);
  EXPECT_STRNE("", profile->cameraInfos[0]->DeviceVendorName);
  int64_t width = 0;
  EXPECT_EQ(0, Vgc_getIntegerValue(profile->cameras[0], "Width", &width));
  EXPECT_GT(width, 0);
  EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  EXPECT_EQ(countBefore, LibraryInitController::GetUseCount());

  // No link groups: no cameras, arrays without entries; unloading frees the board.
  vexa_test::WriteTextFile(folder / "none.xml", kEmptyProfile);
  ASSERT_EQ(0, Vgc_LoadConnectionProfile(grabber, (folder / "none.xml").c_str(), &profile));
  EXPECT_EQ(0, profile->cameraCount);
  EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  EXPECT_EQ(countBefore, LibraryInitController::GetUseCount());

  // A file that is not there hands nothing out and keeps no board; the exports it goes
  // through trace themselves, and the board configuration's load names the file and why.
  LibraryRecords records;
  profile = reinterpret_cast<VgcConnectionProfile*>(&width);
  EXPECT_EQ(-1003, Vgc_LoadConnectionProfile(grabber, (folder / "x.xml").c_str(), &profile));
  EXPECT_EQ(nullptr, profile);
  EXPECT_EQ(countBefore, LibraryInitController::GetUseCount());
  const std::vector<std::string> calls = {
      "Entering Vgc_initBoardEx", "Leaving Vgc_initBoardEx",
      "Board configuration refused: file '" + (folder / "x.xml") +
          "' (-1003): it cannot be opened (No such file or directory)",
      "Entering Vgc_freeBoard", "Leaving Vgc_freeBoard"};
  EXPECT_EQ(calls, records.Messages());
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

// A camera whose link does not come up is reported in the results; the load still succeeds.
TEST(ConnectionProfile, CameraWithoutLinkIsReported) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(
      folder / "port3.xml",
      "<cxpconfiguration links=\"4\" linkgroups=\"1\">\r\n"
      "\t<linkgroup masterId=\"7\" speed=\"3125\" streampacketsize=\"1024\">\r\n"
      "\t\t<link phyIndex=\"3\" fkIndex=\"3\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
      "\t</linkgroup>\r\n</cxpconfiguration>\r\n");
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, grabber);
  VgcConnectionProfile* profile = nullptr;
  ASSERT_EQ(0, Vgc_LoadConnectionProfile(grabber, (folder / "port3.xml").c_str(), &profile));
  ASSERT_EQ(1, profile->cameraCount);
  EXPECT_NE(nullptr, profile->cameras[0]);
  EXPECT_EQ(1u, profile->results[0]);
  EXPECT_EQ(nullptr, profile->cameraInfos[0]);
  EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

}  // namespace
