// The BMP reader's result codes on crafted and hostile headers (the exports hand out only a
// null handle, so the reader is tested directly).
#include <gtest/gtest.h>

#include "bmp/BmpImage.h"
#include "support/BmpBuilder.h"
#include "support/OutsideTools.h"
#include "support/PixfileTestSupport.h"

namespace {

using pixfile_test::BmpBuilder;
using pixfile_test::TempDir;
using pixfile_test::WriteBytes;

int32_t ReadFile(const std::vector<uint8_t>& bytes, BmpImage& image) {
  TempDir dir;
  WriteBytes(dir / "f.bmp", bytes);
  return BmpRead(image, (dir / "f.bmp").c_str());
}

int32_t ReadFile(const std::vector<uint8_t>& bytes) {
  BmpImage image;
  return ReadFile(bytes, image);
}

BmpBuilder Gray8(int32_t width, int32_t height) {
  BmpBuilder bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.GrayPalette(256);
  bmp.pixels.assign(
      static_cast<size_t>((width + 3) / 4 * 4) * static_cast<size_t>(height < 0 ? -height : height),
      7);
  return bmp;
}

struct HostileCase {
  const char* what;
  std::vector<uint8_t> file;
  int32_t result;
};

template <typename Change>
std::vector<uint8_t> Gray8With(Change change) {
  BmpBuilder bmp = Gray8(4, 2);
  change(bmp);
  return bmp.Build();
}

TEST(BmpReader, RefusesHostileHeadersWithTheirCodes) {
  const std::vector<uint8_t> valid = Gray8(4, 2).Build();
  const HostileCase cases[] = {
      {"shorter than the headers", {valid.begin(), valid.begin() + 53}, IO_ERROR_SHORT_READ},
      {"pixels cut short", {valid.begin(), valid.end() - 1}, IO_ERROR_SHORT_READ},
      {"width 131073", Gray8With([](BmpBuilder& b) { b.width = 131073; }), IO_ERROR_BMP_SIZE},
      {"height 131073", Gray8With([](BmpBuilder& b) { b.height = 131073; }), IO_ERROR_BMP_SIZE},
      {"height -131073", Gray8With([](BmpBuilder& b) { b.height = -131073; }), IO_ERROR_BMP_SIZE},
      {"width 0", Gray8With([](BmpBuilder& b) { b.width = 0; }), IO_ERROR_BMP_SIZE},
      {"width -4", Gray8With([](BmpBuilder& b) { b.width = -4; }), IO_ERROR_BMP_SIZE},
      {"height 0", Gray8With([](BmpBuilder& b) { b.height = 0; }), IO_ERROR_BMP_SIZE},
      {"width x height x 3 beyond 32 bits",
       Gray8With([](BmpBuilder& b) { b.width = b.height = 131072, b.bits = 24; }),
       IO_ERROR_SHORT_READ},
      {"info header beyond the file", BmpBuilder::Patched(valid, 14, 0xFFFFFFF0),
       IO_ERROR_SHORT_READ},
      {"info header size 12", Gray8With([](BmpBuilder& b) { b.infoSize = 12; }), IO_ERROR_FAILED},
      {"colours used above 256", Gray8With([](BmpBuilder& b) { b.coloursUsed = 0xFFFFFFFF; }),
       IO_ERROR_BMP_PALETTE},
      {"palette beyond the file",
       Gray8With([](BmpBuilder& b) { b.bits = 24, b.coloursUsed = 1000000, b.palette.clear(); }),
       IO_ERROR_SHORT_READ},
      {"pixel offset past the end", BmpBuilder::Patched(valid, 10, 0xFFFFFFF0),
       IO_ERROR_SHORT_READ},
      {"pixel offset inside the palette", Gray8With([](BmpBuilder& b) { b.pixelOffset = 100; }),
       IO_ERROR_SHORT_READ},
      {"compressed", Gray8With([](BmpBuilder& b) { b.compression = 1; }), IO_ERROR_BMP_COMPRESSED},
      {"bit fields", Gray8With([](BmpBuilder& b) { b.compression = 3; }), IO_ERROR_BMP_COMPRESSED},
      {"palette entry 10,10,11",
       Gray8With([](BmpBuilder& b) { b.coloursUsed = 256, b.palette[4 * 5 + 2] = 6; }),
       IO_ERROR_BMP_PALETTE},
      {"4 bits", Gray8With([](BmpBuilder& b) { b.bits = 4, b.GrayPalette(16); }),
       IO_ERROR_BMP_4BIT},
      {"16 bits", Gray8With([](BmpBuilder& b) { b.bits = 16, b.palette.clear(); }),
       IO_ERROR_BMP_BIT_COUNT},
      {"32 bits", Gray8With([](BmpBuilder& b) { b.bits = 32, b.palette.clear(); }),
       IO_ERROR_BMP_32BIT},
      {"1 bit of width 12",
       Gray8With([](BmpBuilder& b) { b.bits = 1, b.width = 12, b.GrayPalette(2); }),
       IO_ERROR_BMP_1BIT_WIDTH},
  };
  for (const HostileCase& c : cases) {
    BmpImage image;
    EXPECT_EQ(c.result, ReadFile(c.file, image)) << c.what;
    EXPECT_EQ(nullptr, image.GetData()) << c.what;
  }
  TempDir dir;
  BmpImage image;
  WriteBytes(dir / "empty.bmp", {});
  EXPECT_EQ(IO_ERROR_EMPTY_FILE, BmpRead(image, (dir / "empty.bmp").c_str()));
  EXPECT_EQ(IO_ERROR_OPEN_FAILED, BmpRead(image, (dir / "missing.bmp").c_str()));
  EXPECT_EQ(IO_ERROR_FAILED, BmpRead(image, nullptr));
}

TEST(BmpReader, AcceptsTheLargestSizeAndAppliesThePalette) {
  EXPECT_EQ(IO_OK, ReadFile(Gray8(131072, 1).Build()));
  EXPECT_EQ(IO_OK, ReadFile(Gray8(1, 131072).Build()));

  // Inverted palette: values come back inverted; a palette of colours-used 0 is not tested.
  BmpBuilder inverted = Gray8(4, 1);
  for (int i = 0; i < 256; ++i)
    inverted.palette[4 * i] = inverted.palette[4 * i + 1] = inverted.palette[4 * i + 2] =
        static_cast<uint8_t>(255 - i);
  inverted.pixels = {0, 1, 200, 255};
  BmpImage image;
  ASSERT_EQ(IO_OK, ReadFile(inverted.Build(), image));
  EXPECT_EQ((std::vector<uint8_t>{255, 254, 55, 0}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 4));
  BmpBuilder coloured = Gray8(4, 1);
  coloured.palette[2] = 99;
  EXPECT_EQ(IO_OK, ReadFile(coloured.Build()));

  // A palette shorter than the bit count allows: pixels beyond it read as black.
  BmpBuilder shortPalette = Gray8(4, 1);
  shortPalette.coloursUsed = 3;
  shortPalette.GrayPalette(3);
  shortPalette.palette[4 * 2] = shortPalette.palette[4 * 2 + 1] = shortPalette.palette[4 * 2 + 2] =
      77;
  shortPalette.pixels = {0, 2, 3, 1};
  ASSERT_EQ(IO_OK, ReadFile(shortPalette.Build(), image));
  EXPECT_EQ((std::vector<uint8_t>{0, 77, 0, 1}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 4));
}

TEST(BmpReader, ReadsRowOrderPaddingAndOneBitRows) {
  // Three 8-bit rows of width 3, stored bottom-up with one fill byte each.
  BmpBuilder gray = Gray8(3, 3);
  gray.pixels = {7, 8, 9, 0, 4, 5, 6, 0, 1, 2, 3, 0};
  BmpImage image;
  ASSERT_EQ(IO_OK, ReadFile(gray.Build(), image));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 9));
  EXPECT_EQ(3, image.GetHeight());

  // The same rows stored top-down (negative height) come back in the same order.
  gray.height = -3;
  gray.pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  ASSERT_EQ(IO_OK, ReadFile(gray.Build(), image));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 9));
  EXPECT_EQ(3, image.GetHeight());

  // Rows of 5 bytes and 3 fill bytes, 3000 tall, each row numbered: more rows than one
  // vectored read takes, stored bottom-up and top-down.
  for (const int32_t sign : {1, -1}) {
    const int32_t rows = 3000;
    BmpBuilder tall = Gray8(5, sign * rows);
    std::vector<uint8_t> expected;
    tall.pixels.clear();
    for (int32_t row = 0; row < rows; ++row) {
      // The image row that the file holds at this position.
      const int32_t stored = sign > 0 ? rows - 1 - row : row;
      // The row number in the first two bytes, so that no two rows look alike.
      const auto tag = [](int32_t r, int i) {
        return static_cast<uint8_t>(i == 0 ? r : i == 1 ? r >> 8 : r * 7 + i * 31);
      };
      for (int i = 0; i < 5; ++i) expected.push_back(tag(row, i));
      for (int i = 0; i < 5; ++i) tall.pixels.push_back(tag(stored, i));
      tall.pixels.insert(tall.pixels.end(), {0xEE, 0xEE, 0xEE});
    }
    ASSERT_EQ(IO_OK, ReadFile(tall.Build(), image)) << sign;
    EXPECT_EQ(expected, std::vector<uint8_t>(image.GetData(), image.GetData() + expected.size()))
        << sign;
  }

  // 1 bit, width 32, height 3: rows reversed, every byte bit-reversed, the middle row too.
  BmpBuilder bilevel;
  bilevel.bits = 1, bilevel.width = 32, bilevel.height = 3;
  bilevel.GrayPalette(2);
  bilevel.pixels = {0x80, 0, 0, 0x01, 0xC0, 0, 0, 0, 0xF0, 0, 0, 0};
  ASSERT_EQ(IO_OK, ReadFile(bilevel.Build(), image));
  EXPECT_EQ(1, image.GetBits());
  EXPECT_EQ((std::vector<uint8_t>{0x0F, 0, 0, 0, 0x03, 0, 0, 0, 0x01, 0, 0, 0x80}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 12));

  // 1 bit, width 8: one byte per row in memory, three fill bytes per row in the file.
  bilevel.width = 8;
  bilevel.pixels = {0x81, 9, 9, 9, 0x42, 9, 9, 9, 0x24, 9, 9, 9};
  ASSERT_EQ(IO_OK, ReadFile(bilevel.Build(), image));
  EXPECT_EQ((std::vector<uint8_t>{0x24, 0x42, 0x81}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 3));

  // A palette listing white first: set bits still mean white.
  bilevel.palette = {255, 255, 255, 0, 0, 0, 0, 0};
  ASSERT_EQ(IO_OK, ReadFile(bilevel.Build(), image));
  EXPECT_EQ((std::vector<uint8_t>{0xDB, 0xBD, 0x7E}),
            std::vector<uint8_t>(image.GetData(), image.GetData() + 3));
}

}  // namespace

