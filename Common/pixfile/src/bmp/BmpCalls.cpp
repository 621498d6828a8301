/*
 * Runs the BMP read and write calls: the arguments are checked, then a new BmpImage is read, or
 * the writer for the bit count writes the file. Each failure is logged with LogApiFailure and
 * reported as null or a negative code.
 */
#include "bmp/BmpCalls.h"

#include <new>

#include "bmp/BmpImage.h"
#include "frame/ApiCallTrace.h"
#include "frame/ImageArguments.h"

namespace pixfile::bmp {
namespace {

using PathWriter = int32_t (*)(const char*, const void*, int32_t, int32_t);

// The writer of a bit count, or none for a count the format does not offer.
PathWriter WriterFor(int32_t bits) {
  // Only 1, 8 and 24 bits have writers.
  switch (bits) {
    case 1:
      return &BmpWrite1;
    case 8:
      return &BmpWrite8;
    case 24:
      return &BmpWrite24;
    default:
      return nullptr;
  }
}

}  // namespace

BmpImage* ReadBmpCall(const char* filename, unsigned char** data, int32_t* width, int32_t* height,
                      int32_t* bits) {
  // Refused arguments give null without a message from here.
  if (CheckImageReadArguments(filename, data, width, height, bits) != IO_OK) return nullptr;
  // nothrow new, so a failed allocation gives null instead of an exception.
  auto* image = new (std::nothrow) BmpImage;
  if (image == nullptr) {
    LogApiFailure("Failed to allocate memory for bmp object");
    return nullptr;
  }
  // On failure the image is deleted and the outputs are left as they were.
  if (BmpReadGivingReason(*image, filename) != IO_OK) {
    delete image;
    LogApiFailure("IoReadBmp failed");
    return nullptr;
  }
  *data = image->GetData();
  *width = image->GetWidth();
  *height = image->GetHeight();
  *bits = image->GetBits();
  // The caller owns the returned image.
  return image;
}

int32_t WriteBmpCall(const char* filename, const void* data, int32_t width, int32_t height,
                     int32_t bits) {
  if (filename == nullptr || filename[0] == '\0') {
    LogApiFailure("Invalid file name");
    return IO_ERROR_INVALID_PARAMETER;
  }
  // Any nonzero code from the check is returned as is.
  if (const int32_t refused = CheckImageWriteArguments(data, width, height, bits)) return refused;
  const PathWriter writer = WriterFor(bits);
  if (writer == nullptr) {
    LogApiFailure("Unsported bit width");
    return IO_ERROR_BMP_WRITE_BIT_COUNT;
  }
  const int32_t written = writer(filename, data, width, height);
  // Negative results are error codes passed on; any other result counts as success.
  if (written < 0) {
    LogApiFailure("IoWriteBmp failed");
    return written;
  }
  return IO_OK;
}

int32_t WriteBmpWideCall(const char* path, const void* data, int32_t width, int32_t height,
                         int32_t bits) {
  if (path == nullptr || path[0] == '\0') {
    LogApiFailure("Invalid file name");
    return IO_ERROR_INVALID_FILE_NAME;
  }
  if (const int32_t refused = CheckImageWriteArguments(data, width, height, bits)) return refused;
  // Starts as the bit-count error, so an unsupported count reaches the common failure path below
  // and logs both messages.
  int32_t written = IO_ERROR_BMP_WRITE_BIT_COUNT;
  if (const PathWriter writer = WriterFor(bits)) {
    written = writer(path, data, width, height);
    // A failed open gets its own message before the general one.
    if (written == IO_ERROR_OPEN_FAILED) LogApiFailure("Failed to open file for writing bmp");
  } else {
    LogApiFailure("Unsported bit width");
  }
  if (written < 0) {
    LogApiFailure("IoWriteBmpW failed");
    return written;
  }
  return IO_OK;
}

}  // namespace pixfile::bmp
