/*
 * Checks the ZIP reader against archives built by the zip tool and Python's zipfile, with unzip as
 * the reference for what each entry must contain. Archive bytes are copied into arrays with no
 * slack after them, and each extraction builds a fresh reader. Headers are patched at their
 * standard field offsets to damage one field at a time. Besides matching contents, the tests pin
 * down several things: empty results for refused or damaged entries, the closing 0 byte after each
 * extracted array, the checksum record, and that the directory is read once when the reader opens.
 */
#include "formats/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ToolRunner.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

using vexa::core::ManagedDataArray;
using vexa::core::ManagedDataArrayPtr;
using vexa::core::ZipArchive;
using vexa::test::Capture;
using vexa::test::Quote;
using vexa::test::ReadFile;
using vexa::test::RunCommand;
using vexa::test::ScratchDir;
using vexa::test::WriteFile;

// Exactly the archive's bytes, without a closing 0 byte after them, so that AddressSanitizer
// reports a read of even one byte past the end of the archive.
ManagedDataArrayPtr ArrayOf(const std::string& bytes) {
  // new uint8_t[0] is valid, so the empty buffer of the header tests still gets a real,
  // zero-length array.
  auto array = std::make_shared<ManagedDataArray>();
  array->count = bytes.size();
  array->data.reset(new uint8_t[bytes.size()]);
  std::memcpy(array->data.get(), bytes.data(), bytes.size());
  return array;
}

std::string TextOf(const ManagedDataArray& array) {
  // Built from count rather than a terminating zero, so the closing 0 byte is left out and any
  // zero inside the entry is kept.
  return std::string(reinterpret_cast<const char*>(array.data.get()), array.count);
}

// Extracts entry `index` of the archive bytes; "<empty>" stands for an empty result.
std::string ExtractFrom(const std::string& archiveBytes, int32_t index) {
  ZipArchive archive(ArrayOf(archiveBytes));
  const auto entry = archive.Extract(index);
  if (!entry) {
    return "<empty>";
  }
  // Reading the byte at count also lets AddressSanitizer catch an extracted array allocated
  // without that extra byte.
  EXPECT_EQ(entry->data[entry->count], 0) << "the byte after the entry must be 0";
  return TextOf(*entry);
}

// A GenICam-like description text that deflate shrinks but does not make trivial.
std::string DescriptionText(int features) {
  std::string text = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Sim\">\n";
  for (int i = 0; i < features; ++i) {
    // i * 7919 % 1000 scatters the feature numbers (i = 1 gives 919, i = 2 gives 838). Because 919
    // and 1000 share no factor, the numbers stay distinct below 1000 features, so deflate finds
    // repeated markup but no identical lines.
    text += "  <Integer Name=\"Feature" + std::to_string(i * 7919 % 1000) + "\"><pValue>Reg" +
            std::to_string(i) + "</pValue><Min>" + std::to_string(i % 13) + "</Min></Integer>\n";
  }
  return text + "</RegisterDescription>\n";
}

void PutLittleEndian32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    // Writes the low byte first, as ZIP stores its fields.
    bytes[offset + i] = static_cast<char>(value >> (8 * i));
  }
}

uint32_t LittleEndian32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Reads from the highest byte down, so byte 0 ends up as the lowest byte of the value.
    value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  }
  return value;
}

