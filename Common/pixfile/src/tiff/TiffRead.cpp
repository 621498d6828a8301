#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "frame/ApiCallTrace.h"
#include "frame/LibraryUse.h"
#include "pixels/PixelOps.h"
#include "pixfile/pixfilert.h"
#include "tiff/TiffFile.h"

namespace pixfile::tiff {
namespace {

// Bytes of the strip data of tif in 64 bits, or 0 when the product does not fit.
uint64_t StripBufferSize(TIFF* tif) {
  const tmsize_t stripSize = TIFFStripSize(tif);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  uint64_t size = 0;
  if (stripSize <= 0 || __builtin_mul_overflow(static_cast<uint64_t>(stripSize), strips, &size) ||
      size > std::numeric_limits<size_t>::max()) {
    return 0;
  }
  return size;
}

// True when uncompressed strips are stored with fewer bytes than they decode to: such a file
// cannot be read, and its forged sizes must not decide an allocation.
bool UncompressedStripsAreShort(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE) return false;
  uint32_t rows = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGELENGTH, &rows);
  uint64_t decodedSize = 0;
  if (__builtin_mul_overflow(TIFFScanlineSize64(tif), uint64_t{rows}, &decodedSize)) return true;
  uint64_t stored = 0;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  for (uint32_t strip = 0; strip < strips && stored < decodedSize; ++strip) {
    stored += TIFFGetStrileByteCount(tif, strip);
  }
  return stored < decodedSize;
}

// The red and blue exchange of an RGB read: the first `end` bytes of the buffer, the image's
// width x height pixels of `pixelBytes` each. It is done as each strip is copied out of the file
// where the reader copies it itself (CopyOut), else strip by strip as libtiff decodes them, while
// each is still in the cache, rather than in a pass of its own.
struct RedBlueExchange {
  size_t pixelBytes = 0;  // 0: nothing is exchanged
  uint64_t end = 0;
  int32_t bitsPerSample = 0;
  uint64_t done = 0;  // bytes exchanged so far, whole pixels

  // Copies the `count` bytes at `from` to buffer + offset, the next bytes of the image, exchanging
  // red and blue of the whole 8-bit pixels among them as they are copied.
  void CopyOut(const uint8_t* from, uint8_t* buffer, uint64_t offset, uint64_t count) {
    uint64_t exchanged = 0;
    if (pixelBytes == 3 && offset == done && offset < end) {
      exchanged = (std::min(count, end - offset)) / 3 * 3;
      CopySwappingRedBlue(from, buffer + offset, static_cast<size_t>(exchanged / 3));
      done += exchanged;
    }
    std::memcpy(buffer + offset + exchanged, from + exchanged,
                static_cast<size_t>(count - exchanged));
    Advance(buffer, offset + count);
  }

  // Exchanges the whole pixels among the first `decoded` bytes of buffer not exchanged yet.
  void Advance(uint8_t* buffer, uint64_t decoded) {
    if (pixelBytes == 0) return;
    const uint64_t ready = std::min(decoded, end) / pixelBytes * pixelBytes;
    if (ready <= done) return;
    SwapRedBluePixels(buffer + done, static_cast<size_t>((ready - done) / pixelBytes),
                      bitsPerSample);
    done = ready;
  }
};

// The exchange a read with this RGB sequence makes of tif's pixels: three samples of 8 or 16
// bits, read in BGR order (RGBSequence 0). Any field missing here fails the read later.
RedBlueExchange PlanRedBlueExchange(TIFF* tif, int32_t RGBSequence) {
  RedBlueExchange exchange;
  uint16_t samples = 0;
  uint16_t bits = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  if (RGBSequence != 0 || TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 1 ||
      samples != 3 || TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1 ||
      (bits != 8 && bits != 16) || TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return exchange;
  }
  const size_t pixelBytes = bits == 8 ? 3 : 6;
  uint64_t end = 0;
  if (__builtin_mul_overflow(uint64_t{width} * height, pixelBytes, &end)) return exchange;
  exchange.pixelBytes = pixelBytes;
  exchange.end = end;
  exchange.bitsPerSample = bits;
  return exchange;
}

