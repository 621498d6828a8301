// What the library says besides its results: one code for a file it cannot create, whatever the
// format, and the text of each code; nothing on standard output or standard error, where
// libtiff's messages and the progress of a sequence conversion go to the log instead.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"
#include "vexa_test/UserNamespace.h"

namespace {

using pixfile_test::RecordCapture;
using pixfile_test::TempDir;

constexpr int32_t kSide = 4;
const std::vector<uint8_t> kPixels(kSide* kSide * 3, 0x5A);

// Writes an 8-bit sequence of the given picture numbers.
void RecordSequence(const std::string& path, const std::vector<int32_t>& picNrs) {
  SequenceFile* seq = nullptr;
  ASSERT_EQ(IO_OK, IoCreateSeq(&seq, path.c_str(), kSide, kSide, 8, 1));
  for (const int32_t picNr : picNrs)
    ASSERT_EQ(IO_OK, IoWriteSeqPicture(seq, picNr, kPixels.data()));
  ASSERT_EQ(IO_OK, IoCloseSeq(seq));
}

// A call that writes a new file of one format at a path (the format's extension appended).
struct Writer {
  const char* name;
  const char* extension;
  std::function<int32_t(const std::string&)> write;
};

int32_t CreateAndCloseAvi(int32_t (*create)(AviFile**, const char*, int32_t, int32_t, double),
                          const std::string& path) {
  AviFile* avi = nullptr;
  const int32_t result = create(&avi, path.c_str(), kSide, kSide, 25.0);
  if (result == IO_OK) IoCloseAVI(avi);
  return result;
}

// Every writer; IoSeqCreateAvi converts `sequence`.
std::vector<Writer> Writers(const std::string& sequence) {
  const void* data = kPixels.data();
  return {
      {"IoWriteTiff", ".tif",
       [data](const std::string& path) {
         return IoWriteTiff(path.c_str(), data, kSide, kSide, 8, 1);
       }},
      {"IoWriteTiffW", ".tif",
       [data](const std::string& path) {
         const std::wstring wide(path.begin(), path.end());
         return IoWriteTiffW(wide.c_str(), data, kSide, kSide, 8, 1);
       }},
      {"IoWriteBmp", ".bmp",
       [data](const std::string& path) { return IoWriteBmp(path.c_str(), data, kSide, kSide, 8); }},
      {"IoWriteRaw", ".raw",
       [data](const std::string& path) { return IoWriteRaw(path.c_str(), data, kSide, kSide, 8); }},
      {"IoSaveImageExt", ".tif",
       [data](const std::string& path) {
         return IoSaveImageExt(path.c_str(), data, kSide, kSide, 8);
       }},
      {"IoCreateSeq", ".rsd",
       [](const std::string& path) {
         SequenceFile* seq = nullptr;
         const int32_t result = IoCreateSeq(&seq, path.c_str(), kSide, kSide, 8, 1);
         if (result == IO_OK) IoCloseSeq(seq);
         return result;
       }},
      {"IoCreateAVIGray", ".avi",
       [](const std::string& path) { return CreateAndCloseAvi(&IoCreateAVIGray, path); }},
      {"IoCreateAVIColor", ".avi",
       [](const std::string& path) { return CreateAndCloseAvi(&IoCreateAVIColor, path); }},
      {"IoSeqCreateAvi", ".avi",
       [sequence](const std::string& path) -> int32_t {
         SequenceFile* seq = nullptr;
         int32_t w = 0, h = 0, b = 0;
         if (IoOpenSeq(&seq, sequence.c_str(), &w, &h, &b) != IO_OK) return IO_ERROR_FAILED;
         const int32_t result = IoSeqCreateAvi(seq, path.c_str(), 0, 2);
         IoCloseSeq(seq);
         return result;
       }},
  };
}

TEST(UnwritableTarget, EveryFormatAnswersOpenFailedAndWritesNothingOnTheStandardStreams) {
  TempDir dir;
  const std::string sequence = dir / "source.rsd";
  RecordSequence(sequence, {7, 8});
  pixfile_test::WriteBytes(dir / "file", {1});
  struct Target {
    const char* what;
    std::string stem;
  };
  const Target targets[] = {
      {"a missing folder", dir / "missing/image"},
      {"a regular file as the folder", dir / "file/image"},
      {"a path that names a folder", dir / "folder"},
  };
  for (const Writer& writer : Writers(sequence)) {
    ASSERT_EQ(0, mkdir((dir / "folder" + writer.extension).c_str(), 0755));
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(writer.name) + " into " + target.what);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const int32_t result = writer.write(target.stem + writer.extension);
      const std::string output = testing::internal::GetCapturedStdout();
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_EQ(IO_ERROR_OPEN_FAILED, result);
      EXPECT_EQ("", output);
      EXPECT_EQ("", errors);
    }
    ASSERT_EQ(0, rmdir((dir / "folder" + writer.extension).c_str()));
  }
}

