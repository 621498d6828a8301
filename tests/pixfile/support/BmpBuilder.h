// Builds BMP files byte by byte for the reader's tests, so that every header field can be set to
// what a hostile or unusual writer would put there.
#ifndef PIXFILE_TEST_BMPBUILDER_H
#define PIXFILE_TEST_BMPBUILDER_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace pixfile_test {

struct BmpBuilder {
  int32_t width = 8;
  int32_t height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0;
  uint32_t infoSize = 40;
  uint32_t coloursUsed = 0;
  std::vector<uint8_t> palette;  // 4 bytes per entry
  std::vector<uint8_t> pixels;   // the stored pixel array
  int64_t pixelOffset = -1;      // -1: directly after the palette

  // The default 8 x 2 size with a gray ramp palette and every pixel 1: a small valid file.
  static BmpBuilder SmallGray() {
    BmpBuilder bmp;
    bmp.GrayPalette(256);
    bmp.pixels.assign(16, 1);
    return bmp;
  }

  // A gray ramp palette of n entries.
  BmpBuilder& GrayPalette(uint32_t entries) {
    palette.clear();
    for (uint32_t i = 0; i < entries; ++i) {
      const auto gray = static_cast<uint8_t>(entries == 2 ? i * 255 : i);
      palette.insert(palette.end(), {gray, gray, gray, 0});
    }
    return *this;
  }

  std::vector<uint8_t> Build() const {
    // Room for the 40-byte header's fields even when infoSize claims less.
    std::vector<uint8_t> file(14 + (infoSize < 40 ? 40 : infoSize));
    const uint32_t offset = pixelOffset >= 0 ? static_cast<uint32_t>(pixelOffset)
                                             : static_cast<uint32_t>(file.size() + palette.size());
    auto put32 = [&file](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(offset + pixels.size()));
    put32(10, offset);
    put32(14, infoSize);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    std::memcpy(&file[28], &bits, 2);
    put32(30, compression);
    put32(34, static_cast<uint32_t>(pixels.size()));
    put32(46, coloursUsed);
    file.insert(file.end(), palette.begin(), palette.end());
    if (file.size() < offset) file.resize(offset);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  }

  // Overwrites a 32-bit field of a built file.
  static std::vector<uint8_t> Patched(std::vector<uint8_t> file, size_t at, uint32_t value) {
    std::memcpy(&file[at], &value, 4);
    return file;
  }
};

}  // namespace pixfile_test

#endif  // PIXFILE_TEST_BMPBUILDER_H
