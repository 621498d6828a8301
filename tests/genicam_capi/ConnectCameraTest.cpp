// Camera connection: the description fetched over the CoaXPress URL (its forms, plain and
// zipped files, zipped by the zip tool) and over the GenCP manifest, the read piece sizes, and
// the malformed, oversized and corrupt cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CapiFixture.h"
#include "vexa_test/InstallTree.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

constexpr uint64_t kUrlAddress = 0x8000;
constexpr uint64_t kFileAddress = 0x10000;

// Formats value as lower-case hexadecimal with no prefix, the form the URL fields take below; for
// example 4096 gives "1000" and kFileAddress gives "10000".
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The feature description with its empty ToolTip blanked, as the board keeps it.
std::string BlankedDescription() {
  std::string xml = capi_test::FeatureDescription();
  const std::string empty = "<ToolTip></ToolTip>";
  // Each match is overwritten by spaces of the same length (19 for this tag), so the string keeps
  // its size. The search restarts at the same position because the blanked text can no longer
  // match there.
  for (size_t at = xml.find(empty); at != std::string::npos; at = xml.find(empty, at)) {
    xml.replace(at, empty.size(), std::string(empty.size(), ' '));
  }
  return xml;
}

// The feature description zipped by the zip tool (level 0: stored, else deflated).
std::string ZippedDescription(bool stored) {
  vexa_test::TemporaryFolder folder("capi-zip");
  vexa_test::WriteTextFile(folder / "camera.xml", capi_test::FeatureDescription());
  // -j stores the file without its folder path and -q silences output. -0 versus -9 picks storing
  // versus the strongest deflation. A nonzero exit fails the test, but the archive is still read
  // and returned.
  const std::string command = std::string("/usr/bin/zip -q -j ") + (stored ? "-0 " : "-9 ") +
                              folder / "camera.zip" + " " + folder / "camera.xml";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return vexa_test::ReadTextFile(folder / "camera.zip");
}

// A CoaXPress camera on port 0 whose bootstrap registers point at url and whose memory holds
// file at kFileAddress.
struct CxpCamera {
  explicit CxpCamera(const std::string& url, const std::string& file) {
    camera = fixture.AddCamera(0);
    auto* c = fixture.controller;
    // These two bootstrap registers make the URL's location readable. The URL is written with its
    // terminating NUL (size + 1 bytes), and the file bytes are written without one.
    c->PokeRegister(0, 0x0008, 1);
    c->PokeRegister(0, 0x0018, kUrlAddress);
    c->PokeMemory(0, kUrlAddress, url.c_str(), url.size() + 1);
    c->PokeMemory(0, kFileAddress, file.data(), file.size());
    // Clearing the calls recorded during setup leaves only the connection's own WriteRegister and
    // ReadMemoryRaw calls for the checks.
    fixture.controller->ClearCalls();
  }
  std::string StoredDescription() const {
    size_t size = 0;
    // The first call, with a null buffer, only reports the size; the second fills a buffer of that
    // size.
    EXPECT_EQ(fixture.board->GetGenICamXml(nullptr, &size), 0);
    std::string copy(size, '\0');
    EXPECT_EQ(fixture.board->GetGenICamXml(&copy[0], &size), 0);
    return copy;
  }
  // Lengths of the reads at or above the file's address.
  std::vector<uint32_t> FileReadLengths() const {
    std::vector<uint32_t> lengths;
    for (const auto& call : fixture.controller->CallsOf("ReadMemoryRaw")) {
      // Filtering at kFileAddress drops the URL reads, since kUrlAddress lies below it.
      if (call.address >= kFileAddress) lengths.push_back(call.length);
    }
    return lengths;
  }
  DoubleBoard fixture;
  VgcCameraHandle* camera = nullptr;
};

void ExpectConnectedWithWidth(VgcCameraHandle* camera, int64_t expected) {
  int64_t width = 0;
  EXPECT_EQ(Vgc_getIntegerValue(camera, "Width", &width), 0);
  EXPECT_EQ(width, expected);
}

