// Bodies of the TIFF exports; they run inside the export's call trace and report failures with
// LogApiFailure.
#ifndef PIXFILE_TIFF_TIFFCALLS_H
#define PIXFILE_TIFF_TIFFCALLS_H

#include <cstdint>

#include "frame/ApiCallTrace.h"

namespace pixfile::tiff {

// The messages in which the four write exports differ.
struct WriteTiffForm {
  const char* invalidSizeMessage;
  const char* openFailureMessage;
};

inline constexpr WriteTiffForm kWriteTiffEx{
    "The value of widht, height, bitPerSample and samplePerPixel should be greater than 0",
    "Failed to open tiff file"};
inline constexpr WriteTiffForm kWriteTiffExW{
    "The value of width, height, bitPerSample and samplePerPixel should be greater than 0",
    "Failed to open tiff file for writing"};
inline constexpr WriteTiffForm kWriteTiffCompression{kWriteTiffExW.invalidSizeMessage,
                                                     kWriteTiffEx.openFailureMessage};
inline constexpr WriteTiffForm kWriteTiffCompressionW = kWriteTiffExW;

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
