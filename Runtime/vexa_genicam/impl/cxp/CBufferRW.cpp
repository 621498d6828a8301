/*
 * Builds and parses CoaXPress control packets for the packet engine. A CBufferRW is made per
 * chunk: BuildCommandPacket sends at most maxDataWords_ words, AnswerBytes tells the
 * acknowledgement size that fits, and the caller moves address and data on by the words carried
 * and makes the next chunk. The static helpers check acknowledgements (CheckAckCode, then
 * CheckAckForm, both run by GetDataFromRawPacket). They compute the CRC in wire byte order and
 * convert between host words and big-endian fields.
 */
#include "CBufferRW.h"

#include <algorithm>
#include <array>

#include "CxpStatus.h"

namespace vexa::genicam::cxp {
namespace {

constexpr uint32_t kWriteOpcode = 0x01u;
constexpr uint32_t kWaitAckCode = 0x04040404u;
constexpr uint32_t kPendingAckCode = 0x02020202u;

// Reflected table of the polynomial 0x04C11DB7, built at compile time.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

struct SpeedEntry {
  uint16_t code;
  uint32_t mbps;
};
// Looked up in both directions by linear search; a code or rate missing here maps to 0.
constexpr SpeedEntry kSpeeds[] = {{0x28, 1250}, {0x30, 2500},  {0x38, 3125}, {0x40, 5000},
                                  {0x48, 6250}, {0x50, 10000}, {0x58, 12500}};

}  // namespace

CBufferRW::CBufferRW(uint32_t address, const uint32_t* data, uint32_t sizeWords,
                     uint32_t maxPacketWords, bool write, bool swap)
    : swap_(swap),
      write_(write),
      data_(data),
      sizeWords_(sizeWords),
      address_(address),
      maxDataWords_(maxPacketWords - 4u) {}  // wraps below 4: no cap

// A packet is control word, size/opcode word, address word, data words for a write, then CRC: 4
// words plus data. For example, a write of 2 words gives 6 words, with the CRC over words 1..4. A
// read of 10 words gives 4 words, asking for 40 bytes.
bool CBufferRW::BuildCommandPacket(std::vector<uint32_t>* packet, uint32_t* dataWords) const {
  if (packet == nullptr || dataWords == nullptr || sizeWords_ == 0) return false;
  if (write_ && data_ == nullptr) return false;
  const uint32_t n = std::min(sizeWords_, maxDataWords_);
  const uint32_t d = write_ ? n : 0;
  packet->assign(size_t{d} + 4, 0u);
  uint32_t* words = packet->data();
  words[0] = kControlCommandWord;
  // The size goes into the last three wire bytes big-endian, leaving wire byte 0 free for the
  // opcode.
  words[1] = ToBigEndian(n * 4u, 3) | (write_ ? kWriteOpcode : 0u);
  words[2] = ToBigEndian(address_, 4);
  for (uint32_t i = 0; i < d; ++i) words[3 + i] = swap_ ? ToBigEndian(data_[i], 4) : data_[i];
  // The CRC skips the control word (word 0) and covers size, address and data.
  words[d + 3] = Crc32Words(words + 1, size_t{d} + 2);
  *dataWords = d;
  return true;
}

uint32_t CBufferRW::AnswerBytes() const {
  return write_ ? 0u : std::min(sizeWords_, maxDataWords_) * 4u;
}

uint32_t CBufferRW::AckDataBytes(const uint32_t* words, size_t count) {
  return words != nullptr && count >= 2 ? FromBigEndian(words[1], 4) : 0u;
}

int CBufferRW::CheckAckCode(const uint32_t* words, size_t count, uint32_t* waitTimeMs) {
  *waitTimeMs = 0;
  if (count == 0 || words == nullptr) return kStatusEmptyAck;
  switch (words[0]) {
    case 0x00000000u:
    case 0x01010101u:
    case 0x03030303u:
      return kStatusOk;
    case kPendingAckCode:
      return kStatusAckPending;
    case kWaitAckCode:
      if (count < 3) return kStatusMalformedPacket;  // the time word is missing
      *waitTimeMs = FromBigEndian(words[2], 4);
      return kStatusAckPending;
    case 0x40404040u:
      return kStatusInvalidAddress;
    case 0x41414141u:
      return kStatusInvalidData;
    case 0x42424242u:
      return kStatusInvalidOperation;
    case 0x43434343u:
      return kStatusWriteToReadOnly;
    case 0x44444444u:
      return kStatusReadFromWriteOnly;
    case 0x45454545u:
      return kStatusSizeTooLarge;
    case 0x46464646u:
      return kStatusIncorrectSize;
    default:
      return kStatusMalformedPacket;
  }
}

int CBufferRW::CheckAckForm(const uint32_t* words, size_t count) {
  // Example: an acknowledgement with 3 data words declares 12 bytes, so s = 3. Five words is the
  // form without CRC, and six words carries a CRC over the first five.
  if (words == nullptr || count < 2) return kStatusMalformedPacket;
  const size_t s = AckDataBytes(words, count) / 4u;
  const bool withCrc = count == s + 3;
  if (!withCrc && count != s + 2) return kStatusMalformedPacket;
  if (withCrc && Crc32Words(words, count - 1) != words[count - 1]) return kStatusCrcError;
  return kStatusOk;
}

int CBufferRW::GetDataFromRawPacket(const uint32_t* words, size_t count, uint32_t* buffer,
                                    uint32_t maxWords, uint32_t* copied) const {
  *copied = 0;
  // Three words are needed: code, size and at least a CRC or one data word.
  if (words == nullptr || count < 3) return kStatusEmptyAck;
  uint32_t waitTime = 0;
  int status = CheckAckCode(words, count, &waitTime);
  if (status != kStatusOk) return status;
  status = CheckAckForm(words, count);
  if (status != kStatusOk) return status;
  const size_t s = AckDataBytes(words, count) / 4u;
  // The payload starts at word 2; extra declared words beyond maxWords are left uncopied.
  const uint32_t m = static_cast<uint32_t>(std::min<size_t>(maxWords, s));
  if (m != 0 && buffer == nullptr) return kStatusInvalidPointer;
  for (uint32_t i = 0; i < m; ++i)
    buffer[i] = swap_ ? FromBigEndian(words[2 + i], 4) : words[2 + i];
  *copied = m;
  return kStatusOk;
}

namespace {
// Table-driven step of a reflected CRC: the low byte comes first, matching the byte k = wire byte
// k rule of the words.
uint32_t CrcUpdate(uint32_t crc, uint8_t byte) {
  return kCrcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}
}  // namespace

uint32_t CBufferRW::Crc32Words(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    for (unsigned k = 0; k < 4; ++k)
      crc = CrcUpdate(crc, static_cast<uint8_t>(words[i] >> (8 * k)));
  }
  return crc;
}