// Each case builds a fresh CxpCamera, so no reads, writes or stored description carry over from an
// earlier route.
TEST(ConnectCamera, CoaXPressUrlRoutes) {
  const std::string plain = capi_test::FeatureDescription();
  const std::string deflated = ZippedDescription(false);
  const std::string stored = ZippedDescription(true);
  struct Route {
    const char* what;
    std::string url;
    std::string file;
  };
  // Every route means address 0x10000 with the file's size as length, written with a lower-case
  // scheme, 0x/0X prefixes, spaces around the fields or a control byte in the address. The two
  // archive routes show that the file's content, not its extension, decides whether it is
  // unzipped. The control-byte literal is split because "\x01" followed by "0000" in one literal
  // would be read as one longer hex escape.
  const Route routes[] = {
      {"plain file", "Local:camera.xml;10000;" + Hex(plain.size()), plain},
      {"lower-case scheme, 0x prefixes", "local:camera.xml;0x10000;0X" + Hex(plain.size()), plain},
      {"deflated archive", "Local:camera.zip;10000;" + Hex(deflated.size()), deflated},
      {"stored archive named xml", "Local:camera.xml;10000;" + Hex(stored.size()), stored},
      {"plain file named zip", "LOCAL:camera.zip;  10000;" + Hex(plain.size()) + "  ", plain},
      {"control byte inside the address",
       "Local:camera.xml;1\x01"
       "0000;" +
           Hex(plain.size()),
       plain},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.what);
    CxpCamera c(route.url, route.file);
    // The Width value checked after connecting is expected to come from register 0x1000, so the
    // value poked here is the one ExpectConnectedWithWidth must see.
    c.fixture.controller->PokeRegister(0, 0x1000, 1920);
    ASSERT_EQ(Vgc_connectCamera(c.camera), 0);
    EXPECT_TRUE(c.camera->IsGenICamConnected());
    // Plain or zipped, the stored copy must equal the description with its empty ToolTip blanked.
    EXPECT_EQ(c.StoredDescription(), BlankedDescription());
    ExpectConnectedWithWidth(c.camera, 1920);
    // The manifest selector is the only camera write.
    const auto writes = c.fixture.controller->CallsOf("WriteRegister");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, 0x000Cu);
    EXPECT_EQ(writes[0].value, 0u);
  }
}

TEST(ConnectCamera, FileIsReadInPiecesOfTheControlPacketSize) {
  const std::string plain = capi_test::FeatureDescription();
  const std::string url = "Local:camera.xml;10000;" + Hex(plain.size());
  struct Case {
    uint32_t recorded;   // control packet size of the scan
    uint32_t bootstrap;  // ControlPacketSizeMax of the camera
    uint32_t piece;
  };
  // The first two cases set only the scan's recorded packet size and the last two only the
  // camera's bootstrap maximum. Each case gives the expected length of the first file read.
  for (const Case& k :
       {Case{1024, 0, 488}, Case{64, 0, 104}, Case{0, 200, 176}, Case{0, 16, 104}}) {
    SCOPED_TRACE(k.recorded);
    CxpCamera c(url, plain);
    c.camera->SetControlPacketSize(k.recorded);
    c.fixture.controller->PokeRegister(0, 0x400C, k.bootstrap);
    ASSERT_EQ(Vgc_connectCamera(c.camera), 0);
    const auto lengths = c.FileReadLengths();
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(lengths.front(), k.piece);
    uint64_t total = 0;
    for (uint32_t length : lengths) total += length;
    // For example, a 1001-byte file expects reads totalling (1001 + 3) / 4 * 4 = 1004 bytes.
    EXPECT_EQ(total, (plain.size() + 3) / 4 * 4);  // the last piece widened to whole words
  }
}

