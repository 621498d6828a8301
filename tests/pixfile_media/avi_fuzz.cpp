// Fuzz target of the AVI reader: any bytes as a file, opened and read frame by frame through
// the exports.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("avi", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
    if (fd >= 0) close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  AviFile* avi = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (IoOpenAVI(&avi, path.c_str(), &width, &height, &bits) == IO_OK) {
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * (bits == 8 ? 1 : 3);
    if (bytes <= (64u << 20)) {
      std::vector<uint8_t> frame(bytes);
      for (int32_t n = 0; n < 64 && IoReadAVIPicture(avi, n, frame.data()) == IO_OK; ++n) {
      }
    }
    IoCloseAVI(avi);
  }
  close(fd);
  return 0;
}
