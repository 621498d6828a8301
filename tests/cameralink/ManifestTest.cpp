// The GenCP manifest reader over a real GenCP connection to the simulated camera: plain and
// zipped description files (the zipped one cross-checked with Python's zipfile), the argument
// errors, and manifests that list nothing, lie about their count or mark plain bytes as zipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClBoardFixture.h"
#include "GenCP/GenCPConnection.h"
#include "cameralink/CLTransmitter.h"
#include "cameralink/GenCPManifestReader.h"

namespace {

using vexa::genicam::CLTransmitter;
using vexa::genicam::GenCPConnection;
using vexa::genicam::GenCPManifestReader;

// Fixture that opens port 0 of a Full board, runs a GenCP connection over its transmitter, and
// gives each test that connection to build a manifest reader on.
class ManifestTest : public ClBoardFixture {
 protected:
  void Connect(const std::string& section) {
    ASSERT_TRUE(Board("type = TB-1200-CL-Full\n" + section));
    transmitter_ = CLTransmitter::Create(wrapper_, 0);
    ASSERT_TRUE(transmitter_);
    connection_ = GenCPConnection::Create(transmitter_);
    ASSERT_TRUE(connection_);
    // The connection is added as the transmitter's observer only after both exist; TearDown resets
    // the connection first so it detaches before the transmitter goes.
    transmitter_->AddObserver(connection_.get());
    ASSERT_TRUE(transmitter_->IsOpen());
  }
  // Safe to call more than once: the loop below calls it between cases, and the base TearDown
  // nulls the board record after freeing it.
  void TearDown() override {
    connection_.reset();  // removes itself and closes the transmitter
    transmitter_.reset();
    ClBoardFixture::TearDown();
  }
  // The file's text, or the text of what was thrown.
  static std::string File(GenCPManifestReader& reader, uint64_t index, bool withData = true,
                          bool withSize = true) {
    // Both pointers may be passed as null on request, so the reader's argument checks can be
    // reached.
    uint8_t* data = nullptr;
    uint64_t size = 0;
    try {
      reader.GetXmlFile(index, withData ? &data : nullptr, withSize ? &size : nullptr);
    } catch (const std::exception& error) {
      // A throw must leave no buffer behind.
      EXPECT_EQ(nullptr, data);
      return std::string("thrown: ") + error.what();
    }
    EXPECT_GT(size, 0u);
    // The reader's size counts a closing NUL, which the text leaves out; the caller frees the
    // buffer with delete[].
    EXPECT_EQ(0, data[size - 1]);
    std::string text(reinterpret_cast<char*>(data), size - 1);
    delete[] data;
    return text;
  }
  static std::string Thrown(const std::string& text) { return "thrown: " + text; }

  std::shared_ptr<CLTransmitter> transmitter_;
  std::shared_ptr<GenCPConnection> connection_;
};

TEST_F(ManifestTest, ZippedAndPlainEntriesGiveTheSameText) {
  Connect("");
  GenCPManifestReader reader(connection_);
  ASSERT_EQ(2u, reader.Entries().size());
  EXPECT_TRUE(reader.Entries()[0].IsZipped());
  EXPECT_FALSE(reader.Entries()[1].IsZipped());
  const std::string plain = File(reader, 1);
  EXPECT_NE(std::string::npos, plain.find("<RegisterDescription"));
  EXPECT_EQ(plain, File(reader, 0));

  // The camera's archive, unpacked by Python's zipfile.
  const auto& zipped = reader.Entries()[0];
  // Fetches the archive's raw bytes from camera memory at the manifest entry's address, without
  // the reader, so the unpacking is checked by another implementation.
  std::vector<uint8_t> archive(zipped.fileSize);
  connection_->ReadMemory(&zipped.fileAddress, archive.data(), archive.size());
  const std::string path = folder_ / "camera.zip";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  // The archive path goes in as argv[1]; the script prints the first member of the archive.
  const std::string command =
      "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "sys.stdout.write(z.read(z.namelist()[0]).decode())\" " +
      path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string unpacked;
  char chunk[512];
  // Reads the pipe until fread returns 0.
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) unpacked.append(chunk, n);
  // 0 means Python exited without error, so the zip was readable.
  EXPECT_EQ(0, pclose(pipe));
  EXPECT_EQ(plain, unpacked);
}

TEST_F(ManifestTest, ArgumentErrors) {
  Connect("");
  GenCPManifestReader reader(connection_);
  EXPECT_EQ(Thrown("Given index is larger than the number of available XML files."),
            File(reader, 2));
  // With both pointers null the data pointer is reported, so the reader checks it before the size.
  EXPECT_EQ(Thrown("Invalid data pointer"), File(reader, 0, false, false));
  EXPECT_EQ(Thrown("Invalid size pointer"), File(reader, 0, true, false));
}

TEST_F(ManifestTest, ManifestsThatListNothingOrTooMuch) {
  const struct {
    const char* section;
    const char* error;
  } kCases[] = {
      {"clserial.port0.files = 0\n",
       "Given index is larger than the number of available XML files."},
      {"clserial.port0.zipped = 2\n", "Zip file has no entries."},
      {"clserial.port0.files = 0xFFFFFFFFFFFF\n", "Manifest table lists too many entries."},
  };
  // A case may fail while the reader is built or when the file is read; either path must give the
  // case's text.
  for (const auto& test : kCases) {
    Connect(test.section);
    try {
      GenCPManifestReader reader(connection_);
      EXPECT_EQ(Thrown(test.error), File(reader, 0)) << test.section;
    } catch (const vexa::genicam::UnusableDescription& error) {
      EXPECT_STREQ(test.error, error.what()) << test.section;
    }
    // Frees the connection and board so the next case's Connect configures a fresh board.
    TearDown();
  }
}

TEST_F(ManifestTest, PlainFirstEntry) {
  // The first entry is marked plain, yet both entries must still give the same text.
  Connect("clserial.port0.zipped = 0\n");
  GenCPManifestReader reader(connection_);
  EXPECT_FALSE(reader.Entries()[0].IsZipped());
  EXPECT_EQ(File(reader, 1), File(reader, 0));
}

}  // namespace
