// GenCP packets as they travel on the Camera Link serial line: a 16-byte big-endian header
// (preamble, two checksums, channel id, flags or status, command id, payload length, request id)
// followed by at most 496 payload bytes. The buffer holds the wire bytes; every accessor converts
// between host order and big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::genicam {

class ReceiveRing;

// Command ids of the packets this host sends and receives.
constexpr uint16_t kGenCPReadMem = 0x0800;
constexpr uint16_t kGenCPReadMemAck = 0x0801;
constexpr uint16_t kGenCPWriteMem = 0x0802;
constexpr uint16_t kGenCPWriteMemAck = 0x0803;
constexpr uint16_t kGenCPPendingAck = 0x0805;
constexpr uint16_t kGenCPEvent = 0x0C00;
constexpr uint16_t kGenCPEventAck = 0x0C01;

// Flag bits of a command.
constexpr uint16_t kGenCPFlagAckRequest = 0x4000;
constexpr uint16_t kGenCPFlagResend = 0x8000;

constexpr uint16_t kGenCPPreamble = 0x0100;
constexpr size_t kGenCPHeaderSize = 16;
constexpr size_t kGenCPMaxPacketSize = 512;
constexpr size_t kGenCPMaxPayload = kGenCPMaxPacketSize - kGenCPHeaderSize;

class GenCPPacket {
 public:
  // A packet of size bytes (16 to 512) with the header defaults: preamble 0x0100, checksums,
  // channel id, flags, command id and request id 0, length size - 16. Throws
  // std::length_error for a size outside that range.
  explicit GenCPPacket(uint16_t size);
  virtual ~GenCPPacket() = default;

  // A packet holding every byte waiting in ring (oldest first; the ring is not changed). Empty
  // when fewer than 16 bytes wait or the length field announces more than 496 payload bytes.
  // The size is the number of waiting bytes, which may exceed 16 + length when the next
  // packet's first bytes have arrived too. The object's class is the packet class of its
  // command id (a plain GenCPPacket for other ids), so it may be cast down to that class.
  static std::shared_ptr<GenCPPacket> Parse(const ReceiveRing& ring);

  // The Internet checksum (RFC 1071) of count bytes read as big-endian 16-bit words; an odd
  // last byte is the high byte of a zero-padded word.
  static uint16_t Checksum(const uint8_t* data, size_t count);

  uint16_t GetPreamble() const { return ReadField16(0); }
  void SetPreamble(uint16_t value) { WriteField16(0, value); }
  void SetCcdChecksum(uint16_t value) { WriteField16(2, value); }
  void SetScdChecksum(uint16_t value) { WriteField16(4, value); }
  void SetChannelId(uint16_t value) { WriteField16(6, value); }
  // The flags of a command; the same field is the status of an acknowledgement.
  uint16_t GetFlags() const { return ReadField16(8); }
  uint16_t GetStatus() const { return ReadField16(8); }
  void SetFlags(uint16_t value) { WriteField16(8, value); }
  void AddFlags(uint16_t bits) { WriteField16(8, GetFlags() | bits); }
  uint16_t GetCommandId() const { return ReadField16(10); }
  void SetCommandId(uint16_t value) { WriteField16(10, value); }
  uint16_t GetLength() const { return ReadField16(12); }
  void SetLength(uint16_t value) { WriteField16(12, value); }
  uint16_t GetRequestId() const { return ReadField16(14); }
  void SetRequestId(uint16_t value) { WriteField16(14, value); }

  uint16_t GetSize() const { return static_cast<uint16_t>(bytes_.size()); }
  bool IsResend() const { return (GetFlags() & kGenCPFlagResend) != 0; }
  bool IsReadMem() const { return GetCommandId() == kGenCPReadMem; }
  bool IsReadMemAck() const { return GetCommandId() == kGenCPReadMemAck; }
  bool IsWriteMem() const { return GetCommandId() == kGenCPWriteMem; }
  bool IsWriteMemAck() const { return GetCommandId() == kGenCPWriteMemAck; }
  bool IsPendingAck() const { return GetCommandId() == kGenCPPendingAck; }
  bool IsEvent() const { return GetCommandId() == kGenCPEvent; }
  bool IsEventAck() const { return GetCommandId() == kGenCPEventAck; }

  // Rewrites both checksums from the current contents: CCD over bytes 6 to 15, SCD over bytes
  // 6 to the end.
  void UpdateChecksums();
  // Brings the checksums up to date and returns the GetSize() wire bytes.
  const uint8_t* GetBuffer();

  // The header as eight log lines, each ended by "\n": raw (wire bytes read little-endian) and
  // value (big-endian) in lowercase hexadecimal, the request id in decimal.
  std::string Dump() const;

 protected:
  // A field outside the buffer reads as 0 and is not written, so the accessors of every packet
  // class are safe on a received packet of any size.
  uint16_t ReadField16(size_t offset) const;
  void WriteField16(size_t offset, uint16_t value);
  void WriteField64(size_t offset, uint64_t value);
  // The bytes from offset on; null when offset lies beyond the buffer.
  uint8_t* BytesAt(size_t offset);
  const uint8_t* BytesAt(size_t offset) const;

 private:
  std::vector<uint8_t> bytes_;
};

// ReadMem: 64-bit address at offset 16, reserved 16 bits, 16-bit read length at offset 26.
class GenCPReadPacket : public GenCPPacket {
 public:
  using GenCPPacket::GenCPPacket;
  // A 28-byte ReadMem packet; the caller sets address and read length.
  static std::shared_ptr<GenCPReadPacket> Create();
  void SetAddress(uint64_t address) { WriteField64(16, address); }
  void SetReadLength(uint16_t length) { WriteField16(26, length); }
};

// WriteMem: 64-bit address at offset 16, the data from offset 24.
class GenCPWritePacket : public GenCPPacket {
 public:
  using GenCPPacket::GenCPPacket;
  // The largest data length of one WriteMem packet.
  static constexpr uint16_t kMaxDataLength = kGenCPMaxPayload - 8;
  // A WriteMem packet for dataLength bytes (at most kMaxDataLength, else std::length_error),
  // address 0; the caller sets the address and copies the data to GetData().
  static std::shared_ptr<GenCPWritePacket> Create(uint16_t dataLength);
  void SetAddress(uint64_t address) { WriteField64(16, address); }
  uint8_t* GetData() { return BytesAt(24); }
};

// Accessors of the acknowledgements; they read fixed offsets and so work on any packet.
class GenCPReadAckPacket : public GenCPPacket {
 public:
  using GenCPPacket::GenCPPacket;
  // The bytes read, at offset 16; their number is GetLength(), bounded by GetDataSize().
  const uint8_t* GetData() const { return BytesAt(16); }
  // The number of payload bytes the buffer actually holds.
  size_t GetDataSize() const { return GetSize() > 16 ? GetSize() - 16u : 0u; }
};

class GenCPWriteAckPacket : public GenCPPacket {
 public:
  using GenCPPacket::GenCPPacket;
  uint16_t GetLengthWritten() const { return ReadField16(18); }
};

class GenCPPendingAckPacket : public GenCPPacket {
 public:
  using GenCPPacket::GenCPPacket;
  // Milliseconds the camera needs before it answers.
  uint16_t GetTimeout() const { return ReadField16(18); }
};

}  // namespace vexa::genicam
