// TIFF files: the tags we write as libtiff's tools show them, our files as PIL and ImageMagick
// read them, files from tiffcp and crafted files as we read them.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <regex>

#include "pixfile/pixfilert.h"
#include "support/OutsideTools.h"
#include "support/PixfileTestSupport.h"

namespace {

using pixfile_test::MagickPixels;
using pixfile_test::Pattern;
using pixfile_test::PilPixels;
using pixfile_test::TempDir;

struct TiffImage {
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0, bits = 0, samples = 0;
  bool read = false;
};

TiffImage ReadTiffFile(const std::string& path, int32_t rgbSequence = 0) {
  TiffImage image;
  void* data = nullptr;
  void* result = IoReadTiffEx(path.c_str(), &data, &image.width, &image.height, &image.bits,
                              &image.samples, rgbSequence);
  if (result == nullptr) return image;
  EXPECT_EQ(data, result);
  image.read = true;
  const size_t bytes = (size_t(image.width) * image.bits * image.samples + 7) / 8 * image.height;
  image.pixels.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
  EXPECT_EQ(IO_OK, IoFreeTiff(data));
  return image;
}

// The status that the last ReadTiff trace recorded.
int32_t ReadTiffStatus(const pixfile_test::RecordCapture& capture) {
  const std::regex leaving(",return=(-?[0-9]+).*\\|Leaving ReadTiff$");
  int32_t status = 1;
  for (const auto& record : capture.Records()) {
    std::smatch match;
    if (std::regex_search(record.text, match, leaving)) status = std::stoi(match[1]);
  }
  return status;
}

class TiffFile : public ::testing::Test {
 protected:
  void SetUp() override { capture_.SetLevel(1); }
  void TearDown() override { capture_.SetLevel(7); }

  // Reads a file that must be refused; returns the code ReadTiff recorded.
  int32_t RefusalCode(const std::string& path, int32_t rgbSequence = 0) {
    capture_.Clear();
    EXPECT_FALSE(ReadTiffFile(path, rgbSequence).read) << path;
    return ReadTiffStatus(capture_);
  }

  pixfile_test::RecordCapture capture_;
  TempDir dir_;
};

TEST_F(TiffFile, WrittenTagsAsTiffinfoAndTiffdumpShowThem) {
  const std::string path = dir_ / "tags.tif";
  const std::vector<uint8_t> gray = Pattern(5 * 3, 1);
  ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), gray.data(), 5, 3, 8, 1));
  const std::string info = pixfile_test::Run("/usr/bin/tiffinfo '" + path + "' 2>&1");
  for (const char* line :
       {"Image Width: 5 Image Length: 3", "Resolution: 1, 1 (unitless)", "Bits/Sample: 8",
        "Compression Scheme: None", "Photometric Interpretation: min-is-black",
        "FillOrder: msb-to-lsb", "Samples/Pixel: 1", "Rows/Strip: 3",
        "Planar Configuration: single image plane"}) {
    EXPECT_NE(std::string::npos, info.find(line)) << line << "\n" << info;
  }
  const std::string dump = pixfile_test::Run("/usr/bin/tiffdump '" + path + "'");
  for (const char* tag :
       {"ImageWidth (256) SHORT (3) 1<5>", "ImageLength (257) SHORT (3) 1<3>",
        "BitsPerSample (258) SHORT (3) 1<8>", "Compression (259) SHORT (3) 1<1>",
        "Photometric (262) SHORT (3) 1<1>", "FillOrder (266) SHORT (3) 1<1>",
        "SamplesPerPixel (277) SHORT (3) 1<1>", "RowsPerStrip (278) SHORT (3) 1<3>",
        "XResolution (282) RATIONAL (5) 1<1>", "YResolution (283) RATIONAL (5) 1<1>",
        "PlanarConfig (284) SHORT (3) 1<1>", "ResolutionUnit (296) SHORT (3) 1<1>",
        "StripOffsets (273)", "StripByteCounts (279)"}) {
    EXPECT_NE(std::string::npos, dump.find(tag)) << tag << "\n" << dump;
  }
  const std::vector<uint8_t> rgba = Pattern(2 * 2 * 4, 2);
  ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), rgba.data(), 2, 2, 8, 4));
  EXPECT_NE(std::string::npos, pixfile_test::Run("/usr/bin/tiffdump '" + path + "'")
                                   .find("Photometric (262) SHORT (3) 1<1>"));
  ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), rgba.data(), 2, 2, 8, 3));
  EXPECT_NE(std::string::npos, pixfile_test::Run("/usr/bin/tiffdump '" + path + "'")
                                   .find("Photometric (262) SHORT (3) 1<2>"));
}

