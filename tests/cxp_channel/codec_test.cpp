// Control-packet codec: CRC against published check values and zlib, command packet layouts
// byte for byte, acknowledgement decoding.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cxp/CBufferRW.h"
#include "cxp/CxpStatus.h"

namespace cxp = vexa::genicam::cxp;
using cxp::CBufferRW;

namespace {

// The packet as it goes on the wire: the bytes of each word, byte 0 first.
std::vector<uint8_t> WireBytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    // Each word goes out low byte first, so 0x11223344 becomes 44 33 22 11 on the wire.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
  }
  return bytes;
}

// A refused build fails the test without stopping it, and returns whatever packet was left;
// callers that only check the layout leave dataWords null.
std::vector<uint32_t> Build(const CBufferRW& chunk, uint32_t* dataWords = nullptr) {
  std::vector<uint32_t> packet;
  uint32_t d = 0;
  EXPECT_TRUE(chunk.BuildCommandPacket(&packet, &d));
  if (dataWords) *dataWords = d;
  return packet;
}

// The inverse of WireBytes for one word: Wire(0, 0, 0, 8) goes out as 00 00 00 08. b3 is widened
// first because a promoted int shifted left by 24 could overflow for bytes of 0x80 and up.
uint32_t Wire(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return b0 | (b1 << 8) | (b2 << 16) | (uint32_t{b3} << 24);
}

}  // namespace

TEST(CxpCrc, PublishedCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(0x340BC6D9u,
            CBufferRW::Crc32Bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size()));
  // No words give all ones, which matches the zlib relation checked below, since zlib's CRC of no
  // bytes is 0.
  EXPECT_EQ(0xFFFFFFFFu, CBufferRW::Crc32Words(nullptr, 0));
}

// The CoaXPress standard's example: a read of 4 bytes at address 0.
TEST(CxpCrc, StandardReadExample) {
  // The fifth argument false makes this a read and the last true swaps byte order, so this is a
  // read of one word at address 0.
  const CBufferRW chunk(0, nullptr, 1, 510, false, true);
  const std::vector<uint8_t> expected = {0x02, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0x04,
                                         0x00, 0x00, 0x00, 0x00, 0x56, 0x86, 0x5D, 0x6F};
  EXPECT_EQ(expected, WireBytes(Build(chunk)));
}

TEST(CxpCrc, MatchesZlibOverRandomPackets) {
  std::mt19937 rng(20240131);
  // Lengths of 0 to 599 words include the empty packet; the bytes go to zlib in wire order.
  for (int round = 0; round < 500; ++round) {
    std::vector<uint32_t> words(rng() % 600);
    for (uint32_t& w : words) w = rng();
    const std::vector<uint8_t> bytes = WireBytes(words);
    const uLong zlibCrc = crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
    // Crc32Words is zlib's CRC of the wire bytes with every bit inverted.
    ASSERT_EQ(static_cast<uint32_t>(zlibCrc) ^ 0xFFFFFFFFu,
              CBufferRW::Crc32Words(words.data(), words.size()))
        << "words: " << words.size();
  }
}

TEST(CxpCommandPacket, WriteLayoutByteForByte) {
  const uint32_t data[] = {0x11223344, 0xA0B0C0D0, 0x00000001};
  // A three-word write at 0x6010 under an 8-word limit gives 3 header words, 3 data words and the
  // CRC, so 7 words.
  const CBufferRW chunk(0x00006010, data, 3, 8, true, true);
  uint32_t dataWords = 0;
  const std::vector<uint32_t> packet = Build(chunk, &dataWords);
  ASSERT_EQ(7u, packet.size());
  EXPECT_EQ(3u, dataWords);
  const std::vector<uint8_t> bytes = WireBytes(packet);
  // With swapping on, the data word 0x11223344 is stored so that its wire bytes read 11 22 33 44,
  // most significant first.
  const std::vector<uint8_t> head = {0x02, 0x02, 0x02, 0x02,  // control command
                                     0x01, 0x00, 0x00, 0x0C,  // write, 12 bytes
                                     0x00, 0x00, 0x60, 0x10,  // address, big-endian
                                     0x11, 0x22, 0x33, 0x44, 0xA0, 0xB0,
                                     0xC0, 0xD0, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24));
  // The CRC covers bytes 4 to 23, everything after the packet-type word, and is stored as one
  // plain word.
  const uLong crc = crc32(0L, bytes.data() + 4, 20) ^ 0xFFFFFFFFu;
  EXPECT_EQ(static_cast<uint32_t>(crc), packet[6]);
}

