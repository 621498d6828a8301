// Fuzz target of the BMP reader.
#include <cstdio>

#include "fuzz/FuzzReaders.h"
#include "pixfile/pixfilert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = pixfile_fuzz::WriteInput(data, size, ".bmp");
  unsigned char* pixels = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (BmpImage* image = IoReadBmp(path.c_str(), &pixels, &width, &height, &bits)) {
    // The handed-out pixels must hold the whole image.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bits) / 8;
    const size_t bytes = rowBytes * static_cast<size_t>(height);
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum = sum + pixels[i];
    IoCloseBmp(image);
  }
  std::remove(path.c_str());
  return 0;
}
