/*
 * Checks a file header read from disk against the fixed words, positive sizes and record limit of
 * the sequence format.
 */
#include "sequence/SequenceFormat.h"

namespace pixfile {

bool IsValidSequenceHeader(const SequenceFileHeader& header) {
  if (header.recordType != 1 || header.recordSize != 40 || header.one != 1 || header.alsoOne != 1) {
    return false;
  }
  if (header.width < 1 || header.height < 1 || header.bitDepth < 1 || header.nrOfImages < 0) {
    return false;
  }
  // Overflow gives UINT64_MAX, which fails here, so an accepted record size fits a signed word.
  return SequenceFrameBytes(header.width, header.height, header.bitDepth) <=
         kSequenceMaxRecordBytes - kSequenceFrameHeaderBytes;
}

}  // namespace pixfile
