// Shared part of the readers' fuzz targets: the input becomes a file that the reader opens.
#ifndef PIXFILE_FUZZ_READERS_H
#define PIXFILE_FUZZ_READERS_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pixfile_fuzz {

// A new file holding the input, in the system's temporary folder, under a name made for it; the
// caller removes it. Empty when it cannot be made.
inline std::string WriteInput(const uint8_t* data, size_t size, const char* extension) {
  std::string path = std::string("/tmp/pixfile-fuzz-XXXXXX") + extension;
  const int file = mkstemps(path.data(), static_cast<int>(std::strlen(extension)));
  if (file < 0) return {};
  for (size_t written = 0; written < size;) {
    const ssize_t n = write(file, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(file);
  return path;
}

}  // namespace pixfile_fuzz

#endif  // PIXFILE_FUZZ_READERS_H
