// Raw files: sizes, the file layout, hostile headers and ImageMagick's gray:/rgb: payloads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"

namespace {

using pixfile_test::ReadBytes;
using pixfile_test::TempDir;
using pixfile_test::WriteBytes;

// Four little-endian int32 fields: width, height, bits per pixel, bytes per pixel. For example
// RawHeader(7, 2, 1, 1) gives 07 00 00 00, 02 00 00 00, 01 00 00 00, 01 00 00 00.
std::vector<uint8_t> RawHeader(int32_t width, int32_t height, int32_t bits, int32_t bytes) {
  std::vector<uint8_t> header(16);
  const int32_t fields[4] = {width, height, bits, bytes};
  std::memcpy(header.data(), fields, 16);  // little-endian host
  return header;
}

struct SizeCase {
  int32_t width, height, bits;
  int64_t size;
};

TEST(RawFile, BufferSizeIsWholeBytesPerRowIn64Bits) {
  // Each row is rounded up to whole bytes, then multiplied by height. For 10x3 at 1 bit, 10 bits
  // give 2 bytes, times 3 is 6. For 640x480 at 12 bits, 7680 bits give 960 bytes, times 480 is
  // 460800. A zero or negative dimension or depth gives 0. The last case is 1.28e9 bytes per row
  // times 1e7 rows, which only fits in 64 bits.
  const SizeCase cases[] = {
      {10, 3, 1, 6},          {3, 2, 24, 18},
      {640, 480, 12, 460800}, {0, 5, 8, 0},
      {5, 5, 0, 0},           {5, -1, 8, 0},
      {7, 2, 1, 2},           {10000000, 10000000, 1024, 12800000000000000LL},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(c.size, IoCalculateBufferSize(c.width, c.height, c.bits))
        << c.width << "x" << c.height << "x" << c.bits;
  }
}

TEST(RawFile, WritesHeaderAndPixelsAndReadsThemBack) {
  TempDir dir;
  const std::string path = dir / "seven.raw";
  const std::vector<uint8_t> pixels = {0xA5, 0x3C};
  // At 1 bit a row of 7 pixels fits in one byte, so the two rows take the two pixel bytes after
  // the 16-byte header.
  ASSERT_EQ(IO_OK, IoWriteRaw(path.c_str(), pixels.data(), 7, 2, 1));
  std::vector<uint8_t> expected = RawHeader(7, 2, 1, 1);
  expected.insert(expected.end(), pixels.begin(), pixels.end());
  EXPECT_EQ(expected, ReadBytes(path));

  // The bytes-per-pixel field for other depths.
  const std::vector<uint8_t> wide(64);
  // The bytes-per-pixel field is the depth rounded up to whole bytes: 12 bits give 2, 24 give 3, 1
  // gives 1.
  for (const auto& [bits, bytes] : {std::pair{12, 2}, {24, 3}, {1, 1}}) {
    ASSERT_EQ(IO_OK, IoWriteRaw(path.c_str(), wide.data(), 2, 2, bits));
    const std::vector<uint8_t> file = ReadBytes(path);
    EXPECT_EQ(RawHeader(2, 2, bits, bytes), std::vector<uint8_t>(file.begin(), file.begin() + 16));
  }

  const std::vector<uint8_t> image = pixfile_test::Pattern(3 * 5 * 3, 7);
  // The wide path is made by widening each char, so it names the same file as the narrow path.
  const std::wstring widePath(path.begin(), path.end());
  ASSERT_EQ(IO_OK, IoWriteRawW(widePath.c_str(), image.data(), 5, 3, 24));
  void* data = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  ASSERT_EQ(IO_OK, IoReadRaw(path.c_str(), &data, &width, &height, &bits));
  EXPECT_EQ(5, width);
  EXPECT_EQ(3, height);
  EXPECT_EQ(24, bits);
  // The 45 pattern bytes (5 x 3 pixels x 3 bytes) come back unchanged.
  EXPECT_EQ(0, std::memcmp(image.data(), data, image.size()));
  EXPECT_EQ(IO_OK, IoFreeRaw(data));
  EXPECT_EQ(IO_OK, IoFreeRaw(nullptr));
}

TEST(RawFile, RefusesBadArguments) {
  TempDir dir;
  const std::string path = dir / "a.raw";
  const uint8_t pixel = 0;
  void* data = nullptr;
  int32_t value = 0;
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteRaw(nullptr, &pixel, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteRaw("", &pixel, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteRawW(L"", &pixel, 1, 1, 8));
  // A null pixel buffer or a zero height is refused before any file is opened, as the check below
  // confirms.
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoWriteRaw(path.c_str(), nullptr, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoWriteRaw(path.c_str(), &pixel, 1, 0, 8));
  EXPECT_FALSE(pixfile_test::FileExists(path));
  // A missing directory is reported as a negated errno, not as one of the IO_ codes.
  EXPECT_EQ(-ENOENT, IoWriteRaw((dir / "missing/a.raw").c_str(), &pixel, 1, 1, 8));
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoReadRaw(nullptr, &data, &value, &value, &value));
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoReadRaw(path.c_str(), nullptr, &value, &value, &value));
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoReadRaw(path.c_str(), &data, &value, nullptr, &value));
  // No file exists at this path, since every write above was refused.
  EXPECT_EQ(IO_ERROR_OPEN_FAILED, IoReadRaw(path.c_str(), &data, &value, &value, &value));
}

