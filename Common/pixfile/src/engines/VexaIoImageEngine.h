// An image engine: one image opened from a BMP, TIFF or raw file chosen by the name's
// extension, with its geometry and pixels. The engine reads and writes through the format
// code; it only holds what was read and releases it by format.
#pragma once

#include <cstdint>

#include "engines/ImageFileType.h"
#include "pixfile/pixfilert.h"

namespace pixfile {

// Gives the text of a code that an engine answers without a message of the format's own (an
// extension it has no format for, a depth the format is not written with, an image of another
// depth or number of components than asked, memory) to the call's failure record, which then
// says why.
void LogEngineRefusal(int32_t code);

}  // namespace pixfile

class VexaIoImageEngine {
 public:
  VexaIoImageEngine() = default;
  virtual ~VexaIoImageEngine();
  VexaIoImageEngine(const VexaIoImageEngine&) = delete;
  VexaIoImageEngine& operator=(const VexaIoImageEngine&) = delete;

  // Reads filename by its extension. Three-component pixels are R,G,B for RGBSequence 1 and
  // B,G,R otherwise (BMP and TIFF; raw data stay as stored). Returns 0 or the format's code.
  int32_t Open(const char* filename, int32_t RGBSequence);

  // Writes data as filename in the format of its extension. Returns 0 or the format's code.
  int32_t Save(const char* filename, const void* data, int32_t width, int32_t height, int32_t bits);

  // Replaces 1-bit data with one byte per pixel (0x00 or 0xFF). Returns 0, or -1 when the
  // image is not 1-bit or memory is short; nothing changes then.
  int32_t Expand1BitTo8Bit();

  // Releases the data by format; the engine is empty afterwards.
  void Close();

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitsPerComponent() const { return bitsPerComponent_; }
  int32_t Components() const { return components_; }
  int32_t BitsPerPixel() const;
  // 3 for 24 and 48 bits per pixel, else 1.
  int32_t ReportedComponents() const;
  void* Data() const { return data_; }
  pixfile::ImageFileType FileType() const { return fileType_; }

 private:
  int32_t OpenBmp(const char* filename, int32_t RGBSequence);
  int32_t OpenTiff(const char* filename, int32_t RGBSequence);

  BmpImage* bmp_ = nullptr;
  void* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerComponent_ = 0;
  int32_t components_ = 1;
  bool ownsData_ = false;
  pixfile::ImageFileType fileType_ = pixfile::kUnknownImageFile;
};
