// Recordings cut short: a program recording pictures into a sequence or an AVI file is killed
// (SIGKILL) without a close, at chosen and at random moments. A sequence reads back exactly the
// pictures its writer had counted in the header, each with its bytes, and never one the file does
// not hold whole, also when the file is copied, extended or truncated afterwards; an AVI reads
// every frame that lies whole in the file, through the library's reader and ffmpeg. Files with
// planted damage are read only as far as they are whole, or refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <random>
#include <thread>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"
#include "vexa_test/SystemCallStepper.h"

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

// Records pictures 0, 1, ... of width x height 8-bit pixels into path until `stopAfter` have
// been written, then waits to be killed; a stopAfter of -1 records on without end. A sequence's
// pictures are numbered from kFirstPicNr.
[[noreturn]] void Record(Format format, const std::string& path, int32_t width, int32_t height,
                         int32_t stopAfter, Progress& progress) {
  SequenceFile* seq = nullptr;
  AviFile* avi = nullptr;
  const size_t bytes = size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  const int32_t created = format == Format::kSequence
                              ? IoCreateSeq(&seq, path.c_str(), width, height, 8, 1)
                              : IoCreateAVIGray(&avi, path.c_str(), width, height, 25.0);
  if (created != IO_OK) _exit(1);
  for (int32_t n = 0; n != stopAfter; ++n) {
    const std::vector<uint8_t> picture = Pattern(bytes, static_cast<uint32_t>(n));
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

// The leading records of a sequence of `picture`-byte pictures numbered from kFirstPicNr that lie
// in the file byte for byte as written, found from the bytes themselves: the oracle the readers
// are held to.
int32_t SequenceWholeInFile(const std::vector<uint8_t>& bytes, size_t picture) {
  const size_t record = picture + 16;
  for (int32_t n = 0;; ++n) {
    const size_t at = 40 + n * record;
    if (at + record > bytes.size() || Word(bytes, at) != 2 || Word(bytes, at + 4) != record ||
        Word(bytes, at + 8) != static_cast<uint32_t>(kFirstPicNr + n) ||
        Word(bytes, at + 12) != static_cast<uint32_t>(n) ||
        !std::equal(bytes.begin() + at + 16, bytes.begin() + at + record,
                    Pattern(picture, static_cast<uint32_t>(n)).begin())) {
      return n;
    }
  }
}

// The same for an AVI of 1 MiB frames.
int32_t AviWholeInFile(const std::vector<uint8_t>& bytes) {
  for (int32_t n = 0;; ++n) {
    const size_t chunk = FirstAviChunk(bytes) + n * (kPicture + 8);
    const std::vector<uint8_t> stored = Flipped(Pattern(kPicture, static_cast<uint32_t>(n)), kSide);
    if (chunk + 8 + kPicture > bytes.size() || Word(bytes, chunk) != 0x62643030 /* 00db */ ||
        Word(bytes, chunk + 4) != kPicture ||
        !std::equal(stored.begin(), stored.end(), bytes.begin() + chunk + 8)) {
      return n;
    }
  }
}

// The picture count in the header of a sequence, as its writer last recorded it (0 where the
// file has no header yet).
int32_t CountedInHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> header(40);
  if (!in.read(reinterpret_cast<char*>(header.data()), 40)) return 0;
  return static_cast<int32_t>(Word(header, 32));
}

constexpr uint64_t kBuffer = 4000000;  // the sequence writer's buffer

// The records wholly within the first `bytes` bytes of a sequence of records of recordBytes.
int32_t RecordsWithin(uint64_t bytes, uint64_t recordBytes) {
  return bytes < 40 ? 0 : static_cast<int32_t>((bytes - 40) / recordBytes);
}

// Every record of a sequence of pictures of 8-bit pixels numbered from kFirstPicNr, through
// IoGetSeqInfo, IoReadNextSeqPicture and IoReadSeqPicture: the count read, each checked against
// the picture written at its position; 0 where the file does not open.
int32_t ReadSequence(const std::string& path, int32_t pictureWidth, int32_t pictureHeight) {
  SequenceFile* seq = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (IoOpenSeq(&seq, path.c_str(), &width, &height, &bits) != IO_OK) return 0;
  const size_t bytes =
      size_t{static_cast<uint32_t>(pictureWidth)} * static_cast<uint32_t>(pictureHeight);
  EXPECT_EQ(width, pictureWidth);
  EXPECT_EQ(height, pictureHeight);
  EXPECT_EQ(bits, 8);
  int32_t images = -1, lost = -1;
  EXPECT_EQ(IoGetSeqInfo(seq, &images, &lost), IO_OK);
  // The pictures were numbered from kFirstPicNr without gaps: the numbers below it are lost.
  if (images > 0) {
    EXPECT_EQ(lost, kFirstPicNr);
  }
  std::vector<uint8_t> back(bytes);
  int32_t read = 0;
  for (int32_t picNr = -1;
       IoReadNextSeqPicture(seq, &picNr, back.data()) == static_cast<int32_t>(bytes); ++read) {
    EXPECT_EQ(picNr, kFirstPicNr + read);
    EXPECT_TRUE(back == Pattern(bytes, static_cast<uint32_t>(read))) << read;
  }
  EXPECT_EQ(read, images);
  if (images > 0) {
    EXPECT_EQ(IoReadSeqPicture(seq, images - 1, back.data()), IO_OK);
    EXPECT_TRUE(back == Pattern(bytes, static_cast<uint32_t>(images - 1)));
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

// Runs Record in a child, kills it (SIGKILL) `delay` after `moment` holds for its progress and
// reaps it. False when the moment never came or the child ended otherwise.
bool RecordAndKill(Format format, const std::string& path, int32_t width, int32_t height,
                   int32_t stopAfter, const std::function<bool(const Progress&)>& moment,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  void* shared =
      mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  auto* progress = new (shared) Progress;
  const pid_t recorder = fork();
  if (recorder == 0) Record(format, path, width, height, stopAfter, *progress);
  const bool reached = recorder > 0 && WaitFor([&] { return moment(*progress); });
  if (reached) std::this_thread::sleep_for(delay);
  int status = 0;
  const bool killed = recorder > 0 && kill(recorder, SIGKILL) == 0 &&
                      waitpid(recorder, &status, 0) == recorder && WIFSIGNALED(status) &&
                      WTERMSIG(status) == SIGKILL;
  munmap(shared, sizeof(Progress));
  return reached && killed;
}

// Killed after 12 and after 30 pictures, and while writing picture 12. A sequence's pictures
// reach the file in whole buffers of 4,000,000 bytes: after 12 pictures (12,583,144 bytes placed)
// three buffers can be written, holding 11 whole records; after 30, seven, holding 26. Once those
// writes have completed, the writer counts their records in the header, also while the recorder
// is idle; the test waits for that count, then kills. Killed while it records, a sequence reads
// the pictures its header counted at the kill, which the file holds whole, and no more. An AVI's
// frames are in the file once their write returns.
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
    ASSERT_TRUE(RecordAndKill(c.format, path, kSide, kSide, c.midPicture ? -1 : c.pictures,
                              [&](const Progress& progress) {
                                if (c.midPicture) return progress.started > c.pictures;
                                if (progress.written != c.pictures) return false;
                                // An AVI's frames are in the file once their write returns.
                                return c.format == Format::kAvi || CountedInHeader(path) >= c.whole;
                              }));

    const std::vector<uint8_t> bytes = ReadAll(path);
    const int32_t whole = c.format == Format::kSequence ? SequenceWholeInFile(bytes, kPicture)
                                                        : AviWholeInFile(bytes);
    if (c.midPicture) {
      EXPECT_GE(whole, c.whole);
      EXPECT_LE(whole, c.pictures + 1);
    } else {
      EXPECT_EQ(whole, c.whole);
    }
    if (c.format == Format::kSequence) {
      const int32_t counted = CountedInHeader(path);
      EXPECT_LE(counted, whole);
      if (!c.midPicture) {
        EXPECT_EQ(counted, whole);
      }
      EXPECT_EQ(ReadSequence(path, kSide, kSide), counted);
    } else {
      // A kill between a frame's chunk and the headers that take it in leaves that frame whole
      // behind the RIFF chunk: the library reads what the headers hold; ffmpeg, which reads on
      // behind them, the whole frame too.
      const int32_t read = ReadAvi(path);
      EXPECT_LE(read, whole);
      EXPECT_GE(read, c.midPicture ? whole - 1 : whole);
      if (ffmpeg) ExpectFfmpegReads(path, whole);
    }
  }
}

// Whether folder lies on a tmpfs.
bool OnTmpfs(const std::string& folder) {
  struct statfs info {};
  return statfs(folder.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// Sequences killed at random moments while they record, on a tmpfs (/dev/shm) and on the build
// folder's disk, with pictures of 64 x 48 and 1024 x 1024 bytes; the test program runs once on
// io_uring and once on the writer threads. Each file is read as it was left, and as users copy
// it (cp --sparse=never, cat), extend it (truncate -s +50M) and cut it (to a random length):
// every picture read is the picture written at its place, and exactly the pictures the header
// counted at the kill read back, as far as the file is long. The header never counts a picture
// the file does not hold whole; it lags behind the file by at most the records of the writer's
// ring of eight buffers (32,000,000 bytes). The seed of the moments is printed with each failure.
TEST(CutShortRecording, SequencesKilledAtRandomReadOnlyWhatTheirWriterCounted) {
  constexpr int kKills = 3;  // per place and picture size
  constexpr uint64_t kRing = 8 * kBuffer;
  struct Size {
    int32_t width, height;
    int maxDelayMs;  // the kill comes within this time of the recorder's start
  };
  const Size sizes[] = {{64, 48, 800}, {1024, 1024, 600}};
  std::vector<std::pair<std::string, std::string>> places = {
      {"disk", ScratchDir::DefaultBase().string()}};
  if (OnTmpfs("/dev/shm")) {
    places.emplace_back("tmpfs", "/dev/shm");
  } else {
    std::cout << "/dev/shm is no tmpfs: recordings are killed on the disk only\n";
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const auto& [placeName, folder] : places) {
    for (const Size& size : sizes) {
      const size_t picture = size_t{static_cast<uint32_t>(size.width)} * size.height;
      const uint64_t record = picture + 16;
      int32_t totalRead = 0, totalWhole = 0;
      for (int n = 0; n < kKills; ++n) {
        const int delay = std::uniform_int_distribution<int>(0, size.maxDelayMs)(random);
        SCOPED_TRACE(placeName + ", " + std::to_string(size.width) + " x " +
                     std::to_string(size.height) + ", killed after " + std::to_string(delay) +
                     " ms of recording");
        ScratchDir dir(folder);
        const std::string path = dir.File("cut.rsd");
        // The moment is taken from the first picture on: the file exists by then.
        ASSERT_TRUE(RecordAndKill(
            Format::kSequence, path, size.width, size.height, -1,
            [](const Progress& progress) { return progress.started > 0; },
            std::chrono::milliseconds(delay)));

        const std::vector<uint8_t> bytes = ReadAll(path);
        const int32_t whole = SequenceWholeInFile(bytes, picture);
        const int32_t counted = bytes.size() < 40 ? 0 : static_cast<int32_t>(Word(bytes, 32));
        EXPECT_LE(counted, whole);
        EXPECT_LE(static_cast<uint64_t>(whole - counted), kRing / record + 1);
        EXPECT_EQ(ReadSequence(path, size.width, size.height), counted);
        totalRead += counted;
        totalWhole += whole;
        struct Change {
          const char* name;
          std::string command;
          uint64_t length;  // the length the change leaves
        };
        const uint64_t cutTo = std::uniform_int_distribution<uint64_t>(0, bytes.size())(random);
        const Change changes[] = {
            {"cp --sparse=never", "cp --sparse=never cut.rsd copy.rsd", bytes.size()},
            {"cat", "cat cut.rsd > copy.rsd", bytes.size()},
            {"extended", "cp cut.rsd copy.rsd && truncate -s +50M copy.rsd", bytes.size()},
            {"truncated",
             "cp cut.rsd copy.rsd && truncate -s " + std::to_string(cutTo) + " copy.rsd", cutTo},
        };
        for (const Change& change : changes) {
          SCOPED_TRACE(change.name);
          int changed = -1;
          RunCommand("cd '" + dir.File("") + "' && " + change.command, &changed);
          ASSERT_EQ(changed, 0);
          EXPECT_EQ(ReadSequence(dir.File("copy.rsd"), size.width, size.height),
                    std::min(counted, RecordsWithin(change.length, record)));
          std::filesystem::remove(dir.File("copy.rsd"));
        }
      }
      std::cout << placeName << ", " << size.width << " x " << size.height << ": " << kKills
                << " kills, " << totalRead << " pictures read, " << totalWhole
                << " whole in the files\n";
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
// header whose size, index or type lies, a count larger than the file holds. The count is the
// writer's, closed or not, cut to the records the file is long enough to hold; a record whose
// frame header is not that of its place is refused when it is read, so the file reads only as
// far as it is whole. An unfinished file whose writer counted nothing yet reads nothing, whatever
// its records.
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
       [&](std::vector<uint8_t>& b) { PutWord(b, record(3) + 4, 1 << 30); }, 3, 6},
      {"closed, record 2's index lies", false,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(2) + 12, 5); }, 2, 6},
      {"unfinished, record 2's index lies", true,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(2) + 12, 3); }, 2, 6},
      {"unfinished, record 4 is no frame record", true,
       [&](std::vector<uint8_t>& b) { PutWord(b, record(4), 1); }, 4, 6},
      {"unfinished, nothing counted yet", true, [](std::vector<uint8_t>& b) { PutWord(b, 32, 0); },
       0, 0},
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

// Pictures of 64 x 48 bytes: records of 3,088 bytes, 1,295 to a buffer.
constexpr int32_t kTiny = 64 * 48;
constexpr uint64_t kTinyRecord = kTiny + 16;
constexpr uint64_t kPage = 4096;

// Zeros bytes [from, to) of a file, as holes where the file system punches them: what a write
// that never completed leaves.
void Unwritten(const std::string& path, uint64_t from, uint64_t to) {
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                static_cast<off_t>(to - from)) != 0) {
    const std::vector<uint8_t> zeros(to - from, 0);
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(from)),
              static_cast<ssize_t>(zeros.size()));
  }
  close(fd);
}