// A folder the caller may not write in: another user's, seen from a user namespace in which that
// user is not mapped, so that being root there lets the caller pass no check. The writers are
// numbered from 1 in the child's answer.
TEST(UnwritableTarget, AFolderTheCallerMayNotWriteInAnswersOpenFailed) {
  constexpr uid_t kOtherUser = 1234;
  TempDir dir;
  const std::string sequence = dir / "source.rsd";
  RecordSequence(sequence, {7, 8});
  const std::string locked = dir / "locked";
  ASSERT_EQ(0, mkdir(locked.c_str(), 0755));
  ASSERT_EQ(0, chown(locked.c_str(), kOtherUser, kOtherUser));
  const std::vector<Writer> writers = Writers(sequence);
  const std::string map = "0 0 1\n";
  const int status = vexa_test::RunInUserNamespace(map, map, [&](const vexa_test::OutsideCall&) {
    for (size_t i = 0; i < writers.size(); ++i) {
      if (writers[i].write(locked + "/image" + writers[i].extension) != IO_ERROR_OPEN_FAILED) {
        return static_cast<int>(i + 1);
      }
    }
    return 0;
  });
  if (status == vexa_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
  EXPECT_EQ(0, status) << (status > 0 && static_cast<size_t>(status) <= writers.size()
                               ? writers[static_cast<size_t>(status) - 1].name
                               : "the child failed");
}

TEST(UnwritableTarget, LibtiffsMessagesGoToTheLog) {
  TempDir dir;
  RecordCapture capture;
  capture.SetLevel(4);
  const std::string path = dir / "missing/image.tif";
  ASSERT_EQ(IO_ERROR_OPEN_FAILED, IoWriteTiff(path.c_str(), kPixels.data(), kSide, kSide, 8, 1));
  bool libtiffSaidIt = false;
  for (const pixfile_test::Record& record : capture.Records()) {
    const std::string message = record.text.substr(record.text.find('|') + 1);
    if (record.level == 5 && message.find(path) != std::string::npos) libtiffSaidIt = true;
  }
  EXPECT_TRUE(libtiffSaidIt) << "no error record of libtiff naming " << path;
}

TEST(SequenceToAviProgress, ThePictureNumbersGoToTheLogNotToStandardOutput) {
  TempDir dir;
  RecordCapture capture;
  capture.SetLevel(2);
  const std::string sequence = dir / "s.rsd";
  RecordSequence(sequence, {10, 11, 12, 13, 14});
  SequenceFile* seq = nullptr;
  int32_t w = 0, h = 0, b = 0;
  ASSERT_EQ(IO_OK, IoOpenSeq(&seq, sequence.c_str(), &w, &h, &b));
  capture.Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(IO_OK, IoSeqCreateAvi(seq, (dir / "s.avi").c_str(), 2, 5));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  IoCloseSeq(seq);
  std::vector<std::string> progress;
  for (const pixfile_test::Record& record : capture.Records()) {
    if (record.level == 2) progress.push_back(record.text.substr(record.text.find('|') + 1));
  }
  EXPECT_EQ((std::vector<std::string>{"picnr 13", "picnr 14"}), progress);
}

TEST(IoGetErrorDescription, GivesEveryCodeItsTextAndOtherValuesUnknownError) {
  const int32_t codes[] = {IO_OK,
                           IO_ERROR_FAILED,
                           IO_ERROR_NO_MEMORY,
                           IO_ERROR_INVALID_PARAMETER,
                           IO_ERROR_OPEN_FAILED,
                           IO_ERROR_WRITE_FAILED,
                           IO_ERROR_SHORT_READ,
                           IO_ERROR_UNSUPPORTED_TYPE,
                           IO_ERROR_INVALID_ENGINE,
                           IO_ERROR_EMPTY_FILE,
                           IO_ERROR_CLOSE_FAILED,
                           IO_ERROR_COMPONENT_MISMATCH,
                           IO_ERROR_DEPTH_MISMATCH,
                           IO_ERROR_INVALID_FILE_NAME,
                           IO_ERROR_BMP_BIT_COUNT,
                           IO_ERROR_BMP_WRITE_BIT_COUNT,
                           IO_ERROR_BMP_SIZE,
                           IO_ERROR_BMP_4BIT,
                           IO_ERROR_BMP_PALETTE,
                           IO_ERROR_BMP_32BIT,
                           IO_ERROR_BMP_COMPRESSED,
                           IO_ERROR_BMP_1BIT_WIDTH,
                           IO_ERROR_TIFF_PHOTOMETRIC,
                           IO_ERROR_TIFF_WIDTH,
                           IO_ERROR_TIFF_HEIGHT,
                           IO_ERROR_TIFF_BITS_PER_SAMPLE,
                           IO_ERROR_TIFF_SAMPLES_PER_PIXEL,
                           IO_ERROR_TIFF_DEPTH,
                           IO_ERROR_TIFF_READ_STRIP,
                           IO_ERROR_TIFF_WRITE_SCANLINE,
                           IO_ERROR_TIFF_1BIT_WIDTH,
                           IO_ERROR_TIFF_INVALID_INPUT,
                           IO_ERROR_RAW_HEADER};
  for (const int32_t code : codes) {
    SCOPED_TRACE(code);
    const char* text = IoGetErrorDescription(code);
    ASSERT_NE(nullptr, text);
    EXPECT_STRNE("Unknown Error.", text);
    EXPECT_EQ(text, IoGetErrorDescription(code)) << "the same text on every call";
  }
  EXPECT_STREQ("File cannot be opened", IoGetErrorDescription(IO_ERROR_OPEN_FAILED));
  for (const int32_t other : {-2, -13, 1, INT32_MIN}) {
    EXPECT_STREQ("Unknown Error.", IoGetErrorDescription(other)) << other;
  }
}

}  // namespace
