/*
 * Bounds a reader's header picture count by the whole records the file's length can hold.
 */
#include "sequence/SequenceRecords.h"

#include <algorithm>
#include <cstdint>

namespace pixfile {

bool CountRecordsInFile(SequenceFile& seq) {
  SequenceFileHeader& header = seq.Header();
  const int64_t size = seq.Size();
  if (size < 0) return false;
  const uint64_t whole = SequenceRecordsWithin(static_cast<uint64_t>(size), seq.RecordBytes());
  // The count only shrinks: a header count of 5 with 3 whole records becomes 3.
  header.nrOfImages =
      static_cast<int32_t>(std::min(static_cast<uint64_t>(header.nrOfImages), whole));
  return true;
}

}  // namespace pixfile
