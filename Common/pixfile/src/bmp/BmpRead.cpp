#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "bmp/BmpImage.h"
#include "bmp/BmpLayout.h"
#include "frame/ApiCallTrace.h"
#include "frame/ResultCodes.h"
#include "pixels/PixelOps.h"

namespace {

using pixfile::bmp::kFileHeaderSize;
using pixfile::bmp::kMaxDimension;
using pixfile::bmp::kMinInfoHeaderSize;
using pixfile::bmp::ReadLe16;
using pixfile::bmp::ReadLe32;
using pixfile::bmp::RowStride;

// The checked geometry of a file's pixel array.
struct PixelArray {
  int32_t bits = 0;
  int64_t rowBytes = 0;  // in memory
  int64_t stride = 0;    // in the file
  int32_t rows = 0;
  bool bottomUp = true;
  uint64_t offset = 0;
};

// Tests the first count palette entries at offset for gray (blue == green == red).
bool PaletteIsGray(const uint8_t* file, uint64_t offset, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* entry = file + offset + uint64_t{4} * k;
    if (entry[0] != entry[1] || entry[0] != entry[2]) return false;
  }
  return true;
}

// Reads exactly the bytes that pieces describe, from offset on, continuing after partial reads.
bool ReadPiecesFully(int fd, iovec* pieces, int count, uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::preadv(fd, pieces, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset += static_cast<uint64_t>(n);
    auto left = static_cast<size_t>(n);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

// Reads the pixel array into pixels with its rows top to bottom and without fill bytes: every
// row goes straight to its place, in vectored reads of many rows each, so that neither the
// fill nor the bottom-up order costs a second pass over the pixels.
bool ReadRows(int fd, const PixelArray& array, uint8_t* pixels) {
  constexpr int kBatch = 1024;  // the pieces one vectored call takes on Linux
  std::array<iovec, kBatch> pieces;
  uint8_t fill[3];
  const auto rowBytes = static_cast<size_t>(array.rowBytes);
  const auto fillBytes = static_cast<size_t>(array.stride - array.rowBytes);
  uint64_t offset = array.offset;
  uint64_t batchBytes = 0;
  int count = 0;
  const auto add = [&](void* base, size_t length) {
    batchBytes += length;
    // Rows that follow each other in memory as in the file are read as one piece.
    if (count > 0) {
      iovec& last = pieces[static_cast<size_t>(count - 1)];
      if (static_cast<uint8_t*>(last.iov_base) + last.iov_len == base) {
        last.iov_len += length;
        return;
      }
    }
    pieces[static_cast<size_t>(count++)] = {base, length};
  };
  for (int64_t k = 0; k < array.rows; ++k) {
    const int64_t row = array.bottomUp ? array.rows - 1 - k : k;
    add(pixels + row * array.rowBytes, rowBytes);
    // The last row need not carry its fill bytes.
    if (fillBytes > 0 && k + 1 < array.rows) add(fill, fillBytes);
    if (count >= kBatch - 1 || k + 1 == array.rows) {
      if (!ReadPiecesFully(fd, pieces.data(), count, offset)) return false;
      offset += batchBytes;
      batchBytes = 0;
      count = 0;
    }
  }
  return true;
}

// Replaces every 8-bit pixel by the gray value of its palette entry; values beyond the palette
// become 0 (black). The common identity palette is recognised and skipped.
void ApplyPalette(uint8_t* pixels, size_t count, const uint8_t* palette, uint32_t entries) {
  std::array<uint8_t, 256> gray{};
  for (uint32_t v = 0; v < entries && v < 256; ++v) gray[v] = palette[4 * v + 2];
  std::array<uint8_t, 256> identity;
  std::iota(identity.begin(), identity.end(), uint8_t{0});
  if (gray == identity) return;
  for (size_t i = 0; i < count; ++i) pixels[i] = gray[pixels[i]];
}

// Makes a 1-bit image's set bits mean white whatever the palette's order: each index becomes
// 1 when its palette gray is at least 128 (files from some writers list white first).
void ApplyBilevelPalette(uint8_t* pixels, size_t count, const uint8_t* palette, uint32_t entries) {
  const bool zeroIsWhite = palette[2] >= 128;
  const bool oneIsWhite = entries > 1 && palette[6] >= 128;
  if (!zeroIsWhite && oneIsWhite) return;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t set = oneIsWhite ? pixels[i] : 0;
    const uint8_t clear = zeroIsWhite ? static_cast<uint8_t>(~pixels[i]) : 0;
    pixels[i] = set | clear;
  }
}

// The bytes at the start of the file that CheckHeaders and the palette look at: the headers, the
// palette entries the header counts and everything before the pixel array, as far as the file
// holds them. file holds the first min(length, 54) bytes.
uint64_t HeadLength(const uint8_t* file, uint64_t length) {
  if (length < kFileHeaderSize + kMinInfoHeaderSize) return length;
  const uint64_t paletteEnd =
      kFileHeaderSize + uint64_t{ReadLe32(file + 14)} + uint64_t{4} * ReadLe32(file + 46);
  const uint64_t pixelOffset = ReadLe32(file + 10);
  return std::min(
      length, std::max({uint64_t{kFileHeaderSize + kMinInfoHeaderSize}, paletteEnd, pixelOffset}));
}

// Checks the headers against the file and fills the pixel array's geometry; returns 0 or the
// code refusing the file. Of file it reads only the bytes below HeadLength. The order of the tests
// follows the format's documented refusals.
int32_t CheckHeaders(const uint8_t* file, uint64_t length, int32_t& width, int32_t& height,
                     PixelArray& array, uint32_t& paletteEntries) {
  if (length < kFileHeaderSize + kMinInfoHeaderSize) return IO_ERROR_SHORT_READ;
  const uint32_t infoSize = ReadLe32(file + 14);
  const uint64_t paletteOffset = kFileHeaderSize + uint64_t{infoSize};
  if (infoSize < kMinInfoHeaderSize) return IO_ERROR_FAILED;
  if (paletteOffset > length) return IO_ERROR_SHORT_READ;

  width = static_cast<int32_t>(ReadLe32(file + 18));
  height = static_cast<int32_t>(ReadLe32(file + 22));
  if (width > kMaxDimension || height > kMaxDimension) return IO_ERROR_BMP_SIZE;
  // A negative height marks rows stored top-down; no size may be zero.
  if (width < 1 || height == 0 || height < -kMaxDimension) return IO_ERROR_BMP_SIZE;

  if (ReadLe32(file + 30) != 0) return IO_ERROR_BMP_COMPRESSED;

  const uint16_t bitCount = ReadLe16(file + 28);
  const uint32_t coloursUsed = ReadLe32(file + 46);
  if (bitCount <= 8 && coloursUsed > (1u << bitCount)) return IO_ERROR_BMP_PALETTE;
  if (paletteOffset + uint64_t{4} * coloursUsed > length) return IO_ERROR_SHORT_READ;
  if (!PaletteIsGray(file, paletteOffset, coloursUsed)) return IO_ERROR_BMP_PALETTE;

  switch (bitCount) {
    case 1:
      if (width % 8 != 0) return IO_ERROR_BMP_1BIT_WIDTH;
      break;
    case 8:
    case 24:
      break;
    case 4:
      return IO_ERROR_BMP_4BIT;
    case 32:
      return IO_ERROR_BMP_32BIT;
    default:
      return IO_ERROR_BMP_BIT_COUNT;
  }
  paletteEntries = bitCount == 24 ? 0 : (coloursUsed != 0 ? coloursUsed : 1u << bitCount);
  const uint64_t paletteEnd = paletteOffset + uint64_t{4} * paletteEntries;
  if (paletteEnd > length) return IO_ERROR_SHORT_READ;

  array.bits = bitCount;
  array.rowBytes = int64_t{width} * bitCount / 8;
  array.stride = RowStride(width, bitCount);
  array.bottomUp = height > 0;
  array.rows = height > 0 ? height : -height;
  array.offset = ReadLe32(file + 10);
  if (array.offset < paletteEnd) return IO_ERROR_SHORT_READ;
  // The last row need not carry its fill bytes.
  const uint64_t pixelBytes =
      static_cast<uint64_t>(array.stride) * static_cast<uint64_t>(array.rows - 1) +
      static_cast<uint64_t>(array.rowBytes);
  if (array.offset + pixelBytes > length) return IO_ERROR_SHORT_READ;
  return IO_OK;
}

}  // namespace

