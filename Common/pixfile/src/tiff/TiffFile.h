// TIFF files through libtiff.
//
// In-memory images: rows from top to bottom, each (width * bitPerSample * samplePerPixel + 7) / 8
// bytes, the samples of a pixel side by side; 1-bit pixels with the first pixel in the least
// significant bit (the file holds the first in the most significant bit); three-sample pixels
// B, G, R for RGBSequence 0 and R, G, B for RGBSequence 1 (the file holds R, G, B); samples wider
// than 8 bits in host byte order.
#ifndef PIXFILE_TIFF_TIFFFILE_H
#define PIXFILE_TIFF_TIFFFILE_H

#include <tiffio.h>

#include <cstdint>
#include <string_view>

namespace pixfile::tiff {

// Opens a TIFF file for reading as TIFFOpen(path, "r") does, with libtiff's errors and warnings
// written to the library's log (messages of level 5 and 4 given to LogApiFailure) in place of
// standard error, for this file alone: the handlers of the process, which the application may have
// set, stay as they are. A message of libtiff that follows a failed read or seek of the file
// carries the system's reason. Null when the file cannot be opened (the system's reason is then
// given to LogApiFailure as well) or memory runs out.
TIFF* OpenTiffToRead(const char* path);

// The contents of the file under tif as libtiff mapped them for reading; empty where tif is no
// handle of OpenTiffToRead or its file is not mapped. Valid until tif is closed.
std::string_view MappedContents(TIFF* tif);

// Opens a TIFF file for writing through `write`, `seek` and `size` on io (which must outlive the
// handle and which the handle does not close); libtiff never reads what it writes. `name` is the
// file's name in libtiff's messages, which go to the log as for a file read, with the system's
// reason in *error where a write set it. Null when memory runs out.
TIFF* OpenTiffToWrite(const char* name, thandle_t io, int* error, TIFFReadWriteProc write,
                      TIFFSeekProc seek, TIFFSizeProc size);

class TiffLayout;

// Writes one image as a single-strip TIFF onto tif, a handle of file (TiffLayout::Open), which is
// closed on every path on which it is non-null. An uncompressed strip is handed to file from data
// itself, converted a chunk at a time as file's pieces are visited where the file holds the rows
// in another form: data must stay unchanged while file's pieces are visited. Returns 0,
// IO_ERROR_TIFF_INVALID_INPUT, IO_ERROR_NO_MEMORY or IO_ERROR_TIFF_WRITE_SCANLINE. The caller's
// data are never modified.
int32_t WriteTiff(TiffLayout& file, TIFF* tif, const void* data, int32_t width, int32_t height,
                  int32_t bitPerSample, int32_t samplePerPixel, int32_t compression,
                  int32_t RGBSequence);

// Reads the image of tif into a new malloc'ed buffer stored in *data. On success tif is closed and
// the buffer holds one use count of the library (free it with IoFreeTiff); on failure tif stays
// open for the caller to close, *data is null (or untouched when nothing was allocated) and the
// count is as it was.
int32_t ReadTiff(TIFF* tif, void** data, int32_t* width, int32_t* height, int32_t* bitPerSample,
                 int32_t* samplePerPixel, int32_t RGBSequence);

// Expands a 1-bit in-memory image (rows of (width + 7) / 8 bytes) to one byte per pixel: 0xFF for
// a set bit, 0x00 otherwise; writes exactly width * height bytes.
void copy1BitTiffDataTo8BitArray(const void* source, void* destination, int32_t width,
                                 int32_t height);

}  // namespace pixfile::tiff

#endif  // PIXFILE_TIFF_TIFFFILE_H