size_t CentralHeaderOffset(const std::string& archive) {
  // Takes the first central header signature in the bytes, and the tests patch entry 0's central
  // fields relative to it.
  const size_t at = archive.find(std::string("PK\x01\x02", 4));
  EXPECT_NE(at, std::string::npos);
  return at;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entries are a 400-feature description, a CRLF text whose line ends must come back
    // unchanged, and a zero-length file.
    description_ = DescriptionText(400);
    WriteFile(dir_ / "camera.xml", description_);
    WriteFile(dir_ / "notes.txt", "short note\r\nsecond line\r\n");
    WriteFile(dir_ / "empty.txt", "");
  }

  // Builds an archive with /usr/bin/zip from files of the scratch folder.
  std::string ZipTool(const std::string& options, const std::string& files,
                      const std::string& comment = "") {
    const std::string pipeComment = comment.empty() ? "" : "printf '%s' " + Quote(comment) + " | ";
    // -q silences zip and -X leaves out extra file attributes. The cd makes the entry names plain
    // file names, without the scratch folder's path.
    const std::string command = "cd " + Quote(dir_.path()) + " && " + pipeComment +
                                "/usr/bin/zip -q -X " + options + " out.zip " + files;
    EXPECT_EQ(RunCommand(command), 0) << command;
    const std::string bytes = ReadFile(dir_ / "out.zip");
    // Removed because zip adds to an existing out.zip instead of starting anew, which would carry
    // entries from one call into the next.
    std::filesystem::remove(dir_ / "out.zip");
    return bytes;
  }

  // Builds an archive with Python's zipfile; `entries` is Python source of a list of
  // (name, compression) pairs, the files coming from the scratch folder.
  std::string PythonZip(const std::string& entries, int commentLength = 0) {
    // z.comment gets commentLength bytes of 'c', and 0 leaves the comment empty.
    const std::string script =
        "import sys, zipfile, os\n"
        "os.chdir(sys.argv[1])\n"
        "with zipfile.ZipFile('py.zip', 'w') as z:\n"
        "    for name, method in " +
        entries +
        ":\n"
        "        z.write(name, compress_type=method)\n"
        "    z.comment = b'c' * " +
        std::to_string(commentLength) + "\n";
    WriteFile(dir_ / "make.py", script);
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + Quote(dir_ / "make.py") + " " + Quote(dir_.path())),
              0);
    return ReadFile(dir_ / "py.zip");
  }

  // What `unzip -p` extracts for one member of the archive bytes.
  std::string Unzip(const std::string& archive, const std::string& name) {
    WriteFile(dir_ / "check.zip", archive);
    int status = 0;
    // unzip -p writes the member's contents to standard output without creating any files.
    std::string out =
        Capture("/usr/bin/unzip -p " + Quote(dir_ / "check.zip") + " " + name, &status);
    EXPECT_EQ(status, 0) << "unzip refused " << name;
    return out;
  }

  ScratchDir dir_;
  std::string description_;
};

TEST_F(ZipArchiveTest, ArchivesOfZipToolMatchUnzip) {
  struct Case {
    const char* options;
    const char* comment;
    uint16_t method;
  } cases[] = {{"-0", "", 0}, {"-6", "", 8}, {"-9", "camera description, zipped", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string archive = ZipTool(c.options, "camera.xml", c.comment);
    // Byte 8 is the low byte of the first local header's method field, which guards that the
    // options gave the intended method.
    ASSERT_EQ(static_cast<uint8_t>(archive[8]), c.method) << "local header method";
    const std::string expected = Unzip(archive, "camera.xml");
    ASSERT_EQ(expected, description_);
    ZipArchive zip(ArrayOf(archive));
    EXPECT_TRUE(zip.HasEntries());
    EXPECT_EQ(ExtractFrom(archive, 0), expected);
    // Entry 1 is past the end of a one-entry archive.
    EXPECT_EQ(ExtractFrom(archive, 1), "<empty>");
  }
}

TEST_F(ZipArchiveTest, PythonArchiveWithSeveralEntriesAndLongestCommentMatchesUnzip) {
  // 65535 is the longest comment the end record's 16-bit length field allows, so the reader must
  // search back over the whole range to find the end record.
  const std::string archive = PythonZip(
      "[('camera.xml', zipfile.ZIP_DEFLATED), ('notes.txt', zipfile.ZIP_STORED),"
      " ('empty.txt', zipfile.ZIP_DEFLATED)]",
      65535);
  const char* names[] = {"camera.xml", "notes.txt", "empty.txt"};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(ExtractFrom(archive, i), Unzip(archive, names[i]));
  }
  EXPECT_EQ(ExtractFrom(archive, 3), "<empty>");
  // A negative index is refused like one past the end.
  EXPECT_EQ(ExtractFrom(archive, -1), "<empty>");
}

TEST_F(ZipArchiveTest, Bzip2EntryIsRefusedWhileOthersExtract) {
  const std::string archive = PythonZip(
      "[('notes.txt', zipfile.ZIP_DEFLATED), ('camera.xml', zipfile.ZIP_BZIP2),"
      " ('empty.txt', zipfile.ZIP_STORED)]");
  EXPECT_EQ(ExtractFrom(archive, 0), "short note\r\nsecond line\r\n");
  // bzip2 is refused, yet the stored empty file after it gives "" rather than the empty result, so
  // a zero-length entry stays distinct from a refusal.
  EXPECT_EQ(ExtractFrom(archive, 1), "<empty>");
  EXPECT_EQ(ExtractFrom(archive, 2), "");
}

