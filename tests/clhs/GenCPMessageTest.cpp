// GenCP command messages and acknowledges as the X-Core carries them: each word's bytes in
// ascending address order, 16-bit fields big-endian.
#include <gtest/gtest.h>

#include <cstring>

#include "ClhsFixture.h"
#include "clhs/ClhsRegisterAccess.h"

namespace clhs_test {
namespace {

using vexa::genicam::clhs::ClhsRegisterAccess;
using vexa::genicam::clhs::GenCPAck;

// The bytes of a message in memory order.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out(words.size() * 4);
  if (!words.empty()) std::memcpy(out.data(), words.data(), out.size());
  return out;
}

// A word from its four bytes in memory order.
uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint8_t bytes[4] = {b0, b1, b2, b3};
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

TEST(GenCPMessageTest, ReadMemLayoutAndRequestIds) {
  SimBoard board("plain_x2.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  std::vector<uint32_t> message;
  // A ReadMem of 4 bytes at 0x10000 built by `by` for the channel; the request id it carries.
  const auto readMem = [&message](ClhsRegisterAccess& by, uint32_t channel, uint8_t resend) {
    return by.BuildGenCPMessage(channel, 0x10000, nullptr, 4, 0, &message,
                                vexa::genicam::clhs::kReadMem, 1, resend);
  };
  const uint16_t id = readMem(access, 0, 0);
  const auto high = static_cast<uint8_t>(id >> 8);
  const auto low = static_cast<uint8_t>(id);
  const std::vector<uint8_t> expected = {0x40, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00,
                                         0x08, 0x00, 0x00, 0x0C, high, low,  0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04};
  EXPECT_EQ(expected, Bytes(message));
  // A resend repeats the id with flags 0xC000; the next new command carries the next id; the
  // other channel counts on its own.
  EXPECT_EQ(id, readMem(access, 0, 1));
  EXPECT_EQ(0xC0, Bytes(message)[8]);
  EXPECT_EQ(static_cast<uint16_t>(id + 1), readMem(access, 0, 0));
  readMem(access, 1, 0);
  EXPECT_EQ(static_cast<uint16_t>(id + 2), readMem(access, 0, 0));
  // The channel's ids go on in the next access object of the board (a board opened again): a
  // late answer to a command of the old one never carries the id of a command of the new one;
  // a resend of the new one repeats its own last id.
  ClhsRegisterAccess again(board.Device(), board.Design());
  EXPECT_EQ(static_cast<uint16_t>(id + 3), readMem(again, 0, 0));
  readMem(access, 0, 0);
  EXPECT_EQ(static_cast<uint16_t>(id + 3), readMem(again, 0, 1));
}

TEST(GenCPMessageTest, WriteMemCarriesLengthPlusEightAndWholeDataWords) {
  SimBoard board("plain_x2.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  std::vector<uint32_t> message;
  access.BuildGenCPMessage(0, 0x0123456789ABCDEFull, data, 6, 0, &message,
                           vexa::genicam::clhs::kWriteMem, 1, 0);
  ASSERT_EQ(8u, message.size());
  const std::vector<uint8_t> bytes = Bytes(message);
  EXPECT_EQ(0x08, bytes[10]);
  EXPECT_EQ(0x02, bytes[11]);
  EXPECT_EQ(0x00, bytes[12]);
  EXPECT_EQ(14, bytes[13]);
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
            std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 24));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}),
            std::vector<uint8_t>(bytes.begin() + 24, bytes.end()));
  // With the swap flag each data word goes out byte-swapped.
  access.BuildGenCPMessage(0, 0, data, 4, 1, &message, vexa::genicam::clhs::kWriteMem, 1, 0);
  const std::vector<uint8_t> swapped = Bytes(message);
  EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}),
            std::vector<uint8_t>(swapped.begin() + 24, swapped.end()));
}

TEST(GenCPMessageTest, AcknowledgeParsing) {
  GenCPAck ack;
  EXPECT_EQ(-1603, ClhsRegisterAccess::ParseReadMemAck({1, 2, 3}, &ack));
  EXPECT_EQ(-1603, ClhsRegisterAccess::ParseWriteMemAck({1, 2, 3}, &ack));
  // WriteMemAck, status 0, length 4, request id 7, 2 bytes written.
  const std::vector<uint32_t> writeAck = {0, 0, Word(0, 0, 0x08, 0x03), Word(0, 4, 0, 7),
                                          Word(0, 0, 0, 2)};
  ASSERT_EQ(0, ClhsRegisterAccess::ParseWriteMemAck(writeAck, &ack));
  EXPECT_EQ(0x0803, ack.commandId);
  EXPECT_EQ(7, ack.requestId);
  EXPECT_EQ(2, ack.bytesWritten);
  // PendingAck with 500 ms.
  const std::vector<uint32_t> pending = {0, 0, Word(0, 0, 0x08, 0x05), Word(0, 4, 0, 7),
                                         Word(0, 0, 0x01, 0xF4)};
  ack = GenCPAck{};
  ASSERT_EQ(0, ClhsRegisterAccess::ParseReadMemAck(pending, &ack));
  EXPECT_EQ(500, ack.pendingTimeMs);
}

TEST(GenCPMessageTest, StatusMapping) {
  struct Case {
    uint16_t status;
    int mapped;
    bool final;
  };
  // Final: the camera's refusals; busy is tried again, as are the other statuses.
  const Case cases[] = {{0, 0, false},           {0x8001, -32769, true},  {0x8003, -32771, true},
                        {0x8006, -32774, true},  {0x8007, -32775, false}, {0x800B, -32779, false},
                        {0x8FFF, -36863, false}, {0x8010, -1610, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.mapped, ClhsRegisterAccess::MapGenCPStatus(c.status)) << c.status;
    EXPECT_EQ(c.final, ClhsRegisterAccess::IsGenCPStatusError(c.mapped)) << c.status;
  }
}

}  // namespace
}  // namespace clhs_test
