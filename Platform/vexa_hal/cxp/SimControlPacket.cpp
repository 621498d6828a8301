/*
 * Decodes command packets and encodes acknowledgement and command packets, byte for byte as they
 * travel between the K-codes. DecodeControlCommand checks in a fixed order: a repeated packet
 * type, the repeated tag, the minimum length, the CRC, the opcode, then the payload size. The
 * first check that fails decides the refusal code. The encoders share the helpers below, so the
 * bytes they build follow the same layout the decoder reads.
 */
#include "SimControlPacket.h"

#include "SimCrc.h"

namespace vexa_sim::cxp {
namespace {

constexpr uint8_t kUntaggedCommand = 0x02;
constexpr uint8_t kTaggedCommand = 0x05;
constexpr uint8_t kUntaggedAck = 0x03;
constexpr uint8_t kTaggedAck = 0x06;

// True only when the four bytes at `at` are all equal, e.g. 05 05 05 05 gives 5; a packet too
// short to hold them returns false before reading any byte.
bool Repeated(const std::vector<uint8_t>& bytes, size_t at, uint8_t* value) {
  if (bytes.size() < at + 4) return false;
  for (size_t i = 1; i < 4; ++i) {
    if (bytes[at + i] != bytes[at]) return false;
  }
  *value = bytes[at];
  return true;
}

uint32_t ReadBigEndian(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | bytes[at + i];
  return v;
}

void AppendBigEndian(std::vector<uint8_t>* out, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The CRC goes out low byte first, the order in which DecodeControlCommand reassembles it.
void AppendCrc(std::vector<uint8_t>* out, size_t from) {
  const uint32_t crc = CxpCrc32(out->data() + from, out->size() - from);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

void AppendRepeated(std::vector<uint8_t>* out, uint8_t value) {
  out->insert(out->end(), 4, value);
}

}  // namespace

DecodedCommand DecodeControlCommand(const std::vector<uint8_t>& packet) {
  DecodedCommand result;
  uint8_t type = 0;
  // Anything that is not a repeated command type returns with neither a command nor a refusal, so
  // the camera ignores it.
  if (!Repeated(packet, 0, &type) || (type != kUntaggedCommand && type != kTaggedCommand)) {
    return result;
  }
  size_t body = 4;
  if (type == kTaggedCommand) {
    // Set before the tag check so that a refusal acknowledgement can still be tagged.
    result.tagged = true;
    if (!Repeated(packet, 4, &result.tag)) {
      result.refusal = AckCode::kMalformedPacket;
      return result;
    }
    body = 8;
  }
  // opcode, 24-bit size, 32-bit address, payload, CRC
  if (packet.size() < body + 12) {
    // The 12 bytes are opcode 1, size 3, address 4 and CRC 4, so the shortest untagged read is 4 +
    // 12 = 16 bytes.
    result.refusal = AckCode::kMalformedPacket;
    return result;
  }
  const size_t crcAt = packet.size() - 4;
  const uint32_t crc = packet[crcAt] | (packet[crcAt + 1] << 8) | (packet[crcAt + 2] << 16) |
                       (uint32_t{packet[crcAt + 3]} << 24);
  // The CRC covers the opcode through the payload, not the packet type or tag.
  if (CxpCrc32(packet.data() + body, crcAt - body) != crc) {
    result.refusal = AckCode::kCrcError;
    return result;
  }
  ControlCommand command;
  command.tagged = result.tagged;
  command.tag = result.tag;
  command.opcode = packet[body];
  command.size = ReadBigEndian(packet, body + 1, 3);
  command.address = ReadBigEndian(packet, body + 4, 4);
  // A tagged 4-byte write is 24 bytes: body 8, crcAt 20, so the payload is 20 - 16 = 4.
  const size_t payload = crcAt - (body + 8);
  // This comes after the CRC check, so a damaged opcode byte is reported as a CRC error.
  if (command.opcode > 1) {
    result.refusal = AckCode::kInvalidOperation;
    return result;
  }
  // A read carries no payload, and a write's payload must match its size field exactly.
  if ((command.opcode == 0 && payload != 0) || (command.opcode == 1 && payload != command.size)) {
    result.refusal = AckCode::kIncorrectSize;
    return result;
  }
  command.data.assign(packet.begin() + static_cast<long>(body + 8),
                      packet.begin() + static_cast<long>(crcAt));
  result.command = std::move(command);
  return result;
}

std::vector<uint8_t> EncodeAck(bool tagged, uint8_t tag, uint8_t code,
                               const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  AppendRepeated(&out, tagged ? kTaggedAck : kUntaggedAck);
  if (tagged) AppendRepeated(&out, tag);
  // The acknowledgement CRC starts after the type and tag, covering the code, size and payload.
  const size_t crcFrom = out.size();
  AppendRepeated(&out, code);
  AppendBigEndian(&out, static_cast<uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  AppendCrc(&out, crcFrom);
  return out;
}

std::vector<uint8_t> EncodeCommand(const ControlCommand& command) {
  std::vector<uint8_t> out;
  AppendRepeated(&out, command.tagged ? kTaggedCommand : kUntaggedCommand);
  if (command.tagged) AppendRepeated(&out, command.tag);
  const size_t crcFrom = out.size();
  out.push_back(command.opcode);
  // Commands carry a 3-byte size, while acknowledgements use 4 bytes.
  AppendBigEndian(&out, command.size, 3);
  AppendBigEndian(&out, command.address, 4);
  out.insert(out.end(), command.data.begin(), command.data.end());
  AppendCrc(&out, crcFrom);
  return out;
}

}  // namespace vexa_sim::cxp
