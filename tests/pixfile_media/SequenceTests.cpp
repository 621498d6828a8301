// Sequence files through the library's exports: the worked sizes of the format, picture
// numbering, exclusive opens, recordings that run out of room, a recorder killed mid-recording
// and the checks of the reader. The same tests run once on io_uring and once on the writer-thread
// fallback (sequence_fallback_main.cpp).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"

using media_test::Pattern;
using media_test::ReadAll;
using media_test::ScratchDir;
using media_test::Word;

// Whether this test program records through the writer-thread fallback (its main says).
bool ExpectWriterThreads();

namespace {

constexpr uint64_t kBuffer = 4000000;

// Writes pictures numbered picNrs of width x height x bits and closes the sequence.
void Record(const std::string& path, int32_t width, int32_t height, int32_t bits,
            const std::vector<int32_t>& picNrs) {
  SequenceFile* seq = nullptr;
  ASSERT_EQ(IoCreateSeq(&seq, path.c_str(), width, height, bits, 1), IO_OK);
  const size_t frame = static_cast<size_t>(IoCalculateBufferSize(width, height, bits));
  for (int32_t picNr : picNrs) {
    ASSERT_EQ(IoWriteSeqPicture(seq, picNr, Pattern(frame, picNr).data()), IO_OK);
  }
  ASSERT_EQ(IoCloseSeq(seq), IO_OK);
}

SequenceFile* OpenForReading(const std::string& path) {
  SequenceFile* seq = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  EXPECT_EQ(IoOpenSeq(&seq, path.c_str(), &width, &height, &bits), IO_OK);
  return seq;
}

TEST(SequenceFile, WorkedSizesOfTheFormat) {
  struct Case {
    int32_t width, height, bits, pictures;
    uint64_t fileBytes;
  };
  // An empty sequence; a picture that fills buffer 0 exactly (40 + 16 + 3,999,944); a picture
  // of 20,000,000 bytes that passes through all four buffers and reuses buffer 0 in one call.
  const Case cases[] = {
      {7, 3, 8, 0, kBuffer}, {1999972, 2, 8, 1, 2 * kBuffer}, {5000, 4000, 8, 1, 6 * kBuffer}};
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.File("a.rsd");
    std::vector<int32_t> picNrs;
    for (int32_t i = 0; i < c.pictures; ++i) picNrs.push_back(i);
    Record(path, c.width, c.height, c.bits, picNrs);
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), c.fileBytes) << c.width;
    const uint32_t header[10] = {1,
                                 40,
                                 1,
                                 static_cast<uint32_t>(c.width),
                                 static_cast<uint32_t>(c.height),
                                 static_cast<uint32_t>(c.bits),
                                 0,
                                 1,
                                 static_cast<uint32_t>(c.pictures),
                                 0};
    for (int word = 0; word < 10; ++word) EXPECT_EQ(Word(bytes, 4 * word), header[word]) << word;
    if (c.pictures == 0) continue;
    const size_t frame = static_cast<size_t>(c.width) * c.height;
    EXPECT_EQ(Word(bytes, 40), 2u);
    EXPECT_EQ(Word(bytes, 44), frame + 16);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 56, Pattern(frame, 0).data(), frame));
    SequenceFile* seq = OpenForReading(path);
    std::vector<uint8_t> back(frame);
    EXPECT_EQ(IoReadSeqPicture(seq, 0, back.data()), IO_OK);
    EXPECT_EQ(back, Pattern(frame, 0));
    EXPECT_EQ(IoCloseSeq(seq), IO_OK);
  }
}

TEST(SequenceFile, LostImagesCountTheGapsUpToTheLastNumber) {
  struct Case {
    std::vector<int32_t> picNrs;
    int32_t images, lost;
  };
  const Case cases[] = {{{0, 1, 2, 5}, 4, 2}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 1}};
  for (const Case& c : cases) {
    ScratchDir dir;
    Record(dir.File("gaps.rsd"), 4, 2, 8, c.picNrs);
    SequenceFile* seq = OpenForReading(dir.File("gaps.rsd"));
    int32_t images = -1, lost = -1;
    EXPECT_EQ(IoGetSeqInfo(seq, &images, &lost), IO_OK);
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(lost, c.lost);
    IoCloseSeq(seq);
  }
}

