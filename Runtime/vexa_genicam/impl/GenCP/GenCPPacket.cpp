/*
 * Builds, checks and parses GenCP packets whose buffer holds the big-endian wire bytes. Outgoing
 * packets start from the constructor's header defaults, and GetBuffer refreshes both checksums
 * just before the bytes are handed out. Parse copies everything waiting in a receive ring into an
 * object of the class its command id names, so the receive path can cast it down. The field
 * helpers ignore offsets beyond the buffer, reading 0 there instead.
 */
#include "GenCP/GenCPPacket.h"

#include <sstream>
#include <stdexcept>

#include "GenCP/ReceiveRing.h"

namespace vexa::genicam {

namespace {

// The packet class that a received packet of this command id is read through.
std::shared_ptr<GenCPPacket> MakeReceivedPacket(uint16_t commandId, uint16_t size) {
  // Any id not listed here, events included, yields a plain GenCPPacket.
  switch (commandId) {
    case kGenCPReadMem:
      return std::make_shared<GenCPReadPacket>(size);
    case kGenCPReadMemAck:
      return std::make_shared<GenCPReadAckPacket>(size);
    case kGenCPWriteMem:
      return std::make_shared<GenCPWritePacket>(size);
    case kGenCPWriteMemAck:
      return std::make_shared<GenCPWriteAckPacket>(size);
    case kGenCPPendingAck:
      return std::make_shared<GenCPPendingAckPacket>(size);
    default:
      return std::make_shared<GenCPPacket>(size);
  }
}

}  // namespace

GenCPPacket::GenCPPacket(uint16_t size) {
  if (size < kGenCPHeaderSize || size > kGenCPMaxPacketSize) {
    throw std::length_error("GenCP packet size out of range");
  }
  bytes_.assign(size, 0);
  SetPreamble(kGenCPPreamble);
  SetLength(static_cast<uint16_t>(size - kGenCPHeaderSize));
}

std::shared_ptr<GenCPPacket> GenCPPacket::Parse(const ReceiveRing& ring) {
  if (ring.Size() < kGenCPHeaderSize) return nullptr;
  uint8_t header[kGenCPHeaderSize];
  ring.CopyTo(header, kGenCPHeaderSize);
  // The length sits big-endian in bytes 12 and 13: 0x01 0xF0 gives 496, the largest accepted,
  // while 497 returns empty.
  const uint16_t length = static_cast<uint16_t>((header[12] << 8) | header[13]);
  if (length > kGenCPMaxPayload) return nullptr;
  const uint16_t commandId = static_cast<uint16_t>((header[10] << 8) | header[11]);
  // The packet takes every waiting byte, not just 16 + length; the caller cuts it at the length
  // field.
  auto packet = MakeReceivedPacket(commandId, static_cast<uint16_t>(ring.Size()));
  ring.CopyTo(packet->bytes_.data(), ring.Size());
  return packet;
}

uint16_t GenCPPacket::Checksum(const uint8_t* data, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < count; i += 2)
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as a high byte: AA BB CC sums 0xAABB + 0xCC00.
  if (count % 2 != 0) sum += static_cast<uint32_t>(data[count - 1]) << 8;
  // Folding twice catches the carry of the first fold: 0x1FFFF folds to 0x10000, then to 0x0001,
  // and its complement is 0xFFFE.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<uint16_t>(~sum);
}

void GenCPPacket::UpdateChecksums() {
  // Both sums start at byte 6, after the checksum fields, so writing the checksums leaves the sums
  // unchanged.
  SetCcdChecksum(Checksum(BytesAt(6), 10));
  SetScdChecksum(Checksum(BytesAt(6), bytes_.size() - 6));
}

const uint8_t* GenCPPacket::GetBuffer() {
  UpdateChecksums();
  return bytes_.data();
}

std::string GenCPPacket::Dump() const {
  const auto raw = [this](size_t offset) {
    // Raw reads the two wire bytes little-endian: preamble bytes 01 00 print raw 1 beside the
    // value 100.
    return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  };
  std::ostringstream text;
  text << std::hex;
  text << " preamble raw: " << raw(0) << " -> " << GetPreamble() << "\n";
  text << " CCD_CRC " << raw(2) << "\n";
  text << " SCD_CRC " << raw(4) << "\n";
  text << " channel_id " << raw(6) << "\n";
  text << " flags " << raw(8) << " -> " << GetFlags() << "\n";
  text << " cmd " << raw(10) << "\n";
  text << " length " << raw(12) << " -> " << GetLength() << "\n";
  text << std::dec << " id " << GetRequestId() << "\n";
  return text.str();
}

uint16_t GenCPPacket::ReadField16(size_t offset) const {
  if (offset + 2 > bytes_.size()) return 0;
  return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
}

void GenCPPacket::WriteField16(size_t offset, uint16_t value) {
  if (offset + 2 > bytes_.size()) return;
  bytes_[offset] = static_cast<uint8_t>(value >> 8);
  bytes_[offset + 1] = static_cast<uint8_t>(value);
}

void GenCPPacket::WriteField64(size_t offset, uint64_t value) {
  if (offset + 8 > bytes_.size()) return;
  for (size_t i = 0; i < 8; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

uint8_t* GenCPPacket::BytesAt(size_t offset) {
  // An offset equal to the size gives the end pointer (zero bytes there); only an offset beyond it
  // gives null.
  return offset <= bytes_.size() ? bytes_.data() + offset : nullptr;
}

const uint8_t* GenCPPacket::BytesAt(size_t offset) const {
  return offset <= bytes_.size() ? bytes_.data() + offset : nullptr;
}

std::shared_ptr<GenCPReadPacket> GenCPReadPacket::Create() {
  // 28 bytes are the 16-byte header, an 8-byte address, 2 reserved bytes and the 2-byte read
  // length, so the length field is 12.
  auto packet = std::make_shared<GenCPReadPacket>(28);
  packet->SetCommandId(kGenCPReadMem);
  return packet;
}

std::shared_ptr<GenCPWritePacket> GenCPWritePacket::Create(uint16_t dataLength) {
  if (dataLength > kMaxDataLength) throw std::length_error("GenCP write data too long");
  // 24 bytes are the header plus the address; 488 data bytes make the 512-byte maximum.
  auto packet = std::make_shared<GenCPWritePacket>(static_cast<uint16_t>(dataLength + 24));
  packet->SetCommandId(kGenCPWriteMem);
  return packet;
}

}  // namespace vexa::genicam
