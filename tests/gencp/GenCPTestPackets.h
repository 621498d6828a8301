// Camera-side packets for the tests, built from their wire bytes through the parser.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GenCP/GenCPPacket.h"
#include "GenCP/ReceiveRing.h"

namespace gencp_test {

using namespace vexa::genicam;

// Appends the value big-endian, high byte first: 0x1234 becomes 0x12 then 0x34.
inline void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

// The wire bytes of a camera packet with both checksums.
inline std::vector<uint8_t> AckBytes(uint16_t cmd, uint16_t status, uint16_t id,
                                     const std::vector<uint8_t>& payload) {
  // The header layout is preamble 0x01 0x00, CCD at bytes 2-3, SCD at 4-5, channel id at 6-7, then
  // status at 8, command at 10, payload length at 12 and request id at 14. The payload starts at
  // 16. The checksum bytes stay zero until they are filled in below.
  std::vector<uint8_t> bytes = {0x01, 0x00, 0, 0, 0, 0, 0, 0};
  Put16(bytes, status);
  Put16(bytes, cmd);
  Put16(bytes, static_cast<uint16_t>(payload.size()));
  Put16(bytes, id);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // The CCD covers the 10 header bytes from the channel id through the request id (bytes 6 to 15).
  // The SCD covers from byte 6 through the end of the payload, so neither range includes the
  // checksum fields themselves.
  const uint16_t ccd = GenCPPacket::Checksum(&bytes[6], 10);
  const uint16_t scd = GenCPPacket::Checksum(&bytes[6], bytes.size() - 6);
  bytes[2] = static_cast<uint8_t>(ccd >> 8);
  bytes[3] = static_cast<uint8_t>(ccd);
  bytes[4] = static_cast<uint8_t>(scd >> 8);
  bytes[5] = static_cast<uint8_t>(scd);
  return bytes;
}

inline std::vector<uint8_t> ReadAckBytes(uint16_t id, const std::vector<uint8_t>& data,
                                         uint16_t status = 0) {
  return AckBytes(kGenCPReadMemAck, status, id, data);
}

inline std::vector<uint8_t> WriteAckBytes(uint16_t id, uint16_t written, uint16_t status = 0) {
  // The WriteMem acknowledge payload is two zero bytes, then the written count big-endian.
  return AckBytes(kGenCPWriteMemAck, status, id,
                  {0, 0, static_cast<uint8_t>(written >> 8), static_cast<uint8_t>(written)});
}

inline std::vector<uint8_t> PendingAckBytes(uint16_t id, uint16_t ms) {
  // The PendingAck payload is two zero bytes, then the wait in milliseconds big-endian.
  return AckBytes(kGenCPPendingAck, 0, id,
                  {0, 0, static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(ms)});
}

// The packet the receive path makes of bytes, in the class of its command id.
template <typename Packet>
std::shared_ptr<Packet> Received(const std::vector<uint8_t>& bytes) {
  // Parse gets the bytes from a ring, as on the receive path. static_pointer_cast does no check,
  // so the caller must name the class that matches the command id in the bytes. A null result from
  // Parse stays null.
  ReceiveRing ring;
  ring.Append(bytes.data(), bytes.size());
  return std::static_pointer_cast<Packet>(GenCPPacket::Parse(ring));
}

// A command packet as the host put it on the wire.
struct SentCommand {
  uint16_t command = 0;
  uint16_t flags = 0;
  uint16_t id = 0;
  uint64_t address = 0;
  uint16_t readLength = 0;    // ReadMem
  std::vector<uint8_t> data;  // WriteMem
};

// Reads a big-endian 16-bit value from two bytes.
inline uint16_t Get16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// A host command has flags where an acknowledge has its status (offset 8). The address is up to
// eight big-endian bytes from offset 16. A ReadMem carries its read length at 26, after two bytes
// at 24. WriteMem data runs from 24 to the end. For the ReadMem image in PacketTest, this gives
// address 0x1D8 and read length 8.
inline SentCommand DecodeCommand(const uint8_t* bytes, size_t size) {
  SentCommand command;
  command.flags = Get16(bytes + 8);
  command.command = Get16(bytes + 10);
  command.id = Get16(bytes + 14);
  for (size_t i = 16; i < 24 && i < size; ++i) command.address = command.address << 8 | bytes[i];
  if (command.command == kGenCPReadMem && size >= 28) command.readLength = Get16(bytes + 26);
  if (command.command == kGenCPWriteMem && size > 24) command.data.assign(bytes + 24, bytes + size);
  return command;
}

}  // namespace gencp_test
