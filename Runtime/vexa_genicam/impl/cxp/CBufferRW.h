// Host side of the CoaXPress control-packet format: command packets for one chunk of a
// register transfer, validation and decoding of the camera's acknowledgements, and the small
// conversions of the ConnectionConfig register value.
//
// A packet is an array of 32-bit words in host order; byte k of a word is bits 8k..8k+7 and
// is the k-th byte on the wire. The CRC runs over the bytes in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cxp/CxpStatus.h"

namespace vexa::genicam::cxp {

// First word of every control command packet (untagged control command).
constexpr uint32_t kControlCommandWord = 0x02020202u;

class CBufferRW {
 public:
  // One chunk of a transfer: `data` holds the words to write (null for a read), `sizeWords`
  // the words still to transfer from this chunk on, `maxPacketWords` the packet length limit
  // in words (below 4 the limit is lifted). With `swap` the data words travel byte-reversed.
  CBufferRW(uint32_t address, const uint32_t* data, uint32_t sizeWords, uint32_t maxPacketWords,
            bool write, bool swap);

  // Builds the command packet of this chunk into `packet` and reports in `dataWords` how many
  // data words it carries (0 for a read). False, with nothing built, when the size is 0.
  bool BuildCommandPacket(std::vector<uint32_t>* packet, uint32_t* dataWords) const;

  // Bytes of data that the camera's acknowledgement of success carries for this chunk's command:
  // the bytes a read asks for, none for a write. An acknowledgement of success whose size field
  // (AckDataBytes) says otherwise answers another command.
  uint32_t AnswerBytes() const;
  // The size field of an acknowledgement (its word 1, big-endian), in bytes; 0 for fewer than two
  // words.
  static uint32_t AckDataBytes(const uint32_t* words, size_t count);

  // Decodes a read acknowledgement (the words between the packet markers) into `buffer`,
  // at most `maxWords` words; `copied` receives the number of words stored. Returns 0, the
  // status of the acknowledgement code, -1014 for a too short packet, -1601 for a CRC
  // mismatch, or -71 when the length matches neither packet form.
  int GetDataFromRawPacket(const uint32_t* words, size_t count, uint32_t* buffer, uint32_t maxWords,
                           uint32_t* copied) const;

  // Maps the acknowledgement code in word 0 to a status; a wait acknowledgement reports the
  // time the camera asks for in `waitTimeMs` (else 0). A wait acknowledgement too short to
  // carry its time counts as malformed.
  //
  // What the status means for the command, for reads and writes alike (the rule of the control
  // channel, which the packet engine follows):
  // - 0: the final acknowledgement.
  // - -1603 (wait or pending acknowledgement): the final one follows; the engine waits for it,
  //   the time a wait acknowledgement asks for, within a bound (CxpControllerImpl::kMaxWaitAckMs
  //   from the first of them in all).
  // - -64 to -70: the camera refuses the command (IsRefusal). Final: the transfer's result.
  // - -71 (an unknown code, such as a failed CRC check of the command): the packet is sent
  //   again as long as the engine's resend budget lasts (writes; a read ends).
  static int CheckAckCode(const uint32_t* words, size_t count, uint32_t* waitTimeMs);
  // Whether a status of CheckAckCode is the camera's refusal of the command.
  static bool IsRefusal(int status) {
    return status <= kStatusInvalidAddress && status >= kStatusIncorrectSize;
  }

  // Checks the length and CRC of an acknowledgement (code word, size word, payload, optional
  // CRC): 0, -71 when the length fits neither form, -1601 for a CRC mismatch.
  static int CheckAckForm(const uint32_t* words, size_t count);

  // CRC-32 with reflected input and output, polynomial 0x04C11DB7, initial value 0xFFFFFFFF
  // and no final XOR over `count` words in wire byte order.
  static uint32_t Crc32Words(const uint32_t* words, size_t count);
  // The same CRC over a byte string.
  static uint32_t Crc32Bytes(const uint8_t* bytes, size_t count);

  // Places bytes 0..n-1 of `value` into bytes 3..4-n (n = 4 reverses the word).
  static uint32_t ToBigEndian(uint32_t value, unsigned nBytes);
  // The inverse: bytes 3..4-n of `value` into bytes 0..n-1.
  static uint32_t FromBigEndian(uint32_t value, unsigned nBytes);

  // Bit rate in Mbit/s of a CoaXPress speed code; 0 for an unknown code.
  static int SpeedCodeToMbps(uint16_t code);
  // Speed code of a bit rate in Mbit/s; 0 for a rate outside the table.
  static uint16_t MbpsToSpeedCode(uint32_t mbps);
  // Link count of a ConnectionConfig value.
  static uint32_t LinksFromConnectionConfig(uint32_t value) { return value >> 16; }
  // True when any of the first n words is not zero.
  static bool AnyNonZero(const uint32_t* words, size_t n);

 private:
  bool swap_;
  bool write_;
  const uint32_t* data_;
  uint32_t sizeWords_;
  uint32_t address_;
  uint32_t maxDataWords_;
};

}  // namespace vexa::genicam::cxp