struct HostileRaw {
  const char* what;
  std::vector<uint8_t> bytes;
  int32_t result;
};

std::vector<uint8_t> WithPixels(std::vector<uint8_t> header, size_t count) {
  // Appends `count` filler bytes; the 4x2x8 header needs exactly 8 of them.
  header.resize(header.size() + count, 0x5A);
  return header;
}

TEST(RawFile, RefusesHostileFilesWithoutTouchingOutputs) {
  const std::vector<uint8_t> full = RawHeader(4, 2, 8, 1);
  // Header fields outside the reader's limits (bytes per pixel above 128, bits above 1024, width
  // above 10000000) give IO_ERROR_RAW_HEADER. A negative width or a zero height gives
  // IO_ERROR_FAILED. Too few pixel bytes gives IO_ERROR_SHORT_READ.
  const HostileRaw cases[] = {
      {"empty file", {}, IO_ERROR_RAW_HEADER},
      {"3 header bytes", {full.begin(), full.begin() + 3}, IO_ERROR_RAW_HEADER},
      {"15 header bytes", {full.begin(), full.begin() + 15}, IO_ERROR_RAW_HEADER},
      {"bytes per pixel 129", WithPixels(RawHeader(4, 2, 8, 129), 8), IO_ERROR_RAW_HEADER},
      {"bits 1025", WithPixels(RawHeader(4, 2, 1025, 1), 8), IO_ERROR_RAW_HEADER},
      {"width 10000001", WithPixels(RawHeader(10000001, 1, 8, 1), 8), IO_ERROR_RAW_HEADER},
      {"width -1", WithPixels(RawHeader(-1, 2, 8, 1), 8), IO_ERROR_FAILED},
      {"height 0", WithPixels(RawHeader(4, 0, 8, 1), 8), IO_ERROR_FAILED},
      {"one pixel byte missing", WithPixels(full, 7), IO_ERROR_SHORT_READ},
      // The header claims 12.8 PB: refused from the file length, nothing is allocated.
      {"huge claim", WithPixels(RawHeader(10000000, 10000000, 1024, 128), 8), IO_ERROR_SHORT_READ},
  };
  TempDir dir;
  for (const HostileRaw& c : cases) {
    const std::string path = dir / "hostile.raw";
    WriteBytes(path, c.bytes);
    // These sentinel values reveal any output the reader writes before refusing a file.
    void* data = reinterpret_cast<void*>(0x1);
    int32_t width = -7, height = -7, bits = -7;
    EXPECT_EQ(c.result, IoReadRaw(path.c_str(), &data, &width, &height, &bits)) << c.what;
    EXPECT_EQ(reinterpret_cast<void*>(0x1), data) << c.what;
    EXPECT_TRUE(width == -7 && height == -7 && bits == -7) << c.what;
  }
  // Bytes behind the pixels are ignored.
  const std::string path = dir / "long.raw";
  // One byte more than the 8 pixel bytes, and the read still succeeds.
  WriteBytes(path, WithPixels(full, 9));
  void* data = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  ASSERT_EQ(IO_OK, IoReadRaw(path.c_str(), &data, &width, &height, &bits));
  IoFreeRaw(data);

  // A file written with bits above the reader's limit cannot be read back.
  const std::vector<uint8_t> pixels(2 * 1025 / 8 + 2);
  // The writer accepts 1025 bits, but the reader's header check stops at 1024.
  ASSERT_EQ(IO_OK, IoWriteRaw(path.c_str(), pixels.data(), 1, 1, 1025));
  EXPECT_EQ(IO_ERROR_RAW_HEADER, IoReadRaw(path.c_str(), &data, &width, &height, &bits));
}

// Our raw payload equals ImageMagick's gray: and rgb: output of the same pixels (given to it as
// a binary PGM or PPM).
TEST(RawFile, PayloadEqualsImageMagickRawOutput) {
  TempDir dir;
  struct Case {
    const char* magic;
    int channels;
    const char* format;
  };
  for (const Case& c : {Case{"P5", 1, "gray"}, Case{"P6", 3, "rgb"}}) {
    const int32_t width = 37, height = 11;
    const std::vector<uint8_t> pixels =
        pixfile_test::Pattern(size_t(width) * height * c.channels, 3);
    // A binary PGM or PPM with maxval 255: the same pixel bytes behind a text header.
    std::string netpbm = std::string(c.magic) + "\n" + std::to_string(width) + " " +
                         std::to_string(height) + "\n255\n";
    std::vector<uint8_t> file(netpbm.begin(), netpbm.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    WriteBytes(dir / "in.pnm", file);
    const std::string ours = dir / "ours.raw";
    // 8 bits per channel, so 8 for gray and 24 for rgb.
    ASSERT_EQ(IO_OK, IoWriteRaw(ours.c_str(), pixels.data(), width, height, 8 * c.channels));
    int status = -1;
    pixfile_test::Run(std::string(pixfile_test::kConvert) + " " + (dir / "in.pnm") + " -depth 8 " +
                          c.format + ":" + (dir / "theirs.bin"),
                      &status);
    ASSERT_EQ(0, status);
    const std::vector<uint8_t> written = ReadBytes(ours);
    // Our file with its 16-byte header cut off. It equals ImageMagick's rgb: output, so the writer
    // keeps the caller's byte order.
    EXPECT_EQ(ReadBytes(dir / "theirs.bin"),
              std::vector<uint8_t>(written.begin() + 16, written.end()))
        << c.format;
  }
}

}  // namespace
