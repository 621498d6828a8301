/*
 * Drives the outside reference tools as shell commands through Run. The Python helper script named
 * by ImageTool serves PilPixels and PilSave, and the convert binary serves MagickPixels and
 * MagickConvert. Pixels reach a tool as a file written beside the target path, and results come
 * back on the command's standard output. RunChecked turns a nonzero exit into an exception, while
 * the two readers answer an empty vector instead.
 */
#include "support/OutsideTools.h"

#include <stdexcept>
#include <utility>

#include "support/PixfileTestSupport.h"

namespace pixfile_test {
namespace {

// Each pair of hex digits becomes one byte, and a lone trailing digit is dropped, so "0aff1" gives
// {0x0A, 0xFF}.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

void RunChecked(const std::string& command) {
  int status = -1;
  Run(command, &status);
  if (status != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

std::vector<uint8_t> PilPixels(const std::string& path, const std::string& mode) {
  int status = -1;
  const std::string output = Run(ImageTool() + " pixels '" + path + "' " + mode, &status);
  if (status != 0) return {};
  // The script's first output line is not pixel data. When no newline is found, npos + 1 wraps to
  // 0 and the whole output is taken as hex.
  const size_t lineEnd = output.find('\n');
  std::string hex = output.substr(lineEnd + 1);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return FromHex(hex);
}

std::vector<uint8_t> MagickPixels(const std::string& path, const std::string& format) {
  int status = -1;
  const std::string output =
      Run(std::string(kConvert) + " '" + path + "' -depth 8 " + format + ":-", &status);
  if (status != 0) return {};
  // The output is the raw 8-bit samples themselves, so it is copied byte for byte.
  return std::vector<uint8_t>(output.begin(), output.end());
}

void PilSave(const std::string& format, const std::string& mode, int width, int height,
             const std::vector<uint8_t>& pixels, const std::string& path,
             const std::string& options) {
  // The pixels reach the script through a side file named after the target with ".pixels"
  // appended, and that file is left in place.
  const std::string raw = path + ".pixels";
  WriteBytes(raw, pixels);
  RunChecked(ImageTool() + " save " + format + " " + mode + " " + std::to_string(width) + " " +
             std::to_string(height) + " '" + raw + "' '" + path + "' " + options);
}

void MagickConvert(const std::vector<uint8_t>& pixels, int width, int height, int channels,
                   const std::string& options, const std::string& path,
                   const std::string& outputPrefix) {
  // For a gray 5 x 3 image the header is "P5\n5 3\n255\n" followed by 15 pixel bytes. Any channels
  // value other than 1 gets the P6 colour header.
  const std::string header = std::string(channels == 1 ? "P5" : "P6") + "\n" +
                             std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> netpbm(header.begin(), header.end());
  netpbm.insert(netpbm.end(), pixels.begin(), pixels.end());
  const std::string source = path + (channels == 1 ? ".pgm" : ".ppm");
  WriteBytes(source, netpbm);
  // outputPrefix is glued directly before the output path, so a prefix such as "BMP3:" selects
  // convert's output format for that file.
  RunChecked(std::string(kConvert) + " '" + source + "' " + options + " '" + outputPrefix + path +
             "'");
}

std::vector<uint8_t> SwapRedBlue(std::vector<uint8_t> pixels) {
  // Only whole 3-byte groups are swapped. For 7 bytes, 0 and 2 and then 3 and 5 are exchanged, and
  // byte 6 stays.
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

}  // namespace pixfile_test
