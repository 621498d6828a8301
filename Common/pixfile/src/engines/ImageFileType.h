// The file type of an image file name, decided by its extension.
#pragma once

#include <cstdint>

namespace pixfile {

enum ImageFileType : int32_t {
  kUnknownImageFile = -1,
  kBmpImageFile = 1,       // ".bmp"
  kTiffImageFile = 2,      // ".tif", ".tiff"
  kRawImageFile = 3,       // ".raw"
  kSequenceImageFile = 4,  // ".rsd": recognised only to be refused
};

// The type of name by its last four or five characters, without regard to letter case. A name
// that is exactly ".tif", ".bmp" or ".raw" has that type; one that is exactly ".rsd" has none.
ImageFileType ImageFileTypeOf(const char* name);

}  // namespace pixfile
