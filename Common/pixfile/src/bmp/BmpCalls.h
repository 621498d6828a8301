// Bodies of the BMP exports; they run inside the export's call trace and report failures with
// LogApiFailure.
#ifndef PIXFILE_BMP_BMPCALLS_H
#define PIXFILE_BMP_BMPCALLS_H

#include <cstdint>

#include "pixfile/pixfilert.h"

namespace pixfile::bmp {

// Body of IoReadBmp: a new image, or null.
BmpImage* ReadBmpCall(const char* filename, unsigned char** data, int32_t* width, int32_t* height,
                      int32_t* bits);

// Body of IoWriteBmp.
int32_t WriteBmpCall(const char* filename, const void* data, int32_t width, int32_t height,
                     int32_t bits);

// Body of IoWriteBmpW; path is the wide name in the file system's form, empty when the caller's
// name was null or empty. It writes as IoWriteBmp does and differs in its code for a missing name
// and its messages; a bit count it does not offer is refused before anything is opened.
int32_t WriteBmpWideCall(const char* path, const void* data, int32_t width, int32_t height,
                         int32_t bits);

}  // namespace pixfile::bmp

#endif  // PIXFILE_BMP_BMPCALLS_H
