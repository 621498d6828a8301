#include "sequence/SequenceRecords.h"

#include <algorithm>
#include <cstdint>

namespace pixfile {
namespace {

// Records wholly within the first `end` bytes of a file whose records are recordBytes long.
uint64_t RecordsWithin(uint64_t end, uint64_t recordBytes) {
  return end < kSequenceHeaderBytes ? 0 : (end - kSequenceHeaderBytes) / recordBytes;
}

}  // namespace

bool CountRecordsInFile(SequenceFile& seq) {
  SequenceFileHeader& header = seq.Header();
  const uint64_t recordBytes = seq.RecordBytes();
  const int64_t size = seq.Size();
  if (size < 0) return false;
  if (header.reserved != kSequenceUnfinished) {
    const uint64_t whole = RecordsWithin(static_cast<uint64_t>(size), recordBytes);
    header.nrOfImages =
        static_cast<int32_t>(std::min(static_cast<uint64_t>(header.nrOfImages), whole));
    return true;
  }
  // The writes in flight when the recording was cut short lie in the last buffers of the file:
  // one that had not completed while a later one had left a hole there, which reads as zeros.
  constexpr uint64_t kTail = uint64_t{SequenceFile::kWritesInFlight} * SequenceFile::kBufferSize;
  const uint64_t tail = static_cast<uint64_t>(size) > kTail ? size - kTail : 0;
  const int64_t dataEnd = seq.DataEnd(tail);
  if (dataEnd < 0) return false;
  const uint64_t whole =
      std::min<uint64_t>(RecordsWithin(static_cast<uint64_t>(dataEnd), recordBytes), INT32_MAX);
  int32_t count = 0;
  int32_t lastPicNr = -1;
  for (; static_cast<uint64_t>(count) < whole; ++count) {
    SequenceFrameHeader frame;
    const uint64_t offset = kSequenceHeaderBytes + static_cast<uint64_t>(count) * recordBytes;
    if (seq.ReadAt(&frame, sizeof frame, offset) != static_cast<int64_t>(sizeof frame) ||
        !IsFrameHeaderOf(frame, recordBytes, count)) {
      break;
    }
    lastPicNr = frame.picNr;
  }
  header.nrOfImages = count;
  const int64_t lost = int64_t{lastPicNr} - count + 1;
  header.nrOfLostImages = static_cast<int32_t>(static_cast<uint32_t>(lost));
  return true;
}

}  // namespace pixfile
