// The sequence-file exports' own work: argument checks with their failure records, then the
// SequenceFile object. The exports around them trace the calls and keep the use count.
#include <new>

#include "frame/ApiCallTrace.h"
#include "frame/FormatEntries.h"
#include "sequence/SequenceFile.h"
#include "sequence/SequenceRecords.h"

namespace pixfile {
namespace {

// Messages shared by several of the entries below, so the same failure reads the same from every
// export.
constexpr char kInvalidSequence[] = "Invalid Sequence reference";
constexpr char kInvalidBuffer[] = "Invalid buffer pointer";
constexpr char kInvalidFileName[] = "Invalid file name";
constexpr char kOutOfMemory[] = "Failed to allocate memory for vexa file object";
constexpr char kOpenFailed[] = "Failed to open file";

// Opens a new sequence for writing. The header is filled in memory, then appended through the same
// write ring as the frames, so it is the file's first record-sized region. On any failure the
// object is deleted and *seq is left untouched, so the caller never holds a half-opened handle.
int32_t CreateSeq(SequenceFile** seq, const char* filename, int32_t width, int32_t height,
                  int32_t bitDepth, int32_t format) {
  if (seq == nullptr) return ApiFailure(kInvalidSequence, IO_ERROR_INVALID_PARAMETER);
  if (filename == nullptr || *filename == '\0') {
    return ApiFailure(kInvalidFileName, IO_ERROR_INVALID_FILE_NAME);
  }
  if (width < 1 || height < 1 || bitDepth < 1 || format < 1) {
    return ApiFailure("The value of width, height, bit depth and format should be greater than 0",
                      IO_ERROR_INVALID_PARAMETER);
  }
  // Record sizes are signed 32-bit words of the file.
  if (SequenceFrameBytes(width, height, bitDepth) >
      kSequenceMaxRecordBytes - kSequenceFrameHeaderBytes) {
    return ApiFailure("The frame of width, height and bit depth is too large for a sequence file",
                      IO_ERROR_INVALID_PARAMETER);
  }
  // nothrow new turns an allocation failure into IO_ERROR_NO_MEMORY rather than an exception
  // crossing the export.
  auto* file = new (std::nothrow) SequenceFile;
  if (file == nullptr) return ApiFailure(kOutOfMemory, IO_ERROR_NO_MEMORY);
  file->Header().width = width;
  file->Header().height = height;
  file->Header().bitDepth = bitDepth;
  // Until the close writes the final header, the file's header marks the recording unfinished.
  file->Header().reserved = kSequenceUnfinished;
  // Only the file header is appended here. Close later rewrites it at offset 0 with the final
  // counts, once every buffer has been written.
  const uint32_t bufferSize = SequenceFile::kBufferSize;
  if (file->OpenForWriting(filename, SequenceFile::kWritesInFlight, bufferSize) != 0 ||
      file->Append(&file->Header(), kSequenceHeaderBytes) != 0) {
    delete file;
    return ApiFailure(kOpenFailed, IO_ERROR_FAILED);
  }
  *seq = file;
  return IO_OK;
}

// Appends one record: a frame header whose recordSize counts itself plus FrameBytes() pixel bytes,
// then the pixels. index is the record's position, taken from imageCount before it is incremented.
// picNr is stored as given. Close derives the lost count from the last one: pictures 0 to 9
// accepted with 8 reaching the file gives 9 - 8 + 1 = 2 lost.
int32_t WriteSeqPicture(SequenceFile* seq, int32_t picNr, const void* buffer) {
  if (seq == nullptr) return ApiFailure(kInvalidSequence, IO_ERROR_INVALID_PARAMETER);
  if (buffer == nullptr) return ApiFailure(kInvalidBuffer, IO_ERROR_INVALID_PARAMETER);
  const auto frameBytes = static_cast<uint32_t>(seq->FrameBytes());
  SequenceFrameHeader frame;
  frame.recordSize = static_cast<int32_t>(frameBytes + kSequenceFrameHeaderBytes);
  frame.picNr = picNr;
  frame.index = seq->imageCount;
  // A picture counts only once all its bytes are in the ring.
  if (seq->Append(&frame, sizeof frame) != 0 || seq->Append(buffer, frameBytes) != 0) {
    // The system error comes from the object, which keeps the first failure of its writes.
    LogFileFailure("write", seq->Name().c_str(), seq->WriteError());
    return ApiFailure("Failed to add data", IO_ERROR_FAILED);
  }
  // Both counters move only after both appends succeed, so a failed picture is neither counted nor
  // taken as the last picture number.
  ++seq->imageCount;
  seq->lastPicNr = picNr;
  return IO_OK;
}

// The outcome is logged before the delete because Name() and WriteError() read the object. The
// object is deleted on success and on failure alike, so the handle is gone either way.
int32_t CloseSeq(SequenceFile* seq) {
  const int32_t result = seq->Close();
  if (result != 0) LogFileFailure("write", seq->Name().c_str(), seq->WriteError());
  delete seq;
  if (result != 0) return ApiFailure("Failed to write the sequence file", IO_ERROR_FAILED);
  return IO_OK;
}

// Opens an existing sequence. It reads and checks the header at offset 0, then counts the records.
// Any failure closes and deletes the object and leaves every output untouched.
int32_t OpenSeq(SequenceFile** seq, const char* filename, int32_t* width, int32_t* height,
                int32_t* bitDepth) {
  if (seq == nullptr) return ApiFailure(kInvalidSequence, IO_ERROR_INVALID_PARAMETER);
  if (filename == nullptr || *filename == '\0') {
    return ApiFailure(kInvalidFileName, IO_ERROR_INVALID_FILE_NAME);
  }
  if (width == nullptr || height == nullptr || bitDepth == nullptr) {
    return ApiFailure("Widht, height and bit depth should contain valid reference",
                      IO_ERROR_INVALID_PARAMETER);
  }
  auto* file = new (std::nothrow) SequenceFile;
  if (file == nullptr) return ApiFailure(kOutOfMemory, IO_ERROR_NO_MEMORY);
  if (file->OpenForReading(filename) != 0) {
    delete file;
    return ApiFailure(kOpenFailed, IO_ERROR_FAILED);
  }
  // ReadAt answers -1 or -2 on error, so this one comparison catches both errors and short reads.
  const int64_t read = file->ReadAt(&file->Header(), kSequenceHeaderBytes, 0);
  const char* problem = nullptr;
  if (read != kSequenceHeaderBytes) {
    problem = "Failure in read operation";
  } else if (!IsValidSequenceHeader(file->Header())) {
    problem = "Invalid sequence file header";
  } else if (!CountRecordsInFile(*file)) {
    problem = "Failure in read operation";
  }
  if (problem != nullptr) {
    file->Close();
    delete file;
    return ApiFailure(problem, IO_ERROR_FAILED);
  }
  *seq = file;
  *width = file->Header().width;
  *height = file->Header().height;
  *bitDepth = file->Header().bitDepth;
  return IO_OK;
}

// How reading one record ended.
enum class RecordRead { kDone, kPastTheLast, kNoFrameHeader, kNoPixels };

// Reads record `record` (frame header and pixels) of a reader. A record outside the recording,
// one whose frame header is not that of its position, or one of which the file holds fewer bytes
// than it should, is not read.
RecordRead ReadRecord(SequenceFile& seq, int64_t record, int32_t* picNr, void* buffer) {
  // The record's offset is the header size plus record × RecordBytes(), so record 2 lies at
  // kSequenceHeaderBytes + 2 × RecordBytes(). A writer's object, or a negative index, is reported
  // as kNoFrameHeader.
  if (!seq.IsReader() || record < 0) return RecordRead::kNoFrameHeader;
  if (record >= seq.Header().nrOfImages) return RecordRead::kPastTheLast;
  const uint64_t offset = kSequenceHeaderBytes + static_cast<uint64_t>(record) * seq.RecordBytes();
  SequenceFrameHeader frame;
  if (seq.ReadAt(&frame, sizeof frame, offset) != static_cast<int64_t>(sizeof frame) ||
      !IsFrameHeaderOf(frame, seq.RecordBytes(), record)) {
    return RecordRead::kNoFrameHeader;
  }
  const auto frameBytes = static_cast<uint32_t>(seq.FrameBytes());
  if (seq.ReadAt(buffer, frameBytes, offset + sizeof frame) != frameBytes) {
    return RecordRead::kNoPixels;
  }
  // The cursor advances only after a full read. A failed record is therefore tried again by the
  // next ReadNextSeqPicture.
  seq.nextRecord = record + 1;
  if (picNr != nullptr) *picNr = frame.picNr;
  return RecordRead::kDone;
}

// picNr here is used as a record index, not a stored picture number. A successful read also moves
// the sequential cursor to the following record.
int32_t ReadSeqPicture(SequenceFile* seq, int32_t picNr, void* buffer) {
  if (seq == nullptr) return ApiFailure(kInvalidSequence, IO_ERROR_INVALID_PARAMETER);
  if (buffer == nullptr) return ApiFailure(kInvalidBuffer, IO_ERROR_INVALID_PARAMETER);
  if (ReadRecord(*seq, picNr, nullptr, buffer) != RecordRead::kDone) {
    return ApiFailure("IoReadSeqPicture failed", IO_ERROR_FAILED);
  }
  return IO_OK;
}

int32_t ReadNextSeqPicture(SequenceFile* seq, int32_t* picNr, void* buffer) {
  if (seq == nullptr) return ApiFailure(kInvalidSequence, IO_ERROR_INVALID_PARAMETER);
  if (buffer == nullptr) return ApiFailure(kInvalidBuffer, IO_ERROR_INVALID_PARAMETER);
  if (picNr == nullptr) return ApiFailure("Invalid PicNr pointer", IO_ERROR_INVALID_PARAMETER);
  // Reads at the cursor. On success it answers the frame's byte count, a positive value, rather
  // than IO_OK.
  switch (ReadRecord(*seq, seq->nextRecord, picNr, buffer)) {
    case RecordRead::kDone:
      return static_cast<int32_t>(seq->FrameBytes());
    // Reaching past the last record is logged as progress, not as a failure, but the caller still
    // gets IO_ERROR_FAILED.
    case RecordRead::kPastTheLast:
      // The end of the sequence, which a reader going through it meets: no failure.
      LogApiProgress("End of the sequence: no record follows");
      return IO_ERROR_FAILED;
    case RecordRead::kNoFrameHeader:
      return ApiFailure("IoReadNextSeqPicture failed ", IO_ERROR_FAILED);
    case RecordRead::kNoPixels:
      break;
  }
  return ApiFailure("IoReadNextSeqPicture failed", IO_ERROR_FAILED);
}

// Answers the counts held in the object's header. For a writer only Close sets them, so an open
// writer reports whatever CreateSeq left there.
int32_t GetSeqInfo(SequenceFile* seq, int32_t* nrOfImages, int32_t* nrOfLostImages) {
  if (seq == nullptr) return ApiFailure(kInvalidSequence, IO_ERROR_INVALID_PARAMETER);
  if (nrOfImages == nullptr || nrOfLostImages == nullptr) {
    return ApiFailure("nrOfImages and nrOfLostImages should contain valid references",
                      IO_ERROR_INVALID_PARAMETER);
  }
  *nrOfImages = seq->Header().nrOfImages;
  *nrOfLostImages = seq->Header().nrOfLostImages;
  return IO_OK;
}

// Installs these functions in the format's entry table when static objects are initialised; the
// exports call through these pointers.
const FormatEntriesFiller kSequenceEntries([](FormatEntries& entries) {
  entries.createSeq = &CreateSeq;
  entries.writeSeqPicture = &WriteSeqPicture;
  entries.closeSeq = &CloseSeq;
  entries.openSeq = &OpenSeq;
  entries.readSeqPicture = &ReadSeqPicture;
  entries.readNextSeqPicture = &ReadNextSeqPicture;
  entries.getSeqInfo = &GetSeqInfo;
});

}  // namespace
}  // namespace pixfile