TEST(SequenceFile, FrameSizesPackRowsToWholeBytes) {
  struct Case {
    int32_t width, height, bits, frameBytes;
  };
  const Case cases[] = {{13, 3, 1, 6}, {10, 2, 12, 30}, {3, 2, 16, 12}};
  for (const Case& c : cases) {
    ScratchDir dir;
    Record(dir.File("f.rsd"), c.width, c.height, c.bits, {7, 8});
    SequenceFile* seq = OpenForReading(dir.File("f.rsd"));
    std::vector<uint8_t> back(static_cast<size_t>(c.frameBytes));
    int32_t picNr = -1;
    EXPECT_EQ(IoReadNextSeqPicture(seq, &picNr, back.data()), c.frameBytes);
    EXPECT_EQ(picNr, 7);
    EXPECT_EQ(back, Pattern(back.size(), 7));
    EXPECT_EQ(IoReadNextSeqPicture(seq, &picNr, back.data()), c.frameBytes);
    EXPECT_EQ(back, Pattern(back.size(), 8));
    IoCloseSeq(seq);
  }
}

TEST(SequenceFile, ReadsFollowThePositionAndStopAtTheLastPicture) {
  ScratchDir dir;
  Record(dir.File("r.rsd"), 5, 5, 8, {10, 11, 12, 13});
  SequenceFile* seq = OpenForReading(dir.File("r.rsd"));
  std::vector<uint8_t> back(25);
  int32_t picNr = 0;
  EXPECT_EQ(IoReadSeqPicture(seq, 1, back.data()), IO_OK);
  EXPECT_EQ(IoReadNextSeqPicture(seq, &picNr, back.data()), 25);
  EXPECT_EQ(picNr, 12);
  EXPECT_EQ(back, Pattern(25, 12));
  EXPECT_EQ(IoReadNextSeqPicture(seq, &picNr, back.data()), 25);
  // Behind the last picture lies only filler: no read answers there.
  EXPECT_EQ(IoReadNextSeqPicture(seq, &picNr, back.data()), IO_ERROR_FAILED);
  EXPECT_EQ(picNr, 13);
  EXPECT_EQ(IoReadSeqPicture(seq, 4, back.data()), IO_ERROR_FAILED);
  EXPECT_EQ(IoReadSeqPicture(seq, -1, back.data()), IO_ERROR_FAILED);
  EXPECT_EQ(IoReadSeqPicture(seq, 100000, back.data()), IO_ERROR_FAILED);
  IoCloseSeq(seq);
}