// The uncompressed strips of tif as they lie in its mapped file, where the reader copies them out
// itself, exchanging red and blue as it copies: 8-bit three-sample pixels to exchange, stored as
// they are decoded (no compression, no bit order to reverse; 8-bit samples need no byte swap).
// Elsewhere (and for a strip whose stored bytes libtiff would refuse) libtiff decodes the strips.
class StoredStrips {
 public:
  StoredStrips(TIFF* tif, const RedBlueExchange& exchange) {
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGELENGTH, &height_);
    if (exchange.pixelBytes == 3 && compression == COMPRESSION_NONE &&
        fillOrder == FILLORDER_MSB2LSB && rowsPerStrip_ > 0) {
      file_ = MappedContents(tif);
    }
  }

  // The bytes of `strip` as TIFFReadEncodedStrip with at most `limit` bytes would copy them out,
  // taken straight from the file; null where they are not to be taken so (*count is then 0).
  const uint8_t* Find(TIFF* tif, uint32_t strip, tmsize_t limit, uint64_t* count) const {
    *count = 0;
    if (file_.empty()) return nullptr;
    // The rows of the strip, and so the bytes it decodes to, as libtiff counts them.
    const uint32_t rowsPerStrip = std::min(rowsPerStrip_, height_);
    const uint64_t firstRow = uint64_t{strip} * rowsPerStrip;
    if (firstRow >= height_) return nullptr;
    const tmsize_t decoded = TIFFVStripSize(
        tif, static_cast<uint32_t>(std::min<uint64_t>(rowsPerStrip, height_ - firstRow)));
    const uint64_t offset = TIFFGetStrileOffset(tif, strip);
    const uint64_t stored = TIFFGetStrileByteCount(tif, strip);
    const uint64_t wanted = static_cast<uint64_t>(std::min(decoded, limit));
    if (decoded <= 0 || limit <= 0 || stored < wanted || stored > file_.size() ||
        offset > file_.size() - stored) {
      return nullptr;
    }
    *count = wanted;
    return reinterpret_cast<const uint8_t*>(file_.data()) + offset;
  }

 private:
  std::string_view file_;  // empty: libtiff decodes every strip
  uint32_t rowsPerStrip_ = 0;
  uint32_t height_ = 0;
};

// Decodes every strip, in stored order, one after another into buffer, exchanging red and blue
// as planned; returns the bytes decoded or -1 when a strip cannot be read.
int64_t ReadStrips(TIFF* tif, uint8_t* buffer, uint64_t capacity, RedBlueExchange& exchange) {
  const tmsize_t stripSize = TIFFStripSize(tif);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  const StoredStrips stored(tif, exchange);
  uint64_t offset = 0;
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const uint64_t room = capacity - offset;
    const tmsize_t limit =
        room < static_cast<uint64_t>(stripSize) ? static_cast<tmsize_t>(room) : stripSize;
    uint64_t count = 0;
    if (const uint8_t* bytes = stored.Find(tif, strip, limit, &count)) {
      exchange.CopyOut(bytes, buffer, offset, count);
      offset += count;
      continue;
    }
    const tmsize_t decoded = TIFFReadEncodedStrip(tif, strip, buffer + offset, limit);
    if (decoded < 0) return -1;
    offset += static_cast<uint64_t>(decoded);
    exchange.Advance(buffer, offset);
  }
  return static_cast<int64_t>(offset);
}

// Reads a 32-bit size field into *value; false when it is missing or beyond int32.
bool GetSize(TIFF* tif, ttag_t tag, int32_t* value) {
  uint32_t field = 0;
  if (TIFFGetField(tif, tag, &field) != 1 ||
      field > uint32_t{std::numeric_limits<int32_t>::max()}) {
    return false;
  }
  *value = static_cast<int32_t>(field);
  return true;
}

// Reads a 16-bit field into the whole of *value; false when it is missing.
bool GetShort(TIFF* tif, ttag_t tag, int32_t* value) {
  uint16_t field = 0;
  *value = 0;
  if (TIFFGetField(tif, tag, &field) != 1) return false;
  *value = field;
  return true;
}