// In-memory 1-bit rows (first pixel in the least significant bit) as one byte per pixel.
std::vector<uint8_t> ExpandLsbFirst(const std::vector<uint8_t>& packed, int32_t width,
                                    int32_t height) {
  const size_t rowBytes = (size_t(width) + 7) / 8;
  std::vector<uint8_t> gray;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x)
      gray.push_back((packed[y * rowBytes + x / 8] >> (x % 8)) & 1 ? 255 : 0);
  }
  return gray;
}

TEST_F(TiffFile, OurFilesReadPixelEqualByPilImageMagickAndUs) {
  const std::string path = dir_ / "ours.tif";
  const int32_t height = 4;
  for (const int32_t width : {1, 3, 5, 640}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::vector<uint8_t> gray = Pattern(size_t(width) * height, width);
    ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), gray.data(), width, height, 8, 1));
    EXPECT_EQ(gray, PilPixels(path, "L"));
    EXPECT_EQ(gray, MagickPixels(path, "gray"));
    EXPECT_EQ(gray, ReadTiffFile(path).pixels);

    const std::vector<uint8_t> bgr = Pattern(size_t(width) * height * 3, width + 1);
    const std::vector<uint8_t> callerCopy = bgr;
    ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), bgr.data(), width, height, 8, 3));
    EXPECT_EQ(callerCopy, bgr);  // the caller's buffer is not touched
    EXPECT_EQ(pixfile_test::SwapRedBlue(bgr), PilPixels(path, "RGB"));
    EXPECT_EQ(pixfile_test::SwapRedBlue(bgr), MagickPixels(path, "rgb"));
    EXPECT_EQ(bgr, ReadTiffFile(path).pixels);
    EXPECT_EQ(pixfile_test::SwapRedBlue(bgr), ReadTiffFile(path, 1).pixels);
    ASSERT_EQ(IO_OK, IoWriteTiffEx(path.c_str(), bgr.data(), width, height, 8, 3, 1));
    EXPECT_EQ(bgr, PilPixels(path, "RGB"));

    const std::vector<uint8_t> bilevel = Pattern((size_t(width) + 7) / 8 * height, width + 2);
    ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), bilevel.data(), width, height, 1, 1));
    const std::vector<uint8_t> expected = ExpandLsbFirst(bilevel, width, height);
    EXPECT_EQ(expected, PilPixels(path, "L"));
    EXPECT_EQ(expected, MagickPixels(path, "gray"));
    if (width % 8 == 0) {
      EXPECT_EQ(bilevel, ReadTiffFile(path).pixels);
    }
  }
}

