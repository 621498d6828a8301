// Files beyond the 32-bit sizes: a recording past 4 GiB and an OpenDML AVI of ffmpeg's past
// 1 GiB. They run on a memory file system when one has room, else in the build folder.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstring>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"

using media_test::ScratchDir;

namespace {

// /dev/shm when it has room for bytes, else the build folder.
std::filesystem::path LargeBase(uint64_t bytes) {
  struct statvfs info {};
  if (statvfs("/dev/shm", &info) == 0 && uint64_t{info.f_bavail} * info.f_frsize > 2 * bytes) {
    return "/dev/shm";
  }
  return ScratchDir::DefaultBase();
}

// A frame that tells its number in every 4096-byte block.
void Stamp(std::vector<uint8_t>& frame, int32_t picNr) {
  for (size_t at = 0; at + sizeof picNr <= frame.size(); at += 4096) {
    std::memcpy(&frame[at], &picNr, sizeof picNr);
  }
}

TEST(LargeFiles, ARecordingPast4GiBReadsBackFrameForFrame) {
  constexpr int32_t kSide = 8192;  // 64 MiB frames
  constexpr int32_t kFrames = 66;  // 4.4 GB of records
  const uint64_t frameBytes = uint64_t{kSide} * kSide;
  ScratchDir dir(LargeBase(frameBytes * kFrames));
  const std::string path = dir.File("long.rsd");
  std::vector<uint8_t> frame = media_test::Pattern(frameBytes, 5);
  SequenceFile* seq = nullptr;
  ASSERT_EQ(IoCreateSeq(&seq, path.c_str(), kSide, kSide, 8, 1), IO_OK);
  for (int32_t n = 0; n < kFrames; ++n) {
    Stamp(frame, n);
    ASSERT_EQ(IoWriteSeqPicture(seq, n, frame.data()), IO_OK) << n;
  }
  ASSERT_EQ(IoCloseSeq(seq), IO_OK);
  const uint64_t data = 40 + (frameBytes + 16) * kFrames;
  EXPECT_EQ(std::filesystem::file_size(path), (data / 4000000 + 1) * 4000000);

  int32_t width = 0, height = 0, bits = 0, images = 0, lost = 0;
  ASSERT_EQ(IoOpenSeq(&seq, path.c_str(), &width, &height, &bits), IO_OK);
  ASSERT_EQ(IoGetSeqInfo(seq, &images, &lost), IO_OK);
  EXPECT_EQ(images, kFrames);
  EXPECT_EQ(lost, 0);
  std::vector<uint8_t> back(frameBytes);
  for (int32_t n = 0; n < kFrames; ++n) {
    int32_t picNr = -1;
    ASSERT_EQ(IoReadNextSeqPicture(seq, &picNr, back.data()), static_cast<int32_t>(frameBytes));
    Stamp(frame, n);
    ASSERT_EQ(picNr, n);
    ASSERT_TRUE(back == frame) << "frame " << n;
  }
  EXPECT_EQ(IoReadSeqPicture(seq, kFrames - 1, back.data()), IO_OK);
  EXPECT_TRUE(back == frame);
  IoCloseSeq(seq);
}

TEST(LargeFiles, AnOpenDmlAviOfFfmpegReadsBackPixelForPixel) {
  constexpr int kFrames = 400;  // 1280 x 720 x 3 each: past ffmpeg's 1 GiB RIFF size
  constexpr size_t kFrameBytes = 1280 * 720 * 3;
  ScratchDir dir(LargeBase(uint64_t{kFrameBytes} * kFrames * 2));
  const std::string path = dir.File("odml.avi");
  int status = -1;
  media_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -frames:v " +
                             std::to_string(kFrames) + " -c:v rawvideo -pix_fmt bgr24 '" + path +
                             "'",
                         &status);
  ASSERT_EQ(status, 0);
  const std::string reference = dir.File("ref.raw");
  const int picked[] = {0, 200, 390, kFrames - 1};  // 390 and after lie in the AVIX part
  media_test::RunCommand("ffmpeg -v error -y -i '" + path +
                             "' -vf \"select='eq(n\\,0)+eq(n\\,200)+eq(n\\,390)+eq(n\\,399)'\" "
                             "-vsync 0 -f rawvideo -pix_fmt bgr24 '" +
                             reference + "'",
                         &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> expected = media_test::ReadAll(reference);
  ASSERT_EQ(expected.size(), kFrameBytes * 4);

  AviFile* avi = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  ASSERT_EQ(IoOpenAVI(&avi, path.c_str(), &width, &height, &bits), IO_OK);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(bits, 24);
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(IoReadAVIPicture(avi, picked[i], frame.data()), IO_OK) << picked[i];
    // Handed back bottom row first.
    bool equal = true;
    for (size_t row = 0; row < 720 && equal; ++row) {
      equal = std::memcmp(&frame[row * 1280 * 3],
                          &expected[i * kFrameBytes + (719 - row) * 1280 * 3], 1280 * 3) == 0;
    }
    EXPECT_TRUE(equal) << "frame " << picked[i];
  }
  EXPECT_NE(IoReadAVIPicture(avi, kFrames, frame.data()), IO_OK);
  IoCloseAVI(avi);
}

}  // namespace
