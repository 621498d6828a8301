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
// The input byte that output byte `out` of a run of pixels takes: red and blue change places.
constexpr size_t SwappedSource(size_t out) {
  return out - out % 3 + 2 - out % 3;
}

// The byte shuffle that picks, for 16-byte register `to` of a 48-byte block, the bytes that
// come from input register `from`; the other bytes are zeroed (0x80).
constexpr std::array<uint8_t, 16> BlockShuffle(size_t to, size_t from) {
  std::array<uint8_t, 16> mask{};
  for (size_t j = 0; j < 16; ++j) {
    const size_t source = SwappedSource(16 * to + j);
    mask[j] = source / 16 == from ? static_cast<uint8_t>(source % 16) : uint8_t{0x80};
  }
  return mask;
}

using BlockShuffles = std::array<std::array<std::array<uint8_t, 16>, 3>, 3>;

constexpr BlockShuffles MakeBlockShuffles() {
  BlockShuffles shuffles{};
  for (size_t to = 0; to < 3; ++to) {
    for (size_t from = 0; from < 3; ++from) shuffles[to][from] = BlockShuffle(to, from);
  }
  return shuffles;
}

constexpr BlockShuffles kBlockShuffles = MakeBlockShuffles();

// Sixteen pixels per 48-byte block: each output register gathers its bytes from the three
// input registers. A block is loaded whole before it is stored, so this works in place too,
// and no load reads bytes that a store of the step before has just written.
__attribute__((target("ssse3"))) void CopySwappingRedBlueSsse3(const uint8_t* from, uint8_t* to,
                                                               size_t bytes) {
  __m128i masks[3][3];
  for (size_t out = 0; out < 3; ++out) {
    for (size_t in = 0; in < 3; ++in) {
      masks[out][in] =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlockShuffles[out][in].data()));
    }
  }
  size_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
    const __m128i* source = reinterpret_cast<const __m128i*>(from + i);
    const __m128i block[3] = {_mm_loadu_si128(source), _mm_loadu_si128(source + 1),
                              _mm_loadu_si128(source + 2)};
    auto* target = reinterpret_cast<__m128i*>(to + i);
    for (size_t out = 0; out < 3; ++out) {
      const __m128i gathered = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(block[0], masks[out][0]),
                                                         _mm_shuffle_epi8(block[1], masks[out][1])),
                                            _mm_shuffle_epi8(block[2], masks[out][2]));
      _mm_storeu_si128(target + out, gathered);
    }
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
  // The byte shuffles move sixteen pixels in nine instructions where the bytewise loop takes
  // forty-eight byte moves; the baseline x86-64 target lacks them, so they are chosen at run
  // time.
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
