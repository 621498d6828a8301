// GenCP packets against hand-computed wire images (RFC 1071 checksums worked out by hand).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GenCP/GenCPPacket.h"
#include "GenCP/ReceiveRing.h"

using namespace vexa::genicam;

namespace {

// Copies exactly GetSize bytes from the packet's buffer, so a wrong size or a stale buffer shows
// up as a mismatch against the hand-made images.
std::vector<uint8_t> Wire(GenCPPacket& packet) {
  const uint8_t* bytes = packet.GetBuffer();
  return std::vector<uint8_t>(bytes, bytes + packet.GetSize());
}

// The same ReadMem as the wire image and the Dump text below, so both expectations describe one
// packet.
std::shared_ptr<GenCPReadPacket> ReadMem8At1D8() {
  auto packet = GenCPReadPacket::Create();
  packet->SetAddress(0x1D8);
  packet->SetReadLength(8);
  packet->SetFlags(kGenCPFlagAckRequest);
  packet->SetRequestId(1);
  return packet;
}

// Does what Received does in the packet helpers, but keeps the base class so a null result can be
// compared directly.
std::shared_ptr<GenCPPacket> ParseBytes(const std::vector<uint8_t>& bytes) {
  ReceiveRing ring;
  ring.Append(bytes.data(), bytes.size());
  return GenCPPacket::Parse(ring);
}

// Builds a bare 16-byte header with zero checksums and zero status. The tests below still get
// packets from these headers, so Parse accepts them without matching checksums.
std::vector<uint8_t> Header(uint16_t cmd, uint16_t length, uint16_t id) {
  return {0x01,
          0x00,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(cmd >> 8),
          static_cast<uint8_t>(cmd),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          static_cast<uint8_t>(id >> 8),
          static_cast<uint8_t>(id)};
}

}  // namespace

TEST(GenCPPacket, ReadMemWireImageAndResend) {
  auto packet = ReadMem8At1D8();
  // The length field 0x000c counts 8 address bytes, 2 zero bytes and the 2-byte read length. The
  // command is 0x0800 and the flags 0x4000 ask for an acknowledge.
  EXPECT_EQ(Wire(*packet),
            (std::vector<uint8_t>{0x01, 0x00, 0xb7, 0xf2, 0xb6, 0x12, 0x00, 0x00, 0x40, 0x00,
                                  0x08, 0x00, 0x00, 0x0c, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x01, 0xd8, 0x00, 0x00, 0x00, 0x08}));
  EXPECT_FALSE(packet->IsResend());
  // Setting the resend bit adds 0x8000 to a header word. Both complemented sums therefore drop by
  // 0x8000: 0xb7f2 becomes 0x37f2 and 0xb612 becomes 0x3612, while the id stays 1.
  packet->AddFlags(kGenCPFlagResend);
  const auto resent = Wire(*packet);
  EXPECT_TRUE(packet->IsResend());
  EXPECT_EQ(std::vector<uint8_t>(resent.begin() + 2, resent.begin() + 10),
            (std::vector<uint8_t>{0x37, 0xf2, 0x36, 0x12, 0x00, 0x00, 0xc0, 0x00}));
  EXPECT_EQ(1, packet->GetRequestId());
}

TEST(GenCPPacket, WriteMemWireImagesEvenAndOdd) {
  struct Case {
    std::vector<uint8_t> data;
    uint64_t address;
    uint16_t id;
    std::vector<uint8_t> wire;
  };
  // Both cases share the CCD 0xb7ef because length plus id is 0x0c + 2 in one and 0x0b + 3 in the
  // other. The second, odd-sized case checks that the SCD pads the last byte.
  const Case cases[] = {
      {{0x12, 0x34, 0x56, 0x78}, 0x10000, 2, {0x01, 0x00, 0xb7, 0xef, 0x4f, 0x42, 0x00,
                                              0x00, 0x40, 0x00, 0x08, 0x02, 0x00, 0x0c,
                                              0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x01, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}},
      {{0x01, 0x02, 0x80}, 0x2000, 3, {0x01, 0x00, 0xb7, 0xef, 0x16, 0xed, 0x00, 0x00, 0x40,
                                       0x00, 0x08, 0x02, 0x00, 0x0b, 0x00, 0x03, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x02, 0x80}},
  };
  for (const Case& c : cases) {
    auto packet = GenCPWritePacket::Create(static_cast<uint16_t>(c.data.size()));
    packet->SetAddress(c.address);
    std::memcpy(packet->GetData(), c.data.data(), c.data.size());
    packet->SetFlags(kGenCPFlagAckRequest);
    packet->SetRequestId(c.id);
    EXPECT_EQ(Wire(*packet), c.wire);
  }
}

