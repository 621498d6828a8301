/*
 * Checks whole-image read and write arguments in a fixed order. Only the first refused argument
 * logs a failure message and answers its code; IO_OK means every argument passed.
 */
#include "frame/ImageArguments.h"

#include "frame/ApiCallTrace.h"
#include "pixfile/pixfilert.h"

namespace pixfile {

int32_t CheckImageReadArguments(const char* filename, const void* data, const int32_t* width,
                                const int32_t* height, const int32_t* bits) {
  // The name is tested before the pointers, so a call with a null name and a null buffer reports
  // the name.
  if (filename == nullptr || filename[0] == '\0') {
    LogApiFailure("Invalid file name");
    return IO_ERROR_INVALID_FILE_NAME;
  }
  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return IO_ERROR_INVALID_PARAMETER;
  }
  // One message covers all three size pointers, so it does not tell which one was null.
  if (width == nullptr || height == nullptr || bits == nullptr) {
    LogApiFailure("width, height and bits pointer should point to something");
    return IO_ERROR_INVALID_PARAMETER;
  }
  return IO_OK;
}

int32_t CheckImageWriteArguments(const void* data, int32_t width, int32_t height, int32_t bits) {
  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return IO_ERROR_INVALID_PARAMETER;
  }
  // Zero and negative sizes are refused; no upper limit is checked here.
  if (width < 1 || height < 1 || bits < 1) {
    LogApiFailure("The value of width, height and bits should be greater than 0");
    return IO_ERROR_INVALID_PARAMETER;
  }
  return IO_OK;
}

}  // namespace pixfile