// True when the decoded strips hold the whole image in the in-memory layout.
bool HoldsWholeImage(int64_t decoded, int32_t width, int32_t height, int32_t bitPerSample,
                     int32_t samplePerPixel) {
  const int64_t rowBytes = (int64_t{width} * bitPerSample * samplePerPixel + 7) / 8;
  return rowBytes > 0 && decoded / rowBytes >= height;
}

}  // namespace

int32_t ReadTiff(TIFF* tif, void** data, int32_t* width, int32_t* height, int32_t* bitPerSample,
                 int32_t* samplePerPixel, int32_t RGBSequence) {
  CreatingCallUse use;
  ApiCallTraceScope trace("ReadTiff", PIXFILE_HERE, NoArguments());

  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return trace.Return(IO_ERROR_INVALID_PARAMETER);
  }
  if (width == nullptr || height == nullptr || bitPerSample == nullptr ||
      samplePerPixel == nullptr) {
    LogApiFailure("The width, height, bitPerSample and samplePerPixel should be valid pointers");
    return trace.Return(IO_ERROR_INVALID_PARAMETER);
  }
  // Tiles and separate sample planes do not come out of the strips in the in-memory layout.
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint64_t size = StripBufferSize(tif);
  if (TIFFIsTiled(tif) || (planar != PLANARCONFIG_CONTIG && samples > 1) || size == 0 ||
      UncompressedStripsAreShort(tif)) {
    LogApiFailure("Failed to read tiff encoded strip");
    return trace.Return(IO_ERROR_TIFF_READ_STRIP);
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) {
    LogApiFailure("Failed to allocate memory");
    return trace.Return(IO_ERROR_NO_MEMORY);
  }
  *data = buffer;
  const auto fail = [&](const char* message, int32_t code) {
    std::free(buffer);
    *data = nullptr;
    LogApiFailure(message);
    return trace.Return(code);
  };

  RedBlueExchange exchange = PlanRedBlueExchange(tif, RGBSequence);
  const int64_t decoded = ReadStrips(tif, buffer, size, exchange);
  if (decoded < 0) return fail("Failed to read tiff encoded strip", IO_ERROR_TIFF_READ_STRIP);
  const auto decodedBytes = static_cast<size_t>(decoded);

  uint16_t photometric = 0;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    return fail("Invalid photo metric", IO_ERROR_TIFF_PHOTOMETRIC);
  }
  if (photometric == PHOTOMETRIC_MINISWHITE) {
    for (size_t i = 0; i < decodedBytes; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
  }
  if (!GetSize(tif, TIFFTAG_IMAGEWIDTH, width)) {
    return fail("Invalid image width", IO_ERROR_TIFF_WIDTH);
  }
  if (!GetSize(tif, TIFFTAG_IMAGELENGTH, height)) {
    return fail("Invalid image height", IO_ERROR_TIFF_HEIGHT);
  }
  if (!GetShort(tif, TIFFTAG_BITSPERSAMPLE, bitPerSample)) {
    return fail("Invalid image bit per sample", IO_ERROR_TIFF_BITS_PER_SAMPLE);
  }
  if (!GetShort(tif, TIFFTAG_SAMPLESPERPIXEL, samplePerPixel)) {
    return fail("Invalid image sample per pixel", IO_ERROR_TIFF_SAMPLES_PER_PIXEL);
  }
  // Subsampled or otherwise packed strips deliver fewer bytes than the layout needs.
  if (!HoldsWholeImage(decoded, *width, *height, *bitPerSample, *samplePerPixel)) {
    return fail("Failed to read tiff encoded strip", IO_ERROR_TIFF_READ_STRIP);
  }
  // Red and blue of RGBSequence 0 were exchanged while the strips were decoded.
  if (*samplePerPixel == 3 && RGBSequence != 0 && RGBSequence != 1) {
    return fail("Unknown RGB sequence", IO_ERROR_TIFF_INVALID_INPUT);
  }
  if (*bitPerSample == 1) {
    if (*width % 8 != 0) {
      return fail("Invalid width. It is not multiple of 8", IO_ERROR_TIFF_1BIT_WIDTH);
    }
    ReverseBitsInPlace(buffer, decodedBytes);
  }
  TIFFClose(tif);
  use.Keep();
  return trace.Return(IO_OK);
}

}  // namespace pixfile::tiff
