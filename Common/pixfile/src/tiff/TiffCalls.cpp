#include "tiff/TiffCalls.h"

#include "pixfile/pixfilert.h"
#include "tiff/TiffFile.h"

namespace pixfile::tiff {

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
  TIFF* tif = OpenTiff(path, "w");
  if (tif == nullptr) {
    LogApiFailure(form.openFailureMessage);
    return trace.Return(IO_ERROR_OPEN_FAILED);
  }
  return WriteTiff(tif, data, width, height, bitPerSample, samplePerPixel, compression,
                   RGBSequence);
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
  TIFF* tif = OpenTiff(path, "r");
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