uint32_t CBufferRW::Crc32Bytes(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = CrcUpdate(crc, bytes[i]);
  return crc;
}

// Example: ToBigEndian(0x10, 3) moves byte 0 to byte 3, giving 0x10000000; bytes at or above
// nBytes are dropped.
uint32_t CBufferRW::ToBigEndian(uint32_t value, unsigned nBytes) {
  uint32_t result = 0;
  for (unsigned k = 0; k < nBytes && k < 4; ++k) {
    result |= ((value >> (8 * k)) & 0xFFu) << (24 - 8 * k);
  }
  return result;
}

// Example: FromBigEndian(0x10000000, 3) gives 0x10; bytes 0 to 3-nBytes of the input are ignored.
uint32_t CBufferRW::FromBigEndian(uint32_t value, unsigned nBytes) {
  uint32_t result = 0;
  for (unsigned k = 0; k < nBytes && k < 4; ++k) {
    result |= ((value >> (8 * (3 - k))) & 0xFFu) << (8 * k);
  }
  return result;
}

int CBufferRW::SpeedCodeToMbps(uint16_t code) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.code == code) return static_cast<int>(e.mbps);
  }
  return 0;
}

uint16_t CBufferRW::MbpsToSpeedCode(uint32_t mbps) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.mbps == mbps) return e.code;
  }
  return 0;
}

bool CBufferRW::AnyNonZero(const uint32_t* words, size_t n) {
  return std::any_of(words, words + n, [](uint32_t w) { return w != 0; });
}

}  // namespace vexa::genicam::cxp
