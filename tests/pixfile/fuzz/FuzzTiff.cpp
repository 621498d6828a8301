// Fuzz target of the TIFF reader. Inputs that declare images above 64 MB are skipped: a valid
// compressed file may decode to any size, which only tests the machine's memory.
#include <tiffio.h>

#include <cstdio>

#include "fuzz/FuzzReaders.h"
#include "pixfile/pixfilert.h"

namespace {

void SilenceLibtiff(const char*, const char*, va_list) {}

bool DeclaresModestImage(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return true;  // the library refuses it on its own
  const uint64_t stripBytes = static_cast<uint64_t>(TIFFStripSize64(tif)) * TIFFNumberOfStrips(tif);
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tif);
  constexpr uint64_t kLimit = 64u << 20;
  return stripBytes <= kLimit && uint64_t{width} * height <= kLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIFFSetErrorHandler(&SilenceLibtiff);
  TIFFSetWarningHandler(&SilenceLibtiff);
  const std::string path = pixfile_fuzz::WriteInput(data, size, ".tif");
  if (DeclaresModestImage(path)) {
    for (int32_t rgbSequence : {0, 1}) {
      void* pixels = nullptr;
      int32_t width = 0, height = 0, bits = 0, samples = 0;
      if (IoReadTiffEx(path.c_str(), &pixels, &width, &height, &bits, &samples, rgbSequence)) {
        const size_t rowBytes = (static_cast<size_t>(width) * bits * samples + 7) / 8;
        volatile uint8_t last = static_cast<uint8_t*>(pixels)[rowBytes * height - 1];
        (void)last;
        IoFreeTiff(pixels);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
