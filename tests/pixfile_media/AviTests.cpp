// AVI files through the library's exports, checked against ffmpeg: our files as ffprobe and
// ffmpeg see them, files written by ffmpeg as we read them, and damaged files refused.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstring>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"
#include "vexa_test/SystemCallStepper.h"

using media_test::FfmpegFrames;
using media_test::Flipped;
using media_test::Pattern;
using media_test::ReadAll;
using media_test::RunCommand;
using media_test::ScratchDir;
using media_test::Word;

namespace {

// Reads every frame of path with the library.
std::vector<std::vector<uint8_t>> OurFrames(const std::string& path, int32_t* width = nullptr,
                                            int32_t* height = nullptr, int32_t* bits = nullptr) {
  AviFile* avi = nullptr;
  int32_t w = 0, h = 0, b = 0;
  std::vector<std::vector<uint8_t>> frames;
  if (IoOpenAVI(&avi, path.c_str(), &w, &h, &b) != IO_OK) return frames;
  const size_t bytes = static_cast<size_t>(w) * h * (b == 8 ? 1 : 3);
  for (int32_t n = 0;; ++n) {
    std::vector<uint8_t> frame(bytes);
    if (IoReadAVIPicture(avi, n, frame.data()) != IO_OK) break;
    frames.push_back(std::move(frame));
  }
  EXPECT_EQ(IoCloseAVI(avi), IO_OK);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (bits != nullptr) *bits = b;
  return frames;
}

struct Written {
  std::string path;
  std::vector<std::vector<uint8_t>> frames;  // as handed over, top row first
};

Written WriteAvi(const ScratchDir& dir, bool colour, int32_t width, int32_t height, int frames,
                 double fps) {
  Written written{dir.File(colour ? "colour.avi" : "gray.avi"), {}};
  AviFile* avi = nullptr;
  const int32_t result = colour ? IoCreateAVIColor(&avi, written.path.c_str(), width, height, fps)
                                : IoCreateAVIGray(&avi, written.path.c_str(), width, height, fps);
  EXPECT_EQ(result, IO_OK);
  const size_t bytes = static_cast<size_t>(width) * height * (colour ? 3 : 1);
  for (int n = 0; n < frames; ++n) {
    written.frames.push_back(Pattern(bytes, static_cast<uint32_t>(n)));
    EXPECT_EQ(IoWriteAVIPicture(avi, n, written.frames.back().data()), IO_OK);
  }
  EXPECT_EQ(IoCloseAVI(avi), IO_OK);
  return written;
}

TEST(AviFile, OurFilesAreWhatFfprobeAndFfmpegExpect) {
  struct Case {
    bool colour;
    int32_t width, height;
    const char* pixFmt;
  };
  // Widths whose colour rows need padding to 4 bytes are among them.
  const Case cases[] = {{false, 64, 48, "pal8"},
                        {false, 5, 3, "pal8"},
                        {true, 64, 48, "bgr24"},
                        {true, 5, 3, "bgr24"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    const Written written = WriteAvi(dir, c.colour, c.width, c.height, 4, 23.976);
    const std::string probe = RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames -of "
        "default=noprint_wrappers=1 '" +
        written.path + "'");
    const std::string expected = "codec_name=rawvideo\nwidth=" + std::to_string(c.width) +
                                 "\nheight=" + std::to_string(c.height) + "\npix_fmt=" + c.pixFmt +
                                 "\nr_frame_rate=2397/100\nnb_read_frames=4\n";
    EXPECT_EQ(probe, expected);
    int status = -1;
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + written.path + "' -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    // ffmpeg turns the stored bottom-up rows back: its frames are ours as handed over (gray
    // ones as palette indices, followed by ffmpeg's copy of the palette).
    const size_t bytes = written.frames[0].size();
    EXPECT_EQ(FfmpegFrames(written.path, c.pixFmt, bytes, bytes + (c.colour ? 0 : 1024), &status),
              written.frames);
    EXPECT_EQ(status, 0);
    // Our reader hands frames back as stored: bottom row first.
    const size_t rowBytes = static_cast<size_t>(c.width) * (c.colour ? 3 : 1);
    const auto ours = OurFrames(written.path);
    ASSERT_EQ(ours.size(), 4u);
    for (size_t n = 0; n < ours.size(); ++n)
      EXPECT_EQ(ours[n], Flipped(written.frames[n], rowBytes));
  }
}

TEST(AviFile, GraySamplesHoldExactlyTheRows) {
  ScratchDir dir;
  const Written written = WriteAvi(dir, false, 5, 3, 1, 25);
  const std::vector<uint8_t> bytes = ReadAll(written.path);
  const auto strf = std::search(bytes.begin(), bytes.end(), "strf", "strf" + 4) - bytes.begin();
  EXPECT_EQ(Word(bytes, strf + 4), 1064u);
  EXPECT_EQ(Word(bytes, strf + 8 + 20), 15u);                    // biSizeImage
  EXPECT_EQ(Word(bytes, strf + 8 + 40 + 4 * 200), 0x00C8C8C8u);  // gray palette entry 200
  const auto chunk = std::search(bytes.begin(), bytes.end(), "00db", "00db" + 4) - bytes.begin();
  EXPECT_EQ(Word(bytes, chunk + 4), 15u);
  // The third image row is stored first.
  EXPECT_EQ(0, std::memcmp(&bytes[chunk + 8], &written.frames[0][10], 5));
}

// Files written by ffmpeg: gray through a palette and colour, top-down (ffmpeg's default) and
// bottom-up; and the same file with its index taken away or made absolute.
TEST(AviFile, FilesWrittenByFfmpegReadBackPixelForPixel) {
  ScratchDir dir;
  struct Source {
    const char* name;
    const char* options;
    const char* pixFmt;
    size_t bytesPerPixel;
    size_t extraPerFrame;  // ffmpeg's pal8 frames carry their palette behind the pixels
  };
  const Source sources[] = {{"bgr.avi", "-pix_fmt bgr24", "bgr24", 3, 0},
                            {"bgr_up.avi", "-pix_fmt bgr24 -flipped_raw_rgb 1", "bgr24", 3, 0},
                            {"pal.avi", "-pix_fmt pal8", "pal8", 1, 1024}};
  for (const Source& source : sources) {
    const std::string path = dir.File(source.name);
    int status = -1;
    RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 "
                           "-c:v rawvideo ") +
                   source.options + " '" + path + "'",
               &status);
    ASSERT_EQ(status, 0);
    const size_t frameBytes = 64 * 48 * source.bytesPerPixel;
    const auto reference =
        FfmpegFrames(path, source.pixFmt, frameBytes, frameBytes + source.extraPerFrame, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(reference.size(), 5u);

    const std::vector<uint8_t> original = ReadAll(path);
    const size_t idx1 =
        std::search(original.begin(), original.end(), "idx1", "idx1" + 4) - original.begin();
    const size_t movi =
        std::search(original.begin(), original.end(), "movi", "movi" + 4) - original.begin();
    ASSERT_LT(idx1, original.size());
    std::vector<uint8_t> noIndex = original;
    std::memcpy(&noIndex[idx1], "JUNK", 4);
    std::vector<uint8_t> absolute = original;
    for (size_t entry = idx1 + 8; entry + 16 <= idx1 + 8 + Word(original, idx1 + 4); entry += 16) {
      media_test::PutWord(absolute, entry + 8, Word(original, entry + 8) + movi);
    }
    const std::pair<const char*, std::vector<uint8_t>> variants[] = {
        {"idx1 from movi", original}, {"no index", noIndex}, {"idx1 from file start", absolute}};
    for (const auto& [what, bytes] : variants) {
      const std::string variant = dir.File("variant.avi");
      media_test::WriteAll(variant, bytes);
      int32_t w = 0, h = 0, b = 0;
      const auto ours = OurFrames(variant, &w, &h, &b);
      EXPECT_EQ(w, 64) << source.name << what;
      EXPECT_EQ(h, 48) << source.name << what;
      EXPECT_EQ(b, static_cast<int32_t>(8 * source.bytesPerPixel)) << source.name << what;
      ASSERT_EQ(ours.size(), reference.size()) << source.name << what;
      for (size_t n = 0; n < ours.size(); ++n) {
        EXPECT_EQ(ours[n], Flipped(reference[n], 64 * source.bytesPerPixel))
            << source.name << " " << what << " frame " << n;
      }
    }
  }
}

