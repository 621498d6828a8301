// Bodies of the TIFF exports; they run inside the export's call trace and report failures with
// LogApiFailure.
#ifndef PIXFILE_TIFF_TIFFCALLS_H
#define PIXFILE_TIFF_TIFFCALLS_H

#include <cstdint>

#include "frame/ApiCallTrace.h"

namespace pixfile::tiff {

// What the four write exports differ in: two messages, and whether the export takes (and
// traces) a compression or a colour order.
struct WriteTiffForm {
  const char* invalidSizeMessage;
  const char* openFailureMessage;
  bool takesCompression;
};

inline constexpr char kInvalidSizeTypo[] =
    "The value of widht, height, bitPerSample and samplePerPixel should be greater than 0";
inline constexpr char kInvalidSize[] =
    "The value of width, height, bitPerSample and samplePerPixel should be greater than 0";
inline constexpr char kOpenFailed[] = "Failed to open tiff file";
inline constexpr char kOpenForWritingFailed[] = "Failed to open tiff file for writing";

inline constexpr WriteTiffForm kWriteTiffEx{kInvalidSizeTypo, kOpenFailed, false};
inline constexpr WriteTiffForm kWriteTiffExW{kInvalidSize, kOpenForWritingFailed, false};
inline constexpr WriteTiffForm kWriteTiffCompression{kInvalidSize, kOpenFailed, true};
inline constexpr WriteTiffForm kWriteTiffCompressionW{kInvalidSize, kOpenForWritingFailed, true};

// Body of the TIFF write exports; path is the name in the file system's form (null or empty when
// the caller's was). Only the export's own refusals are recorded in trace; a failure of the
// writer itself is returned but recorded as 0.
int32_t WriteTiffCall(const WriteTiffForm& form, ApiCallTraceScope& trace, const char* path,
                      const void* data, int32_t width, int32_t height, int32_t bitPerSample,
                      int32_t samplePerPixel, int32_t compression, int32_t RGBSequence);

// Body of IoReadTiffEx and IoReadTiffExW: the pixel buffer (also stored in *data), or null.
// failureMessage is the export's own message after a failed read.
void* ReadTiffCall(const char* path, const char* failureMessage, void** data, int32_t* width,
                   int32_t* height, int32_t* bitPerSample, int32_t* samplePerPixel,
                   int32_t RGBSequence);

}  // namespace pixfile::tiff

#endif  // PIXFILE_TIFF_TIFFCALLS_H
