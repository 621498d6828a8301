#include "tiff/TiffCalls.h"

#include <sys/types.h>

#include <exception>
#include <string>

#include "fileio/ImageFileWrite.h"
#include "pixfile/pixfilert.h"
#include "tiff/TiffFile.h"

namespace pixfile::tiff {
namespace {

// The largest file a classic TIFF can be: its offsets are 32-bit.
constexpr off_t kLargestTiff = 0xFFFFFFFF;

// A TIFF file made in memory, as one piece.
struct TiffBytes final : filesave::TextPieces {
  // Room for an uncompressed image and its directory, so that the strip is not moved as it grows.
  void Reserve(int32_t width, int32_t height, int32_t bitPerSample, int32_t samplePerPixel) {
    const uint64_t rowBytes =
        (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(bitPerSample) *
             static_cast<uint32_t>(samplePerPixel) +
         7) /
        8;
    const uint64_t total = rowBytes * static_cast<uint32_t>(height) + kDirectoryRoom;
    try {
      if (total <= kLargestTiff) bytes.reserve(total);
    } catch (const std::exception&) {
      // The writes then grow the bytes as they come, and fail where memory runs out.
    }
  }

  size_t size() const override { return bytes.size(); }
  bool visit(const Put& put) const override { return put(bytes); }

  static constexpr uint64_t kDirectoryRoom = 4096;
  std::string bytes;
};

}  // namespace

int32_t WriteTiffCall(const WriteTiffForm& form, ApiCallTraceScope& trace, const char* path,
                      const void* data, int32_t width, int32_t height, int32_t bitPerSample,
                      int32_t samplePerPixel, int32_t compression, int32_t RGBSequence) {
  if (path == nullptr || path[0] == '\0') {
    LogApiFailure("Invalid file name");
    return trace.Return(IO_ERROR_INVALID_FILE_NAME);
  }
  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return trace.Return(IO_ERROR_INVALID_PARAMETER);
  }
  if (width < 1 || height < 1 || bitPerSample < 1 || samplePerPixel < 1) {
    LogApiFailure(form.invalidSizeMessage);
    return trace.Return(IO_ERROR_INVALID_PARAMETER);
  }
  ImageFileTarget target;
  if (!target.Open(path)) {
    LogApiFailure(form.openFailureMessage);
    return trace.Return(IO_ERROR_OPEN_FAILED);
  }
  // The whole file is made in memory, then put at the path at once: a file there keeps its old
  // data until the new one is whole, and a new file that cannot be completed goes again.
  TiffBytes file;
  TIFF* tif = OpenTiffInMemory(file.bytes, path);
  if (tif == nullptr) {
    LogApiFailure(form.openFailureMessage);
    return trace.Return(IO_ERROR_OPEN_FAILED);
  }
  if (compression == COMPRESSION_NONE) file.Reserve(width, height, bitPerSample, samplePerPixel);
  const int32_t written =
      WriteTiff(tif, data, width, height, bitPerSample, samplePerPixel, compression, RGBSequence);
  if (written != IO_OK) return written;
  switch (target.Put(file, kLargestTiff)) {
    case ImageFileWrite::kWritten:
      return IO_OK;
    case ImageFileWrite::kNotOpened:
      LogApiFailure(form.openFailureMessage);
      return trace.Return(IO_ERROR_OPEN_FAILED);
    case ImageFileWrite::kNotWritten:
    case ImageFileWrite::kNotClosed:
      break;
    case ImageFileWrite::kNoMemory:
      return IO_ERROR_NO_MEMORY;
  }
  LogApiFailure("WriteTiff failed");
  return IO_ERROR_TIFF_WRITE_SCANLINE;
}

void* ReadTiffCall(const char* path, const char* failureMessage, void** data, int32_t* width,
                   int32_t* height, int32_t* bitPerSample, int32_t* samplePerPixel,
                   int32_t RGBSequence) {
  if (path == nullptr || path[0] == '\0') {
    LogApiFailure("Invalid file name");
    return nullptr;
  }
  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return nullptr;
  }
  if (width == nullptr || height == nullptr || bitPerSample == nullptr ||
      samplePerPixel == nullptr) {
    LogApiFailure("The width, height, bitPerSample and samplePerPixel should be valid pointers");
    return nullptr;
  }
  TIFF* tif = OpenTiffToRead(path);
  if (tif == nullptr) {
    LogApiFailure("Failed to open tiff file for reading");
    return nullptr;
  }
  if (ReadTiff(tif, data, width, height, bitPerSample, samplePerPixel, RGBSequence) != IO_OK) {
    TIFFClose(tif);
    LogApiFailure(failureMessage);
    return nullptr;
  }
  return *data;
}

}  // namespace pixfile::tiff
