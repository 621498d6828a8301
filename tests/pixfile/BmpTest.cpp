// BMP files through the exports: the writers' layout, our files as PIL and ImageMagick read them,
// and their files as we read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pixfile/pixfilert.h"
#include "support/OutsideTools.h"
#include "support/PixfileTestSupport.h"

namespace {

using pixfile_test::MagickPixels;
using pixfile_test::Pattern;
using pixfile_test::PilPixels;
using pixfile_test::ReadBytes;
using pixfile_test::TempDir;

uint32_t Field32(const std::vector<uint8_t>& file, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, &file[at], 4);
  return value;
}

struct ReadImage {
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0, bits = 0;
};

// Reads a file through IoReadBmp; empty pixels when it is refused.
ReadImage ReadThroughLibrary(const std::string& path, size_t bytes) {
  ReadImage image;
  unsigned char* data = nullptr;
  BmpImage* handle = IoReadBmp(path.c_str(), &data, &image.width, &image.height, &image.bits);
  if (handle == nullptr) return image;
  image.pixels.assign(data, data + bytes);
  EXPECT_EQ(IO_OK, IoCloseBmp(handle));
  return image;
}

TEST(BmpFile, WritersProduceTheDocumentedLayout) {
  TempDir dir;
  const std::string path = dir / "a.bmp";
  const std::vector<uint8_t> gray = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), gray.data(), 3, 2, 8));
  std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_EQ(1086u, file.size());
  EXPECT_EQ(1086u, Field32(file, 2));
  EXPECT_EQ(1078u, Field32(file, 10));
  EXPECT_EQ(8u, Field32(file, 34));
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}),
            std::vector<uint8_t>(file.begin() + 1078, file.end()));
  EXPECT_EQ((std::vector<uint8_t>{200, 200, 200, 0}),
            std::vector<uint8_t>(file.begin() + 54 + 4 * 200, file.begin() + 58 + 4 * 200));

  const uint8_t colour[3] = {10, 20, 30};
  ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), colour, 1, 1, 24));
  file = ReadBytes(path);
  ASSERT_EQ(58u, file.size());
  EXPECT_EQ(100u, Field32(file, 38));
  EXPECT_EQ(100u, Field32(file, 42));
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 0}),
            std::vector<uint8_t>(file.begin() + 54, file.end()));

  const std::vector<uint8_t> bilevel = {0x80, 0, 0, 1, 0xFF, 0, 0, 2};
  ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), bilevel.data(), 8, 2, 1));
  file = ReadBytes(path);
  ASSERT_EQ(70u, file.size());
  EXPECT_EQ(bilevel, std::vector<uint8_t>(file.begin() + 62, file.end()));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}),
            std::vector<uint8_t>(file.begin() + 54, file.begin() + 62));
}

// Images of more rows than one vectored write takes, with fill bytes after each row: every row
// lands in its place, bottom row first.
TEST(BmpFile, LargeImagesKeepTheLayout) {
  TempDir dir;
  const std::string path = dir / "large.bmp";
  constexpr int32_t kWidth = 1001;
  constexpr int32_t kHeight = 2500;
  for (int32_t bits : {8, 24}) {
    const size_t rowBytes = size_t{kWidth} * bits / 8;
    const size_t stride = (rowBytes + 3) / 4 * 4;
    const size_t pixelOffset = bits == 8 ? 1078 : 54;
    std::vector<uint8_t> image(rowBytes * kHeight);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 997);
    ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), image.data(), kWidth, kHeight, bits));
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(pixelOffset + stride * kHeight, file.size()) << bits;
    EXPECT_EQ(file.size(), Field32(file, 2));
    EXPECT_EQ(pixelOffset, Field32(file, 10));
    for (size_t row = 0; row < size_t{kHeight}; ++row) {
      const uint8_t* stored = file.data() + pixelOffset + (kHeight - 1 - row) * stride;
      ASSERT_TRUE(std::equal(stored, stored + rowBytes, image.begin() + row * rowBytes)) << row;
      ASSERT_TRUE(
          std::all_of(stored + rowBytes, stored + stride, [](uint8_t b) { return b == 0; }));
    }
  }
}