namespace {

// What the reader refuses, as ImageMagick and PIL write it.
TEST(BmpReader, RefusesRleSixteenColoursBitFieldsAndAlphaFromOutsideTools) {
  TempDir dir;
  const std::string path = dir / "tool.bmp";
  struct Case {
    const char* what;
    int channels;
    const char* options;
    const char* prefix;  // ImageMagick's output format prefix
    int32_t result;
  };
  const Case cases[] = {
      {"RLE", 1, "-type Palette -compress RLE", "BMP3:", IO_ERROR_BMP_COMPRESSED},
      {"16 colours", 1, "-colors 16 -compress None", "BMP3:", IO_ERROR_BMP_4BIT},
      {"alpha with bit fields", 3, "-alpha set -channel A -evaluate set 50% +channel", "",
       IO_ERROR_BMP_COMPRESSED},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> pixels = pixfile_test::Pattern(16 * 16 * c.channels, 9);
    pixfile_test::MagickConvert(pixels, 16, 16, c.channels, c.options, path, c.prefix);
    BmpImage image;
    EXPECT_EQ(c.result, BmpRead(image, path.c_str())) << c.what;
  }
  pixfile_test::PilSave("BMP", "RGBA", 4, 4, pixfile_test::Pattern(64, 1), path);
  BmpImage image;
  EXPECT_EQ(IO_ERROR_BMP_32BIT, BmpRead(image, path.c_str()));
}

}  // namespace