TEST(AviFile, DamagedFilesAreRefused) {
  ScratchDir dir;
  const Written written = WriteAvi(dir, false, 16, 8, 3, 25);
  const std::vector<uint8_t> good = ReadAll(written.path);
  const std::string path = dir.File("damaged.avi");
  auto refused = [&](const std::vector<uint8_t>& bytes) {
    media_test::WriteAll(path, bytes);
    AviFile* avi = reinterpret_cast<AviFile*>(&dir);
    int32_t w = 0, h = 0, b = 0;
    const int32_t result = IoOpenAVI(&avi, path.c_str(), &w, &h, &b);
    const bool untouched = avi == reinterpret_cast<AviFile*>(&dir);
    if (result == IO_OK) IoCloseAVI(avi);
    return result == IO_ERROR_FAILED && untouched;
  };
  // Cut anywhere, the file is refused.
  for (size_t length = 0; length < good.size(); length += 37) {
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + long(length))))
        << "cut at " << length;
  }
  EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.end() - 1)));
  const size_t strf = std::search(good.begin(), good.end(), "strf", "strf" + 4) - good.begin();
  struct Damage {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const Damage damages[] = {{"short format block", strf + 4, 20},
                            {"zero width", strf + 12, 0},
                            {"negative width", strf + 12, 0xFFFFFFF0},
                            {"zero height", strf + 16, 0},
                            {"32 bits per pixel", strf + 8 + 14, 32},
                            {"huge frame", strf + 12, 0x7FFFFFFF},
                            {"index beyond the file", good.size() - 16 + 8, 0x7FFFFFF0}};
  for (const Damage& damage : damages) {
    std::vector<uint8_t> bytes = good;
    if (std::strcmp(damage.what, "32 bits per pixel") == 0) {
      bytes[damage.offset] = 32;
    } else {
      media_test::PutWord(bytes, damage.offset, damage.value);
    }
    EXPECT_TRUE(refused(bytes)) << damage.what;
  }
}

