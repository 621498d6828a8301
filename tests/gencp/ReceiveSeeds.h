// The seed corpus of the receive fuzz target and the way the target feeds an input to a
// connection. An input is a burst-length byte followed by the bytes the camera sends; a read
// and a write request wait for the request ids 1 and 2. The seeds carry the checksums of the
// packet helpers, so the receive path passes them on to the dispatcher.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "GenCPTestPackets.h"

namespace gencp_test {

constexpr uint16_t kSeedReadId = 1;
constexpr uint16_t kSeedWriteId = 2;

struct ReceiveSeed {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The burst byte followed by the parts. Sized once and filled in place: GCC 12 at -O3 takes
// appending to a one-byte vector for an overflow (-Warray-bounds).
inline std::vector<uint8_t> SeedBytes(uint8_t burst,
                                      std::initializer_list<std::vector<uint8_t>> parts) {
  size_t size = 1;
  for (const auto& part : parts) size += part.size();
  std::vector<uint8_t> bytes(size);
  bytes[0] = burst;
  auto end = bytes.begin() + 1;
  for (const auto& part : parts) end = std::copy(part.begin(), part.end(), end);
  return bytes;
}

inline std::vector<ReceiveSeed> ReceiveSeeds() {
  return {
      {"readmemack", SeedBytes(0x10, {ReadAckBytes(kSeedReadId, {0xDE, 0xAD, 0xBE, 0xEF})})},
      {"pendingack", SeedBytes(0x01, {PendingAckBytes(kSeedReadId, 2000)})},
      {"pending_then_writememack",
       SeedBytes(0x07, {PendingAckBytes(kSeedWriteId, 500), WriteAckBytes(kSeedWriteId, 4)})},
      {"stray_then_event", SeedBytes(0x03, {{0x55}, AckBytes(kGenCPEvent, 0, kSeedReadId, {})})},
      {"stray_then_writememack", SeedBytes(0x15, {{0x55, 0x01}, WriteAckBytes(kSeedWriteId, 4)})},
  };
}

// Appends the input's bytes to the connection's receive ring in bursts (the first byte sets
// their length, 1 to 64) and parses the ring after each, as the receive thread does.
inline void ReplayInBursts(GenCPConnection& connection, const uint8_t* data, size_t size) {
  const size_t burst = size > 0 ? data[0] % 64 + 1 : 1;
  for (size_t offset = 1; offset < size; offset += burst) {
    const size_t count = std::min(burst, size - offset);
    connection.WithReceiveRing([&](ReceiveRing& ring) {
      ring.Append(data + offset, count);
      try {
        connection.ParseReceivedData(ring);
      } catch (const gencp_error&) {
        // An undeliverable packet ends the pass; the receive loop goes on.
      }
    });
  }
}

}  // namespace gencp_test
