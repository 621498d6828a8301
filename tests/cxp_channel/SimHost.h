// Helpers for tests that talk to the simulated camera as a host would, byte by byte.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SimCamera.h"
#include "SimControlPacket.h"

namespace cxp_test {

using vexa_sim::cxp::ControlCommand;

inline std::vector<uint8_t> BigEndian(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline ControlCommand Read(uint32_t address, uint32_t size) {
  ControlCommand c;
  c.opcode = 0;
  c.address = address;
  c.size = size;
  return c;
}

inline ControlCommand Write(uint32_t address, std::vector<uint8_t> data) {
  ControlCommand c;
  c.opcode = 1;
  c.address = address;
  c.size = static_cast<uint32_t>(data.size());
  c.data = std::move(data);
  return c;
}

// A decoded acknowledgement as seen on the wire (untagged), its CRC checked with zlib.
struct Ack {
  uint8_t code = 0xFF;
  std::vector<uint8_t> payload;
  bool crcOk = false;
};

inline Ack ParseAck(const std::vector<uint8_t>& bytes) {
  Ack ack;
  const size_t start = bytes.at(0) == 0x06 ? 8 : 4;
  ack.code = bytes.at(start);
  const size_t size = (bytes.at(start + 4) << 24) | (bytes.at(start + 5) << 16) |
                      (bytes.at(start + 6) << 8) | bytes.at(start + 7);
  if (bytes.size() != start + 8 + size + 4) return ack;
  ack.payload.assign(bytes.begin() + start + 8, bytes.begin() + start + 8 + size);
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0L, bytes.data() + start, 8 + size)) ^ 0xFFFFFFFFu;
  const size_t at = start + 8 + size;
  ack.crcOk = crc == (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                      (uint32_t{bytes[at + 3]} << 24));
  return ack;
}

// Sends one command and returns the camera's final acknowledgement.
inline Ack Exchange(vexa_sim::cxp::SimCamera& camera, const ControlCommand& command,
                    uint32_t link = 0) {
  const auto acks = camera.HandleCommand(link, vexa_sim::cxp::EncodeCommand(command));
  if (acks.empty()) return Ack{};
  return ParseAck(acks.back().bytes);
}

inline uint32_t Value(const Ack& ack) {
  uint32_t v = 0;
  for (uint8_t b : ack.payload) v = (v << 8) | b;
  return v;
}

}  // namespace cxp_test