TEST(AviFile, CreatesRefuseWhatTheFileCannotHold) {
  ScratchDir dir;
  const std::string path = dir.File("c.avi");
  AviFile* avi = nullptr;
  struct Case {
    int32_t width, height;
    double fps;
    bool colour;
    int32_t result;
  };
  const Case cases[] = {{8, 8, 0.0, false, IO_ERROR_INVALID_PARAMETER},
                        {8, 8, 0.005, false, IO_ERROR_INVALID_PARAMETER},  // rate 0
                        {0, 8, 25, false, IO_ERROR_INVALID_PARAMETER},
                        {65536, 32768, 25, false, IO_ERROR_INVALID_PARAMETER},
                        {32768, 32768, 25, true, IO_ERROR_INVALID_PARAMETER},
                        {8, 8, 0.01, true, IO_OK}};
  for (const Case& c : cases) {
    const int32_t result = c.colour ? IoCreateAVIColor(&avi, path.c_str(), c.width, c.height, c.fps)
                                    : IoCreateAVIGray(&avi, path.c_str(), c.width, c.height, c.fps);
    EXPECT_EQ(result, c.result) << c.width << "x" << c.height << "@" << c.fps;
    if (result == IO_OK) IoCloseAVI(avi);
  }
  EXPECT_EQ(IoCreateAVIGray(&avi, "", 8, 8, 25), IO_ERROR_INVALID_FILE_NAME);
  EXPECT_EQ(IoCreateAVIGrayW(&avi, L"", 8, 8, 25), IO_ERROR_INVALID_FILE_NAME);
  EXPECT_EQ(IoCreateAVIColor(nullptr, path.c_str(), 8, 8, 25), IO_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(IoCloseAVI(nullptr), IO_OK);
}

// A video written into a device is written as a plain create and write would write it: the
// device is neither emptied nor locked, and every call answers IO_OK.
TEST(AviFile, AVideoIntoADeviceWritesAsAPlainWriteDoes) {
  const std::vector<uint8_t> gray(16 * 8, 0x40);
  const std::vector<uint8_t> colour(16 * 8 * 3, 0x40);
  AviFile* first = nullptr;
  AviFile* second = nullptr;
  ASSERT_EQ(IoCreateAVIGray(&first, "/dev/null", 16, 8, 25.0), IO_OK);
  ASSERT_EQ(IoCreateAVIColor(&second, "/dev/null", 16, 8, 25.0), IO_OK);
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(IoWriteAVIPicture(first, n, gray.data()), IO_OK);
    EXPECT_EQ(IoWriteAVIPicture(second, n, colour.data()), IO_OK);
  }
  EXPECT_EQ(IoCloseAVI(first), IO_OK);
  EXPECT_EQ(IoCloseAVI(second), IO_OK);
}

