// Recordings cut short: a program recording 1 MiB pictures into a sequence or an AVI file is
// killed (SIGKILL) without a close, and every picture that lies whole in the file reads back with
// its bytes through the library's readers and, for an AVI, through ffmpeg; nothing else is read.
// Files with planted damage are read only as far as they are whole, or refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <thread>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"

using media_test::FfmpegFrames;
using media_test::Flipped;
using media_test::Pattern;
using media_test::PutWord;
using media_test::ReadAll;
using media_test::RunCommand;
using media_test::ScratchDir;
using media_test::Word;
using media_test::WriteAll;

namespace {

constexpr int32_t kSide = 1024;  // pictures of 1024 x 1024 8-bit pixels: 1 MiB
constexpr size_t kPicture = size_t{kSide} * kSide;
constexpr uint64_t kSequenceRecord = kPicture + 16;
constexpr int32_t kFirstPicNr = 7;  // the sequence's pictures are numbered from here

enum class Format { kSequence, kAvi };

// What the recorder has done, shared with the test.
struct Progress {
  std::atomic<int32_t> started{0};  // pictures whose write has begun
  std::atomic<int32_t> written{0};  // pictures whose write has returned IO_OK
};

// Records pictures 0, 1, ... into path until `stopAfter` have been written, then waits to be
// killed; a stopAfter of -1 records on without end.
[[noreturn]] void Record(Format format, const std::string& path, int32_t stopAfter,
                         Progress& progress) {
  SequenceFile* seq = nullptr;
  AviFile* avi = nullptr;
  const int32_t created = format == Format::kSequence
                              ? IoCreateSeq(&seq, path.c_str(), kSide, kSide, 8, 1)
                              : IoCreateAVIGray(&avi, path.c_str(), kSide, kSide, 25.0);
  if (created != IO_OK) _exit(1);
  for (int32_t n = 0; n != stopAfter; ++n) {
    const std::vector<uint8_t> picture = Pattern(kPicture, static_cast<uint32_t>(n));
    progress.started = n + 1;
    const int32_t result = format == Format::kSequence
                               ? IoWriteSeqPicture(seq, kFirstPicNr + n, picture.data())
                               : IoWriteAVIPicture(avi, n, picture.data());
    if (result != IO_OK) _exit(1);
    progress.written = n + 1;
  }
  for (;;) pause();
}

// The AVI's movi list: where its first chunk begins.
size_t FirstAviChunk(const std::vector<uint8_t>& bytes) {
  const auto movi = std::search(bytes.begin(), bytes.end(), "movi", "movi" + 4);
  return static_cast<size_t>(movi - bytes.begin()) + 4;
}

// The leading pictures that lie in the file byte for byte as written, found from the bytes
// themselves: the oracle the readers are held to.
int32_t WholeInFile(Format format, const std::vector<uint8_t>& bytes) {
  int32_t n = 0;
  for (;; ++n) {
    const std::vector<uint8_t> picture = Pattern(kPicture, static_cast<uint32_t>(n));
    if (format == Format::kSequence) {
      const size_t record = 40 + n * kSequenceRecord;
      if (record + kSequenceRecord > bytes.size() || Word(bytes, record) != 2 ||
          Word(bytes, record + 4) != kSequenceRecord ||
          Word(bytes, record + 8) != static_cast<uint32_t>(kFirstPicNr + n) ||
          Word(bytes, record + 12) != static_cast<uint32_t>(n) ||
          !std::equal(picture.begin(), picture.end(), bytes.begin() + record + 16)) {
        return n;
      }
    } else {
      const size_t chunk = FirstAviChunk(bytes) + n * (kPicture + 8);
      const std::vector<uint8_t> stored = Flipped(picture, kSide);
      if (chunk + 8 + kPicture > bytes.size() || Word(bytes, chunk) != 0x62643030 /* 00db */ ||
          Word(bytes, chunk + 4) != kPicture ||
          !std::equal(stored.begin(), stored.end(), bytes.begin() + chunk + 8)) {
        return n;
      }
    }
  }
}

// Every record of a sequence through IoGetSeqInfo, IoReadNextSeqPicture and IoReadSeqPicture:
// the count read, each checked against the picture written at its position.
int32_t ReadSequence(const std::string& path) {
  SequenceFile* seq = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (IoOpenSeq(&seq, path.c_str(), &width, &height, &bits) != IO_OK) return -1;
  EXPECT_EQ(width, kSide);
  EXPECT_EQ(bits, 8);
  int32_t images = -1, lost = -1;
  EXPECT_EQ(IoGetSeqInfo(seq, &images, &lost), IO_OK);
  // The pictures were numbered from kFirstPicNr without gaps: the numbers below it are lost.
  if (images > 0) {
    EXPECT_EQ(lost, kFirstPicNr);
  }
  std::vector<uint8_t> back(kPicture);
  int32_t read = 0;
  for (int32_t picNr = -1;
       IoReadNextSeqPicture(seq, &picNr, back.data()) == static_cast<int32_t>(kPicture); ++read) {
    EXPECT_EQ(picNr, kFirstPicNr + read);
    EXPECT_TRUE(back == Pattern(kPicture, static_cast<uint32_t>(read))) << read;
  }
  EXPECT_EQ(read, images);
  if (images > 0) {
    EXPECT_EQ(IoReadSeqPicture(seq, images - 1, back.data()), IO_OK);
    EXPECT_TRUE(back == Pattern(kPicture, static_cast<uint32_t>(images - 1)));
  }
  EXPECT_EQ(IoReadSeqPicture(seq, images, back.data()), IO_ERROR_FAILED);
  IoCloseSeq(seq);
  return read;
}

// Every frame of an AVI through IoReadAVIPicture, each checked against the picture written
// (the file stores it bottom row first); -1 when it does not open.
int32_t ReadAvi(const std::string& path) {
  AviFile* avi = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (IoOpenAVI(&avi, path.c_str(), &width, &height, &bits) != IO_OK) return -1;
  EXPECT_EQ(width, kSide);
  EXPECT_EQ(bits, 8);
  std::vector<uint8_t> back(kPicture);
  int32_t read = 0;
  for (; IoReadAVIPicture(avi, read, back.data()) == IO_OK; ++read) {
    EXPECT_TRUE(back == Flipped(Pattern(kPicture, static_cast<uint32_t>(read)), kSide)) << read;
  }
  IoCloseAVI(avi);
  return read;
}

bool HaveFfmpeg() {
  int status = -1;
  RunCommand("command -v ffmpeg ffprobe >/dev/null 2>&1", &status);
  return status == 0;
}

// ffmpeg's reading of an AVI: the frames it counts and decodes, each checked against the
// picture written (ffmpeg turns the rows back).
void ExpectFfmpegReads(const std::string& path, int32_t frames) {
  const std::string probe = RunCommand(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 '" +
      path + "'");
  EXPECT_EQ(probe, std::to_string(frames) + "\n");
  int status = -1;
  const auto decoded = FfmpegFrames(path, "pal8", kPicture, kPicture + 1024, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
  for (int32_t n = 0; n < frames; ++n) {
    EXPECT_TRUE(decoded[n] == Pattern(kPicture, static_cast<uint32_t>(n))) << n;
  }
}

// Waits, within a generous bound, until check() holds.
bool WaitFor(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Killed after 12 and after 30 pictures, and while writing picture 12. A sequence's pictures
// reach the file in whole buffers of 4,000,000 bytes: after 12 pictures (12,583,144 bytes placed)
// three buffers can be written, holding 11 whole records; after 30, seven, holding 26. The test
// waits for those writes to show in the file, then kills. An AVI's frames are in the file once
// their write returns.
TEST(CutShortRecording, EveryWholePictureReadsBackWithItsBytes) {
  struct Case {
    const char* name;
    Format format;
    int32_t pictures;  // written before the kill
    bool midPicture;   // killed while the next picture is being written
    int32_t whole;     // pictures that then lie whole in the file (at least, when midPicture)
  };
  const Case cases[] = {
      {"sequence killed after 12", Format::kSequence, 12, false, 11},
      {"sequence killed after 30", Format::kSequence, 30, false, 26},
      {"sequence killed writing picture 12", Format::kSequence, 12, true, 0},
      {"AVI killed after 12", Format::kAvi, 12, false, 12},
      {"AVI killed after 30", Format::kAvi, 30, false, 30},
      {"AVI killed writing frame 12", Format::kAvi, 12, true, 12},
  };
  const bool ffmpeg = HaveFfmpeg();
  if (!ffmpeg) std::cout << "ffmpeg is not installed: AVI frames are not checked against it\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.File(c.format == Format::kSequence ? "cut.rsd" : "cut.avi");
    void* shared =
        mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* progress = new (shared) Progress;
    const pid_t recorder = fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) Record(c.format, path, c.midPicture ? -1 : c.pictures, *progress);
    const bool reached = WaitFor([&] {
      if (c.midPicture) return progress->started > c.pictures;
      return progress->written == c.pictures && WholeInFile(c.format, ReadAll(path)) >= c.whole;
    });
    kill(recorder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    munmap(shared, sizeof(Progress));

    const int32_t whole = WholeInFile(c.format, ReadAll(path));
    if (c.midPicture) {
      EXPECT_GE(whole, c.whole);
      EXPECT_LE(whole, c.pictures + 1);
    } else {
      EXPECT_EQ(whole, c.whole);
    }
    if (c.format == Format::kSequence) {
      EXPECT_EQ(ReadSequence(path), whole);
    } else {
      EXPECT_EQ(ReadAvi(path), whole);
      if (ffmpeg) ExpectFfmpegReads(path, whole);
    }
  }
}

// A small recording closed normally, of pictures of 100 x 100 bytes: records of 10,016 bytes.
constexpr int32_t kSmall = 100;
constexpr uint64_t kSmallRecord = kSmall * kSmall + 16;
constexpr int32_t kSmallPictures = 6;

std::vector<uint8_t> SmallSequence(const ScratchDir& dir) {
  SequenceFile* seq = nullptr;
  const std::string path = dir.File("small.rsd");
  EXPECT_EQ(IoCreateSeq(&seq, path.c_str(), kSmall, kSmall, 8, 1), IO_OK);
  for (int32_t n = 0; n < kSmallPictures; ++n) {
    EXPECT_EQ(IoWriteSeqPicture(seq, n, Pattern(kSmall * kSmall, n).data()), IO_OK);
  }
  EXPECT_EQ(IoCloseSeq(seq), IO_OK);
  std::vector<uint8_t> bytes = ReadAll(path);
  // The close leaves the header as it always was: word 6 no longer marks the recording.
  EXPECT_EQ(Word(bytes, 24), 0u);
  return bytes;
}

// The records of path that read back whole and right, in order, and the count the reader
// gives; {-1, -1} when it does not open.
std::pair<int32_t, int32_t> ReadSmall(const std::string& path) {
  SequenceFile* seq = nullptr;
  int32_t width = 0, height = 0, bits = 0, images = -1, lost = -1;
  if (IoOpenSeq(&seq, path.c_str(), &width, &height, &bits) != IO_OK) return {-1, -1};
  IoGetSeqInfo(seq, &images, &lost);
  std::vector<uint8_t> back(kSmall * kSmall);
  int32_t read = 0;
  while (IoReadSeqPicture(seq, read, back.data()) == IO_OK) {
    EXPECT_TRUE(back == Pattern(kSmall * kSmall, read)) << read;
    ++read;
  }
  IoCloseSeq(seq);
  return {read, images};
}

constexpr uint32_t kUnfinished = 0x21434552;  // header word 6 of a recording not closed

// Planted damage in a sequence, closed or marked unfinished (as a killed recording is): a frame
// header whose size, index or type lies, a count larger than the file holds, a hole in the
// file's tail. The file is read only as far as it is whole, and the count says so.
TEST(CutShortRecording, APlantedSequenceIsReadOnlyAsFarAsItIsWhole) {
  struct Case {
    const char* name;
    bool unfinished;  // header word 6 marks the recording unfinished
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t readable;  // records that read back
    int32_t counted;   // what IoGetSeqInfo then counts
  };
  const auto record = [](int32_t n) { return 40 + n * kSmallRecord; };
  const Case cases[] = {
      {"closed, undamaged", false, [](std::vector<uint8_t>&) {}, 6, 6},
      {"unfinished, undamaged", true, [](std::vector<uint8_t>&) {}, 6, 6},
      {"closed, record 3's size lies", false,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(3) + 4, kSmallRecord + 2); }, 3, 6},
      {"unfinished, record 3's size lies", true,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(3) + 4, 1 << 30); }, 3, 3},
      {"closed, record 2's index lies", false,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(2) + 12, 5); }, 2, 6},
      {"unfinished, record 2's index lies", true,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(2) + 12, 3); }, 2, 2},
      {"unfinished, record 4 is no frame record", true,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(4), 1); }, 4, 4},
      {"closed, a count beyond the file", false,
       [&](std::vector<uint8_t>& b) {
         PutWord(b, 32, 1000);
         b.resize(record(5) + 100);
       },
       5, 5},
      {"unfinished, cut inside record 5", true,
       [&](std::vector<uint8_t>& b) { b.resize(record(5) + kSmallRecord - 1); }, 5, 5},
      {"unfinished, stale records behind the filler", true,
       [&](std::vector<uint8_t>& b) {
         // The zero filler behind the last record is no record, whatever follows it.
         std::copy(b.begin() + record(0), b.begin() + record(1), b.begin() + record(7));
         PutWord(b, record(7) + 12, 7);
       },
       6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<uint8_t> bytes = SmallSequence(dir);
    if (c.unfinished) PutWord(bytes, 24, kUnfinished);
    c.damage(bytes);
    const std::string path = dir.File("planted.rsd");
    WriteAll(path, bytes);
    const auto [readable, counted] = ReadSmall(path);
    EXPECT_EQ(readable, c.readable);
    EXPECT_EQ(counted, c.counted);
  }
}

