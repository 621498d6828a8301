// The argument checks that the raw and BMP exports share. Each check logs the failure record of
// the first argument it refuses (LogApiFailure, inside the export's trace) and returns its code.
#ifndef PIXFILE_FRAME_IMAGEARGUMENTS_H
#define PIXFILE_FRAME_IMAGEARGUMENTS_H

#include <cstdint>

namespace pixfile {

// A read of a whole image file: the file name (IO_ERROR_INVALID_FILE_NAME when null or empty),
// then the pixel and size pointers (IO_ERROR_INVALID_PARAMETER). Returns 0 when all are usable.
int32_t CheckImageReadArguments(const char* filename, const void* data, const int32_t* width,
                                const int32_t* height, const int32_t* bits);

// A write of a whole image file, after its file name: the pixels and the sizes
// (IO_ERROR_INVALID_PARAMETER). Returns 0 when all are usable.
int32_t CheckImageWriteArguments(const void* data, int32_t width, int32_t height, int32_t bits);

}  // namespace pixfile

#endif  // PIXFILE_FRAME_IMAGEARGUMENTS_H
