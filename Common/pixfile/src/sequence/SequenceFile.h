// The object behind a sequence handle: a recording written through a ring of buffers whose
// writes complete in the background, or a recording opened for reading.
//
// Writing: the stream of bytes (file header, then frame header and pixels of each picture) is
// copied into a ring of buffers; a buffer that fills is written whole, with a write-through
// write, while the caller fills the next one. Up to writesInFlight writes are in flight, each
// carried by one writer slot. The writes complete in any order, and a buffer is started in
// whichever slot comes free first, so that the disk always has writesInFlight writes to work
// on. The ring holds twice as many buffers as there are slots: a write that completes late
// keeps its buffer while the caller fills and starts the ones behind it. A buffer is refilled
// only once its previous write has been collected, so no buffer changes while it is being
// written. Writes that have completed are collected at every append, so a failed write is known
// at the next append after it completes. The first failed write is kept: every later append is
// refused and the close reports it. The final header then counts only the pictures that lie
// wholly in the part of the file before the first byte a write failed to write.
//
// Until the close, the file's header counts the pictures that the writer knows to be whole in
// the file: each time every write from the start of the file up to a later record has completed,
// a thread of the recording writes the count of those records and their lost images into header
// words 8 and 9 (PrefixRecorder), never ahead of the writes it counts. A buffer is refilled only
// once the header counts every record that ended in it, so a recording cut short loses at most
// the records of the last 2 x writesInFlight buffers it was given. A device (/dev/null) keeps no
// count: it is written as a plain write writes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asyncio/LockedFile.h"
#include "asyncio/OverlappedWriter.h"
#include "asyncio/PrefixRecorder.h"
#include "asyncio/WriteBuffers.h"
#include "sequence/SequenceFormat.h"

class SequenceFile {
 public:
  static constexpr uint32_t kBufferSize = 4000000;
  static constexpr unsigned kWritesInFlight = 4;

  SequenceFile();
  ~SequenceFile();
  SequenceFile(const SequenceFile&) = delete;
  SequenceFile& operator=(const SequenceFile&) = delete;

  // Creates (or empties) name for writing, with up to writesInFlight writes in flight and twice
  // as many buffers of bufferSize bytes. Returns 0, or -1 when a value is out of range, memory is
  // short or the file cannot be created or opened (a folder that cannot be written, another
  // handle holding it), leaving no piece (LockedFile::DiscardWritten).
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

  // Reader: the file's length; a negated errno value when it cannot be had, -1 for a handle not
  // open for reading.
  int64_t Size() const { return IsReader() ? file_->Size() : -1; }

  // Ends the file: a writer writes its last buffer (its unfilled part zeroed), waits for all
  // writes and writes the final header, whose picture count stops at the first picture a
  // failed write left incomplete and which no longer marks the recording unfinished. Returns 0, or
  // -1 when any write of the file failed; where not one picture then lies in the file, it leaves no
  // piece (LockedFile::DiscardWritten).
  int32_t Close();

  // The file's name, and the system's error of its first write that failed (0 while none did,
  // or where the system named none: a write cut short).
  const std::string& Name() const { return name_; }
  int WriteError() const { return writeError_; }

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
  // Starts the write of buffer k, whole, at the current file offset, in an idle slot; when
  // every slot is busy, the first write to complete is collected and its slot taken.
  bool StartBufferWrite(unsigned k);
  // Makes buffer k free for refilling: collects its write if one is in flight, and waits until
  // the file's header counts every record that ended in it.
  bool FreeBuffer(unsigned k);
  // Collects the write carried by slot and frees its buffer. This and the collections below
  // return false (and the failure is kept) once any write has failed or was short.
  bool CollectSlot(unsigned slot);
  // The system's error that stopped the write of slot after `written` bytes (0 where the rest
  // can be written).
  int ShortWriteError(unsigned slot, int64_t written) const;
  bool CollectCompletedWrites();
  bool CollectAllWrites();
  // The pictures whose records lie wholly before the first byte the file lacks; asked once
  // every write has been collected.
  int32_t PicturesInFile() const;
  // Writes into the header the count of the records that lie wholly in the first `whole` bytes
  // of the file, all of them written (filler is no record), and their lost images. Returns 0 or
  // the system's error. Runs on the recorder's thread.
  int RecordWholePictures(uint64_t whole, uint64_t recordBytes) const;

  pixfile::SequenceFileHeader header_;
  std::unique_ptr<pixfile::LockedFile> file_;
  // Declared before the writer, whose threads tell it of completions, so that it outlives them.
  std::unique_ptr<pixfile::PrefixRecorder> recorder_;
  std::unique_ptr<pixfile::OverlappedWriter> writer_;
  std::unique_ptr<pixfile::WriteBuffers> buffers_;
  static constexpr int kNone = -1;
  struct SlotWrite {
    int buffer = kNone;   // the buffer whose write the slot carries, or kNone
    uint64_t offset = 0;  // where in the file that write goes
  };
  std::vector<SlotWrite> slots_;
  std::vector<int> bufferSlot_;      // per buffer, the slot carrying its write, or kNone
  std::vector<uint64_t> bufferEnd_;  // per buffer, where in the file its last write ended
  uint32_t bufferSize_ = 0;
  uint64_t bytesAppended_ = 0;  // header and records placed into the ring
  // bytesAppended_ as the recorder's thread sees it, set before a buffer holding them is written.
  std::atomic<uint64_t> placedBytes_{0};
  uint64_t fileOffset_ = 0;  // where the current buffer will be written
  bool failed_ = false;      // a write failed: later appends are refused
  int writeError_ = 0;       // the system's error of the first write that failed
  std::string name_;
  // The first byte of the file that a collected write failed to write (where a failed write
  // began or a short one stopped); UINT64_MAX while every collected write was whole. Once all
  // writes are collected, the file holds every byte before the lesser of this and fileOffset_.
  uint64_t intactBytes_ = UINT64_MAX;
};
