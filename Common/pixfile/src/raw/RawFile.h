// Raw files: a 16-byte header of four little-endian int32 (width, height, bits per pixel, bytes
// per pixel) followed by IoCalculateBufferSize(width, height, bits) pixel bytes, stored as the
// caller handed them over. These are the bodies of the raw exports; they run inside the export's
// call trace and report failures with LogApiFailure.
#ifndef PIXFILE_RAW_RAWFILE_H
#define PIXFILE_RAW_RAWFILE_H

#include <cstdint>

namespace pixfile::raw {

// Limits on the header values of a file to be read.
inline constexpr int32_t kMaxDimension = 10000000;
inline constexpr int32_t kMaxBits = 1024;
inline constexpr int32_t kMaxBytesPerPixel = 128;

// Body of IoCalculateBufferSize.
int64_t CalculateBufferSize(int32_t width, int32_t height, int32_t bits);

// How the two write exports differ in their messages.
enum class WriterForm { kNarrowName, kWideName };

// Body of IoWriteRaw and IoWriteRawW; path is the name in the file system's form, null or empty
// when the caller's name was.
int32_t WriteRawFile(const char* path, const void* data, int32_t width, int32_t height,
                     int32_t bits, WriterForm form);

// Body of IoReadRaw.
int32_t ReadRawFile(const char* path, void** data, int32_t* width, int32_t* height, int32_t* bits);

}  // namespace pixfile::raw

#endif  // PIXFILE_RAW_RAWFILE_H