TEST(SequenceFile, ArgumentsAreCheckedBeforeAnythingHappens) {
  ScratchDir dir;
  SequenceFile* seq = nullptr;
  int32_t w = 0, h = 0;
  const std::string path = dir.File("x.rsd");
  EXPECT_EQ(IoCreateSeq(nullptr, path.c_str(), 4, 4, 8, 1), IO_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(IoCreateSeq(&seq, "", 4, 4, 8, 1), IO_ERROR_INVALID_FILE_NAME);
  EXPECT_EQ(IoCreateSeq(&seq, path.c_str(), 4, 4, 8, 0), IO_ERROR_INVALID_PARAMETER);
  // A record of 2^31 bytes and more cannot be described by the file.
  EXPECT_EQ(IoCreateSeq(&seq, path.c_str(), 65536, 32768, 8, 1), IO_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(IoCreateSeq(&seq, path.c_str(), 65536, 32767, 8, 1), IO_OK);
  EXPECT_EQ(IoCloseSeq(seq), IO_OK);
  EXPECT_EQ(IoOpenSeq(&seq, path.c_str(), &w, &h, nullptr), IO_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(IoCloseSeq(nullptr), IO_OK);
  EXPECT_EQ(IoWriteSeqPicture(nullptr, 5, &w), IO_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(IoGetSeqInfo(nullptr, &w, &h), IO_ERROR_INVALID_PARAMETER);
}

TEST(SequenceFile, AFileHeldByAHandleIsNeitherOpenedNorEmptied) {
  ScratchDir dir;
  const std::string path = dir.File("held.rsd");
  Record(path, 8, 8, 8, {0});
  SequenceFile* reader = OpenForReading(path);
  SequenceFile* other = nullptr;
  int32_t w = 0, h = 0, b = 0;
  EXPECT_EQ(IoCreateSeq(&other, path.c_str(), 8, 8, 8, 1), IO_ERROR_FAILED);
  EXPECT_EQ(IoOpenSeq(&other, path.c_str(), &w, &h, &b), IO_ERROR_FAILED);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(ReadAll(path).size(), kBuffer);  // the refused create emptied nothing
  IoCloseSeq(reader);

  SequenceFile* writer = nullptr;
  ASSERT_EQ(IoCreateSeq(&writer, path.c_str(), 8, 8, 8, 1), IO_OK);
  EXPECT_EQ(IoOpenSeq(&other, path.c_str(), &w, &h, &b), IO_ERROR_FAILED);
  EXPECT_EQ(IoCloseSeq(writer), IO_OK);
}

// A recording into a device is written as a plain create and write would write it: the device
// is neither emptied nor locked (two recordings at once), and every call answers IO_OK, also once
// the ring of buffers has gone round (a device keeps no count of what it holds).
TEST(SequenceFile, ARecordingIntoADeviceWritesAsAPlainWriteDoes) {
  SequenceFile* first = nullptr;
  SequenceFile* second = nullptr;
  ASSERT_EQ(IoCreateSeq(&first, "/dev/null", 1000, 1000, 8, 1), IO_OK);
  ASSERT_EQ(IoCreateSeq(&second, "/dev/null", 1000, 1000, 8, 1), IO_OK);
  const std::vector<uint8_t> picture(1000000, 0x5A);
  for (int32_t n = 0; n < 40; ++n) {
    EXPECT_EQ(IoWriteSeqPicture(first, n, picture.data()), IO_OK);
    EXPECT_EQ(IoWriteSeqPicture(second, n, picture.data()), IO_OK);
  }
  EXPECT_EQ(IoCloseSeq(first), IO_OK);
  EXPECT_EQ(IoCloseSeq(second), IO_OK);
}

TEST(SequenceFile, TheReaderOpensOnlyCompleteHeadersOfExistingFiles) {
  ScratchDir dir;
  SequenceFile* seq = nullptr;
  int32_t w = 0, h = 0, b = 0;
  const std::string missing = dir.File("missing.rsd");
  EXPECT_EQ(IoOpenSeq(&seq, missing.c_str(), &w, &h, &b), IO_ERROR_FAILED);
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string path = dir.File("h.rsd");
  Record(path, 4, 4, 8, {0, 1});
  const std::vector<uint8_t> good = ReadAll(path);
  struct Damage {
    const char* what;
    size_t offset;  // word to change, or the length to cut the file to when value < 0
    int64_t value;
  };
  const Damage damages[] = {{"short header", 20, -1},
                            {"record type", 0, 7},
                            {"header size", 4, 16},
                            {"zero width", 12, 0},
                            {"negative height", 16, 0xFFFFFFFF},
                            {"huge frame", 12, 0x7FFFFFFF},
                            {"negative count", 32, 0xFFFFFFFF}};
  for (const Damage& damage : damages) {
    std::vector<uint8_t> bytes = good;
    if (damage.value < 0) {
      bytes.resize(damage.offset);
    } else {
      media_test::PutWord(bytes, damage.offset, static_cast<uint32_t>(damage.value));
    }
    media_test::WriteAll(path, bytes);
    EXPECT_EQ(IoOpenSeq(&seq, path.c_str(), &w, &h, &b), IO_ERROR_FAILED) << damage.what;
  }

  // A recording cut short: the pictures it no longer holds are refused, not read short.
  std::vector<uint8_t> cut = good;
  cut.resize(40 + 32 + 16 + 8);
  media_test::WriteAll(path, cut);
  seq = OpenForReading(path);
  std::vector<uint8_t> back(16);
  EXPECT_EQ(IoReadSeqPicture(seq, 0, back.data()), IO_OK);
  EXPECT_EQ(IoReadSeqPicture(seq, 1, back.data()), IO_ERROR_FAILED);
  IoCloseSeq(seq);
}

TEST(SequenceFile, HandlesRefuseTheOtherDirection) {
  ScratchDir dir;
  const std::string path = dir.File("d.rsd");
  SequenceFile* writer = nullptr;
  ASSERT_EQ(IoCreateSeq(&writer, path.c_str(), 2, 2, 8, 1), IO_OK);
  std::vector<uint8_t> picture(4, 9);
  int32_t picNr = 0;
  EXPECT_EQ(IoReadSeqPicture(writer, 0, picture.data()), IO_ERROR_FAILED);
  EXPECT_EQ(IoReadNextSeqPicture(writer, &picNr, picture.data()), IO_ERROR_FAILED);
  EXPECT_EQ(IoWriteSeqPicture(writer, 0, picture.data()), IO_OK);
  EXPECT_EQ(IoCloseSeq(writer), IO_OK);
  SequenceFile* reader = OpenForReading(path);
  EXPECT_EQ(IoWriteSeqPicture(reader, 1, picture.data()), IO_ERROR_FAILED);
  IoCloseSeq(reader);
}

// What a recording that ran out of room reported, and what its file held afterwards.
constexpr int32_t kFillPictures = 72;
constexpr uint64_t kFillPicture = 1000000;
constexpr uint64_t kFillRecord = kFillPicture + 16;
struct FilledRecording {
  int setupError;  // errno of a limit that the child could not set up, else 0
  int32_t answers[kFillPictures];
  int32_t closeAnswer;
  int32_t counted;  // nrOfImages of the header, -1 when the file did not open
  int32_t lost;     // nrOfLostImages of the header
  int32_t intact;   // leading records that read back as written, with their numbers
};

// Records kFillPictures pictures of kFillPicture bytes into dir/fill.rsd in a child process,
// once `limit` (which answers 0 or an errno value) has set up the child's room, then reads back
// the pictures that the header counts.
FilledRecording RecordInChild(const std::string& dir, const std::function<int()>& limit) {
  void* shared = mmap(nullptr, sizeof(FilledRecording), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(shared, MAP_FAILED);
  if (shared == MAP_FAILED) return {};
  auto* out = new (shared) FilledRecording{};
  const pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child < 0) {
    munmap(shared, sizeof(FilledRecording));
    return {};
  }
  if (child == 0) {
    out->setupError = limit();
    if (out->setupError != 0) _exit(0);
    const std::string path = dir + "/fill.rsd";
    SequenceFile* seq = nullptr;
    if (IoCreateSeq(&seq, path.c_str(), 1000, 1000, 8, 1) != IO_OK) _exit(1);
    for (int32_t n = 0; n < kFillPictures; ++n) {
      out->answers[n] = IoWriteSeqPicture(seq, n, Pattern(kFillPicture, n).data());
    }
    out->closeAnswer = IoCloseSeq(seq);
    int32_t width = 0, height = 0, bits = 0, picNr = -1;
    out->counted = -1;
    if (IoOpenSeq(&seq, path.c_str(), &width, &height, &bits) != IO_OK) _exit(0);
    IoGetSeqInfo(seq, &out->counted, &out->lost);
    std::vector<uint8_t> back(kFillPicture);
    while (out->intact < out->counted &&
           IoReadNextSeqPicture(seq, &picNr, back.data()) == static_cast<int32_t>(kFillPicture) &&
           picNr == out->intact && back == Pattern(kFillPicture, out->intact)) {
      ++out->intact;
    }
    IoCloseSeq(seq);
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const FilledRecording result = *out;
  munmap(shared, sizeof(FilledRecording));
  return result;
}

// A recording whose file could take `room` bytes: its pictures are accepted up to the first
// refused one and refused from there on; that one comes at the latest when the ring refills the
// buffer of the first write that could not be whole; the close fails; every picture the header
// counts reads back whole, in order; and the accepted pictures that the file lacks count as lost.
void ExpectStoppedAtTheRoom(const FilledRecording& r, uint64_t room) {
  int32_t accepted = 0;
  while (accepted < kFillPictures && r.answers[accepted] == IO_OK) ++accepted;
  for (int32_t n = accepted; n < kFillPictures; ++n) EXPECT_EQ(r.answers[n], IO_ERROR_FAILED) << n;
  const uint64_t refill = (room / kBuffer + 8) * kBuffer;
  EXPECT_LE(accepted, static_cast<int32_t>((refill - 40) / kFillRecord));
  EXPECT_EQ(r.closeAnswer, IO_ERROR_FAILED);
  EXPECT_LE(r.counted, accepted);
  EXPECT_LE(r.counted, static_cast<int32_t>((room - 40) / kFillRecord));
  EXPECT_EQ(r.intact, r.counted);
  EXPECT_EQ(r.lost, accepted - r.counted);
}

// A file-size limit stops the writes at a fixed place, whatever order they complete in: one
// that starts behind it fails (EFBIG), one that crosses it is written short. The header counts
// exactly the pictures before the limit, also those in the front part of a short write.
TEST(SequenceFile, AFileSizeLimitEndsTheRecordingAtTheLastWholePicture) {
  const uint64_t limits[] = {2 * kBuffer, 2 * kBuffer + 1500000, 1500000};
  for (uint64_t limit : limits) {
    SCOPED_TRACE(limit);
    ScratchDir dir;
    const FilledRecording r = RecordInChild(dir.File(""), [limit] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit bytes{};
      getrlimit(RLIMIT_FSIZE, &bytes);
      bytes.rlim_cur = limit;
      return setrlimit(RLIMIT_FSIZE, &bytes) == 0 ? 0 : errno;
    });
    ASSERT_EQ(r.setupError, 0);
    ExpectStoppedAtTheRoom(r, limit);
    EXPECT_EQ(r.counted, static_cast<int32_t>((limit - 40) / kFillRecord));
  }
}

// A small tmpfs that fills: writes in flight compete for its last pages, so where the file ends
// varies, but the first buffer is whole (it is collected before the ring has written more than
// eight buffers, which the tmpfs holds).
TEST(SequenceFile, AFullFileSystemEndsTheRecordingAtTheLastWholePicture) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs in a mount namespace needs root";
  constexpr uint64_t kRoom = 34 << 20;
  ScratchDir dir;
  const std::string mountPoint = dir.File("");
  const FilledRecording r = RecordInChild(mountPoint, [&] {
    const std::string size = "size=" + std::to_string(kRoom);
    const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, size.c_str()) == 0;
    return mounted ? 0 : errno;
  });
  if (r.setupError != 0)
    GTEST_SKIP() << "no tmpfs in a mount namespace: " << strerror(r.setupError);
  ExpectStoppedAtTheRoom(r, kRoom);
  EXPECT_GE(r.counted, static_cast<int32_t>((kBuffer - 40) / kFillRecord));
}

// A recorder killed mid-recording, without a close: every picture whose writes had completed is
// in the file, in place and whole. A write has completed at the latest when its buffer of the
// ring of eight is refilled: with 1,000,000-byte pictures, 48 pictures fill the buffers of
// writes 0 to 11 and begin refilling that of write 4, so writes 0 to 4 (bytes 0 to 20,000,000,
// pictures 0 to 18) have completed.
TEST(SequenceFile, AKilledRecordingKeepsEveryPictureWhoseWriteCompleted) {
  ScratchDir dir;
  const std::string path = dir.File("killed.rsd");
  constexpr size_t kPicture = 1000000;
  const pid_t recorder = fork();
  ASSERT_GE(recorder, 0);
  if (recorder == 0) {
    SequenceFile* seq = nullptr;
    if (IoCreateSeq(&seq, path.c_str(), 1000, 1000, 8, 1) != IO_OK) _exit(1);
    for (int32_t n = 0; n < 48; ++n) {
      if (IoWriteSeqPicture(seq, 100 + n, Pattern(kPicture, n).data()) != IO_OK) _exit(1);
    }
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 5 * kBuffer);
  EXPECT_EQ(Word(bytes, 12), 1000u);
  for (uint32_t n = 0; n < 19; ++n) {
    const size_t record = 40 + n * (kPicture + 16);
    EXPECT_EQ(Word(bytes, record), 2u) << n;
    EXPECT_EQ(Word(bytes, record + 4), kPicture + 16) << n;
    EXPECT_EQ(Word(bytes, record + 8), 100 + n) << n;
    EXPECT_EQ(Word(bytes, record + 12), n) << n;
    const std::vector<uint8_t> pixels(bytes.begin() + record + 16,
                                      bytes.begin() + record + 16 + kPicture);
    EXPECT_EQ(pixels, Pattern(kPicture, n)) << n;
  }
}

TEST(SequenceFile, RecordingUsesTheWriterThatTheKernelAllows) {
  ScratchDir dir;
  SequenceFile* seq = nullptr;
  ASSERT_EQ(IoCreateSeq(&seq, dir.File("t.rsd").c_str(), 4, 4, 8, 1), IO_OK);
  EXPECT_EQ(media_test::HasThreadNamed("pixfile-writer"), ExpectWriterThreads());
  IoCloseSeq(seq);
}

}  // namespace
