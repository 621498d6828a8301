#include "pixels/PixelOps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace pixfile {
namespace {

constexpr std::array<uint8_t, 256> MakeBitReversalTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) reversed |= 0x80u >> bit;
    }
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversalTable();

}  // namespace

uint8_t ReverseBits(uint8_t byte) {
  return kBitReversal[byte];
}

void ReverseBitsInPlace(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = kBitReversal[bytes[i]];
}

void SwapRedBlue(void* data, int32_t width, int32_t height, int32_t bitsPerSample) {
  if (data == nullptr || width <= 0 || height <= 0) return;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (bitsPerSample == 8) {
    auto* pixel = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < pixels; ++i, pixel += 3) std::swap(pixel[0], pixel[2]);
  } else if (bitsPerSample == 16) {
    // Through memcpy: the buffer need not be aligned for 16-bit access.
    auto* pixel = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < pixels; ++i, pixel += 6) {
      uint8_t first[2];
      std::memcpy(first, pixel, 2);
      std::memcpy(pixel, pixel + 4, 2);
      std::memcpy(pixel + 4, first, 2);
    }
  }
}

void SwapBytes(uint8_t* buffer, uint32_t i, uint32_t j, int32_t flag) {
  if (flag != 0) std::swap(buffer[i], buffer[j]);
}

void SwapPixels24(uint8_t* buffer, uint32_t i, uint32_t j, int32_t flag) {
  if (flag != 0) {
    std::swap_ranges(buffer + size_t{3} * i, buffer + size_t{3} * i + 3, buffer + size_t{3} * j);
  }
}

void ReverseBytes(uint8_t* row, int32_t length) {
  if (length > 0) std::reverse(row, row + length);
}

void ReverseRow24(uint8_t* row, int32_t pixels) {
  for (int32_t left = 0, right = pixels - 1; left < right; ++left, --right) {
    SwapPixels24(row, static_cast<uint32_t>(left), static_cast<uint32_t>(right), 1);
  }
}

}  // namespace pixfile
