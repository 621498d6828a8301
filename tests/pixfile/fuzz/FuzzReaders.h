// Shared part of the readers' fuzz targets: the input becomes a file that the reader opens.
#ifndef PIXFILE_FUZZ_READERS_H
#define PIXFILE_FUZZ_READERS_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace pixfile_fuzz {

// A file holding the input, in the system's temporary folder, named for this process.
inline std::string WriteInput(const uint8_t* data, size_t size, const char* extension) {
  const std::string path =
      "/tmp/pixfile-fuzz-" + std::to_string(static_cast<long>(getpid())) + extension;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  return path;
}

}  // namespace pixfile_fuzz

#endif  // PIXFILE_FUZZ_READERS_H
