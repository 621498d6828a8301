// Constants and byte helpers of the BMP file layout (little-endian).
#ifndef PIXFILE_BMP_BMPLAYOUT_H
#define PIXFILE_BMP_BMPLAYOUT_H

#include <cstdint>

namespace pixfile::bmp {

inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kMinInfoHeaderSize = 40;
// Largest width or height the reader accepts.
inline constexpr int32_t kMaxDimension = 131072;

inline uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void WriteLe16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes of one stored row: the row's bits rounded up to a multiple of 32.
inline int64_t RowStride(int32_t width, int32_t bits) {
  return (int64_t{width} * bits + 31) / 32 * 4;
}

}  // namespace pixfile::bmp

#endif  // PIXFILE_BMP_BMPLAYOUT_H