TEST_F(TiffFile, SamplesWiderThanEightBitsAndRgbSequence) {
  const std::string path = dir_ / "wide.tif";
  // 3 x 16 bits: the first and third 16-bit sample trade places on the way into the file.
  const uint16_t pixels48[6] = {0x0102, 0x0304, 0x0506, 0xA1A2, 0xB1B2, 0xC1C2};
  ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), pixels48, 2, 1, 16, 3));
  TiffImage image = ReadTiffFile(path, 1);
  ASSERT_EQ(12u, image.pixels.size());
  const uint16_t* read = reinterpret_cast<const uint16_t*>(image.pixels.data());
  EXPECT_EQ((std::vector<uint16_t>{0x0506, 0x0304, 0x0102, 0xC1C2, 0xB1B2, 0xA1A2}),
            std::vector<uint16_t>(read, read + 6));
  EXPECT_EQ(48, image.bits * image.samples);

  // 12 bits per sample, three samples: no exchange either way.
  const std::vector<uint8_t> packed = Pattern(9 * 2, 4);  // rows of 2 pixels x 36 bits
  ASSERT_EQ(IO_OK, IoWriteTiff(path.c_str(), packed.data(), 2, 2, 12, 3));
  EXPECT_EQ(packed, ReadTiffFile(path).pixels);

  // RGBSequence 7 is ignored for one sample and refused for three.
  const uint8_t gray[4] = {1, 2, 3, 4};
  EXPECT_EQ(IO_OK, IoWriteTiffEx(path.c_str(), gray, 2, 2, 8, 1, 7));
  EXPECT_EQ(IO_OK, IoWriteTiffEx(path.c_str(), gray, 1, 1, 8, 3, 0));
  EXPECT_EQ(IO_ERROR_TIFF_INVALID_INPUT, RefusalCode(path, 7));
  EXPECT_EQ(IO_ERROR_TIFF_INVALID_INPUT, IoWriteTiffEx(path.c_str(), gray, 1, 1, 8, 3, 7));
}

TEST_F(TiffFile, WriteExportsRefuseBadArguments) {
  const std::string path = dir_ / "args.tif";
  const std::wstring widePath(path.begin(), path.end());
  const uint8_t pixel[8] = {};
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER, IoWriteTiffEx(path.c_str(), pixel, 1, 0, 8, 1, 0));
  EXPECT_FALSE(pixfile_test::FileExists(path));
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteTiff(nullptr, pixel, 1, 1, 8, 1));
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteTiffW(L"", pixel, 1, 1, 8, 1));
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER,
            IoWriteTiffCompressionW(widePath.c_str(), nullptr, 1, 1, 8, 1, 1));
  EXPECT_EQ(IO_ERROR_OPEN_FAILED, IoWriteTiff((dir_ / "no/x.tif").c_str(), pixel, 1, 1, 8, 1));
  // A negative compression is refused by the writer, and a compression libtiff has no encoder
  // for fails at the first scanline: neither leaves a file where none was, nor touches one that
  // is there.
  EXPECT_EQ(IO_ERROR_TIFF_INVALID_INPUT,
            IoWriteTiffCompression(path.c_str(), pixel, 1, 1, 8, 1, -1));
  // A row or an image larger than any memory is refused before a byte of it is read.
  EXPECT_EQ(IO_ERROR_TIFF_INVALID_INPUT,
            IoWriteTiffEx(path.c_str(), pixel, INT32_MAX, 1, INT32_MAX, INT32_MAX, 0));
  EXPECT_EQ(IO_ERROR_TIFF_INVALID_INPUT,
            IoWriteTiffEx(path.c_str(), pixel, INT32_MAX, INT32_MAX, 1 << 30, 1, 0));
  EXPECT_FALSE(pixfile_test::FileExists(path));
  EXPECT_EQ(IO_ERROR_TIFF_WRITE_SCANLINE,
            IoWriteTiffCompression(path.c_str(), pixel, 1, 1, 8, 1, 34712));
  EXPECT_FALSE(pixfile_test::FileExists(path));
  EXPECT_EQ(IO_OK, IoWriteTiffCompressionW(widePath.c_str(), pixel, 2, 2, 8, 1, 5));
  const std::vector<uint8_t> written = pixfile_test::ReadBytes(path);
  EXPECT_EQ(IO_ERROR_TIFF_INVALID_INPUT,
            IoWriteTiffCompression(path.c_str(), pixel, 1, 1, 8, 1, -1));
  EXPECT_EQ(IO_ERROR_TIFF_WRITE_SCANLINE,
            IoWriteTiffCompression(path.c_str(), pixel, 1, 1, 8, 1, 34712));
  EXPECT_EQ(written, pixfile_test::ReadBytes(path));

  void* data = nullptr;
  int32_t value = 0;
  EXPECT_EQ(nullptr, IoReadTiff(nullptr, &data, &value, &value, &value, &value));
  EXPECT_EQ(nullptr, IoReadTiffW(widePath.c_str(), nullptr, &value, &value, &value, &value));
  EXPECT_EQ(nullptr, IoReadTiff(path.c_str(), &data, &value, &value, nullptr, &value));
  EXPECT_EQ(nullptr,
            IoReadTiff((dir_ / "missing.tif").c_str(), &data, &value, &value, &value, &value));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(IO_OK, IoFreeTiff(nullptr));
}

