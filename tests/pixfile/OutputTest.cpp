// What the library says besides its results: the code of a file it cannot create (TIFF and BMP
// IO_ERROR_OPEN_FAILED, raw the system's error negated, sequence and AVI IO_ERROR_FAILED), and the
// text of each code; nothing on standard output or standard error, where libtiff's messages and
// the progress of a sequence conversion go to the log instead.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"
#include "vexa_test/UserNamespace.h"

namespace {

using pixfile_test::RecordCapture;
using pixfile_test::TempDir;

constexpr int32_t kSide = 4;
constexpr int32_t kLargeSide = 64;
const std::vector<uint8_t> kPixels(kLargeSide* kLargeSide * 3, 0x5A);

// Writes an 8-bit sequence of side x side pixels of the given picture numbers.
void RecordSequence(const std::string& path, const std::vector<int32_t>& picNrs,
                    int32_t side = kSide) {
  SequenceFile* seq = nullptr;
  ASSERT_EQ(IO_OK, IoCreateSeq(&seq, path.c_str(), side, side, 8, 1));
  for (const int32_t picNr : picNrs)
    ASSERT_EQ(IO_OK, IoWriteSeqPicture(seq, picNr, kPixels.data()));
  ASSERT_EQ(IO_OK, IoCloseSeq(seq));
}

// How a writer answers a file it cannot create or open.
enum class OpenFailure {
  kOpenFailed,  // IO_ERROR_OPEN_FAILED
  kErrno,       // the system's error negated
  kFailed,      // IO_ERROR_FAILED
};

// A call that writes a new file of one format at a path (the format's extension appended).
struct Writer {
  const char* name;
  const char* extension;
  OpenFailure failure;
  std::function<int32_t(const std::string&)> write;
};

// What `writer` answers where the system refused its file with `error`.
int32_t ExpectedCode(const Writer& writer, int error) {
  switch (writer.failure) {
    case OpenFailure::kOpenFailed:
      return IO_ERROR_OPEN_FAILED;
    case OpenFailure::kErrno:
      return -error;
    case OpenFailure::kFailed:
      break;
  }
  return IO_ERROR_FAILED;
}

// The create's answer, or the close's where the create succeeded.
int32_t CreateAndCloseAvi(int32_t (*create)(AviFile**, const char*, int32_t, int32_t, double),
                          const std::string& path, int32_t side) {
  AviFile* avi = nullptr;
  const int32_t result = create(&avi, path.c_str(), side, side, 25.0);
  return result == IO_OK ? IoCloseAVI(avi) : result;
}

// Every writer, writing images of side x side pixels (8 bits); IoSeqCreateAvi converts
// `sequence`. The sequence and AVI writers answer their close where the create succeeded.
std::vector<Writer> Writers(const std::string& sequence, int32_t side = kSide) {
  const void* data = kPixels.data();
  return {
      {"IoWriteTiff", ".tif", OpenFailure::kOpenFailed,
       [data, side](const std::string& path) {
         return IoWriteTiff(path.c_str(), data, side, side, 8, 1);
       }},
      {"IoWriteTiffW", ".tif", OpenFailure::kOpenFailed,
       [data, side](const std::string& path) {
         const std::wstring wide(path.begin(), path.end());
         return IoWriteTiffW(wide.c_str(), data, side, side, 8, 1);
       }},
      {"IoWriteBmp", ".bmp", OpenFailure::kOpenFailed,
       [data, side](const std::string& path) {
         return IoWriteBmp(path.c_str(), data, side, side, 8);
       }},
      {"IoWriteBmpW", ".bmp", OpenFailure::kOpenFailed,
       [data, side](const std::string& path) {
         const std::wstring wide(path.begin(), path.end());
         return IoWriteBmpW(wide.c_str(), data, side, side, 8);
       }},
      {"IoWriteRaw", ".raw", OpenFailure::kErrno,
       [data, side](const std::string& path) {
         return IoWriteRaw(path.c_str(), data, side, side, 8);
       }},
      {"IoWriteRawW", ".raw", OpenFailure::kErrno,
       [data, side](const std::string& path) {
         const std::wstring wide(path.begin(), path.end());
         return IoWriteRawW(wide.c_str(), data, side, side, 8);
       }},
      {"IoSaveImageExt", ".tif", OpenFailure::kOpenFailed,
       [data, side](const std::string& path) {
         return IoSaveImageExt(path.c_str(), data, side, side, 8);
       }},
      {"IoSaveImageExt", ".raw", OpenFailure::kErrno,
       [data, side](const std::string& path) {
         return IoSaveImageExt(path.c_str(), data, side, side, 8);
       }},
      {"IoCreateSeq", ".rsd", OpenFailure::kFailed,
       [side](const std::string& path) {
         SequenceFile* seq = nullptr;
         const int32_t result = IoCreateSeq(&seq, path.c_str(), side, side, 8, 1);
         return result == IO_OK ? IoCloseSeq(seq) : result;
       }},
      {"IoCreateAVIGray", ".avi", OpenFailure::kFailed,
       [side](const std::string& path) { return CreateAndCloseAvi(&IoCreateAVIGray, path, side); }},
      {"IoCreateAVIColor", ".avi", OpenFailure::kFailed,
       [side](const std::string& path) {
         return CreateAndCloseAvi(&IoCreateAVIColor, path, side);
       }},
      {"IoSeqCreateAvi", ".avi", OpenFailure::kFailed,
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

TEST(UnwritableTarget, EveryFormatAnswersItsCodeAndWritesNothingOnTheStandardStreams) {
  TempDir dir;
  const std::string sequence = dir / "source.rsd";
  RecordSequence(sequence, {7, 8});
  pixfile_test::WriteBytes(dir / "file", {1});
  struct Target {
    const char* what;
    std::string stem;
    int error;  // the system's error of the open
  };
  const Target targets[] = {
      {"a missing folder", dir / "missing/image", ENOENT},
      {"a regular file as the folder", dir / "file/image", ENOTDIR},
      {"a path that names a folder", dir / "folder", EISDIR},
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
      EXPECT_EQ(ExpectedCode(writer, target.error), result);
      EXPECT_EQ("", output);
      EXPECT_EQ("", errors);
    }
    ASSERT_EQ(0, rmdir((dir / "folder" + writer.extension).c_str()));
  }
}

// A folder the caller may not write in: another user's, seen from a user namespace in which that
// user is not mapped, so that being root there lets the caller pass no check. The writers are
// numbered from 1 in the child's answer.
TEST(UnwritableTarget, AFolderTheCallerMayNotWriteInAnswersItsCode) {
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
      const int32_t expected = ExpectedCode(writers[i], EACCES);
      if (writers[i].write(locked + "/image" + writers[i].extension) != expected) {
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

// A raw file that the file size limit cuts short, small or large: its bytes are written before
// the file is closed, and the short write answers IO_ERROR_WRITE_FAILED. Each in a child of its
// own, which ignores the limit's signal.
TEST(UnwritableTarget, ARawFileCutShortAnswersAFailedWrite) {
  TempDir dir;
  struct Case {
    int32_t side;
    int32_t expected;
  };
  const Case cases[] = {{kSide, IO_ERROR_WRITE_FAILED}, {1024, IO_ERROR_WRITE_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    const std::vector<uint8_t> pixels(static_cast<size_t>(c.side) * c.side, 0x5A);
    const std::string path = dir / ("cut" + std::to_string(c.side) + ".raw");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{8, 8};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      const int32_t result = IoWriteRaw(path.c_str(), pixels.data(), c.side, c.side, 8);
      _exit(result == c.expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// What is wrong with the error records of a failed call: empty where there is exactly one, which
// names path (in the call's arguments or in its message) and whose message gives reason.
std::string RecordProblem(const RecordCapture& capture, const std::string& path,
                          const std::string& reason) {
  std::vector<std::string> errors;
  for (const pixfile_test::Record& record : capture.Records()) {
    if (record.level == 5) errors.push_back(record.text);
  }
  if (errors.size() != 1) return std::to_string(errors.size()) + " error records";
  const std::string message = errors[0].substr(errors[0].find('|') + 1);
  if (errors[0].find(path) == std::string::npos || message.find(reason) == std::string::npos) {
    return "the record does not name the file and " + reason + ": " + errors[0];
  }
  return "";
}

// Each failed write leaves one error record, whose message names the file and the system's
// reason (the calls a call makes, libtiff's messages among them, add to that one record): a file
// in a missing folder, and a file that the file size limit cuts short (in a child that ignores
// the limit's signal; the child answers the number of the first writer, from 1, whose answer or
// record is wrong, and says why on standard error).
TEST(FailureRecords, EveryFailedWriteLeavesOneRecordNamingTheFileAndTheSystemsReason) {
  TempDir dir;
  const std::string sequence = dir / "source.rsd";
  RecordSequence(sequence, {7, 8});
  RecordCapture capture;
  for (const Writer& writer : Writers(sequence)) {
    SCOPED_TRACE(writer.name);
    const std::string path = dir / "missing/image" + writer.extension;
    capture.Clear();
    EXPECT_NE(IO_OK, writer.write(path));
    EXPECT_EQ("", RecordProblem(capture, path, std::strerror(ENOENT)));
  }

  const std::vector<Writer> writers = Writers(sequence, kLargeSide);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{128, 128};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    for (size_t i = 0; i < writers.size(); ++i) {
      const std::string path = dir / ("cut" + std::to_string(i) + writers[i].extension);
      capture.Clear();
      const int32_t result = writers[i].write(path);
      std::string problem = RecordProblem(capture, path, std::strerror(EFBIG));
      if (result == IO_OK) problem = "the write answered 0";
      if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", writers[i].name, problem.c_str());
        _exit(static_cast<int>(i + 1));
      }
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const auto failed = static_cast<size_t>(WEXITSTATUS(status));
  EXPECT_EQ(0u, failed) << (failed >= 1 && failed <= writers.size() ? writers[failed - 1].name
                                                                    : "the child failed");
}

// A conversion whose AVI cannot be completed (the file size limit one byte below the whole
// file, in a child that ignores the limit's signal) fails with one record naming the AVI and why.
TEST(FailureRecords, AConversionWhoseAviCannotBeCompletedFails) {
  TempDir dir;
  const std::string sequence = dir / "source.rsd";
  RecordSequence(sequence, {7, 8, 9});
  RecordCapture capture;
  const auto convert = [&sequence](const std::string& avi) -> int32_t {
    SequenceFile* seq = nullptr;
    int32_t width = 0, height = 0, bits = 0;
    if (IoOpenSeq(&seq, sequence.c_str(), &width, &height, &bits) != IO_OK) return IO_OK;
    const int32_t result = IoSeqCreateAvi(seq, avi.c_str(), 0, 3);
    IoCloseSeq(seq);
    return result;
  };
  ASSERT_EQ(IO_OK, convert(dir / "whole.avi"));
  const auto whole = static_cast<rlim_t>(pixfile_test::ReadBytes(dir / "whole.avi").size());
  const std::string cut = dir / "cut.avi";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{whole - 1, whole - 1};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    capture.Clear();
    const int32_t result = convert(cut);
    const std::string problem = RecordProblem(capture, cut, std::strerror(EFBIG));
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    _exit(result == IO_ERROR_FAILED && problem.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A picture that cannot be written into an open AVI or sequence file, in a child that ignores the
// file size limit's signal and sets the limit below the next picture: the failed call leaves one
// record naming the file (which its arguments do not) and why. A conversion whose AVI frame
// cannot be written, the first or a later one, leaves one record that begins with the
// conversion's own message. The child answers the number of the first step, from 1, that went
// wrong, and says why on standard error.
TEST(FailureRecords, APictureThatCannotBeWrittenNamesTheFileAndWhy) {
  TempDir dir;
  const std::string sequence = dir / "source.rsd";
  RecordSequence(sequence, {7, 8, 9}, kLargeSide);
  const std::vector<uint8_t> large(1024 * 1024, 0x5A);  // a picture of 1024 x 1024 pixels
  RecordCapture capture;
  const auto limitFileSize = [](rlim_t bytes) {
    const rlimit limit{bytes, RLIM_INFINITY};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  // What is wrong with the answer and the one record of a call that should have failed.
  const auto problemOf = [&capture](int32_t result, const std::string& path) -> std::string {
    return result == IO_OK ? "answered 0" : RecordProblem(capture, path, std::strerror(EFBIG));
  };
  off_t aviHeaders = 0;  // what IoCreateAVIGray writes for a gray AVI of kLargeSide pixels
  const struct {
    const char* what;
    std::function<std::string()> problem;
  } steps[] = {
      {"IoWriteAVIPicture",
       [&]() -> std::string {
         const std::string path = dir / "frame.avi";
         AviFile* avi = nullptr;
         if (IoCreateAVIGray(&avi, path.c_str(), kLargeSide, kLargeSide, 25.0) != IO_OK)
           return "not created";
         struct stat status {};
         if (stat(path.c_str(), &status) != 0) return "no file";
         aviHeaders = status.st_size;
         if (!limitFileSize(static_cast<rlim_t>(aviHeaders) + 16)) return "no limit";
         capture.Clear();
         const std::string problem = problemOf(IoWriteAVIPicture(avi, 0, kPixels.data()), path);
         IoCloseAVI(avi);
         return problem;
       }},
      {"IoWriteSeqPicture",
       [&]() -> std::string {
         const std::string path = dir / "pictures.rsd";
         SequenceFile* seq = nullptr;
         if (!limitFileSize(RLIM_INFINITY) ||
             IoCreateSeq(&seq, path.c_str(), 1024, 1024, 8, 1) != IO_OK)
           return "not created";
         if (!limitFileSize(1024 * 1024)) return "no limit";  // below the first buffer written
         // The writes complete in the background: a picture fails once the ring comes round.
         int32_t result = IO_OK;
         for (int32_t picNr = 0; picNr < 64 && result == IO_OK; ++picNr) {
           capture.Clear();
           result = IoWriteSeqPicture(seq, picNr, large.data());
         }
         const std::string problem = problemOf(result, path);
         IoCloseSeq(seq);
         return problem;
       }},
      // The first frame, then the second, cut short.
      {"IoSeqCreateAvi",
       [&]() -> std::string {
         const off_t frameChunk = 8 + kLargeSide * kLargeSide;
         for (const off_t limit : {aviHeaders + 16, aviHeaders + frameChunk + 16}) {
           const std::string path = dir / ("cut" + std::to_string(limit) + ".avi");
           SequenceFile* seq = nullptr;
           int32_t width = 0, height = 0, bits = 0;
           if (!limitFileSize(RLIM_INFINITY) ||
               IoOpenSeq(&seq, sequence.c_str(), &width, &height, &bits) != IO_OK)
             return "not opened";
           if (!limitFileSize(static_cast<rlim_t>(limit))) return "no limit";
           capture.Clear();
           const int32_t result = IoSeqCreateAvi(seq, path.c_str(), 0, 3);
           IoCloseSeq(seq);
           const std::string problem = problemOf(result, path);
           if (!problem.empty()) return "limit " + std::to_string(limit) + ": " + problem;
           for (const pixfile_test::Record& record : capture.Records()) {
             if (record.level == 5 &&
                 record.text.find("|IoSeqCreateAvi failed") == std::string::npos) {
               return "limit " + std::to_string(limit) +
                      ": the conversion's message does not lead: " + record.text;
             }
           }
         }
         return "";
       }},
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    for (size_t i = 0; i < std::size(steps); ++i) {
      const std::string problem = steps[i].problem();
      if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", steps[i].what, problem.c_str());
        _exit(static_cast<int>(i + 1));
      }
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A file refused for what it is, for what the call asks of it, or because it is missing: one
// error record, which says why.
TEST(FailureRecords, EveryRefusalLeavesOneRecordSayingWhy) {
  TempDir dir;
  RecordCapture capture;
  const std::string sequence = dir / "camera.rsd";
  const std::string huge = dir / "huge.bmp";
  const std::string missing = dir / "missing.raw";
  const std::string empty = dir / "empty.bmp";
  pixfile_test::WriteBytes(empty, {});
  const std::string held = dir / "held.rsd";
  SequenceFile* holder = nullptr;
  ASSERT_EQ(IO_OK, IoCreateSeq(&holder, held.c_str(), kSide, kSide, 8, 1));
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
    std::function<bool()> fails;
  };
  const Case cases[] = {
      {"IoOpenImage of a sequence", sequence, "Unsupported file type",
       [&] { return IoOpenImage(sequence.c_str()) == nullptr; }},
      {"IoOpenImageExt of a sequence", sequence, "Unsupported file type",
       [&] {
         void* data = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         return IoOpenImageExt(sequence.c_str(), &data, &width, &height, &bits) == nullptr;
       }},
      {"AIoOpenImage of a sequence", sequence, "Unsupported file type",
       [&] { return AIoOpenImage(sequence.c_str(), 8, 1, 0) == nullptr; }},
      {"IoWriteBmp of an image past 2 GiB", huge, "does not fit in a BMP file",
       [&] {
         return IoWriteBmp(huge.c_str(), kPixels.data(), 65536, 65536, 8) == IO_ERROR_FAILED &&
                !pixfile_test::FileExists(huge);
       }},
      {"IoReadRaw of a missing file", missing, std::strerror(ENOENT),
       [&] {
         void* data = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         return IoReadRaw(missing.c_str(), &data, &width, &height, &bits) == IO_ERROR_OPEN_FAILED;
       }},
      {"IoSaveImageExt to a sequence's name", sequence, "written with IoCreateSeq",
       [&] {
         return IoSaveImageExt(sequence.c_str(), kPixels.data(), kSide, kSide, 8) ==
                    IO_ERROR_INVALID_PARAMETER &&
                !pixfile_test::FileExists(sequence);
       }},
      {"IoSaveImageExt of 12 bits as TIFF", dir / "deep.tif", "Bit depth not writable as TIFF",
       [&] {
         return IoSaveImageExt((dir / "deep.tif").c_str(), kPixels.data(), kSide, kSide, 12) ==
                IO_ERROR_TIFF_DEPTH;
       }},
      {"IoReadBmp of an empty file", empty, "Empty file",
       [&] {
         unsigned char* data = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         return IoReadBmp(empty.c_str(), &data, &width, &height, &bits) == nullptr;
       }},
      {"IoOpenSeq of a file another handle holds", held, "another handle holds it",
       [&] {
         SequenceFile* seq = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         return IoOpenSeq(&seq, held.c_str(), &width, &height, &bits) == IO_ERROR_FAILED;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.Clear();
    EXPECT_TRUE(c.fails());
    EXPECT_EQ("", RecordProblem(capture, c.file, c.reason));
  }
  EXPECT_EQ(IO_OK, IoCloseSeq(holder));
}

// A file that libtiff refuses: its message, not standard error, says why.
TEST(UnwritableTarget, LibtiffsMessagesGoToTheLog) {
  TempDir dir;
  RecordCapture capture;
  const std::string path = dir / "damaged.tif";
  pixfile_test::WriteBytes(path, {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
  void* data = nullptr;
  int32_t width = 0, height = 0, bits = 0, samples = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, IoReadTiff(path.c_str(), &data, &width, &height, &bits, &samples));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("", RecordProblem(capture, path, "Not a TIFF"));
}

// A reader that goes through a sequence meets its end: -1, as the next read answers there, but
// no error record, only a detail record; a damaged record is still an error.
TEST(SequenceEnd, TheEndOfASequenceIsNoErrorRecord) {
  TempDir dir;
  RecordCapture capture;
  capture.SetLevel(2);
  const std::string sequence = dir / "s.rsd";
  RecordSequence(sequence, {10, 11});
  SequenceFile* seq = nullptr;
  int32_t w = 0, h = 0, b = 0;
  ASSERT_EQ(IO_OK, IoOpenSeq(&seq, sequence.c_str(), &w, &h, &b));
  std::vector<uint8_t> picture(kSide * kSide);
  int32_t picNr = 0;
  int32_t read = 0;
  std::vector<int32_t> picNrs;
  capture.Clear();
  while ((read = IoReadNextSeqPicture(seq, &picNr, picture.data())) >= 0) picNrs.push_back(picNr);
  EXPECT_EQ(IO_ERROR_FAILED, read);
  EXPECT_EQ((std::vector<int32_t>{10, 11}), picNrs);
  std::vector<std::string> records;
  for (const pixfile_test::Record& record : capture.Records()) {
    records.push_back(std::to_string(record.level) + " " +
                      record.text.substr(record.text.find('|') + 1));
  }
  EXPECT_EQ((std::vector<std::string>{"2 End of the sequence: no record follows"}), records);
  IoCloseSeq(seq);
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
  // A raw writer's negated system error reads as the system's text of it.
  EXPECT_STREQ("No such file or directory", IoGetErrorDescription(-ENOENT));
  EXPECT_STREQ("Permission denied", IoGetErrorDescription(-EACCES));
  for (const int32_t other : {-4096, 1, INT32_MIN}) {
    EXPECT_STREQ("Unknown Error.", IoGetErrorDescription(other)) << other;
  }
}

}  // namespace