TEST(GenCPPacket, ChecksumMatchesRfc1071Example) {
  // The worked example of RFC 1071 section 3: the words sum to 0xddf2, complement 0x220d.
  const uint8_t bytes[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(0x220d, GenCPPacket::Checksum(bytes, sizeof bytes));
  // Five 0xff bytes are read as words 0xffff, 0xffff and 0xff00, with the odd byte padded on the
  // right. Folding the carries gives 0xff00, and the complement is 0x00ff.
  const uint8_t ones[] = {0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(0x00ff, GenCPPacket::Checksum(ones, sizeof ones));
}

TEST(GenCPPacket, DumpShowsRawAndValues) {
  auto packet = ReadMem8At1D8();
  packet->GetBuffer();
  // The checksum fields print as f2b7 and 12b6 for the wire bytes b7 f2 and 12 b6 of the same
  // packet.
  EXPECT_EQ(
      " preamble raw: 1 -> 100\n CCD_CRC f2b7\n SCD_CRC 12b6\n channel_id 0\n"
      " flags 40 -> 4000\n cmd 8\n length c00 -> c\n id 1\n",
      packet->Dump());
}

TEST(GenCPPacket, ParseBoundsOnWaitingBytesAndLength) {
  // Fewer than 16 waiting bytes, not even a header, give no packet.
  EXPECT_EQ(nullptr, ParseBytes(std::vector<uint8_t>(15, 0)));
  auto empty = ParseBytes(Header(kGenCPReadMemAck, 0, 9));
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(16, empty->GetSize());
  EXPECT_EQ(9, empty->GetRequestId());

  // The header alone is parsed even though the 496 payload bytes it announces are absent. 496 is
  // the largest length accepted, because with the 16-byte header it reaches 512; 497 and 0xFFFF
  // are refused.
  auto largest = ParseBytes(Header(kGenCPReadMemAck, 496, 1));
  ASSERT_NE(nullptr, largest);
  EXPECT_EQ(496, largest->GetLength());
  EXPECT_EQ(nullptr, ParseBytes(Header(kGenCPReadMemAck, 497, 1)));
  EXPECT_EQ(nullptr, ParseBytes(Header(kGenCPReadMemAck, 0xFFFF, 1)));
}

TEST(GenCPPacket, ParsedPacketReadsOnlyItsOwnFieldsAndTypedAccessorsStayInBounds) {
  // A WriteMemAck (4 payload bytes) followed by the first bytes of the next packet.
  auto bytes = Header(kGenCPWriteMemAck, 4, 5);
  bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0x2c, 0x01, 0x00, 0xaa});
  auto packet = ParseBytes(bytes);
  ASSERT_NE(nullptr, packet);
  // The packet's size counts all 23 waiting bytes. GetLengthWritten still reads 0x012c = 300 from
  // its own field at bytes 18-19.
  EXPECT_EQ(bytes.size(), packet->GetSize());
  EXPECT_TRUE(packet->IsWriteMemAck());
  EXPECT_EQ(300, std::static_pointer_cast<GenCPWriteAckPacket>(packet)->GetLengthWritten());

  // A header-only PendingAck has no time field: it reads as 0 instead of past the buffer.
  auto pending = ParseBytes(Header(kGenCPPendingAck, 0, 1));
  ASSERT_NE(nullptr, pending);
  EXPECT_EQ(0, std::static_pointer_cast<GenCPPendingAckPacket>(pending)->GetTimeout());
  auto readAck =
      std::static_pointer_cast<GenCPReadAckPacket>(ParseBytes(Header(kGenCPReadMemAck, 8, 1)));
  // The header announces 8 data bytes, but none arrived, so the data size is 0.
  EXPECT_EQ(0u, readAck->GetDataSize());
}

TEST(GenCPPacket, SizesOutsideThePacketLimitsAreRefused) {
  // A packet buffer is 16 to 512 bytes. A WriteMem adds 8 address bytes to the header, so its data
  // is at most 512 - 24 = 488.
  EXPECT_THROW(GenCPPacket(15), std::length_error);
  EXPECT_THROW(GenCPPacket(513), std::length_error);
  EXPECT_THROW(GenCPWritePacket::Create(489), std::length_error);
  EXPECT_EQ(512, GenCPWritePacket::Create(488)->GetSize());
}

TEST(ReceiveRing, KeepsTheNewestBytesAndDropsFromTheFront) {
  ReceiveRing ring;
  std::vector<uint8_t> burst(600);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i);
  // The ring keeps 512 bytes, so the 88 oldest of 600 are dropped and the front holds the byte
  // written as 88.
  ring.Append(burst.data(), burst.size());
  ASSERT_EQ(512u, ring.Size());
  EXPECT_EQ(static_cast<uint8_t>(88), ring.At(0));
  ring.Drop(510);
  EXPECT_EQ(2u, ring.Size());
  // The last byte is 599 truncated to a byte, that is 87.
  EXPECT_EQ(static_cast<uint8_t>(599), ring.At(1));
  // Dropping more than the ring holds empties it without failing.
  ring.Drop(5);
  EXPECT_EQ(0u, ring.Size());
}
