// The simulated camera's view of CoaXPress control packets, byte by byte as they travel on
// the link (the start and end K-codes are handled by the board): decoding of command packets
// (untagged 0x02 and tagged 0x05) and encoding of acknowledgement packets (0x03 and 0x06).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa_sim::cxp {

// Acknowledgement codes of the CoaXPress standard.
enum class AckCode : uint8_t {
  kSuccess = 0x00,
  kSuccessAfterWait = 0x01,
  kPending = 0x02,
  kWait = 0x04,
  kInvalidAddress = 0x40,
  kInvalidData = 0x41,
  kInvalidOperation = 0x42,
  kWriteToReadOnly = 0x43,
  kReadFromWriteOnly = 0x44,
  kSizeTooLarge = 0x45,
  kIncorrectSize = 0x46,
  kMalformedPacket = 0x47,
  kCrcError = 0x80,
};

struct ControlCommand {
  bool tagged = false;
  uint8_t tag = 0;
  uint8_t opcode = 0;  // 0 read, 1 write
  uint32_t size = 0;   // bytes to read or written
  uint32_t address = 0;
  std::vector<uint8_t> data;  // write payload
};

// Outcome of decoding: the command, or the acknowledgement code that refuses it. A packet
// that is not a control command at all yields neither (the camera ignores it).
struct DecodedCommand {
  std::optional<ControlCommand> command;
  std::optional<AckCode> refusal;
  bool tagged = false;
  uint8_t tag = 0;
};

DecodedCommand DecodeControlCommand(const std::vector<uint8_t>& packet);

// Encodes an acknowledgement: packet type (with the tag when tagged), the code four times,
// the payload size big-endian, the payload and the CRC over code, size and payload.
std::vector<uint8_t> EncodeAck(bool tagged, uint8_t tag, uint8_t code,
                               const std::vector<uint8_t>& payload);

// Encodes a command packet (used by tests and tools that act as a host).
std::vector<uint8_t> EncodeCommand(const ControlCommand& command);

}  // namespace vexa_sim::cxp