TEST(AviFile, FramesAreAppendedOrReplacedButLeaveNoGaps) {
  ScratchDir dir;
  const std::string narrow = dir.File("w.avi");
  const std::wstring wide(narrow.begin(), narrow.end());
  AviFile* avi = nullptr;
  ASSERT_EQ(IoCreateAVIGrayW(&avi, wide.c_str(), 4, 2, 25), IO_OK);
  const auto a = Pattern(8, 1), b = Pattern(8, 2), c = Pattern(8, 3);
  EXPECT_EQ(IoWriteAVIPicture(avi, 0, a.data()), IO_OK);
  EXPECT_EQ(IoWriteAVIPicture(avi, 1, b.data()), IO_OK);
  EXPECT_NE(IoWriteAVIPicture(avi, 5, c.data()), IO_OK);
  EXPECT_EQ(IoWriteAVIPicture(avi, 0, c.data()), IO_OK);
  EXPECT_EQ(IoWriteAVIPicture(avi, 0, nullptr), IO_ERROR_BMP_SIZE);
  EXPECT_EQ(IoCloseAVI(avi), IO_OK);
  const auto frames = OurFrames(dir.File("w.avi"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Flipped(c, 4));
  EXPECT_EQ(frames[1], Flipped(b, 4));
}

// A stream's kind and frame size.
struct Case {
  const char* name;
  bool colour;
  int32_t width, height;
};

// The positional write system calls (pwrite, pwritev: every write of an AVI file) that a child
// makes creating an AVI and writing `frames` frames into it, then writing frame 0 again where
// `again`, without a close.
size_t FileWrites(const Case& c, const std::string& path, int frames, bool again) {
  const auto work = [&] {
    AviFile* avi = nullptr;
    const int32_t created = c.colour ? IoCreateAVIColor(&avi, path.c_str(), c.width, c.height, 25)
                                     : IoCreateAVIGray(&avi, path.c_str(), c.width, c.height, 25);
    if (created != IO_OK) return 1;
    const size_t bytes = static_cast<size_t>(c.width) * c.height * (c.colour ? 3 : 1);
    const std::vector<uint8_t> frame = Pattern(bytes, 1);
    for (int n = 0; n < frames; ++n) {
      if (IoWriteAVIPicture(avi, n, frame.data()) != IO_OK) return 1;
    }
    if (again && IoWriteAVIPicture(avi, 0, frame.data()) != IO_OK) return 1;
    return 0;
  };
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, work);
  EXPECT_TRUE(run.exited && run.status == 0) << run.status;
  return static_cast<size_t>(std::count_if(run.numbers.begin(), run.numbers.end(), [](long n) {
    return n == __NR_pwrite64 || n == __NR_pwritev || n == __NR_pwritev2;
  }));
}

// A new frame costs two writes of the file: its chunk (header, bytes and, for an odd size, the
// pad byte) in one system call, the headers with the new sizes and totals in the other; a frame
// written again in its place costs one. Counted on the system calls of a child process.
TEST(AviFile, ANewFrameCostsTwoWritesAndAFrameWrittenAgainOne) {
  const Case cases[] = {{"gray 64 x 48", false, 64, 48},
                        {"gray 5 x 3, an odd size", false, 5, 3},
                        {"colour 64 x 48", true, 64, 48}};
  constexpr int kFrames = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.File("count.avi");
    const size_t created = FileWrites(c, path, 0, false);
    EXPECT_EQ(FileWrites(c, path, kFrames, false) - created, 2u * kFrames);
    EXPECT_EQ(FileWrites(c, path, kFrames, true) - created, 2u * kFrames + 1);
  }
}

}  // namespace