TEST_F(ZipArchiveTest, EndRecordIsFoundOnlyWithinTheCommentRange) {
  const std::string archive = PythonZip("[('notes.txt', zipfile.ZIP_STORED)]");
  // The trailing bytes act as an undeclared comment. With 65535 of them the end record stays
  // within the largest comment range; with 65536 it lies one byte beyond.
  for (size_t trailing : {size_t{0}, size_t{65535}, size_t{65536}}) {
    SCOPED_TRACE(trailing);
    ZipArchive zip(ArrayOf(archive + std::string(trailing, 'x')));
    EXPECT_EQ(zip.HasEntries(), trailing <= 65535);
  }
}

TEST_F(ZipArchiveTest, BufferNotStartingWithLocalHeaderHasNoEntries) {
  const std::string archive = ZipTool("-0", "notes.txt");
  // The cases are a byte ahead of the signature, only three of the signature's four bytes, and no
  // bytes at all.
  for (const std::string& bytes : {"X" + archive, archive.substr(0, 3), std::string()}) {
    ZipArchive zip(ArrayOf(bytes));
    EXPECT_FALSE(zip.HasEntries());
    EXPECT_EQ(zip.Extract(0), nullptr);
  }
}

TEST_F(ZipArchiveTest, TooSmallDeclaredSizeStillInflatesTheWholeEntry) {
  const std::string original = ZipTool("-9", "camera.xml");
  // Offset 24 of the central header is the uncompressed size.
  const size_t sizeField = CentralHeaderOffset(original) + 24;
  for (uint32_t declared : {0u, 1u, 100u, 0x80000000u}) {
    SCOPED_TRACE(declared);
    std::string archive = original;
    PutLittleEndian32(archive, sizeField, declared);
    // The declared size does not bound inflation: 0, 1, 100 and 0x80000000 all still yield the
    // full description.
    EXPECT_EQ(ExtractFrom(archive, 0), description_);
  }
}

TEST_F(ZipArchiveTest, DamagedHeadersGiveEmptyResults) {
  const std::string deflated = ZipTool("-9", "camera.xml");
  const std::string stored = ZipTool("-0", "camera.xml");
  const size_t central = CentralHeaderOffset(deflated);
  // Offset 20 of the central header is the compressed size, and halving it cuts the deflate stream
  // short.
  const uint32_t compressed = LittleEndian32(deflated, central + 20);
  // Central offsets are 42 (local header offset), 20 (compressed size) and 24 (uncompressed size).
  // Local offsets are 0 (signature), 8 (method, written with the time field after it kept), and 26
  // (name and extra lengths, both set to 0xFFFF by one 32-bit write).
  struct Patch {
    const char* what;
    const std::string* archive;
    size_t offset;  // from the start, or from the central header when `inCentral`
    bool inCentral;
    uint32_t value;
  } patches[] = {
      {"local header offset past the end", &deflated, 42, true, 0xFFFFFFF0},
      {"local header offset near the end", &deflated, 42, true,
       static_cast<uint32_t>(deflated.size() - 10)},
      {"compressed size past the end", &deflated, 20, true, 0xFFFFFFFF},
      {"compressed size truncated", &deflated, 20, true, compressed / 2},
      {"local signature", &deflated, 0, false, 0x12345678},
      {"local method bzip2", &deflated, 8, false, 12 | (LittleEndian32(deflated, 8) & ~0xFFFFu)},
      {"local name and extra lengths", &deflated, 26, false, 0xFFFFFFFF},
      {"stored size past the end", &stored, 24, true, 0x7FFFFFFF},
  };
  for (const auto& patch : patches) {
    SCOPED_TRACE(patch.what);
    std::string archive = *patch.archive;
    // Local patches never move the central header, so its offset is found on the unpatched copy.
    const size_t base = patch.inCentral ? CentralHeaderOffset(archive) : 0;
    PutLittleEndian32(archive, base + patch.offset, patch.value);
    EXPECT_EQ(ExtractFrom(archive, 0), "<empty>");
  }
}

