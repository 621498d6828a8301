/*
 * Maps an image file name to its type by comparing its ending, without regard to letter case, with
 * each known extension.
 */
#include "engines/ImageFileType.h"

#include <strings.h>

#include <cstring>

namespace pixfile {
namespace {

bool EndsWith(const char* name, size_t length, const char* extension) {
  const size_t n = std::strlen(extension);
  return length >= n && strcasecmp(name + length - n, extension) == 0;
}

}  // namespace

ImageFileType ImageFileTypeOf(const char* name) {
  if (name == nullptr) return kUnknownImageFile;
  const size_t length = std::strlen(name);
  if (length < 4) return kUnknownImageFile;
  if (EndsWith(name, length, ".bmp")) return kBmpImageFile;
  if (EndsWith(name, length, ".tif")) return kTiffImageFile;
  if (EndsWith(name, length, ".raw")) return kRawImageFile;
  // Only the ".tiff" and ".rsd" tests follow, so a name of exactly four characters that gets here
  // stays unknown, ".rsd" included.
  if (length <= 4) return kUnknownImageFile;
  if (EndsWith(name, length, ".tiff")) return kTiffImageFile;
  if (EndsWith(name, length, ".rsd")) return kSequenceImageFile;
  return kUnknownImageFile;
}

}  // namespace pixfile
