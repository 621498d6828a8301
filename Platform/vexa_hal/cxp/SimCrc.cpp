/*
 * Computes the control-channel CRC one bit at a time.
 */
#include "SimCrc.h"

namespace vexa_sim::cxp {

uint32_t CxpCrc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1) is all ones only when the dropped bit is 1, selecting the polynomial without
    // a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

}  // namespace vexa_sim::cxp
