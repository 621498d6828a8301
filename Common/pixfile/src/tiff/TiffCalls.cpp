#include "tiff/TiffCalls.h"

#include <sys/types.h>

#include "fileio/ImageFileWrite.h"
#include "pixfile/pixfilert.h"
#include "tiff/TiffFile.h"
#include "tiff/TiffLayout.h"

namespace pixfile::tiff {
namespace {

// The largest file a classic TIFF can be (its offsets are 32-bit), and its header by which
// readers know one: the byte-order mark, the version and the first directory's offset.
constexpr ImageFileForm kTiffForm = {0xFFFFFFFF, 8};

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
  // libtiff lays the whole file out first, then it is put at the path at once from its pieces (the
  // caller's rows among them): a file there keeps its old data until the new one is whole, and a
  // new file that cannot be completed goes again.
  TiffLayout file;
  TIFF* tif = file.Open(path);
  if (tif == nullptr) {
    LogApiFailure(form.openFailureMessage);
    return trace.Return(IO_ERROR_OPEN_FAILED);
  }
  const int32_t written = WriteTiff(file, tif, data, width, height, bitPerSample, samplePerPixel,
                                    compression, RGBSequence);
  if (written != IO_OK) return written;
  switch (target.Put(file, kTiffForm)) {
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