// A new file has its space set aside before it is written; afterwards it occupies no more than
// the same bytes written by stdio do (in the same folder, so on the same file system). A file
// written over a longer one holds exactly its own bytes.
TEST(BmpFile, WrittenFilesOccupyTheirOwnBytes) {
  TempDir dir;
  const std::string path = dir / "space.bmp";
  const auto space = [](const std::string& file) {
    struct stat status = {};
    EXPECT_EQ(0, ::stat(file.c_str(), &status));
    return int64_t{status.st_blocks} * 512;
  };
  const std::vector<uint8_t> image(3000 * 1000, 7);
  ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), image.data(), 1000, 1000, 24));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(54u + 3000 * 1000, bytes.size());
  const std::string copy = dir / "copy.bmp";
  pixfile_test::WriteBytes(copy, bytes);
  EXPECT_LE(space(path), space(copy) + 4096);  // a block of extent bookkeeping at most

  ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), image.data(), 100, 10, 8));
  const std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_EQ(1078u + 100 * 10, file.size());
  EXPECT_EQ(std::vector<uint8_t>(1000, 7), std::vector<uint8_t>(file.begin() + 1078, file.end()));
}

TEST(BmpFile, ExportsRefuseBadArguments) {
  TempDir dir;
  const std::string path = dir / "x.bmp";
  const std::wstring widePath(path.begin(), path.end());
  const uint8_t pixel[4] = {};
  // A bit count the writers do not offer is refused before anything is opened: no file is made,
  // and a file there keeps its data.
  EXPECT_EQ(IO_ERROR_BMP_WRITE_BIT_COUNT, IoWriteBmp(path.c_str(), pixel, 1, 1, 16));
  EXPECT_FALSE(pixfile_test::FileExists(path));
  EXPECT_EQ(IO_ERROR_BMP_WRITE_BIT_COUNT, IoWriteBmpW(widePath.c_str(), pixel, 1, 1, 16));
  EXPECT_FALSE(pixfile_test::FileExists(path));
  pixfile_test::WriteBytes(path, {1, 2, 3});
  EXPECT_EQ(IO_ERROR_BMP_WRITE_BIT_COUNT, IoWriteBmpW(widePath.c_str(), pixel, 1, 1, 16));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadBytes(path));
  std::remove(path.c_str());
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoWriteBmp(nullptr, pixel, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteBmpW(nullptr, pixel, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoWriteBmp(path.c_str(), nullptr, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoWriteBmpW(widePath.c_str(), pixel, 0, 1, 8));
  EXPECT_EQ(IO_ERROR_OPEN_FAILED, IoWriteBmp((dir / "no/x.bmp").c_str(), pixel, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_OPEN_FAILED, IoWriteBmpW(L"/nonexistent-folder/x.bmp", pixel, 1, 1, 8));

  unsigned char* data = nullptr;
  int32_t value = 0;
  EXPECT_EQ(nullptr, IoReadBmp(nullptr, &data, &value, &value, &value));
  EXPECT_EQ(nullptr, IoReadBmp(path.c_str(), nullptr, &value, &value, &value));
  EXPECT_EQ(nullptr, IoReadBmp(path.c_str(), &data, &value, nullptr, &value));
  EXPECT_EQ(nullptr, IoReadBmp(path.c_str(), &data, &value, &value, &value));  // empty file
  EXPECT_EQ(IO_OK, IoCloseBmp(nullptr));
}

constexpr int32_t kWidths[] = {1, 3, 5, 640};

TEST(BmpFile, OurFilesReadPixelEqualByPilAndImageMagick) {
  TempDir dir;
  const int32_t height = 4;
  for (const int32_t width : kWidths) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::string path = dir / "ours.bmp";

    const std::vector<uint8_t> gray = Pattern(size_t(width) * height, width);
    ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), gray.data(), width, height, 8));
    EXPECT_EQ(gray, PilPixels(path, "L"));
    EXPECT_EQ(gray, MagickPixels(path, "gray"));
    EXPECT_EQ(gray, ReadThroughLibrary(path, gray.size()).pixels);

    const std::vector<uint8_t> bgr = Pattern(size_t(width) * height * 3, width + 1);
    ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), bgr.data(), width, height, 24));
    EXPECT_EQ(pixfile_test::SwapRedBlue(bgr), PilPixels(path, "RGB"));
    EXPECT_EQ(pixfile_test::SwapRedBlue(bgr), MagickPixels(path, "rgb"));
    EXPECT_EQ(bgr, ReadThroughLibrary(path, bgr.size()).pixels);

    // 1 bit: the caller gives the file's own rows (bottom up, 4-byte rows, first pixel in the
    // most significant bit); set bits are white.
    const size_t stride = (size_t(width) + 31) / 32 * 4;
    const std::vector<uint8_t> stored = Pattern(stride * height, width + 2);
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = &stored[stride * size_t(height - 1 - y)];
      for (int32_t x = 0; x < width; ++x)
        expected.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
    }
    ASSERT_EQ(IO_OK, IoWriteBmp(path.c_str(), stored.data(), width, height, 1));
    EXPECT_EQ(expected, PilPixels(path, "L"));
    EXPECT_EQ(expected, MagickPixels(path, "gray"));
  }
}

