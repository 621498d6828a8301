// Fuzz target of the raw reader.
#include <cstdio>

#include "fuzz/FuzzReaders.h"
#include "pixfile/pixfilert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = pixfile_fuzz::WriteInput(data, size, ".raw");
  void* pixels = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (IoReadRaw(path.c_str(), &pixels, &width, &height, &bits) == IO_OK) {
    // Touch the last byte: the buffer must hold the whole image.
    volatile uint8_t last =
        static_cast<uint8_t*>(pixels)[IoCalculateBufferSize(width, height, bits) - 1];
    (void)last;
    IoFreeRaw(pixels);
  }
  std::remove(path.c_str());
  return 0;
}
