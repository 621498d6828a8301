#include "pixels/PixelOps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// bytes is a multiple of 3. Each pixel's blue is read before its red is written, so that from
// may be to.
void CopySwappingRedBlueBytewise(const uint8_t* from, uint8_t* to, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 3) {
    const uint8_t blue = from[i];
    to[i] = from[i + 2];
    to[i + 1] = from[i + 1];
    to[i + 2] = blue;
  }
}

#if defined(__x86_64__)
// Five pixels per 16-byte shuffle. The sixteenth byte, the first of the next pixel, is stored
// as it was and rewritten by the next step (or by the bytewise tail); every block is loaded
// before it is stored, so this works in place as well.
__attribute__((target("ssse3"))) void CopySwappingRedBlueSsse3(const uint8_t* from, uint8_t* to,
                                                               size_t bytes) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 16 <= bytes; i += 15) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_shuffle_epi8(block, order));
  }
  CopySwappingRedBlueBytewise(from + i, to + i, bytes - i);
}

bool HasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

}  // namespace

void CopySwappingRedBlue(const uint8_t* from, uint8_t* to, size_t count) {
#if defined(__x86_64__)
  // The byte shuffle moves five pixels in one instruction where the bytewise loop takes fifteen
  // byte moves; the baseline x86-64 target lacks it, so it is chosen at run time.
  static const bool kShuffle = HasSsse3();
  if (kShuffle) {
    CopySwappingRedBlueSsse3(from, to, 3 * count);
    return;
  }
#endif
  CopySwappingRedBlueBytewise(from, to, 3 * count);
}

uint8_t ReverseBits(uint8_t byte) {
  return kBitReversal[byte];
}

void ReverseBitsInPlace(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = kBitReversal[bytes[i]];
}

void SwapRedBlue(void* data, int32_t width, int32_t height, int32_t bitsPerSample) {
  if (data == nullptr || width <= 0 || height <= 0) return;
  SwapRedBluePixels(data, static_cast<size_t>(width) * static_cast<size_t>(height), bitsPerSample);
}

void SwapRedBluePixels(void* data, size_t pixels, int32_t bitsPerSample) {
  if (bitsPerSample == 8) {
    auto* bytes = static_cast<uint8_t*>(data);
    CopySwappingRedBlue(bytes, bytes, pixels);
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
