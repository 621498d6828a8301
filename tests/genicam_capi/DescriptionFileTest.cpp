// Description files from disk (plain and zipped by the zip tool), disconnection, and the
// board's copy of the description: Vgc_connectCameraWithExternalXml, Vgc_disconnectCamera,
// Vgc_getGenICamXML, Vgc_setGenICamXML.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "capi/ApiTrace.h"
#include "vexa_test/InstallTree.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

// The board's copy of the description, through the size query and a buffer of that size.
std::string BoardCopy(VgcCameraHandle* camera) {
  size_t size = 12345;
  EXPECT_EQ(Vgc_getGenICamXML(camera, nullptr, &size), 0);
  std::string copy(size, 'x');
  EXPECT_EQ(Vgc_getGenICamXML(camera, &copy[0], &size), 0);
  EXPECT_EQ(size, copy.size());
  return copy;
}

// Description files of a test: the control description plain and zipped, and broken ones.
struct DescriptionFiles {
  DescriptionFiles() : folder("capi-xml") {
    vexa_test::WriteTextFile(plain, capi_test::ControlDescription());
    const std::string command = "/usr/bin/zip -q -j -9 " + zipped + " " + plain;
    EXPECT_EQ(std::system(command.c_str()), 0);
    vexa_test::WriteTextFile(empty, "");
    vexa_test::WriteTextFile(notGenICam, "<?xml version=\"1.0\"?><Other/>");
    std::string archive = vexa_test::ReadTextFile(zipped);
    archive[archive.size() / 2] ^= 0x55;  // the deflated entry is damaged
    vexa_test::WriteTextFile(damagedZip, archive);
  }
  vexa_test::TemporaryFolder folder;
  const std::string plain = folder / "camera.xml";
  const std::string zipped = folder / "camera.zip";
  const std::string empty = folder / "empty.xml";
  const std::string notGenICam = folder / "other.xml";
  const std::string damagedZip = folder / "damaged.zip";
};

// A file that exists but does not open for reading, for root as well: a socket.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path) : path_(path) {
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(0, bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  ~UnreadableFile() {
    close(socket_);
    unlink(path_.c_str());
  }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

 private:
  std::string path_;
  int socket_;
};

// A camera whose physical link is down: an external file needs none.
VgcCameraHandle* CameraWithoutLink(DoubleBoard& board) {
  VgcCameraHandle* camera = board.AddCamera(0);
  camera->SetLinkConnected(false);
  board.controller->PokeRegister(0, capi_test::kWidthAddress, 640);
  return camera;
}

TEST(DescriptionFiles, PlainAndZippedFilesConnectTheCamera) {
  DescriptionFiles files;
  for (const std::string& path : {files.plain, files.zipped}) {
    SCOPED_TRACE(path);
    DoubleBoard board;
    VgcCameraHandle* camera = CameraWithoutLink(board);
    ASSERT_EQ(Vgc_connectCameraWithExternalXml(camera, path.c_str()), 0);
    EXPECT_TRUE(camera->IsGenICamConnected());
    int64_t width = 0;
    EXPECT_EQ(Vgc_getIntegerValue(camera, "Width", &width), 0);
    EXPECT_EQ(width, 640);
    // The board keeps the file's bytes and a closing zero byte.
    EXPECT_EQ(BoardCopy(camera), vexa_test::ReadTextFile(path) + std::string(1, '\0'));
  }
}

// A file that is there but cannot be read is not found, as one that does not exist.
TEST(DescriptionFiles, UnreadableFileIsNotFound) {
  DescriptionFiles files;
  const std::string path = files.folder / "unreadable.xml";
  UnreadableFile unreadable(path);
  DoubleBoard board;
  VgcCameraHandle* camera = CameraWithoutLink(board);
  EXPECT_EQ(-1002, Vgc_connectCameraWithExternalXml(camera, path.c_str()));
  EXPECT_EQ(-1003, Vgc_LoadBoardConfiguration(board.board, path.c_str()));
}

