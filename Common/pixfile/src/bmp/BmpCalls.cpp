#include "bmp/BmpCalls.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "bmp/BmpImage.h"
#include "frame/ApiCallTrace.h"
#include "frame/ImageArguments.h"

namespace pixfile::bmp {
namespace {

using StreamWriter = int32_t (*)(FILE*, const void*, int32_t, int32_t);
using PathWriter = int32_t (*)(const char*, const void*, int32_t, int32_t);

struct Writers {
  StreamWriter toStream;
  PathWriter toPath;
};

// The writers of a bit count, or none for a count the format does not offer.
const Writers* WritersFor(int32_t bits) {
  static constexpr Writers k1{&BmpWrite1, &BmpWrite1};
  static constexpr Writers k8{&BmpWrite8, &BmpWrite8};
  static constexpr Writers k24{&BmpWrite24, &BmpWrite24};
  switch (bits) {
    case 1:
      return &k1;
    case 8:
      return &k8;
    case 24:
      return &k24;
    default:
      return nullptr;
  }
}

}  // namespace

BmpImage* ReadBmpCall(const char* filename, unsigned char** data, int32_t* width, int32_t* height,
                      int32_t* bits) {
  if (CheckImageReadArguments(filename, data, width, height, bits) != IO_OK) return nullptr;
  auto* image = new (std::nothrow) BmpImage;
  if (image == nullptr) {
    LogApiFailure("Failed to allocate memory for bmp object");
    return nullptr;
  }
  if (BmpReadGivingReason(*image, filename) != IO_OK) {
    delete image;
    LogApiFailure("IoReadBmp failed");
    return nullptr;
  }
  *data = image->GetData();
  *width = image->GetWidth();
  *height = image->GetHeight();
  *bits = image->GetBits();
  return image;
}

int32_t WriteBmpCall(const char* filename, const void* data, int32_t width, int32_t height,
                     int32_t bits) {
  if (filename == nullptr || filename[0] == '\0') {
    LogApiFailure("Invalid file name");
    return IO_ERROR_INVALID_PARAMETER;
  }
  if (const int32_t refused = CheckImageWriteArguments(data, width, height, bits)) return refused;
  const Writers* writers = WritersFor(bits);
  if (writers == nullptr) {
    LogApiFailure("Unsported bit width");
    return IO_ERROR_BMP_WRITE_BIT_COUNT;
  }
  const int32_t written = writers->toPath(filename, data, width, height);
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
  FILE* stream = std::fopen(path, "wb");
  if (stream == nullptr) {
    LogFileFailure("open", path, errno);
    LogApiFailure("Failed to open file for writing bmp");
    return IO_ERROR_OPEN_FAILED;
  }
  int32_t written = IO_ERROR_BMP_WRITE_BIT_COUNT;
  if (const Writers* writers = WritersFor(bits)) {
    written = writers->toStream(stream, data, width, height);
    if (written < 0) LogFileFailure("write", path, errno);
  } else {
    LogApiFailure("Unsported bit width");
  }
  // The stream may still hold the last bytes: a close that cannot write them fails the write.
  if (std::fclose(stream) != 0 && written >= 0) {
    LogFileFailure("close", path, errno);
    written = IO_ERROR_CLOSE_FAILED;
  }
  if (written < 0) {
    LogApiFailure("IoWriteBmpW failed");
    return written;
  }
  return IO_OK;
}

}  // namespace pixfile::bmp
