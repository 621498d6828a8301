// Writes one test image in each format of the image-file library (raw, BMP, TIFF), reads each
// file back through the library and prints what it read.
//
//   pixfile_formats [folder]
//
// The images (image-gray.raw, image-colour.bmp, ...) are written into the folder (the working
// folder by default) and left there.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"

namespace {

// The image size used by every write and by each comparison: a gray image is 64 * 48 = 3072 bytes,
// a colour one 9216.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A gray ramp, or for three channels a colour gradient in blue, green, red order.
std::vector<uint8_t> TestImage(int channels) {
  // Pixels are appended row by row with x running fastest, so the buffer is tightly packed and can
  // be compared byte for byte with what is read back.
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      if (channels == 1) {
        // The divisor 110 is the largest x + y (63 + 47), so the ramp runs from 0 at the top-left
        // corner to 255 at the bottom-right.
        pixels.push_back(static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight - 2)));
      } else {
        // The largest values are y * 5 = 235 at y = 47 and x * 4 = 252 at x = 63, so no channel
        // wraps past 255.
        pixels.insert(pixels.end(), {static_cast<uint8_t>(y * 5), static_cast<uint8_t>(128),
                                     static_cast<uint8_t>(x * 4)});
      }
    }
  }
  return pixels;
}

// The checksum is only printed, as a short fingerprint of the bytes read; equality is decided by
// memcmp in Report.
uint32_t Checksum(const void* data, size_t bytes) {
  uint32_t sum = 0;
  const auto* byte = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) sum = sum * 31 + byte[i];
  return sum;
}

int Report(const char* what, const std::string& path, int32_t status, const void* data,
           int32_t width, int32_t height, int32_t bits, const std::vector<uint8_t>& written) {
  // Returns 1 on failure so that main can add the results into its count of failures.
  if (status != IO_OK || data == nullptr) {
    std::printf("%-10s %s: failed (%d)\n", what, path.c_str(), status);
    return 1;
  }
  // The size comes from the dimensions the read reported; the size check on the next line comes
  // first, so memcmp never runs past either buffer.
  const size_t bytes = static_cast<size_t>(IoCalculateBufferSize(width, height, bits));
  const bool same = bytes == written.size() && std::memcmp(data, written.data(), bytes) == 0;
  std::printf("%-10s %s: %d x %d, %d bits, %zu bytes, checksum %08x, %s\n", what, path.c_str(),
              width, height, bits, bytes, Checksum(data, bytes),
              same ? "equal to what was written" : "DIFFERENT from what was written");
  return same ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: pixfile_formats [folder]\n"
    "\n"
    "Writes a gray and a colour test image in each format of the image-file library (raw, BMP,\n"
    "TIFF: image-gray.raw, image-gray.bmp, image-gray.tif, image-colour.raw, ...) into <folder>\n"
    "(the working folder by default), reads each back and prints what it read.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 2) {
    std::fputs("pixfile_formats: too many arguments (pixfile_formats --help tells the arguments)\n",
               stderr);
    return 2;
  }
  // Each line shows as it is printed, also through a pipe (make demo | less).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string base = argc > 1 ? argv[1] : ".";
  int failures = 0;

  for (const int channels : {1, 3}) {
    const std::vector<uint8_t> image = TestImage(channels);
    // Bits per pixel: 8 for gray and 24 for colour, as the raw and BMP calls take them.
    const int32_t bits = 8 * channels;
    const std::string suffix = channels == 1 ? "-gray" : "-colour";

    const std::string raw = base + "/image" + suffix + ".raw";
    int32_t status = IoWriteRaw(raw.c_str(), image.data(), kWidth, kHeight, bits);
    void* rawData = nullptr;
    int32_t width = 0, height = 0, readBits = 0;
    // The read runs only after a successful write; otherwise Report prints the write's status.
    if (status == IO_OK) status = IoReadRaw(raw.c_str(), &rawData, &width, &height, &readBits);
    failures += Report("raw", raw, status, rawData, width, height, readBits, image);
    IoFreeRaw(rawData);

    const std::string bmp = base + "/image" + suffix + ".bmp";
    status = IoWriteBmp(bmp.c_str(), image.data(), kWidth, kHeight, bits);
    unsigned char* bmpData = nullptr;
    BmpImage* handle = nullptr;
    // IoReadBmp answers with a handle instead of a status, so a null handle is reported as
    // IO_ERROR_FAILED; bmpData is used before IoCloseBmp.
    if (status == IO_OK) handle = IoReadBmp(bmp.c_str(), &bmpData, &width, &height, &readBits);
    failures += Report("BMP", bmp, handle ? status : IO_ERROR_FAILED, bmpData, width, height,
                       readBits, image);
    IoCloseBmp(handle);

    const std::string tiff = base + "/image" + suffix + ".tif";
    // TIFF takes bits per sample (8) and the channel count separately, so Report gets readBits *
    // samples, for example 8 * 3 = 24.
    status = IoWriteTiff(tiff.c_str(), image.data(), kWidth, kHeight, 8, channels);
    void* tiffData = nullptr;
    int32_t samples = 0;
    if (status == IO_OK) {
      IoReadTiff(tiff.c_str(), &tiffData, &width, &height, &readBits, &samples);
    }
    failures += Report("TIFF", tiff, status, tiffData, width, height, readBits * samples, image);
    IoFreeTiff(tiffData);
  }

  std::printf("%s\n", failures == 0 ? "all formats read back what was written" : "FAILED");
  // Exits with 1 if any format failed for either channel count.
  return failures == 0 ? 0 : 1;
}
