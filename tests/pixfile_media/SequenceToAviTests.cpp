// Conversion of a run of sequence records into a gray AVI, read back through the AVI exports.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"

using media_test::Pattern;
using media_test::ScratchDir;

namespace {

// Each 8-bit frame is 6 x 4 = 24 bytes, the size that Pictures builds and AviFrames reads back one
// byte per pixel.
constexpr int32_t kWidth = 6;
constexpr int32_t kHeight = 4;

// Each picture is filled with Pattern(bytes, picNr), so its pixels identify its number and a
// converted frame can be matched against Pictures of the same numbers.
void Record(const std::string& path, int32_t bits, const std::vector<int32_t>& picNrs) {
  SequenceFile* seq = nullptr;
  ASSERT_EQ(IoCreateSeq(&seq, path.c_str(), kWidth, kHeight, bits, 1), IO_OK);
  const auto bytes = static_cast<size_t>(IoCalculateBufferSize(kWidth, kHeight, bits));
  for (int32_t picNr : picNrs) {
    ASSERT_EQ(IoWriteSeqPicture(seq, picNr, Pattern(bytes, picNr).data()), IO_OK);
  }
  ASSERT_EQ(IoCloseSeq(seq), IO_OK);
}

// The frames of a gray AVI, turned back to top row first.
std::vector<std::vector<uint8_t>> AviFrames(const std::string& path) {
  AviFile* avi = nullptr;
  int32_t w = 0, h = 0, b = 0;
  std::vector<std::vector<uint8_t>> frames;
  EXPECT_EQ(IoOpenAVI(&avi, path.c_str(), &w, &h, &b), IO_OK);
  // The buffer holds one byte per pixel, which fits only a gray 8-bit AVI.
  std::vector<uint8_t> stored(static_cast<size_t>(w) * h);
  // Frames are read by index from 0 until the first refused read, so the vector ends at the first
  // frame the AVI lacks.
  while (IoReadAVIPicture(avi, static_cast<int32_t>(frames.size()), stored.data()) == IO_OK) {
    std::vector<uint8_t> frame(stored.size());
    for (int32_t r = 0; r < h; ++r) {
      // The AVI stores the bottom row first, so row r is taken from stored row h - 1 - r; with h =
      // 4, row 0 comes from stored row 3.
      std::copy_n(&stored[static_cast<size_t>(h - 1 - r) * w], w,
                  &frame[static_cast<size_t>(r) * w]);
    }
    frames.push_back(frame);
  }
  IoCloseAVI(avi);
  return frames;
}

struct Converted {
  int32_t result;
  std::vector<std::vector<uint8_t>> frames;
};

// Converts the records from start to stop; the conversion writes nothing on standard output.
Converted Convert(const ScratchDir& dir, const std::string& sequence, int32_t start, int32_t stop) {
  SequenceFile* seq = nullptr;
  int32_t w = 0, h = 0, b = 0;
  EXPECT_EQ(IoOpenSeq(&seq, sequence.c_str(), &w, &h, &b), IO_OK);
  const std::string avi = dir.File("out.avi");
  testing::internal::CaptureStdout();
  // Every call writes dir/out.avi, so each case overwrites the AVI of the previous one.
  Converted converted{IoSeqCreateAvi(seq, avi.c_str(), start, stop), {}};
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  IoCloseSeq(seq);
  // Frames stay empty when the conversion left no file, so a refused conversion compares equal to
  // an empty expectation.
  if (std::filesystem::exists(avi)) converted.frames = AviFrames(avi);
  return converted;
}

std::vector<std::vector<uint8_t>> Pictures(std::initializer_list<int32_t> picNrs) {
  std::vector<std::vector<uint8_t>> pictures;
  for (int32_t picNr : picNrs) pictures.push_back(Pattern(kWidth * kHeight, picNr));
  return pictures;
}

TEST(SequenceToAvi, ConvertsTheRange) {
  ScratchDir dir;
  const std::string sequence = dir.File("s.rsd");
  Record(sequence, 8, {10, 11, 12, 13, 14});
  struct Case {
    int32_t start, stop;
    int32_t result;
    std::vector<std::vector<uint8_t>> frames;
  };
  // Starts count records from 0, so start 2 is picture 12. Stop is exclusive (2..5 gives 12, 13,
  // 14), but a stop at or before the start still converts the start record alone (2..2 gives 12,
  // 3..1 gives 13).
  const Case cases[] = {
      {2, 5, IO_OK, Pictures({12, 13, 14})},
      {2, 3, IO_OK, Pictures({12})},
      {2, 2, IO_OK, Pictures({12})},
      {3, 1, IO_OK, Pictures({13})},
      // The range ends at the last record: nothing behind it is converted.
      {3, 1000, IO_OK, Pictures({13, 14})},
      // A first record behind the last one: the AVI stays, closed and empty.
      {5, 7, IO_ERROR_FAILED, {}},
  };
  for (const Case& c : cases) {
    const Converted converted = Convert(dir, sequence, c.start, c.stop);
    EXPECT_EQ(converted.result, c.result) << c.start << ".." << c.stop;
    EXPECT_EQ(converted.frames, c.frames) << c.start << ".." << c.stop;
  }
}

TEST(SequenceToAvi, RefusesWhatItCannotConvert) {
  ScratchDir dir;
  const std::string sequence = dir.File("s16.rsd");
  Record(sequence, 16, {0, 1});
  // A 16-bit sequence is refused before any AVI file is created.
  EXPECT_EQ(Convert(dir, sequence, 0, 2).result, IO_ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.avi")));
  EXPECT_EQ(IoSeqCreateAvi(nullptr, dir.File("x.avi").c_str(), 0, 1), IO_ERROR_INVALID_PARAMETER);
  Record(dir.File("s8.rsd"), 8, {0});
  SequenceFile* seq = nullptr;
  int32_t w = 0, h = 0, b = 0;
  ASSERT_EQ(IoOpenSeq(&seq, dir.File("s8.rsd").c_str(), &w, &h, &b), IO_OK);
  EXPECT_EQ(IoSeqCreateAvi(seq, "", 0, 1), IO_ERROR_INVALID_PARAMETER);
  IoCloseSeq(seq);
}

}  // namespace
