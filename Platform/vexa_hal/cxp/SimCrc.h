// CRC of the CoaXPress control channel as the simulated camera computes it: CRC-32 with
// reflected input and output, polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no final XOR.
// Computed bit by bit so that it shares nothing with the host library's table-driven code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa_sim::cxp {

uint32_t CxpCrc32(const uint8_t* bytes, size_t count);

}  // namespace vexa_sim::cxp
