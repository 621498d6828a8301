// GenCP command messages and acknowledges as 32-bit words of the X-Core channel. Each word holds
// two 16-bit fields in network byte order, the first field in the word's lower address bytes.
#include <arpa/inet.h>

#include <cstring>

#include "StatusCodes.h"
#include "capi/XmlUrl.h"
#include "clhs/ClhsRegisterAccess.h"

namespace vexa::genicam::clhs {

namespace {

// The two words that open every command message.
constexpr uint32_t kPrefixWord0 = 0x00005040;
constexpr uint32_t kPrefixWord1 = 0x00000100;
// Flags go into the first field of word 2, the command id into the second.
constexpr uint16_t kFlagAckRequest = 0x4000;
constexpr uint16_t kFlagResend = 0x8000;
// A ReadMem body is the 8 address bytes plus one word holding a reserved field and the read
// length: 8 + 4 = 12.
constexpr uint16_t kReadMemLength = 12;
constexpr size_t kHeaderWords = 4;

// The word whose lower bytes carry first and whose upper bytes carry second, each big-endian.
uint32_t PackFields(uint16_t first, uint16_t second) {
  return static_cast<uint32_t>(htons(first)) | (static_cast<uint32_t>(htons(second)) << 16);
}
// Reads the field in the word's lower bytes, in host order.
uint16_t FirstField(uint32_t word) {
  return ntohs(static_cast<uint16_t>(word & 0xFFFF));
}
uint16_t SecondField(uint32_t word) {
  return ntohs(static_cast<uint16_t>(word >> 16));
}

// Word 2 carries status and command id, word 3 carries length and request id; fewer than four
// words gives an invalid packet, and other ack fields are left as they were.
int ParseHeader(const std::vector<uint32_t>& message, GenCPAck* ack) {
  if (message.size() < kHeaderWords) return status::kGenCPInvalidPacket;
  ack->status = FirstField(message[2]);
  ack->commandId = SecondField(message[2]);
  ack->length = FirstField(message[3]);
  ack->requestId = SecondField(message[3]);
  return 0;
}

}  // namespace

// Builds prefix, flags and command, length and request id, the 64-bit address in two words, then
// the read length or the write data; returns the request id used.
uint16_t ClhsRegisterAccess::BuildGenCPMessage(uint32_t channel, uint64_t address, const void* data,
                                               uint16_t length, uint8_t swap,
                                               std::vector<uint32_t>* message, uint16_t commandId,
                                               uint8_t ackRequest, uint8_t resend) {
  message->clear();
  std::atomic<uint16_t>& last = requestIds_[channel];
  // A resend reuses the channel's last id so the camera can tell it is a repeat.
  const uint16_t requestId = resend == 1 ? last.load() : requestIdSequences_[channel]->Next();
  const uint16_t flags = static_cast<uint16_t>((ackRequest == 1 ? kFlagAckRequest : 0) |
                                               (resend == 1 ? kFlagResend : 0));
  const bool read = commandId == kReadMem;
  // A write's length field is data plus 8 address bytes, e.g. a 4-byte write gives 12.
  const uint16_t lengthField = read ? kReadMemLength : static_cast<uint16_t>(length + 8);
  message->push_back(kPrefixWord0);
  message->push_back(kPrefixWord1);
  message->push_back(PackFields(flags, commandId));
  message->push_back(PackFields(lengthField, requestId));
  const uint64_t networkAddress = ByteSwap64(address);
  // The lower 32 bits of the converted address go first, then the upper 32.
  message->push_back(static_cast<uint32_t>(networkAddress));
  message->push_back(static_cast<uint32_t>(networkAddress >> 32));
  if (read) {
    message->push_back(PackFields(0, length));
  } else if (length > 0 && data != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Data goes in whole words, e.g. 6 bytes take offsets 0 and 4 and read 8 bytes.
    for (uint32_t offset = 0; offset < length; offset += 4) {
      uint32_t word = 0;
      std::memcpy(&word, bytes + offset, sizeof word);
      message->push_back(swap == 1 ? htonl(word) : word);
    }
  }
  // Kept for the next resend on this channel.
  last = requestId;
  return requestId;
}

// Leaves clearing of the ack to the caller; a pending answer carries its time in the second field
// of word 4.
int ClhsRegisterAccess::ParseReadMemAck(const std::vector<uint32_t>& message, GenCPAck* ack) {
  if (const int result = ParseHeader(message, ack); result != 0) return result;
  if (ack->commandId == kPendingAck && message.size() > kHeaderWords) {
    ack->pendingTimeMs = SecondField(message[kHeaderWords]);
  }
  return 0;
}

// Clears the ack first; reserved and bytesWritten are filled only for a WriteMem acknowledge whose
// length is 4.
int ClhsRegisterAccess::ParseWriteMemAck(const std::vector<uint32_t>& message, GenCPAck* ack) {
  *ack = GenCPAck{};
  if (const int result = ParseHeader(message, ack); result != 0) return result;
  if (message.size() > kHeaderWords) {
    if (ack->commandId == kPendingAck) ack->pendingTimeMs = SecondField(message[kHeaderWords]);
    if (ack->commandId == kWriteMemAck && ack->length == 4) {
      ack->reserved = FirstField(message[kHeaderWords]);
      ack->bytesWritten = SecondField(message[kHeaderWords]);
    }
  }
  return 0;
}

// Listed statuses become their negated value, e.g. 0x8004 gives -32772; 0 gives 0, and any other
// value gives kGenCPUnknownStatus.
int ClhsRegisterAccess::MapGenCPStatus(uint16_t status) {
  static constexpr uint16_t kKnown[] = {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006,
                                        0x8007, 0x800B, 0x800E, 0x800F, 0x8FFF};
  if (status == 0) return 0;
  for (uint16_t known : kKnown) {
    if (known == status) return -static_cast<int>(status);
  }
  return status::kGenCPUnknownStatus;
}

}  // namespace vexa::genicam::clhs