TEST(CxpCommandPacket, WriteWithoutSwapCopiesWords) {
  const uint32_t data[] = {0x11223344};
  // With swapping off, the data word is copied unchanged, so its wire bytes come out reversed.
  const std::vector<uint32_t> packet = Build(CBufferRW(0, data, 1, 8, true, false));
  EXPECT_EQ(0x11223344u, packet[3]);
}

TEST(CxpCommandPacket, ReadChunksAndLimits) {
  struct Case {
    uint32_t sizeWords, maxPacketWords, expectedBytes;
  } cases[] = {
      {10, 8, 16},     // first chunk of a longer read asks for 4 words
      {3, 8, 12},      // the rest fits
      {700, 3, 2800},  // a limit below 4 words is no limit
      {600, 510, 2024},
  };
  for (const Case& c : cases) {
    uint32_t dataWords = 99;
    const std::vector<uint32_t> packet =
        Build(CBufferRW(0x2000, nullptr, c.sizeWords, c.maxPacketWords, false, true), &dataWords);
    // A read packet carries no data: type, length, address and CRC.
    ASSERT_EQ(4u, packet.size());
    EXPECT_EQ(0u, dataWords);
    // The length takes wire bytes 1 to 3, big-endian, after the read command's zero byte.
    EXPECT_EQ(CBufferRW::ToBigEndian(c.expectedBytes, 3), packet[1]) << c.sizeWords;
    // Address 0x2000 is stored so that its wire bytes are 00 00 20 00.
    EXPECT_EQ(0x00200000u, packet[2]);
  }
}

TEST(CxpCommandPacket, RefusesEmptyChunk) {
  std::vector<uint32_t> packet;
  uint32_t d = 0;
  // A zero-word chunk is refused and leaves the output vector untouched; a null output is refused
  // too.
  EXPECT_FALSE(CBufferRW(0, nullptr, 0, 8, false, true).BuildCommandPacket(&packet, &d));
  EXPECT_TRUE(packet.empty());
  EXPECT_FALSE(CBufferRW(0, nullptr, 1, 8, false, true).BuildCommandPacket(nullptr, &d));
}

TEST(CxpCommandPacket, CrcDoesNotCoverPacketType) {
  std::vector<uint32_t> packet = Build(CBufferRW(0x4014, nullptr, 1, 8, false, true));
  // Overwriting word 0 leaves the stored CRC matching words 1 and 2, so the type word is outside
  // it.
  packet[0] = 0xDEADBEEF;
  EXPECT_EQ(packet[3], CBufferRW::Crc32Words(packet.data() + 1, 2));
}

TEST(CxpAck, CodeTable) {
  struct Case {
    uint32_t code;
    int status;
  } cases[] = {{0x00000000, 0},   {0x01010101, 0},   {0x03030303, 0},   {0x02020202, -1603},
               {0x40404040, -64}, {0x41414141, -65}, {0x42424242, -66}, {0x43434343, -67},
               {0x44444444, -68}, {0x45454545, -69}, {0x46464646, -70}, {0x47474747, -71},
               {0x80808080, -71}, {0x00000001, -71}};
  // Each ack sets the wait to 0 unless it is a wait acknowledgement. A word whose four bytes
  // differ answers -71, as malformed.
  for (const Case& c : cases) {
    const uint32_t words[] = {c.code, 0, 0};
    uint32_t wait = 7;
    EXPECT_EQ(c.status, CBufferRW::CheckAckCode(words, 3, &wait)) << std::hex << c.code;
    EXPECT_EQ(0u, wait);
  }
  uint32_t wait = 7;
  // No words at all answer -1014, apart from a malformed ack.
  EXPECT_EQ(-1014, CBufferRW::CheckAckCode(nullptr, 0, &wait));
}

TEST(CxpAck, WaitAcknowledgement) {
  // The third word goes out as 00 00 01 F4, big-endian 0x1F4, which gives a 500 ms wait.
  const uint32_t words[] = {0x04040404, Wire(0, 0, 0, 4), Wire(0x00, 0x00, 0x01, 0xF4)};
  uint32_t wait = 0;
  EXPECT_EQ(-1603, CBufferRW::CheckAckCode(words, 3, &wait));
  EXPECT_EQ(500u, wait);
  // Too short to carry the time: malformed rather than read past its end.
  EXPECT_EQ(-71, CBufferRW::CheckAckCode(words, 2, &wait));
  EXPECT_EQ(0u, wait);
}

