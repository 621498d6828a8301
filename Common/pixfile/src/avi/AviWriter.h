// Writes a RIFF AVI file with one video stream: the header list (avih, strl with strh and strf),
// the movi list with one "00db" chunk per sample and an idx1 index. The sizes of the RIFF chunk
// and the movi list and the totals are kept current as each new sample is stored, so that the
// file is always one whose movi list holds every sample written whole, without an index; the
// finish adds the index behind the movi list. A new sample costs two writes: its chunk (header,
// bytes and pad byte, gathered into one), then the headers with the new sizes and totals. The
// file stays below the 4 GiB that RIFF sizes can describe: a sample that would pass it is
// refused.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "asyncio/LockedFile.h"
#include "avi/AviFormat.h"

namespace pixfile {

class AviWriter {
 public:
  // Writes the headers of a stream described by streamHeader, whose format is formatBlock (a
  // BITMAPINFOHEADER, possibly followed by a palette), into file, a file just created (or
  // emptied). Null when they cannot be written, with the system's error in *writeError (0 where
  // it was no write that failed), leaving no piece (LockedFile::DiscardWritten).
  static std::unique_ptr<AviWriter> Create(std::unique_ptr<LockedFile> file,
                                           const AviStreamHeader& streamHeader,
                                           const std::vector<uint8_t>& formatBlock,
                                           int* writeError);

  // Stores size bytes as sample number picNr: the next sample is appended, an earlier one of
  // the same size is overwritten in place. Returns 0, or -1 for a gap in the numbering, a
  // different size, the 4 GiB limit or a failed write.
  int32_t WriteSample(int32_t picNr, const void* data, uint32_t size);

  // Writes the index and patches the totals. Returns 0, or -1 when a write failed now or
  // earlier (the file is then incomplete).
  int32_t Finish();

  // The system's error of the first write that failed (0 while none did).
  int WriteError() const { return writeError_; }

  // Where the file holds no sample written whole, leaves no piece of it
  // (LockedFile::DiscardWritten): a recording of which nothing reached the file.
  void DiscardIfNothingStored() const;

 private:
  struct Sample {
    uint64_t chunkOffset;  // where the sample's chunk header starts
    uint32_t size;
  };

  AviWriter(std::unique_ptr<LockedFile> file, const AviStreamHeader& streamHeader,
            uint32_t formatBytes);
  bool WriteHeaders(const std::vector<uint8_t>& formatBlock);
  bool Write(const void* data, size_t length, uint64_t offset);
  // Writes the pieces one behind the other at offset, in one system call where it can.
  bool WriteGathered(iovec* pieces, size_t count, uint64_t offset);
  // Writes the headers (the file's first bytes up to the first sample) with the sizes and
  // totals of the samples stored so far, for a file that ends at fileEnd.
  bool WriteTotals(uint64_t fileEnd);

  std::unique_ptr<LockedFile> file_;
  AviStreamHeader streamHeader_;
  uint32_t formatBytes_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint64_t moviListOffset_ = 0;  // the movi LIST chunk header
  std::vector<uint8_t> head_;    // the file's bytes before the first sample, as last written
  uint64_t end_ = 0;             // end of the data written so far
  uint32_t largestSample_ = 0;
  std::vector<Sample> samples_;
  bool failed_ = false;
  int writeError_ = 0;
};

}  // namespace pixfile