int32_t pixfile::bmp::GetFileLength(FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long length = std::ftell(stream);
  std::rewind(stream);
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(length);
}

BmpImage::~BmpImage() {
  ReleaseBuffer();
}

void BmpImage::ReleaseBuffer() {
  std::free(fileBuffer_);
  fileBuffer_ = nullptr;
  data_ = nullptr;
}

int32_t BmpRead(BmpImage& image, const char* path) {
  if (path == nullptr) return IO_ERROR_FAILED;
  image.ReleaseBuffer();
  FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) {
    pixfile::LogFileFailure("open", path, errno);
    return IO_ERROR_OPEN_FAILED;
  }
  const int32_t length = pixfile::bmp::GetFileLength(stream);
  if (length == 0) {
    std::fclose(stream);
    return IO_ERROR_EMPTY_FILE;
  }
  image.fileLength_ = length;
  auto* file = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  if (file == nullptr) {
    std::fclose(stream);
    return IO_ERROR_NO_MEMORY;
  }
  // The headers and the palette first; the pixel rows then go straight to their places.
  const auto fileLength = static_cast<uint64_t>(length);
  const size_t headerBytes = std::min<size_t>(fileLength, kFileHeaderSize + kMinInfoHeaderSize);
  bool complete = std::fread(file, 1, headerBytes, stream) == headerBytes;
  if (complete) {
    const size_t restBytes = static_cast<size_t>(HeadLength(file, fileLength)) - headerBytes;
    complete = std::fread(file + headerBytes, 1, restBytes, stream) == restBytes;
  }
  if (!complete) {
    std::fclose(stream);
    std::free(file);
    return IO_ERROR_SHORT_READ;
  }
  PixelArray array;
  uint32_t paletteEntries = 0;
  const int32_t status =
      CheckHeaders(file, fileLength, image.width_, image.height_, array, paletteEntries);
  if (status != IO_OK) {
    std::fclose(stream);
    std::free(file);
    return status;
  }
  uint8_t* pixels = file + array.offset;
  const bool rowsRead = ReadRows(fileno(stream), array, pixels);
  std::fclose(stream);
  if (!rowsRead) {
    std::free(file);
    return IO_ERROR_SHORT_READ;
  }
  const auto pixelBytes = static_cast<size_t>(array.rowBytes * array.rows);
  const uint8_t* palette = file + kFileHeaderSize + ReadLe32(file + 14);
  if (array.bits == 8) ApplyPalette(pixels, pixelBytes, palette, paletteEntries);
  if (array.bits == 1) ApplyBilevelPalette(pixels, pixelBytes, palette, paletteEntries);
  if (array.bits == 1) pixfile::ReverseBitsInPlace(pixels, pixelBytes);

  if (array.bits == 8) image.colourFlag_ = 0;
  if (array.bits == 24) image.colourFlag_ = 1;
  image.bits_ = array.bits;
  image.height_ = array.rows;
  image.fileBuffer_ = file;
  image.data_ = pixels;
  return IO_OK;
}

int32_t BmpReadGivingReason(BmpImage& image, const char* path) {
  const int32_t result = BmpRead(image, path);
  if (result != IO_OK && result != IO_ERROR_OPEN_FAILED) {
    pixfile::LogApiFailure(pixfile::ResultText(result));
  }
  return result;
}