// What a recording cut short leaves where writes completed out of order, planted in a recording
// of nine buffers of 64 x 48 pictures: the header marks it unfinished and counts the records of
// the buffers before the first that never completed, as its writer would have; behind them lie
// zeros (a hole, or written zeros in a copy) and then records whole again. The file is then
// copied, extended or truncated as users do. Each reads back exactly the counted pictures (cut to
// the file's length), with their bytes, though the file holds whole records behind them or zeros
// within a page of data: holes, zeros and the file's length say nothing of what was written.
TEST(CutShortRecording, AnUnfinishedSequenceReadsWhatItsWriterCounted) {
  ScratchDir dir;
  const std::string closed = dir.File("closed.rsd");
  {
    SequenceFile* seq = nullptr;
    ASSERT_EQ(IoCreateSeq(&seq, closed.c_str(), 64, 48, 8, 1), IO_OK);
    for (int32_t n = 0; n < RecordsWithin(9 * kBuffer, kTinyRecord); ++n) {
      ASSERT_EQ(IoWriteSeqPicture(seq, kFirstPicNr + n, Pattern(kTiny, n).data()), IO_OK);
    }
    ASSERT_EQ(IoCloseSeq(seq), IO_OK);
  }
  // A buffer whose first bytes share a page with a record that ends in that page: a hole found by
  // its pages would begin only behind that record's end.
  uint64_t sharing = 0;
  for (uint64_t b = 1; b < 6 && sharing == 0; ++b) {
    const uint64_t start = b * kBuffer;
    const uint64_t pageEnd = (start + kPage - 1) / kPage * kPage;
    const uint64_t nextEnd = 40 + (RecordsWithin(start, kTinyRecord) + 1) * kTinyRecord;
    if (nextEnd <= pageEnd) sharing = b;
  }
  ASSERT_NE(sharing, 0u);
  struct Case {
    const char* name;
    uint64_t unwritten;  // the buffer whose write never completed
    uint64_t buffers;    // the file's length in buffers (the recording's writes ran this far)
    const char* change;  // a shell command making planted.rsd out of cut.rsd
    int64_t cutTo;       // the length the change leaves, -1: the file's
  };
  const Case cases[] = {
      {"a write overtaken by more than four later ones", 2, 9, "cp cut.rsd planted.rsd", -1},
      {"a write never completed that shares a page with the one before", sharing, sharing + 4,
       "cp cut.rsd planted.rsd", -1},
      {"copied with cp --sparse=never", 2, 9, "cp --sparse=never cut.rsd planted.rsd", -1},
      {"copied with cat", sharing, sharing + 4, "cat cut.rsd > planted.rsd", -1},
      {"extended by another program", sharing, sharing + 4,
       "cp cut.rsd planted.rsd && truncate -s +50M planted.rsd", -1},
      {"truncated inside a counted record", 2, 9,
       "cp cut.rsd planted.rsd && truncate -s 5000000 planted.rsd", 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = dir.File("cut.rsd");
    const std::string planted = dir.File("planted.rsd");
    std::filesystem::remove(planted);
    int status = -1;
    RunCommand("cp '" + closed + "' '" + cut + "' && truncate -s " +
                   std::to_string(c.buffers * kBuffer) + " '" + cut + "'",
               &status);
    ASSERT_EQ(status, 0);
    const int32_t counted = RecordsWithin(c.unwritten * kBuffer, kTinyRecord);
    {
      std::vector<uint8_t> header = ReadAll(cut);
      header.resize(40);
      PutWord(header, 24, kUnfinished);
      PutWord(header, 32, static_cast<uint32_t>(counted));
      PutWord(header, 36, static_cast<uint32_t>(kFirstPicNr));
      const int fd = open(cut.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, header.data(), 40, 0), 40);
      close(fd);
    }
    Unwritten(cut, c.unwritten * kBuffer, (c.unwritten + 1) * kBuffer);
    RunCommand("cd '" + dir.File("") + "' && " + c.change, &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> bytes = ReadAll(planted);
    const int32_t whole = SequenceWholeInFile(bytes, kTiny);
    const int32_t expected =
        c.cutTo < 0 ? counted : std::min(counted, RecordsWithin(c.cutTo, kTinyRecord));
    const int32_t read = ReadSequence(planted, 64, 48);
    EXPECT_EQ(read, expected);
    EXPECT_LE(read, whole);
    std::cout << c.name << ": " << read << " pictures read, " << whole
              << " whole in the file before its first fault\n";
  }
}

// A sequence of five 64 x 48 pictures killed at each system call of its close: while the last,
// partly filled buffer is written, while the writer counts what it holds, while the final header is
// written. The buffer's unfilled part is filler, not pictures: the header never counts it, and
// the file reads the pictures it counted, each with its bytes, and no more than it holds whole.
TEST(CutShortRecording, ASequenceKilledWhileItClosesCountsNoFillerAsPictures) {
  constexpr int32_t kPictures = 5;
  ScratchDir dir;
  const std::string path = dir.File("closing.rsd");
  const auto record = [&path] {
    SequenceFile* seq = nullptr;
    if (IoCreateSeq(&seq, path.c_str(), 64, 48, 8, 1) != IO_OK) return 1;
    for (int32_t n = 0; n < kPictures; ++n) {
      if (IoWriteSeqPicture(seq, kFirstPicNr + n, Pattern(kTiny, n).data()) != IO_OK) return 1;
    }
    return IoCloseSeq(seq) != IO_OK ? 1 : 0;
  };
  // Killed at every system call in turn, until one run makes fewer calls and closes.
  for (size_t at = 0;; ++at) {
    SCOPED_TRACE("killed at system call " + std::to_string(at));
    std::filesystem::remove(path);
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at, [](long) { return vexa_test::kKillAtCall; }, record);
    const int32_t whole = SequenceWholeInFile(ReadAll(path), kTiny);
    const int32_t read = ReadSequence(path, 64, 48);  // also: read as many as the header counts
    EXPECT_LE(read, whole);
    if (run.stoppedAt < 0) {
      ASSERT_TRUE(run.exited && run.status == 0) << run.status;
      EXPECT_EQ(read, kPictures);
      break;
    }
  }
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
      {"a whole next frame behind the RIFF chunk, its headers not yet written",
       [&](std::vector<uint8_t>& b) {
         const std::vector<uint8_t> chunk = {'0', '0', 'd', 'b', 0x10, 0x27, 0, 0};
         b.insert(b.end(), chunk.begin(), chunk.end());
         b.resize(b.size() + kFrame, 7);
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