TEST(ConnectCamera, GenCpManifestRoute) {
  const std::string zipped = ZippedDescription(false);
  DoubleBoard fixture(kInterfaceClhs);
  VgcCameraHandle* camera = fixture.AddCamera(0);
  auto* c = fixture.controller;
  const uint64_t table = 0x4000;
  // The manifest table address is stored big-endian at 0x01D0, here 0x4000. The table starts with
  // a big-endian entry count of 1, followed by one 64-byte entry.
  const uint8_t tableAddress[8] = {0, 0, 0, 0, 0, 0, 0x40, 0x00};
  c->PokeMemory(0, 0x01D0, tableAddress, 8);
  const uint8_t count[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  c->PokeMemory(0, table, count, 8);
  uint8_t entry[64] = {};
  entry[0] = 0;  // version 1.2.0
  entry[2] = 2;
  entry[3] = 1;
  entry[4] = 0x41;      // ZIP (low six bits 1)
  entry[8 + 5] = 0x01;  // address 0x10000, big-endian
  // Only the two low bytes of the size field are filled, so this setup holds only while the zipped
  // description stays under 65536 bytes.
  entry[16 + 6] = static_cast<uint8_t>(zipped.size() >> 8);
  entry[16 + 7] = static_cast<uint8_t>(zipped.size());
  c->PokeMemory(0, table + 8, entry, sizeof entry);
  c->PokeMemory(0, kFileAddress, zipped.data(), zipped.size());
  c->PokeRegister(0, 0x1000, 800);

  LibraryRecords records;
  records.SetLevel(1);
  ASSERT_EQ(Vgc_connectCamera(camera), 0);
  ExpectConnectedWithWidth(camera, 800);
  bool sawUrl = false;
  // A level-3 message must name the file derived from the entry, the archive length in decimal and
  // the address in hexadecimal.
  for (const std::string& m : records.Messages(3)) {
    sawUrl |= m == "Retrieved XML file: ManifestXmlFile_1.2.0.zip; Length: " +
                       std::to_string(zipped.size()) + " bytes; Address: 0x10000";
  }
  EXPECT_TRUE(sawUrl);

  // A table address of 0 ends the connection before any further read.
  const uint8_t none[8] = {};
  c->PokeMemory(0, 0x01D0, none, 8);
  // Clearing calls before the second connect makes the read count cover only that attempt.
  c->ClearCalls();
  EXPECT_EQ(Vgc_connectCamera(camera), -1999);
  EXPECT_TRUE(records.HasMessage("Invalid XML manifest table offset", 5));
  EXPECT_EQ(c->CallsOf("ReadMemoryRaw").size(), 2u);  // GenCP version and table address
}

TEST(ConnectCamera, FaultyDescriptionsGiveCodes) {
  const std::string plain = capi_test::FeatureDescription();
  std::string corrupt = ZippedDescription(false);
  corrupt.resize(40);  // the local header survives, the central directory does not
  struct Case {
    const char* what;
    std::string url;
    std::string file;
    int32_t status;
    std::string message;
  };
  // The malformed URLs fail parsing with -1999. A length of ffffffff (4294967295) fails with
  // -1009. The last case names no message, so only its status and disconnected state are checked.
  const Case cases[] = {
      {"address of nine digits", "Local:a.xml;100000000;10", plain, -1999,
       "Invalid format of XML URL"},
      {"single separator", "Local:a.xml;10000", plain, -1999, "Invalid format of XML URL"},
      {"empty length", "Local:a.xml;10000;", plain, -1999, "Invalid format of XML URL"},
      {"no digits", "Local:a.xml;zz;10", plain, -1999, "Invalid format of XML URL"},
      {"other scheme", "http://camera/a.xml", plain, -1999, "No valid XML URL found"},
      {"oversized length", "Local:a.xml;10000;ffffffff", plain, -1009,
       "XML file length 4294967295 exceeds the limit"},
      {"corrupt archive", "Local:a.zip;10000;" + Hex(corrupt.size()), corrupt, -1999,
       "Failed to unzip XML from camera"},
      {"not a description", "Local:a.xml;10000;10", "0123456789abcdef", -1999, ""},
  };
  LibraryRecords records;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CxpCamera c(k.url, k.file);
    // Clearing before each connect keeps a message logged by an earlier case from satisfying this
    // case's HasMessage.
    records.Clear();
    EXPECT_EQ(Vgc_connectCamera(c.camera), k.status);
    EXPECT_FALSE(c.camera->IsGenICamConnected());
    if (!k.message.empty()) {
      EXPECT_TRUE(records.HasMessage(k.message, 5));
    }
  }
}

TEST(ConnectCamera, CameraStateFailures) {
  LibraryRecords records;
  CxpCamera c("Local:a.xml;10000;10", "x");
  // Each later step keeps the earlier faults in place, so the codes show the order of checks. An
  // unsynchronized link is reported as a register read failure even while the URL address is still
  // 0, and a missing link connection is reported before either.
  c.fixture.controller->PokeRegister(0, 0x0018, 0);
  EXPECT_EQ(Vgc_connectCamera(c.camera), -1999);
  EXPECT_TRUE(records.HasMessage("Invalid XML URL address", 5));

  c.fixture.controller->SetLinkSynchronized(0, false);
  EXPECT_EQ(Vgc_connectCamera(c.camera), -1202);
  EXPECT_TRUE(records.HasMessage("Failed to read register: XML Manifest Size BSR", 5));

  c.camera->SetLinkConnected(false);
  EXPECT_EQ(Vgc_connectCamera(c.camera), -1211);
  EXPECT_TRUE(
      records.HasMessage("Camera has no physical layer connection; Call Vgc_LinkConnect first", 5));
  // A null camera handle returns -1000.
  EXPECT_EQ(Vgc_connectCamera(nullptr), -1000);
}

}  // namespace