// The file libtiff itself writes from rows in the file's form, a scanline at a time into one strip,
// with the fields our writer sets.
std::vector<uint8_t> LibtiffsOwnFile(const std::string& path, const std::vector<uint8_t>& rows,
                                     int32_t width, int32_t height, int32_t bits, int32_t samples,
                                     int32_t compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(nullptr, tif);
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  const size_t rowBytes = (size_t(width) * bits * samples + 7) / 8;
  for (int32_t r = 0; r < height; ++r) {
    std::vector<uint8_t> row(rows.begin() + r * rowBytes, rows.begin() + (r + 1) * rowBytes);
    EXPECT_EQ(1, TIFFWriteScanline(tif, row.data(), uint32_t(r), 0));
  }
  TIFFClose(tif);
  return pixfile_test::ReadBytes(path);
}

// Every file is byte for byte the one libtiff writes of the same image: the header, the strip
// (rows as they are, exchanged or bit-reversed, also where the writer converts them in several
// chunks), a gap before a directory on a word boundary, a compressed strip; to a new file, over
// an old one (replaced) and over one with a second name (written in place).
TEST_F(TiffFile, FilesAreByteForByteLibtiffsOwn) {
  const auto reversed = [](std::vector<uint8_t> bytes) {
    for (uint8_t& byte : bytes) {
      uint8_t out = 0;
      for (int bit = 0; bit < 8; ++bit) out |= ((byte >> bit) & 1) << (7 - bit);
      byte = out;
    }
    return bytes;
  };
  // The first and third 16-bit sample of every pixel exchanged.
  const auto exchanged16 = [](std::vector<uint8_t> bytes) {
    for (size_t pixel = 0; pixel + 6 <= bytes.size(); pixel += 6) {
      std::swap(bytes[pixel], bytes[pixel + 4]);
      std::swap(bytes[pixel + 1], bytes[pixel + 5]);
    }
    return bytes;
  };
  struct Case {
    const char* name;
    int32_t width, height, bits, samples, rgbSequence, compression;
  };
  const Case cases[] = {
      {"gray, odd length", 5, 3, 8, 1, 0, COMPRESSION_NONE},
      {"B, G, R", 7, 5, 8, 3, 0, COMPRESSION_NONE},
      {"R, G, B", 7, 5, 8, 3, 1, COMPRESSION_NONE},
      {"four samples", 3, 3, 8, 4, 0, COMPRESSION_NONE},
      {"16-bit gray", 5, 3, 16, 1, 0, COMPRESSION_NONE},
      {"1-bit", 9, 4, 1, 1, 0, COMPRESSION_NONE},
      {"12-bit R, G, B", 3, 3, 12, 3, 0, COMPRESSION_NONE},
      {"gray 640 x 480", 640, 480, 8, 1, 0, COMPRESSION_NONE},
      {"B, G, R 640 x 480", 640, 480, 8, 3, 0, COMPRESSION_NONE},
      {"48-bit B, G, R 400 x 400", 400, 400, 16, 3, 0, COMPRESSION_NONE},
      {"48-bit R, G, B", 7, 5, 16, 3, 1, COMPRESSION_NONE},
      {"1-bit 8000 x 1000", 8000, 1000, 1, 1, 0, COMPRESSION_NONE},
      {"PackBits", 37, 23, 8, 1, 0, COMPRESSION_PACKBITS},
      {"LZW, B, G, R", 640, 48, 8, 3, 0, COMPRESSION_LZW},
      // libtiff takes a bit count as 16 bits: 65544 reaches it as 8, and each row gives it its
      // first byte.
      {"65544-bit gray", 1, 3, 65544, 1, 0, COMPRESSION_NONE},
  };
  const std::string path = dir_ / "ours.tif";
  const std::string theirs = dir_ / "libtiff.tif";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t rowBytes = (size_t(c.width) * c.bits * c.samples + 7) / 8;
    const std::vector<uint8_t> image = Pattern(rowBytes * c.height, uint32_t(c.width + c.bits));
    std::vector<uint8_t> fileRows = image;
    if (c.bits == 8 && c.samples == 3 && c.rgbSequence == 0)
      fileRows = pixfile_test::SwapRedBlue(image);
    if (c.bits == 16 && c.samples == 3 && c.rgbSequence == 0) fileRows = exchanged16(image);
    if (c.bits == 1) fileRows = reversed(image);
    const std::vector<uint8_t> expected =
        LibtiffsOwnFile(theirs, fileRows, c.width, c.height, c.bits, c.samples, c.compression);
    const std::string secondName = path + ".second";
    for (const char* over : {"new file", "over a file", "over a file with a second name"}) {
      if (over[0] == 'n') std::remove(path.c_str());
      std::remove(secondName.c_str());
      if (std::strstr(over, "second") != nullptr) {
        ASSERT_EQ(0, link(path.c_str(), secondName.c_str()));
      }
      const int32_t written =
          c.compression == COMPRESSION_NONE
              ? IoWriteTiffEx(path.c_str(), image.data(), c.width, c.height, c.bits, c.samples,
                              c.rgbSequence)
              : IoWriteTiffCompression(path.c_str(), image.data(), c.width, c.height, c.bits,
                                       c.samples, c.compression);
      ASSERT_EQ(IO_OK, written);
      EXPECT_EQ(expected, pixfile_test::ReadBytes(path)) << over;
    }
    std::remove(secondName.c_str());
  }
}