TEST(CxpAck, ReadDecoding) {
  // An 8-byte length means two data words. d0's wire bytes C0 A7 9A E5 decode, swapped, to
  // 0xC0A79AE5.
  const uint32_t size8 = Wire(0, 0, 0, 8);
  const uint32_t d0 = Wire(0xC0, 0xA7, 0x9A, 0xE5), d1 = Wire(0, 1, 0, 1);
  const uint32_t plain[] = {0, size8, d0, d1};
  uint32_t withCrc[5] = {0, size8, d0, d1, 0};
  withCrc[4] = CBufferRW::Crc32Words(withCrc, 4);
  // Flipping one bit of the trailing CRC must answer -1601 and copy nothing.
  uint32_t badCrc[5] = {0, size8, d0, d1, withCrc[4] ^ 1u};
  // Six words fit neither the plain form (4) nor the CRC form (5) for 8 bytes, so the ack is
  // malformed.
  const uint32_t tooLong[] = {0, size8, d0, d1, 0, 0};
  // Twelve bytes of data into a two-word buffer copy just two words, with status 0.
  const uint32_t size12[] = {0, Wire(0, 0, 0, 12), d0, d1, d1};

  const CBufferRW swapped(0, nullptr, 2, 510, false, true);
  const CBufferRW raw(0, nullptr, 2, 510, false, false);
  struct Case {
    const char* name;
    const CBufferRW& chunk;
    const uint32_t* words;
    size_t count;
    int status;
    uint32_t copied;
  } cases[] = {
      {"plain", swapped, plain, 4, 0, 2},        {"crc", swapped, withCrc, 5, 0, 2},
      {"bad crc", swapped, badCrc, 5, -1601, 0}, {"too long", swapped, tooLong, 6, -71, 0},
      {"short", swapped, plain, 2, -1014, 0},    {"12 bytes into 2", swapped, size12, 5, 0, 2},
      {"no swap", raw, plain, 4, 0, 2},
  };
  for (const Case& c : cases) {
    // Words left at 0xAA show that a failed decode wrote nothing into the buffer.
    uint32_t buffer[2] = {0xAAAAAAAA, 0xAAAAAAAA};
    uint32_t copied = 99;
    EXPECT_EQ(c.status, c.chunk.GetDataFromRawPacket(c.words, c.count, buffer, 2, &copied))
        << c.name;
    EXPECT_EQ(c.copied, copied) << c.name;
    if (c.copied == 2 && &c.chunk == &swapped) {
      EXPECT_EQ(0xC0A79AE5u, buffer[0]) << c.name;
      EXPECT_EQ(0x00010001u, buffer[1]) << c.name;
    } else if (c.copied == 2) {
      EXPECT_EQ(d0, buffer[0]);
    } else {
      EXPECT_EQ(0xAAAAAAAAu, buffer[0]) << c.name;
    }
  }
  // A wait acknowledgement of a read is a pending status, not data.
  const uint32_t waitAck[] = {0x04040404, Wire(0, 0, 0, 4), Wire(0, 0, 0, 50)};
  uint32_t buffer[2] = {}, copied = 0;
  EXPECT_EQ(-1603, swapped.GetDataFromRawPacket(waitAck, 3, buffer, 2, &copied));
}

TEST(CxpConversions, ByteOrderAndSpeedCodes) {
  // The low n bytes come back reversed into the top of the word: with n = 3, 22 33 44 becomes
  // 0x44332200. FromBigEndian undoes this.
  EXPECT_EQ(0x44332211u, CBufferRW::ToBigEndian(0x11223344, 4));
  EXPECT_EQ(0x44332200u, CBufferRW::ToBigEndian(0x11223344, 3));
  EXPECT_EQ(0u, CBufferRW::ToBigEndian(0x11223344, 0));
  EXPECT_EQ(0x11223344u, CBufferRW::FromBigEndian(0x44332211, 4));
  EXPECT_EQ(0x00223344u, CBufferRW::FromBigEndian(0x44332211, 3));
  const std::pair<uint16_t, int> speeds[] = {{0x28, 1250},  {0x30, 2500}, {0x38, 3125},
                                             {0x40, 5000},  {0x48, 6250}, {0x50, 10000},
                                             {0x58, 12500}, {0x20, 0}};
  // An unknown speed code such as 0x20 maps to 0 Mbps.
  for (const auto& [code, mbps] : speeds) EXPECT_EQ(mbps, CBufferRW::SpeedCodeToMbps(code));
  // The upper half holds the link count and the lower half the speed code: 4 links at code 0x48
  // (6250).
  EXPECT_EQ(4u, CBufferRW::LinksFromConnectionConfig(0x00040048));
  const uint32_t words[] = {0, 0, 3};
  EXPECT_TRUE(CBufferRW::AnyNonZero(words, 3));
  // Only the first count words are examined, so the 3 in the third word is missed when count is 2.
  EXPECT_FALSE(CBufferRW::AnyNonZero(words, 2));
}
