#include <cstdint>
#include <cstdlib>

#include "frame/ApiCallTrace.h"
#include "pixfile/pixfilert.h"
#include "tiff/TiffFile.h"
#include "tiff/TiffLayout.h"

namespace pixfile::tiff {
namespace {

void SetFields(TIFF* tif, int32_t width, int32_t height, int32_t bitPerSample,
               int32_t samplePerPixel, int32_t compression) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitPerSample));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samplePerPixel));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               samplePerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
}

// How the caller's rows become the file's: three-sample pixels given as B, G, R exchanged to the
// file's R, G, B where swapRedBlue (8 and 16 bits; other widths are written as given), 1-bit
// pixels with the first in the most significant bit.
Conversion RowConversion(int32_t bitPerSample, bool swapRedBlue) {
  if (bitPerSample == 1) return Conversion::kReverseBits;
  if (swapRedBlue && bitPerSample == 8) return Conversion::kExchange8;
  if (swapRedBlue && bitPerSample == 16) return Conversion::kExchange16;
  return Conversion::kNone;
}

}  // namespace

int32_t WriteTiff(TiffLayout& file, TIFF* tif, const void* data, int32_t width, int32_t height,
                  int32_t bitPerSample, int32_t samplePerPixel, int32_t compression,
                  int32_t RGBSequence) {
  const auto arguments =
      TraceArgs(Arg("width", width), Arg("height", height), Arg("bitPerSample", bitPerSample),
                Arg("samplePerPixel", samplePerPixel), Arg("compression", compression),
                Arg("RGBSequence", RGBSequence));
  ApiCallTraceScope trace("WriteTiff", PIXFILE_HERE, arguments);

  // Ends the write with `code` after the record `why`; the handle is closed with it.
  const auto refuse = [&](const char* why, int32_t code) {
    if (tif != nullptr) TIFFClose(tif);
    LogApiFailure(why);
    return trace.Return(code);
  };
  if (tif == nullptr || data == nullptr || width < 1 || height < 1 || bitPerSample < 1 ||
      samplePerPixel < 1 || compression < 0) {
    return refuse("Invalid input parameters", IO_ERROR_TIFF_INVALID_INPUT);
  }
  // Three-sample rows given as B, G, R are exchanged to the file's R, G, B in the row buffer.
  const bool swapRedBlue = samplePerPixel == 3 && RGBSequence == 0;
  if (samplePerPixel == 3 && RGBSequence != 0 && RGBSequence != 1)
    return refuse("Invalid RGBSequence", IO_ERROR_TIFF_INVALID_INPUT);
  // A row or an image whose size no memory can hold is no image a caller can hand.
  int64_t rowBits = 0;
  size_t stripSize = 0;
  if (__builtin_mul_overflow(int64_t{width} * bitPerSample, samplePerPixel, &rowBits) ||
      __builtin_mul_overflow(static_cast<size_t>(rowBits / 8 + (rowBits % 8 != 0)),
                             static_cast<size_t>(height), &stripSize) ||
      stripSize > static_cast<size_t>(PTRDIFF_MAX)) {
    return refuse("Invalid input parameters", IO_ERROR_TIFF_INVALID_INPUT);
  }
  SetFields(tif, width, height, bitPerSample, samplePerPixel, compression);

  const size_t rowSize = stripSize / static_cast<size_t>(height);
  const auto* pixels = static_cast<const uint8_t*>(data);
  const Conversion conversion = RowConversion(bitPerSample, swapRedBlue);
  bool failed = false;
  if (compression == COMPRESSION_NONE && TIFFScanlineSize64(tif) == rowSize) {
    // The strip goes to the file with no copy through libtiff: straight from the caller's rows,
    // converted a chunk at a time as the file is written where the file holds them otherwise.
    if (conversion != Conversion::kNone && !file.MakeConversionRoom(stripSize)) {
      return refuse("Failed to allocate memory", IO_ERROR_NO_MEMORY);
    }
    failed = !file.WriteStrip(tif, 0, pixels, stripSize, conversion);
  } else {
    // Compressed (or rows libtiff sizes otherwise): libtiff makes the strip from the rows, one at
    // a time.
    auto* row = static_cast<uint8_t*>(std::malloc(rowSize));
    if (row == nullptr) return refuse("Failed to allocate memory", IO_ERROR_NO_MEMORY);
    for (int32_t r = 0; r < height && !failed; ++r, pixels += rowSize) {
      ConvertBytes(conversion, pixels, row, rowSize);
      failed = TIFFWriteScanline(tif, row, static_cast<uint32_t>(r), 0) < 0;
    }
    std::free(row);
  }
  if (failed) LogApiFailure("Failure in TIFFWriteScanline");
  // Flushing writes the last strip data and the directory; a failure there loses the image.
  if (!failed && TIFFFlush(tif) != 1) failed = true;
  // libtiff's messages name the failed step and the system's reason, this one the file.
  if (failed) LogFileFailure("write", TIFFFileName(tif), 0);
  TIFFClose(tif);
  if (failed) {
    LogApiFailure("WriteTiff failed");
    return trace.Return(IO_ERROR_TIFF_WRITE_SCANLINE);
  }
  return trace.Return(IO_OK);
}

void copy1BitTiffDataTo8BitArray(const void* source, void* destination, int32_t width,
                                 int32_t height) {
  const auto arguments = TraceArgs(Arg("width", width), Arg("height", height));
  ApiCallTraceScope trace("copy1BitTiffDataTo8BitArray", PIXFILE_HERE, arguments);
  if (source == nullptr || destination == nullptr) {
    LogApiFailure("Source and destination image data pointer should be valid pointers");
    return;
  }
  if (width < 1 || height < 1) {
    LogApiFailure("The value of width and height should be greater than 0");
    return;
  }
  const size_t sourceRow = (static_cast<size_t>(width) + 7) / 8;
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  for (int32_t y = 0; y < height; ++y, from += sourceRow) {
    for (int32_t x = 0; x < width; ++x) {
      *to++ = (from[x / 8] >> (x % 8)) & 1 ? 0xFF : 0x00;
    }
  }
}

}  // namespace pixfile::tiff