// Files rewritten by tiffcp read back pixel-equal, or are refused with the reader's code.
TEST_F(TiffFile, FilesFromTiffcpReadPixelEqual) {
  const int32_t width = 37, height = 23;
  const std::string gray8 = dir_ / "gray8.tif", rgb = dir_ / "rgb.tif",
                    gray16 = dir_ / "gray16.tif", rgb16 = dir_ / "rgb16.tif";
  const std::vector<uint8_t> gray = Pattern(size_t(width) * height, 1);
  const std::vector<uint8_t> bgr = Pattern(size_t(width) * height * 3, 2);
  const std::vector<uint8_t> wide = Pattern(size_t(width) * height * 2, 3);
  const std::vector<uint8_t> bgr16 = Pattern(size_t(width) * height * 6, 4);
  ASSERT_EQ(IO_OK, IoWriteTiff(gray8.c_str(), gray.data(), width, height, 8, 1));
  ASSERT_EQ(IO_OK, IoWriteTiff(rgb.c_str(), bgr.data(), width, height, 8, 3));
  ASSERT_EQ(IO_OK, IoWriteTiff(gray16.c_str(), wide.data(), width, height, 16, 1));
  ASSERT_EQ(IO_OK, IoWriteTiff(rgb16.c_str(), bgr16.data(), width, height, 16, 3));
  struct Case {
    const char* options;
    std::string source;
    const std::vector<uint8_t>* pixels;
  };
  const Case cases[] = {
      {"-r 4", gray8, &gray},
      {"-r 5 -c lzw", rgb, &bgr},
      {"-r 1", rgb, &bgr},
      {"-r 2", rgb16, &bgr16},
      {"-r 6 -c lzw", rgb16, &bgr16},
      {"-c zip", gray8, &gray},
      {"-c zip:p2", rgb, &bgr},
      {"-r 3 -c packbits", gray8, &gray},
      {"-B", gray16, &wide},
      {"-B -c lzw -r 7", gray16, &wide},
  };
  const std::string copy = dir_ / "copy.tif";
  for (const Case& c : cases) {
    int status = -1;
    pixfile_test::Run(
        "/usr/bin/tiffcp " + std::string(c.options) + " '" + c.source + "' '" + copy + "'",
        &status);
    ASSERT_EQ(0, status) << c.options;
    const TiffImage image = ReadTiffFile(copy);
    EXPECT_EQ(width, image.width) << c.options;
    EXPECT_EQ(height, image.height) << c.options;
    EXPECT_EQ(*c.pixels, image.pixels) << c.options;
  }
  const std::pair<const char*, const std::string*> refused[] = {
      {"-t", &gray8}, {"-t -w 16 -l 16", &rgb}, {"-p separate", &rgb}, {"-c jpeg -r 16", &rgb}};
  for (const auto& [options, source] : refused) {
    int status = -1;
    pixfile_test::Run(
        "/usr/bin/tiffcp " + std::string(options) + " '" + *source + "' '" + copy + "' 2>/dev/null",
        &status);
    ASSERT_EQ(0, status) << options;
    EXPECT_EQ(IO_ERROR_TIFF_READ_STRIP, RefusalCode(copy)) << options;
  }
}