// Damage gives an empty result or the right bytes; wrong bytes (the checksum is reported, not
// enforced) never come without the checksum record.
TEST_F(ZipArchiveTest, TruncatedAndBitFlippedArchivesNeverYieldWrongBytesSilently) {
  vexa_test::LogCapture log(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  const std::string notes = "short note\r\nsecond line\r\n";
  const std::string archive =
      PythonZip("[('notes.txt', zipfile.ZIP_DEFLATED), ('empty.txt', zipfile.ZIP_STORED)]");
  // Covers every prefix, from 0 bytes to one byte short of the whole archive; a cut must never
  // produce partial text.
  for (size_t length = 0; length < archive.size(); ++length) {
    const std::string result = ExtractFrom(archive.substr(0, length), 0);
    ASSERT_TRUE(result == "<empty>" || result == notes) << "truncated to " << length;
  }
  int refused = 0;
  int reported = 0;
  for (size_t bit = 0; bit < archive.size() * 8; ++bit) {
    std::string damaged = archive;
    // Flips one bit per run: bit / 8 picks the byte and bit % 8 the bit within it.
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
    log.Clear();
    const std::string result = ExtractFrom(damaged, 0);
    // Any record counts as the report, not only the checksum record.
    const bool recorded = !log.Records().empty();
    ASSERT_TRUE(result == "<empty>" || result == notes || recorded) << "bit " << bit;
    refused += result == "<empty>";
    reported += recorded;
  }
  // Both counts above 0 show that the bit flips reached both the refusal path and the checksum
  // report.
  EXPECT_GT(refused, 0);
  EXPECT_GT(reported, 0);
}

// An archive whose checksum is wrong (some cameras deliver one) still gives its entry, with a
// level-4 record; unzip refuses the same archive.
TEST_F(ZipArchiveTest, WrongChecksumStillExtractsAndIsReported) {
  vexa_test::LogCapture log(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  for (const char* options : {"-9", "-0"}) {
    SCOPED_TRACE(options);
    std::string archive = ZipTool(options, "camera.xml");
    const size_t central = CentralHeaderOffset(archive);
    const uint32_t crc = LittleEndian32(archive, central + 16);
    PutLittleEndian32(archive, central + 16, crc ^ 1);
    // The local header's checksum at offset 14 gets the same value, so the two headers agree and
    // only the data disagrees.
    PutLittleEndian32(archive, 14, crc ^ 1);
    WriteFile(dir_ / "wrong.zip", archive);
    int status = 0;
    // unzip -t tests the archive, and stderr joins the captured output so its complaint is not
    // printed into the test log.
    Capture("/usr/bin/unzip -t " + Quote(dir_ / "wrong.zip") + " 2>&1", &status);
    EXPECT_NE(status, 0) << "unzip must see the wrong checksum";

    log.Clear();
    EXPECT_EQ(ExtractFrom(archive, 0), description_);
    const auto records = log.Records();
    // Exactly one record: the wrong checksum is reported once, by the reader's own logger at level
    // 4.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].loggerName, "vexa.core.ZipArchive");
    EXPECT_EQ(records[0].level, 4u);
    EXPECT_NE(records[0].text.find("CRC-32"), std::string::npos) << records[0].text;
  }
  // A right checksum writes nothing.
  log.Clear();
  EXPECT_EQ(ExtractFrom(ZipTool("-9", "camera.xml"), 0), description_);
  EXPECT_TRUE(log.Records().empty());
}

TEST_F(ZipArchiveTest, DirectoryIsReadOnceAndCloseReleasesTheBuffer) {
  std::string bytes = ZipTool("-0", "notes.txt");
  auto buffer = ArrayOf(bytes);
  {
    auto zip = ZipArchive::Open(buffer);
    // While open, the reader holds one reference to the buffer besides the test's own, giving a
    // count of 2.
    EXPECT_EQ(buffer.use_count(), 2);
    EXPECT_TRUE(zip->HasEntries());
    // A later change of the directory is not seen: the entries were read once.
    std::memset(buffer->data.get() + CentralHeaderOffset(bytes), 0, 4);
    EXPECT_TRUE(zip->HasEntries());
    const auto entry = zip->Extract(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(TextOf(*entry), "short note\r\nsecond line\r\n");
    zip->Close();
    // Close drops the reader's reference, leaving only the test's.
    EXPECT_EQ(buffer.use_count(), 1);
    EXPECT_FALSE(zip->HasEntries());
    EXPECT_EQ(zip->Extract(0), nullptr);
    EXPECT_NE(entry->data, nullptr) << "extracted arrays outlive the archive";
  }
}

}  // namespace
