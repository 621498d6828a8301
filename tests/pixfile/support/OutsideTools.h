// Pixels of image files as PIL and ImageMagick read them, and images made by them.
#ifndef PIXFILE_TEST_OUTSIDETOOLS_H
#define PIXFILE_TEST_OUTSIDETOOLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace pixfile_test {

// The pixels of a file as PIL reads it, converted to mode "L" or "RGB", rows top down.
std::vector<uint8_t> PilPixels(const std::string& path, const std::string& mode);

// The pixels of a file as ImageMagick reads it, written as "gray" or "rgb" at 8 bits.
std::vector<uint8_t> MagickPixels(const std::string& path, const std::string& format);

// Saves pixels (PIL's packing for mode) with PIL as format; options go to PIL's save.
void PilSave(const std::string& format, const std::string& mode, int width, int height,
             const std::vector<uint8_t>& pixels, const std::string& path,
             const std::string& options = "");

// Converts pixels given as a binary PGM (channels 1) or PPM (channels 3) with ImageMagick, with
// the options placed before the output name, which carries outputPrefix ("BMP3:").
void MagickConvert(const std::vector<uint8_t>& pixels, int width, int height, int channels,
                   const std::string& options, const std::string& path,
                   const std::string& outputPrefix = "");

// The image with the first and third byte of every 3-byte pixel exchanged.
std::vector<uint8_t> SwapRedBlue(std::vector<uint8_t> pixels);

}  // namespace pixfile_test

#endif  // PIXFILE_TEST_OUTSIDETOOLS_H