// A little-endian TIFF with one uncompressed strip; a tag of value -1 is left out.
std::vector<uint8_t> CraftTiff(int32_t width, int32_t height, int32_t bits, int32_t photometric,
                               int32_t fillOrder, const std::vector<uint8_t>& strip,
                               uint32_t claimedBytes = 0) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Entry> entries = {{256, 4, uint32_t(width)},
                                {257, 4, uint32_t(height)},
                                {258, 3, uint32_t(bits)},
                                {273, 4, 0},
                                {277, 3, 1},
                                {278, 4, uint32_t(height)},
                                {279, 4, claimedBytes ? claimedBytes : uint32_t(strip.size())}};
  if (photometric >= 0) entries.push_back({262, 3, uint32_t(photometric)});
  if (fillOrder >= 0) entries.push_back({266, 3, uint32_t(fillOrder)});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&file](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(uint8_t(value >> (8 * i)));
  };
  const uint32_t dataOffset = uint32_t(8 + 2 + 12 * entries.size() + 4);
  put(uint32_t(entries.size()), 2);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.type, 2);
    put(1, 4);
    put(entry.tag == 273 ? dataOffset : entry.value, 4);
  }
  put(0, 4);
  file.insert(file.end(), strip.begin(), strip.end());
  return file;
}

// A TIFF of 8-bit R, G, B pixels in uncompressed strips of `rowsPerStrip` rows, in the byte
// order `order` ('I' or 'M'), with FillOrder `fillOrder` (none where -1); `stored` tells each
// strip's byte count as the file states it (its own length where 0), `offsetShift` moves the
// offset the file states for strip `shifted` (none where -1).
struct RgbStrips {
  char order = 'I';
  int32_t fillOrder = -1;
  std::vector<uint32_t> stored;
  int shifted = -1;
  uint32_t offsetShift = 0;
};

