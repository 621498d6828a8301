// The on-disk layout of a sequence file: a 40-byte file header, then one record per picture,
// a 16-byte frame header followed by the picture's pixels. All words are little-endian.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "sequence headers are written straight from memory");

namespace pixfile {

struct SequenceFileHeader {
  int32_t recordType = 1;
  int32_t recordSize = 40;
  int32_t one = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitDepth = 0;
  int32_t reserved = 0;  // kSequenceUnfinished in a recording not yet closed, else 0
  int32_t alsoOne = 1;
  int32_t nrOfImages = 0;
  int32_t nrOfLostImages = 0;
};
static_assert(sizeof(SequenceFileHeader) == 40, "the file header is ten 32-bit words");

struct SequenceFrameHeader {
  int32_t recordType = 2;
  int32_t recordSize = 0;  // frame size + 16
  int32_t picNr = 0;       // the number the writer was given
  int32_t index = 0;       // the record's position in the file
};
static_assert(sizeof(SequenceFrameHeader) == 16, "the frame header is four 32-bit words");

constexpr uint32_t kSequenceHeaderBytes = sizeof(SequenceFileHeader);
constexpr uint32_t kSequenceFrameHeaderBytes = sizeof(SequenceFrameHeader);

// Header word 6 of a recording that has not been closed: the header that a create places at
// the start of the file carries it, and the close's final header, with the counts, sets the
// word back to 0. It tells a recording cut short; readers need not look at it, since the writer
// keeps the header's counts to the pictures it knows to be whole in the file until the close
// sets the final ones.
constexpr int32_t kSequenceUnfinished = 0x21434552;  // "REC!" in the file

// The largest record (frame header and pixels) the format holds: record sizes are signed
// 32-bit words.
constexpr uint64_t kSequenceMaxRecordBytes = 0x7FFFFFFF;

// Bytes of one picture: rows packed to whole bytes, nothing between them. The values are taken
// as unsigned 32-bit numbers, the product formed in 64 bits; a product beyond 64 bits gives
// UINT64_MAX, which no check accepts.
inline uint64_t SequenceFrameBytes(int32_t width, int32_t height, int32_t bitDepth) {
  const uint64_t rowBits = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(bitDepth);
  const uint64_t rowBytes = (rowBits + 7) / 8;
  const uint64_t rows = static_cast<uint32_t>(height);
  if (rowBytes != 0 && rows > UINT64_MAX / rowBytes) return UINT64_MAX;
  return rows * rowBytes;
}

// The records that lie wholly within the first `bytes` bytes of a file whose records are
// recordBytes long (not 0).
inline uint64_t SequenceRecordsWithin(uint64_t bytes, uint64_t recordBytes) {
  return bytes < kSequenceHeaderBytes ? 0 : (bytes - kSequenceHeaderBytes) / recordBytes;
}

// True when frame is the header of record `position` of a file whose records are recordBytes
// long: a frame record of that size that gives that position as its index.
inline bool IsFrameHeaderOf(const SequenceFrameHeader& frame, uint64_t recordBytes,
                            int64_t position) {
  return frame.recordType == 2 && static_cast<uint64_t>(frame.recordSize) == recordBytes &&
         frame.index == position;
}

// True when the header is one this library writes: the fixed words in place, positive sizes,
// a record that fits the format and a picture count that is not negative.
bool IsValidSequenceHeader(const SequenceFileHeader& header);

}  // namespace pixfile
