// Writes the applet's hardware image: the design profile with its includes expanded, a NUL byte
// and deterministic filler up to the image's fixed size.
//
//   MakeKelImage <design file> <output file> <size in bytes>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int kMaxIncludeDepth = 8;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Statements that describe the design itself: they belong to the outermost file, so an
// included design contributes only its registers, events and operators.
bool DescribesTheDesign(const std::string& keyword) {
  return keyword == "design" || keyword == "version" || keyword == "type" || keyword == "boards";
}

// Appends the file's lines to *out, each include statement replaced by the included file.
bool Expand(const std::string& path, int depth, std::string* out) {
  if (depth > kMaxIncludeDepth) {
    std::cerr << path << ": includes nest too deep\n";
    return false;
  }
  std::ifstream file(path);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    return false;
  }
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string keyword;
    std::string included;
    if (words >> keyword && keyword == "include" && words >> included) {
      if (!Expand(FolderOf(path) + "/" + included, depth + 1, out)) return false;
      continue;
    }
    if (depth > 0 && DescribesTheDesign(keyword)) continue;
    *out += line;
    *out += '\n';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: MakeKelImage <design> <output> <size>\n";
    return 2;
  }
  const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
  std::string image;
  if (!Expand(argv[1], 0, &image)) return 1;
  image += '\0';
  if (image.size() > size) {
    std::cerr << "the profile does not fit into " << size << " bytes\n";
    return 1;
  }
  // Filler: a fixed linear congruential sequence, so every build writes the same bytes.
  std::uint32_t state = 0x4B454C31u;
  image.reserve(size);
  while (image.size() < size) {
    state = state * 1664525u + 1013904223u;
    image += static_cast<char>(state >> 24);
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(image.data(), static_cast<std::streamsize>(image.size()));
  return output ? 0 : 1;
}