std::vector<uint8_t> CraftRgbTiff(int32_t width, int32_t height, int32_t rowsPerStrip,
                                  const std::vector<uint8_t>& pixels, const RgbStrips& form) {
  const uint32_t rowBytes = uint32_t(width) * 3;
  const uint32_t strips = uint32_t((height + rowsPerStrip - 1) / rowsPerStrip);
  std::vector<uint8_t> file;
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = form.order == 'I' ? 8 * i : 8 * (bytes - 1 - i);
      file.push_back(uint8_t(value >> shift));
    }
  };
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 4, 1, uint32_t(width)},
                                {257, 4, 1, uint32_t(height)},
                                {258, 3, 3, 0},
                                {259, 3, 1, 1},
                                {262, 3, 1, 2},
                                {273, 4, strips, 0},
                                {277, 3, 1, 3},
                                {278, 4, 1, uint32_t(rowsPerStrip)},
                                {279, 4, strips, 0},
                                {284, 3, 1, 1}};
  if (form.fillOrder >= 0) entries.push_back({266, 3, 1, uint32_t(form.fillOrder)});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // Header, directory, then the arrays: bits per sample, strip offsets, strip byte counts.
  const uint32_t directoryEnd = uint32_t(8 + 2 + 12 * entries.size() + 4);
  const uint32_t bitsAt = directoryEnd;
  const uint32_t offsetsAt = bitsAt + 6;
  const uint32_t countsAt = offsetsAt + 4 * strips;
  const uint32_t dataAt = countsAt + 4 * strips;
  file.push_back(uint8_t(form.order));
  file.push_back(uint8_t(form.order));
  put(42, 2);
  put(8, 4);
  put(uint32_t(entries.size()), 2);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.type, 2);
    put(entry.count, 4);
    uint32_t value = entry.value;
    if (entry.tag == 258) value = bitsAt;
    if (entry.tag == 273) value = strips == 1 ? dataAt : offsetsAt;
    if (entry.tag == 279) value = strips == 1 ? 0 : countsAt;
    if (entry.type == 3 && entry.count == 1) {
      put(value, 2);
      put(0, 2);
    } else if (!(entry.tag == 279 && strips == 1)) {
      put(value, 4);
    } else {
      put(form.stored.empty() || form.stored[0] == 0 ? rowBytes * uint32_t(height) : form.stored[0],
          4);
    }
  }
  put(0, 4);
  for (int sample = 0; sample < 3; ++sample) put(8, 2);
  for (uint32_t strip = 0; strip < strips; ++strip) {
    uint32_t offset = dataAt + strip * rowsPerStrip * rowBytes;
    if (int(strip) == form.shifted) offset += form.offsetShift;
    put(offset, 4);
  }
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const uint32_t rows = std::min<uint32_t>(rowsPerStrip, height - strip * rowsPerStrip);
    const uint32_t stated = strip < form.stored.size() && form.stored[strip] != 0
                                ? form.stored[strip]
                                : rows * rowBytes;
    put(stated, 4);
  }
  if (strips == 1) file.resize(dataAt);  // the arrays of one strip are the entries' values
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// What libtiff's own strip read makes of a file: every strip decoded in turn, then red and blue
// exchanged for RGBSequence 0; empty where libtiff refuses a strip.
std::vector<uint8_t> LibtiffsOwnRead(const std::string& path, int32_t width, int32_t height) {
  const TIFFErrorHandler handler = TIFFSetErrorHandler(nullptr);  // its refusals are expected
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  TIFFSetErrorHandler(handler);
  if (tif == nullptr) return {};
  const tmsize_t stripSize = TIFFStripSize(tif);
  std::vector<uint8_t> bytes(size_t(stripSize) * TIFFNumberOfStrips(tif));
  tmsize_t offset = 0;
  for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
    TIFFSetErrorHandler(nullptr);
    const tmsize_t read = TIFFReadEncodedStrip(tif, strip, bytes.data() + offset, stripSize);
    TIFFSetErrorHandler(handler);
    if (read < 0) {
      TIFFClose(tif);
      return {};
    }
    offset += read;
  }
  TIFFClose(tif);
  bytes.resize(size_t(width) * height * 3);
  return pixfile_test::SwapRedBlue(bytes);
}