TEST(DescriptionFiles, FailuresComeAsCodesAndOnlyAFailedBuildDropsTheNodeMap) {
  LibraryRecords records;
  DescriptionFiles files;
  DoubleBoard board;
  VgcCameraHandle* camera = CameraWithoutLink(board);
  struct Case {
    VgcCameraHandle* camera;
    const char* path;
    int32_t status;
    std::string message;  // the start of the failure line's message
    bool keepsNodeMap;
  };
  const std::string missing = files.folder / "missing.xml";
  // A link that points nowhere names no file; one to the description names it.
  const std::string dangling = files.folder / "dangling.xml";
  std::filesystem::create_symlink(missing, dangling);
  const std::string linked = files.folder / "linked.xml";
  std::filesystem::create_symlink(files.plain, linked);
  const Case cases[] = {
      {nullptr, files.plain.c_str(), -1000, "Invalid camera handle", true},
      {camera, nullptr, -1003, "Invalid file name", true},
      {camera, missing.c_str(), -1002, "File not found", true},
      {camera, dangling.c_str(), -1002, "File not found", true},
      {camera, files.empty.c_str(), -1006, "Failed to load file", true},
      {camera, files.folder.Path().c_str(), -1006, "Failed to load file", true},
      {camera, files.notGenICam.c_str(), -1999,
       "Failed to connect load node map from file: ", false},
      {camera, files.damagedZip.c_str(), -1999,
       "Failed to connect load node map from file: ", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message + (k.path != nullptr ? k.path : "(null)"));
    ASSERT_EQ(Vgc_connectCameraWithExternalXml(camera, files.plain.c_str()), 0);
    records.Clear();
    EXPECT_EQ(Vgc_connectCameraWithExternalXml(k.camera, k.path), k.status);
    bool logged = false;
    for (const std::string& m : records.Messages(5)) logged |= m.rfind(k.message, 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(camera->GetNodeMap() != nullptr, k.keepsNodeMap);
    EXPECT_EQ(camera->IsGenICamConnected(), k.keepsNodeMap);
  }
  EXPECT_EQ(Vgc_connectCameraWithExternalXml(camera, linked.c_str()), 0);
}

TEST(DescriptionFiles, DisconnectDropsTheNodeMapAndKeepsTheCopy) {
  DescriptionFiles files;
  DoubleBoard board;
  VgcCameraHandle* camera = CameraWithoutLink(board);
  ASSERT_EQ(Vgc_connectCameraWithExternalXml(camera, files.plain.c_str()), 0);
  EXPECT_EQ(Vgc_disconnectCamera(camera), 0);
  EXPECT_EQ(Vgc_disconnectCamera(camera), 0);
  EXPECT_EQ(camera->GetNodeMap(), nullptr);
  int64_t width = 0;
  EXPECT_EQ(Vgc_getIntegerValue(camera, "Width", &width), -1100);
  EXPECT_EQ(BoardCopy(camera).size(), capi_test::ControlDescription().size() + 1);
  EXPECT_EQ(Vgc_disconnectCamera(nullptr), -1000);
}

TEST(DescriptionFiles, TheBoardCopyFollowsTheBufferRules) {
  LibraryRecords records;
  DoubleBoard board;
  VgcCameraHandle* camera = board.AddCamera(0);
  char buffer[10];
  size_t size = 10;

  // No copy yet: size 0, and a buffer with room receives an empty text.
  buffer[0] = 'x';
  EXPECT_EQ(Vgc_getGenICamXML(camera, buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], '\0');

  ASSERT_EQ(Vgc_setGenICamXML(camera, "abc", 2), 0);
  struct Case {
    const char* description;
    bool withBuffer;
    size_t sizeIn;
    int32_t status;
    size_t sizeOut;
    std::string content;  // the buffer's first three bytes afterwards
  };
  const Case cases[] = {
      {"size query", false, 999, 0, 2, "xxx"},
      {"buffer too small", true, 1, -1991, 1, "xxx"},
      {"buffer of exactly the size", true, 2, 0, 2, "abx"},  // no zero byte appended
      {"larger buffer", true, 10, 0, 2, "abx"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.description);
    std::fill(buffer, buffer + sizeof buffer, 'x');
    size = k.sizeIn;
    EXPECT_EQ(Vgc_getGenICamXML(camera, k.withBuffer ? buffer : nullptr, &size), k.status);
    EXPECT_EQ(size, k.sizeOut);
    EXPECT_EQ(std::string(buffer, 3), k.content);
  }

  struct Refusal {
    int32_t status;
    int32_t expected;
    const char* message;  // empty: none written
  };
  records.Clear();
  const Refusal refusals[] = {
      {Vgc_getGenICamXML(camera, buffer, nullptr), -1014, "Invalid buffer size"},
      {Vgc_getGenICamXML(nullptr, buffer, &size), -1000, ""},
      {Vgc_setGenICamXML(camera, nullptr, 3), -1014, "Invalid buffer"},
      {Vgc_setGenICamXML(camera, "", 3), -1014, "Invalid buffer"},
      {Vgc_setGenICamXML(camera, "abc", 0), -1014, "Invalid buffer size"},
      {Vgc_setGenICamXML(nullptr, "abc", 3), -1000, ""},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(r.status, r.expected);
    if (r.message[0] != '\0') {
      EXPECT_TRUE(records.HasMessage(r.message, 5));
    }
  }
  // Failure lines of these two exports carry no argument text.
  for (const std::string& text : records.Texts(5))
    EXPECT_EQ(text.find(",handle="), std::string::npos);
  size = 10;
  EXPECT_EQ(Vgc_getGenICamXML(camera, buffer, &size), 0);
  EXPECT_EQ(size, 2u);
}

TEST(DescriptionFiles, ConnectionIsTracedWithTheFile) {
  using namespace vexa::genicam::capi;
  LibraryRecords records;
  DoubleBoard board;
  VgcCameraHandle* camera = board.AddCamera(0);
  EXPECT_EQ(Vgc_connectCameraWithExternalXml(camera, nullptr), -1003);
  EXPECT_EQ(records.Texts(),
            capi_test::ExpectedTrace("XmlExports.cpp", "Vgc_connectCameraWithExternalXml",
                                     ",handle=(struct VgcCameraHandle *)" + FormatPointer(camera),
                                     "File: (null)", ",return=-1003", "Invalid file name"));
  records.Clear();
  EXPECT_EQ(Vgc_disconnectCamera(camera), 0);
  EXPECT_EQ(records.Texts(),
            capi_test::ExpectedTrace("XmlExports.cpp", "Vgc_disconnectCamera",
                                     ",handle=(struct VgcCameraHandle *)" + FormatPointer(camera),
                                     "", ",return=0", ""));
}

}  // namespace