// A write in flight when the recording was cut short that had not completed while a later one
// had leaves a hole in the file's tail, which reads as zeros: no record reaching into it counts,
// though its frame header lies before it and the file goes on behind it.
TEST(CutShortRecording, AHoleInTheTailOfAnUnfinishedSequenceEndsIt) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = SmallSequence(dir);
  PutWord(bytes, 24, kUnfinished);
  const std::string path = dir.File("holed.rsd");
  WriteAll(path, bytes);
  // Pixels of record 3 (bytes 30,104 to 40,104) hold the page 32,768 to 36,864.
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const int punched = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 32768, 4096);
  close(fd);
  if (punched != 0) GTEST_SKIP() << "the file system punches no holes: " << strerror(errno);
  const auto [readable, counted] = ReadSmall(path);
  EXPECT_EQ(readable, 3);
  EXPECT_EQ(counted, 3);
}

// Planted damage in an AVI cut short (sizes current, no index): the file reads up to its last
// whole frame, or is refused where a size reaches past the end; a movi list that lags behind the
// RIFF size (a kill between the two) reads the frames the movi list holds.
TEST(CutShortRecording, APlantedAviIsReadOnlyAsFarAsItIsWhole) {
  constexpr int32_t kFrames = 5;
  constexpr uint32_t kFrame = kSmall * kSmall;
  ScratchDir dir;
  const std::string source = dir.File("source.avi");
  const pid_t recorder = fork();
  ASSERT_GE(recorder, 0);
  if (recorder == 0) {
    AviFile* avi = nullptr;
    if (IoCreateAVIGray(&avi, source.c_str(), kSmall, kSmall, 10.0) != IO_OK) _exit(1);
    for (int32_t n = 0; n < kFrames; ++n) {
      if (IoWriteAVIPicture(avi, n, Pattern(kFrame, n).data()) != IO_OK) _exit(1);
    }
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::vector<uint8_t> cut = ReadAll(source);
  const size_t firstChunk = FirstAviChunk(cut);
  const size_t moviSize = firstChunk - 8;
  const auto frames = [&](const std::vector<uint8_t>& bytes) {
    const std::string path = dir.File("planted.avi");
    WriteAll(path, bytes);
    AviFile* avi = nullptr;
    int32_t width = 0, height = 0, bits = 0;
    if (IoOpenAVI(&avi, path.c_str(), &width, &height, &bits) != IO_OK) return -1;
    std::vector<uint8_t> back(kFrame);
    int32_t read = 0;
    for (; IoReadAVIPicture(avi, read, back.data()) == IO_OK; ++read) {
      EXPECT_TRUE(back == Flipped(Pattern(kFrame, read), kSmall)) << read;
    }
    IoCloseAVI(avi);
    return read;
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t frames;  // read back, -1: refused
  };
  const Case cases[] = {
      {"as cut", [](std::vector<uint8_t>&) {}, kFrames},
      {"a part of a next frame behind the RIFF chunk",
       [&](std::vector<uint8_t>& b) {
         const std::vector<uint8_t> chunk = {'0', '0', 'd', 'b', 0x10, 0x27, 0, 0, 1, 2, 3};
         b.insert(b.end(), chunk.begin(), chunk.end());
       },
       kFrames},
      {"the movi list a frame behind the RIFF size",
       [&](std::vector<uint8_t>& b) { PutWord(b, moviSize, Word(b, moviSize) - kFrame - 8); },
       kFrames - 1},
      {"a frame's size past the end",
       [&](std::vector<uint8_t>& b) { PutWord(b, firstChunk + 2 * (kFrame + 8) + 4, 1 << 30); },
       -1},
      {"the movi list past the end",
       [&](std::vector<uint8_t>& b) { PutWord(b, moviSize, 1 << 30); }, -1},
      {"the RIFF chunk past the end", [](std::vector<uint8_t>& b) { PutWord(b, 4, 1 << 30); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = cut;
    c.damage(bytes);
    EXPECT_EQ(frames(bytes), c.frames);
  }
}

}  // namespace