// Uncompressed R, G, B strips, which the reader copies out of the file itself, exchanging red
// and blue as it copies, read as libtiff's own strip read and exchange give them: strips of one
// row, several, one; a short last strip; big-endian; FillOrder 2 (libtiff reverses each byte);
// strips that state more bytes than they take; and strips that libtiff refuses (too short, or
// beyond the file's end) refused alike.
TEST_F(TiffFile, UncompressedRgbStripsReadAsLibtiffsOwn) {
  const int32_t width = 37, height = 23;
  const std::vector<uint8_t> pixels = Pattern(size_t(width) * height * 3, 9);
  struct Case {
    const char* name;
    int32_t rowsPerStrip;
    RgbStrips form;
    bool refused;
  };
  const uint32_t row = uint32_t(width) * 3;
  const Case cases[] = {
      {"one row a strip", 1, {'I', -1, {}, -1, 0}, false},
      {"five rows, the last strip short", 5, {'I', -1, {}, -1, 0}, false},
      {"one strip", height, {'I', -1, {}, -1, 0}, false},
      {"big-endian", 4, {'M', -1, {}, -1, 0}, false},
      {"FillOrder 2", 6, {'I', 2, {}, -1, 0}, false},
      {"strips stating more bytes",
       5,
       {'I', -1, {5 * row + 7, 5 * row + 7, 5 * row + 7}, -1, 0},
       false},
      // The strip after them makes up for them, so the file as a whole holds enough bytes (and
      // libtiff, finding the first two alike, takes the counts as they stand).
      {"a strip stating too few bytes",
       5,
       {'I', -1, {5 * row - 1, 5 * row - 1, 5 * row + 2}, -1, 0},
       true},
      {"a strip beyond the end", 5, {'I', -1, {}, 4, 1000000}, true},
  };
  const std::string path = dir_ / "strips.tif";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pixfile_test::WriteBytes(path, CraftRgbTiff(width, height, c.rowsPerStrip, pixels, c.form));
    const std::vector<uint8_t> theirs = LibtiffsOwnRead(path, width, height);
    EXPECT_EQ(c.refused, theirs.empty());
    if (c.refused) {
      EXPECT_EQ(IO_ERROR_TIFF_READ_STRIP, RefusalCode(path));
      continue;
    }
    const TiffImage ours = ReadTiffFile(path);
    EXPECT_EQ(theirs, ours.pixels);
    EXPECT_EQ(ours.pixels, ReadTiffFile(path, 0).pixels);
    // In R, G, B order nothing is exchanged: libtiff's strips as they are.
    EXPECT_EQ(pixfile_test::SwapRedBlue(theirs), ReadTiffFile(path, 1).pixels);
  }
}

TEST_F(TiffFile, CraftedFilesPhotometricFillOrderAndHostileSizes) {
  const std::string path = dir_ / "crafted.tif";
  // MinIsWhite: stored 0x00 reads as 0xFF; a 1-bit 0x80 reads as 0xFE (inverted, bit-reversed).
  pixfile_test::WriteBytes(path, CraftTiff(2, 1, 8, 0, -1, {0x00, 0x10}));
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xEF}), ReadTiffFile(path).pixels);
  pixfile_test::WriteBytes(path, CraftTiff(16, 1, 1, 1, -1, {0x80, 0x00}));
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00}), ReadTiffFile(path).pixels);
  pixfile_test::WriteBytes(path, CraftTiff(16, 1, 1, 0, -1, {0x80, 0x00}));
  EXPECT_EQ((std::vector<uint8_t>{0xFE, 0xFF}), ReadTiffFile(path).pixels);
  // FillOrder 2 (first pixel in the least significant bit of the stored byte): the first pixel
  // lands in the least significant bit in memory, as for any file.
  pixfile_test::WriteBytes(path, CraftTiff(16, 1, 1, 1, 2, {0x01, 0x00}));
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00}), ReadTiffFile(path).pixels);

  pixfile_test::WriteBytes(path, CraftTiff(10, 1, 1, 1, -1, {0x80, 0x00}));
  EXPECT_EQ(IO_ERROR_TIFF_1BIT_WIDTH, RefusalCode(path));
  pixfile_test::WriteBytes(path, CraftTiff(2, 1, 8, -1, -1, {1, 2}));
  EXPECT_EQ(IO_ERROR_TIFF_PHOTOMETRIC, RefusalCode(path));
  // The reader's message and the export's make one record: what failed, then why.
  const auto records = capture_.Records();
  ASSERT_GE(records.size(), 1u);
  const std::string thread = pixfile_test::ThreadIdText();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const pixfile_test::Record& r) {
    return r.level == 5 && r.text == "thread-id=" + thread + ",filename=" + path +
                                         "|IoReadTiffEx failed: Invalid photo metric";
  }));

  // Sizes far beyond the stored bytes are refused before anything is allocated.
  pixfile_test::WriteBytes(path, CraftTiff(100000, 100000, 8, 1, -1, {1, 2, 3, 4}, 4));
  EXPECT_EQ(IO_ERROR_TIFF_READ_STRIP, RefusalCode(path));
  pixfile_test::WriteBytes(path, CraftTiff(4, 4, 8, 1, -1, {1, 2, 3, 4}, 16));  // truncated strip
  EXPECT_NE(IO_OK, RefusalCode(path));
}

}  // namespace
