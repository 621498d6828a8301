// The red/blue exchange of three-byte pixels, copying and in place, for pixel counts around the
// five-pixel blocks of the byte-shuffle path.
#include <gtest/gtest.h>

#include <vector>

#include "pixels/PixelOps.h"

namespace {

std::vector<uint8_t> Swapped(std::vector<uint8_t> pixels) {
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

TEST(PixelOps, CopySwappingRedBlueCopiesAndSwapsInPlace) {
  for (size_t count = 0; count <= 40; ++count) {
    std::vector<uint8_t> pixels(3 * count);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
    const std::vector<uint8_t> expected = Swapped(pixels);

    // One guard byte behind the destination: nothing is written past the last pixel.
    std::vector<uint8_t> copy(pixels.size() + 1, 0xA5);
    pixfile::CopySwappingRedBlue(pixels.data(), copy.data(), count);
    EXPECT_EQ(expected, std::vector<uint8_t>(copy.begin(), copy.end() - 1)) << count;
    EXPECT_EQ(0xA5, copy.back()) << count;

    pixfile::CopySwappingRedBlue(pixels.data(), pixels.data(), count);
    EXPECT_EQ(expected, pixels) << count;
  }
}

}  // namespace
