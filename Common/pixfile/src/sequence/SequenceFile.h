// The object behind a sequence handle: a recording written through a ring of buffers whose
// writes complete in the background, or a recording opened for reading.
//
// Writing: the stream of bytes (file header, then frame header and pixels of each picture) is
// copied into a ring of buffers; a buffer that fills is written whole, with a write-through
// write, while the caller fills the next one. Up to writesInFlight writes are in flight, each
// carried by one writer slot and collected oldest first; a write waits for its slot only when
// all slots are busy. The ring holds one buffer more than there are slots, so that the caller
// fills the next buffer while every slot carries a write, and the disk never waits for the copy.
// A buffer is never refilled while its write is in flight: its previous write, writesInFlight + 1
// writes back, was the oldest in flight when the write before this one was started, and was
// collected then. The first failed write is kept: every later append is refused and the close
// reports it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asyncio/LockedFile.h"
#include "asyncio/OverlappedWriter.h"
#include "sequence/SequenceFormat.h"

class SequenceFile {
 public:
  static constexpr uint32_t kBufferSize = 4000000;
  static constexpr unsigned kWritesInFlight = 4;

  SequenceFile();
  ~SequenceFile();
  SequenceFile(const SequenceFile&) = delete;
  SequenceFile& operator=(const SequenceFile&) = delete;

  // Creates (or empties) name for writing, with up to writesInFlight writes in flight and one
  // buffer of bufferSize bytes more than that. Returns 0, or -1 when a value is out of range,
  // memory is short or the file cannot be opened (another handle holds it, for one).
  int32_t OpenForWriting(const char* name, unsigned writesInFlight, uint32_t bufferSize);

  // Opens an existing file read-only. Returns 0 or -1; the header is not read here.
  int32_t OpenForReading(const char* name);

  // Places length bytes into the ring, starting the write of every buffer they fill.
  // Returns 0, or -1 for bad arguments, a handle not open for writing, or a write that failed
  // now or earlier.
  int32_t Append(const void* data, uint32_t length);

  // Reads length bytes at offset. Returns the number of bytes read (fewer at the end of the
  // file), or -1 for bad arguments or a handle not open for reading, -2 when the read fails.
  int64_t ReadAt(void* data, uint32_t length, uint64_t offset);

  // Ends the file: a writer writes its last buffer (its unfilled part zeroed), waits for all
  // writes and writes the final header. Returns 0, or -1 when any write of the file failed.
  int32_t Close();

  bool IsWriter() const { return writer_ != nullptr; }
  bool IsReader() const { return file_ != nullptr && writer_ == nullptr; }

  pixfile::SequenceFileHeader& Header() { return header_; }
  const pixfile::SequenceFileHeader& Header() const { return header_; }
  uint64_t FrameBytes() const {
    return pixfile::SequenceFrameBytes(header_.width, header_.height, header_.bitDepth);
  }
  uint64_t RecordBytes() const { return FrameBytes() + pixfile::kSequenceFrameHeaderBytes; }

  // Writer: pictures accepted so far and the number of the last one.
  int32_t imageCount = 0;
  int32_t lastPicNr = -1;

  // Reader: the position (record number) of the next sequential read.
  int64_t nextRecord = 0;

 private:
  // Starts the write of buffer k, whole, at the current file offset, first collecting the
  // oldest write when every slot is busy.
  bool StartBufferWrite(unsigned k);
  // Collects the oldest write in flight; false (and the error kept) when it or an earlier one
  // failed or was short.
  bool CollectOldestWrite();
  bool CollectAllWrites();

  pixfile::SequenceFileHeader header_;
  std::unique_ptr<pixfile::LockedFile> file_;
  std::unique_ptr<pixfile::OverlappedWriter> writer_;
  struct BufferFree {
    void operator()(uint8_t* p) const;
  };
  std::vector<std::unique_ptr<uint8_t, BufferFree>> buffers_;
  std::vector<uint32_t> expectedBytes_;  // per slot, the length of the write it carries
  unsigned slotCount_ = 0;
  uint32_t bufferSize_ = 0;
  uint64_t writesIssued_ = 0;     // writes started
  uint64_t writesCollected_ = 0;  // writes collected, the oldest ones
  uint64_t bytesAppended_ = 0;    // header and records placed into the ring
  uint64_t fileOffset_ = 0;       // where the current buffer will be written
  bool failed_ = false;           // a write failed: later appends are refused
};