// Rows of a 1-bit image as the library hands them out (first pixel in the least significant bit)
// from one byte per pixel.
std::vector<uint8_t> PackLsbFirst(const std::vector<uint8_t>& gray, int32_t width) {
  std::vector<uint8_t> packed(gray.size() / 8);
  for (size_t i = 0; i < gray.size(); ++i) {
    if (gray[i] >= 128) packed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  (void)width;
  return packed;
}

std::vector<uint8_t> Bilevel(size_t pixels, uint32_t seed) {
  std::vector<uint8_t> gray = Pattern(pixels, seed);
  for (auto& value : gray) value = value >= 128 ? 255 : 0;
  return gray;
}

TEST(BmpFile, FilesOfPilAndImageMagickReadPixelEqual) {
  TempDir dir;
  const std::string path = dir / "theirs.bmp";
  const int32_t height = 64;  // enough pixels that ImageMagick keeps a 256-entry palette
  for (const int32_t width : kWidths) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::vector<uint8_t> gray = Pattern(size_t(width) * height, 3 * width);
    const std::vector<uint8_t> rgb = Pattern(size_t(width) * height * 3, 5 * width);

    pixfile_test::PilSave("BMP", "L", width, height, gray, path);
    ReadImage image = ReadThroughLibrary(path, gray.size());
    EXPECT_EQ(gray, image.pixels);
    EXPECT_EQ(8, image.bits);
    pixfile_test::PilSave("BMP", "RGB", width, height, rgb, path);
    EXPECT_EQ(pixfile_test::SwapRedBlue(rgb), ReadThroughLibrary(path, rgb.size()).pixels);

    // ImageMagick writes 108- and 124-byte info headers and palettes in its own order.
    // Its palette may round a gray level, so the reference is what ImageMagick reads back.
    pixfile_test::MagickConvert(gray, width, height, 1, "-type Palette -compress None", path);
    image = ReadThroughLibrary(path, gray.size());
    EXPECT_EQ(8, image.bits);
    EXPECT_EQ(MagickPixels(path, "gray"), image.pixels);
    pixfile_test::MagickConvert(rgb, width, height, 3, "-type TrueColor", path);
    image = ReadThroughLibrary(path, rgb.size());
    EXPECT_EQ(24, image.bits);
    EXPECT_EQ(pixfile_test::SwapRedBlue(rgb), image.pixels);
  }
  for (const int32_t width : {8, 16, 640}) {
    SCOPED_TRACE("1-bit width " + std::to_string(width));
    const std::vector<uint8_t> gray = Bilevel(size_t(width) * height, width);
    std::vector<uint8_t> pilPacked = PackLsbFirst(gray, width);
    for (auto& byte : pilPacked) {  // PIL packs the first pixel into the most significant bit
      uint8_t reversed = 0;
      for (int bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1) << (7 - bit);
      byte = reversed;
    }
    pixfile_test::PilSave("BMP", "1", width, height, pilPacked, path);
    ReadImage image = ReadThroughLibrary(path, gray.size() / 8);
    EXPECT_EQ(1, image.bits);
    EXPECT_EQ(PackLsbFirst(gray, width), image.pixels);

    pixfile_test::MagickConvert(gray, width, height, 1, "-type Bilevel", path);
    image = ReadThroughLibrary(path, gray.size() / 8);
    EXPECT_EQ(1, image.bits);
    EXPECT_EQ(PackLsbFirst(gray, width), image.pixels);
  }
}

}  // namespace
