// Helpers shared by the sequence, AVI and image-engine tests: a scratch folder, whole-file
// reads, outside tools and test pictures.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace media_test {

// A fresh folder for one test, removed afterwards.
class ScratchDir {
 public:
  // A folder under base, by default the build folder.
  explicit ScratchDir(std::filesystem::path base = DefaultBase()) {
    std::string pattern = (base / "pixfile_media_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a folder from " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  static std::filesystem::path DefaultBase() {
    const char* base = std::getenv("VEXA_BINARY_DIR");
    return base != nullptr ? base : "/tmp";
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
         uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

inline void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Runs a shell command and returns its standard output; *status receives the exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

// A picture whose bytes depend on its number and position, so that misplaced bytes show.
inline std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> picture(bytes);
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : picture) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return picture;
}

// Rows of a frame in the opposite order.
inline std::vector<uint8_t> Flipped(const std::vector<uint8_t>& frame, size_t rowBytes) {
  std::vector<uint8_t> flipped(frame.size());
  const size_t rows = frame.size() / rowBytes;
  for (size_t r = 0; r < rows; ++r) {
    std::memcpy(&flipped[r * rowBytes], &frame[(rows - 1 - r) * rowBytes], rowBytes);
  }
  return flipped;
}

// The frames ffmpeg decodes from path, in pixel format pixFmt, each frameBytes long (the part of
// a frame ffmpeg writes beyond that, a palette, is dropped); *status receives ffmpeg's exit
// status.
inline std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string& path, const char* pixFmt,
                                                      size_t frameBytes, size_t strideBytes,
                                                      int* status) {
  ScratchDir dir;
  const std::string out = dir.File("frames.raw");
  RunCommand(
      "ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt " + pixFmt + " '" + out + "'",
      status);
  const std::vector<uint8_t> all = ReadAll(out);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frameBytes <= all.size(); at += strideBytes) {
    frames.emplace_back(all.begin() + static_cast<long>(at),
                        all.begin() + static_cast<long>(at + frameBytes));
  }
  return frames;
}

// True when a thread of this process carries the name.
inline bool HasThreadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) return true;
  }
  return false;
}

}  // namespace media_test
