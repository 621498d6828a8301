// BMP files: uncompressed 1-bit, 8-bit gray and 24-bit colour images with a 14-byte file header
// and an info header of at least 40 bytes.
//
// In-memory layout (what BmpRead produces and the 8- and 24-bit writers take): rows from top to
// bottom without gaps; 8-bit images one byte per pixel (the palette's gray value); 24-bit images
// three bytes per pixel in the order blue, green, red; 1-bit images as read, width / 8 bytes per
// row with the leftmost pixel in the least significant bit.
#ifndef PIXFILE_BMP_BMPIMAGE_H
#define PIXFILE_BMP_BMPIMAGE_H

#include <cstdint>
#include <cstdio>

#include "pixfile/pixfilert.h"

// One BMP file read into memory, its pixels converted in place inside the file's buffer.
class BmpImage {
 public:
  BmpImage() = default;
  ~BmpImage();
  BmpImage(const BmpImage&) = delete;
  BmpImage& operator=(const BmpImage&) = delete;

  // First pixel of the converted image; null until a read succeeds.
  uint8_t* GetData() const { return data_; }
  int32_t GetWidth() const { return width_; }
  // Rows of the image (also for files stored top-down, whose header height is negative).
  int32_t GetHeight() const { return height_; }
  // 1, 8 or 24.
  int32_t GetBits() const { return bits_; }
  // 1 for a 24-bit image, 0 for an 8-bit one (left as it was by a 1-bit read).
  int32_t GetColourFlag() const { return colourFlag_; }

 private:
  friend int32_t BmpRead(BmpImage& image, const char* path);

  void ReleaseBuffer();

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t colourFlag_ = 0;
  int32_t bits_ = 0;
  int32_t fileLength_ = 0;
  uint8_t* fileBuffer_ = nullptr;  // the whole file, owned (malloc)
  uint8_t* data_ = nullptr;        // inside fileBuffer_
};

// Reads the BMP file at path into image, replacing what it held. Returns 0, -1 for a null path,
// or the IO_ERROR_* code that refuses the file; after a failure the image holds no pixels. A file
// that cannot be opened gives the system's reason to the call's failure record (LogApiFailure).
int32_t BmpRead(BmpImage& image, const char* path);

// BmpRead for the exports: a file it refuses also gives the refusal's text (that of its code) to
// the call's failure record.
int32_t BmpReadGivingReason(BmpImage& image, const char* path);

namespace pixfile::bmp {

// Length of the stream in bytes (rewinding it), or 0 when it cannot be had or does not fit in
// a signed 32-bit value.
int32_t GetFileLength(FILE* stream);

// Write a whole BMP file at path (fileio/ImageFileWrite.h: a new file directly, a regular file
// that is there through the one save, which keeps its old data where the write fails). They return
// the bytes written, -1 for invalid arguments, IO_ERROR_OPEN_FAILED, IO_ERROR_WRITE_FAILED (-1 for
// the 1-bit writer), IO_ERROR_CLOSE_FAILED or IO_ERROR_NO_MEMORY. BmpWrite1 takes the file's own
// pixel array: bottom row first, rows padded to a multiple of 4 bytes, leftmost pixel in the most
// significant bit.
int32_t BmpWrite1(const char* path, const void* data, int32_t width, int32_t height);
int32_t BmpWrite8(const char* path, const void* data, int32_t width, int32_t height);
int32_t BmpWrite24(const char* path, const void* data, int32_t width, int32_t height);

}  // namespace pixfile::bmp

#endif  // PIXFILE_BMP_BMPIMAGE_H
