#include <cstdarg>
#include <cstdio>
#include <string>

#include "frame/ApiCallTrace.h"
#include "tiff/TiffFile.h"

namespace pixfile::tiff {
namespace {

constexpr uint32_t kErrorLevel = 5;
constexpr uint32_t kWarningLevel = 4;

// Writes one message of libtiff as a record of the library's log. Answers 1: the message is
// handled, so libtiff does not hand it to the process's handlers as well.
int LogTiffMessage(uint32_t level, const char* module, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  try {
    LogApiFailure(
        (module != nullptr ? std::string(module) + ": " + text : std::string(text)).c_str(), level);
  } catch (...) {
    // Out of memory for the record: the message is dropped, the call goes on.
  }
  return 1;
}

int LogTiffError(TIFF*, void*, const char* module, const char* format, va_list arguments) {
  return LogTiffMessage(kErrorLevel, module, format, arguments);
}

int LogTiffWarning(TIFF*, void*, const char* module, const char* format, va_list arguments) {
  return LogTiffMessage(kWarningLevel, module, format, arguments);
}

}  // namespace

TIFF* OpenTiff(const char* path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, &LogTiffError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &LogTiffWarning, nullptr);
  TIFF* tif = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace pixfile::tiff
