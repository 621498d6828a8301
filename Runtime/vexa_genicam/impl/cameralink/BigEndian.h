// Big-endian values as a GenCP camera keeps them in its memory.
#pragma once

#include <cstdint>

namespace vexa::genicam {

inline uint64_t ReadBigEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

inline void WriteBigEndian(uint64_t value, uint8_t* bytes, int count) {
  for (int i = count - 1; i >= 0; --i, value >>= 8) bytes[i] = static_cast<uint8_t>(value);
}

}  // namespace vexa::genicam
