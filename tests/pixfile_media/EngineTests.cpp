// Image engines and converting engines through the library's exports: the file-type table, the
// pixel orders, the 1-bit expansion and the requested formats.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"

using media_test::ScratchDir;

namespace {

// Runs a test body inside the scratch folder, so that bare names such as ".tif" can be used.
class InFolder {
 public:
  // Remembers the current folder before switching, so the destructor can return to it.
  explicit InFolder(const ScratchDir& dir) : previous_(std::filesystem::current_path()) {
    // dir.File("x") is the scratch folder joined with "x", so its parent is the scratch folder
    // itself; no file named x has to exist.
    std::filesystem::current_path(std::filesystem::path(dir.File("x")).parent_path());
  }
  // Restores the earlier folder so later tests in the process do not run inside a removed scratch
  // folder.
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// The extension decides the file type regardless of letter case, and a bare extension such as
// ".tif" is a whole file name.
TEST(ImageEngine, FileTypeFollowsTheExtension) {
  ScratchDir dir;
  // Declared after dir, so it is destroyed first: the test leaves the folder before ScratchDir
  // removes it.
  InFolder here(dir);
  // 8 bytes are 4 x 2 pixels at one byte each, which is why the comparison below covers 8 bytes.
  const std::vector<uint8_t> pixels = media_test::Pattern(8, 3);  // 4 x 2, 8 bits
  struct Case {
    const char* name;
    int32_t saved;   // IoSaveImageExt
    int32_t opened;  // IoImageOpenEx of what was saved
  };
  const Case cases[] = {
      {"PHOTO.TIF", IO_OK, IO_OK},
      {"x.TiFf", IO_OK, IO_OK},
      {".tif", IO_OK, IO_OK},
      {"p.BMP", IO_OK, IO_OK},
      {".bmp", IO_OK, IO_OK},
      {"r.Raw", IO_OK, IO_OK},
      {".raw", IO_OK, IO_OK},
      {"a.rsd", IO_ERROR_INVALID_PARAMETER, IO_ERROR_UNSUPPORTED_TYPE},
      {".rsd", IO_ERROR_UNSUPPORTED_TYPE, IO_ERROR_UNSUPPORTED_TYPE},
      {"tiff", IO_ERROR_UNSUPPORTED_TYPE, IO_ERROR_UNSUPPORTED_TYPE},
      {"image.jpg", IO_ERROR_UNSUPPORTED_TYPE, IO_ERROR_UNSUPPORTED_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IoSaveImageExt(c.name, pixels.data(), 4, 2, 8), c.saved) << c.name;
    VexaIoImageEngine* engine = nullptr;
    EXPECT_EQ(IoImageOpenEx(c.name, &engine, 0), c.opened) << c.name;
    // A failed open leaves engine null, so the size and data checks only run for files that
    // opened.
    if (engine == nullptr) continue;
    EXPECT_EQ(IoGetWidth(engine), 4) << c.name;
    EXPECT_EQ(IoGetHeight(engine), 2) << c.name;
    EXPECT_EQ(IoGetBitsPerPixel(engine), 8) << c.name;
    EXPECT_EQ(0, std::memcmp(IoImageGetData(engine), pixels.data(), 8)) << c.name;
    EXPECT_EQ(IoFreeImage(engine), IO_OK);
  }
  // The same name that the table expects to give IO_ERROR_INVALID_PARAMETER is expected to give
  // IO_ERROR_FAILED once the width is 0.
  EXPECT_EQ(IoSaveImageExt("a.rsd", pixels.data(), 0, 2, 8), IO_ERROR_FAILED);
}

// Sequence 1 hands pixels back as saved (R,G,B); sequences 0 and 2 both hand them back as B,G,R.
TEST(ImageEngine, ColourPixelsComeInTheRequestedOrder) {
  ScratchDir dir;
  const std::string path = dir.File("c.bmp");
  const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 1, R,G,B
  ASSERT_EQ(IoSaveImageExt(path.c_str(), rgb, 4, 1, 24), IO_OK);
  EXPECT_EQ(rgb[0], 1);  // the caller's pixels stay as they were
  struct Case {
    int32_t rgbSequence;
    uint8_t first[3];
  };
  const Case cases[] = {{1, {1, 2, 3}}, {0, {3, 2, 1}}, {2, {3, 2, 1}}};
  for (const Case& c : cases) {
    VexaIoImageEngine* engine = nullptr;
    ASSERT_EQ(IoImageOpenEx(path.c_str(), &engine, c.rgbSequence), IO_OK);
    EXPECT_EQ(IoGetBitsPerComponent(engine), 8);
    EXPECT_EQ(IoGetNrOfComponents(engine), 3);
    EXPECT_EQ(IoGetBitsPerPixel(engine), 24);
    EXPECT_EQ(0, std::memcmp(IoImageGetData(engine), c.first, 3)) << c.rgbSequence;
    // Swapping red and blue reverses the first pixel's three bytes, for example {1, 2, 3} to {3,
    // 2, 1}, whichever order it was opened in.
    IoImageSwapRedBlue(engine);
    const uint8_t swapped[3] = {c.first[2], c.first[1], c.first[0]};
    EXPECT_EQ(0, std::memcmp(IoImageGetData(engine), swapped, 3));
    IoFreeImage(engine);
  }
}

TEST(ImageEngine, OneBitImagesExpandToOneBytePerPixel) {
  ScratchDir dir;
  const std::string path = dir.File("m.raw");
  // Ten 1-bit pixels need 10 bits, so each row is rounded up to 2 bytes.
  const uint8_t packed[4] = {0x01, 0x02, 0xFF, 0x03};  // 10 x 2, rows of 2 bytes
  ASSERT_EQ(IoWriteRaw(path.c_str(), packed, 10, 2, 1), IO_OK);
  VexaIoImageEngine* engine = IoOpenImage(path.c_str());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(IoConvert1BitTo8BitData(engine), IO_OK);
  EXPECT_EQ(IoGetBitsPerComponent(engine), 8);
  EXPECT_EQ(IoGetNrOfComponents(engine), 1);
  // Bits are read lowest first and a set bit becomes 0xFF. Row 0 is 0x01 then 0x02, so pixel 0
  // (bit 0) and pixel 9 (bit 1 of the second byte) are set. In row 1, 0xFF and 0x03 set all ten
  // pixels.
  const uint8_t expected[20] = {0xFF, 0,    0,    0,    0,    0,    0,    0,    0,    0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(IoImageGetData(engine), expected, sizeof expected));
  // A second expansion of the same engine is expected to fail.
  EXPECT_EQ(IoConvert1BitTo8BitData(engine), IO_ERROR_FAILED);
  EXPECT_EQ(IoConvert1BitTo8BitData(nullptr), IO_ERROR_FAILED);
  EXPECT_EQ(IoFreeImage(engine), IO_OK);
  // A null engine gives IO_ERROR_INVALID_ENGINE from getters and null data, while freeing it still
  // reports IO_OK.
  EXPECT_EQ(IoGetWidth(nullptr), IO_ERROR_INVALID_ENGINE);
  EXPECT_EQ(IoImageGetData(nullptr), nullptr);
  EXPECT_EQ(IoFreeImage(nullptr), IO_OK);
}

TEST(ConvertingEngine, ReportsTheRequestedFormatWhereTheImageAllowsIt) {
  ScratchDir dir;
  const std::string gray = dir.File("g.tif");
  // 641 x 2 gray pixels. Read as 16-bit pixels, each row holds 641 / 2 = 320 of them, rounded
  // down, which gives the 320 expected below.
  const std::vector<uint8_t> grayPixels = media_test::Pattern(641 * 2, 1);
  ASSERT_EQ(IoSaveImageExt(gray.c_str(), grayPixels.data(), 641, 2, 8), IO_OK);
  const std::string colour = dir.File("c.bmp");
  const std::vector<uint8_t> colourPixels = media_test::Pattern(4 * 2 * 3, 2);
  ASSERT_EQ(IoSaveImageExt(colour.c_str(), colourPixels.data(), 4, 2, 24), IO_OK);
  const std::string mono = dir.File("m.raw");
  // 8 bytes give 32 x 2 pixels at 1 bit each, 4 bytes per row.
  const std::vector<uint8_t> monoPixels = media_test::Pattern(4 * 2, 3);  // 32 x 2, 1 bit
  ASSERT_EQ(IoWriteRaw(mono.c_str(), monoPixels.data(), 32, 2, 1), IO_OK);

  struct Case {
    // The reference binds to gray, colour or mono, which outlive the table.
    const std::string& file;
    int32_t bits, components;
    bool expand;
    bool opens;
    int32_t width, bitsPerPixel;
  };
  const Case cases[] = {
      {gray, 8, 1, false, true, 641, 8},
      {gray, 16, 1, false, true, 320, 16},
      {gray, 8, 3, false, false, 0, 0},
      {gray, 0, 1, false, false, 0, 0},
      {colour, 8, 3, false, true, 4, 24},
      {colour, 8, 1, false, false, 0, 0},
      {colour, 16, 3, false, false, 0, 0},
      {mono, 8, 1, true, true, 32, 8},
      // Packed 1-bit data described as 8-bit pixels would be an eighth of what they claim.
      {mono, 8, 1, false, false, 0, 0},
      {mono, 1, 1, false, true, 32, 1},
  };
  for (const Case& c : cases) {
    // The last argument asks for 1-bit data to be expanded to one byte per pixel.
    VexaAIoImageEngine* engine = AIoOpenImage(c.file.c_str(), c.bits, c.components, c.expand);
    ASSERT_EQ(engine != nullptr, c.opens) << c.file << " " << c.bits << "x" << c.components;
    if (engine == nullptr) continue;
    EXPECT_EQ(AIoGetWidth(engine), c.width) << c.file << " " << c.bits;
    EXPECT_EQ(AIoGetBitsPerPixel(engine), c.bitsPerPixel);
    EXPECT_EQ(AIoGetBitsPerComponent(engine), c.bits);
    EXPECT_EQ(AIoGetNrOfComponents(engine), c.components);
    EXPECT_EQ(AIoGetHeight(engine), 2);
    EXPECT_EQ(AIoFreeImage(engine), IO_OK);
  }
  VexaAIoImageEngine* colourEngine = AIoOpenImage(colour.c_str(), 8, 3, false);
  // The converting engine hands colour back in the saved R,G,B order: 4 x 2 pixels x 3 bytes = 24
  // bytes.
  EXPECT_EQ(0, std::memcmp(AIoGetImageData(colourEngine), colourPixels.data(), 24));  // R,G,B
  AIoFreeImage(colourEngine);
  VexaAIoImageEngine* expanded = AIoOpenImage(mono.c_str(), 8, 1, true);
  const auto* bytes = static_cast<const uint8_t*>(AIoGetImageData(expanded));
  for (int x = 0; x < 32; ++x) {
    // Pixel x comes from bit x % 8 of byte x / 8. For x = 9 that is bit 1 of byte 1, and a set bit
    // gives 0xFF.
    EXPECT_EQ(bytes[x], (monoPixels[x / 8] >> (x % 8)) & 1 ? 0xFF : 0x00) << x;
  }
  AIoFreeImage(expanded);
  EXPECT_EQ(AIoFreeImage(nullptr), IO_OK);
  EXPECT_EQ(AIoGetWidth(nullptr), IO_ERROR_INVALID_ENGINE);
}

}  // namespace
