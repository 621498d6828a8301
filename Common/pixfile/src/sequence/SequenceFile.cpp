#include "sequence/SequenceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

using pixfile::LockedFile;

SequenceFile::SequenceFile() = default;

SequenceFile::~SequenceFile() {
  // Nothing may be in flight once the buffers go: collect every write first. The writer's
  // threads, then the recorder's, end with their members.
  if (writer_) CollectAllWrites();
}

int32_t SequenceFile::OpenForWriting(const char* name, unsigned writesInFlight,
                                     uint32_t bufferSize) {
  if (name == nullptr || writesInFlight < 1 || bufferSize < 1 || file_) return -1;
  const unsigned bufferCount = 2 * writesInFlight;
  try {
    slots_.assign(writesInFlight, SlotWrite{});
    bufferSlot_.assign(bufferCount, kNone);
    bufferEnd_.assign(bufferCount, 0);
    name_ = name;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  buffers_ = pixfile::WriteBuffers::Make(bufferCount, bufferSize);
  if (!buffers_) return -1;
  file_ = LockedFile::Open(name, LockedFile::Mode::kCreateWriteThrough);
  if (!file_) return -1;
  // Only a regular file keeps a count; a device (/dev/null) is written as a plain write does.
  const bool counted = file_->IsRegular();
  pixfile::OverlappedWriter::CompletionListener listener;
  if (counted) {
    const uint64_t recordBytes = RecordBytes();
    recorder_ = pixfile::PrefixRecorder::Start(
        [this, recordBytes](uint64_t whole) { return RecordWholePictures(whole, recordBytes); });
    if (recorder_) {
      listener = [recorder = recorder_.get()](uint64_t offset, int64_t result) {
        recorder->Completed(offset, result);
      };
    }
  }
  if (!counted || recorder_) {
    writer_ = pixfile::MakeOverlappedWriter(file_->Descriptor(), writesInFlight, listener);
  }
  if (!writer_) {
    recorder_.reset();
    file_->DiscardWritten();
    file_.reset();
    return -1;
  }
  bufferSize_ = bufferSize;
  return 0;
}

int32_t SequenceFile::OpenForReading(const char* name) {
  if (name == nullptr || file_) return -1;
  try {
    name_ = name;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  file_ = LockedFile::Open(name, LockedFile::Mode::kReadExclusive);
  return file_ ? 0 : -1;
}

bool SequenceFile::StartBufferWrite(unsigned k) {
  const auto idle = std::find_if(slots_.begin(), slots_.end(),
                                 [](const SlotWrite& write) { return write.buffer == kNone; });
  int slot = static_cast<int>(idle - slots_.begin());
  if (idle == slots_.end()) {
    slot = writer_->WaitAny();
    if (slot == kNone || !CollectSlot(static_cast<unsigned>(slot))) {
      failed_ = true;
      return false;
    }
  }
  if (!writer_->Start(static_cast<unsigned>(slot), buffers_->Buffer(k), bufferSize_, fileOffset_)) {
    failed_ = true;  // the write was not started: no system error to name
    return false;
  }
  slots_[slot] = {static_cast<int>(k), fileOffset_};
  bufferSlot_[k] = slot;
  fileOffset_ += bufferSize_;
  bufferEnd_[k] = fileOffset_;
  return true;
}

bool SequenceFile::FreeBuffer(unsigned k) {
  if (bufferSlot_[k] != kNone && !CollectSlot(static_cast<unsigned>(bufferSlot_[k]))) return false;
  // Every write before this buffer's has been collected whole (the ring refills in order), so
  // the header soon counts what ended in it: a recording cut short then loses at most what the
  // ring holds.
  if (!recorder_ || recorder_->WaitRecorded(bufferEnd_[k])) return true;
  if (!failed_) writeError_ = recorder_->Error();
  failed_ = true;
  return false;
}

bool SequenceFile::CollectSlot(unsigned slot) {
  const int64_t written = writer_->Wait(slot);
  if (written != static_cast<int64_t>(bufferSize_)) {
    // A short write wrote its first bytes; a failed one none.
    if (!failed_)
      writeError_ = written < 0 ? static_cast<int>(-written) : ShortWriteError(slot, written);
    failed_ = true;
    const uint64_t stop =
        slots_[slot].offset + static_cast<uint64_t>(std::max<int64_t>(written, 0));
    intactBytes_ = std::min(intactBytes_, stop);
  }
  bufferSlot_[slots_[slot].buffer] = kNone;
  slots_[slot] = {};
  return !failed_;
}

int SequenceFile::ShortWriteError(unsigned slot, int64_t written) const {
  // A write cut short names no reason; writing on from where it stopped does (where that
  // succeeds, the bytes it adds are the buffer's own, in their place).
  const auto done = static_cast<uint32_t>(written);
  const uint8_t* rest = buffers_->Buffer(static_cast<unsigned>(slots_[slot].buffer)) + done;
  return file_->WriteAt(rest, bufferSize_ - done, slots_[slot].offset + done) ? 0 : errno;
}

bool SequenceFile::CollectCompletedWrites() {
  for (int slot = writer_->PollAny(); slot != kNone; slot = writer_->PollAny()) {
    CollectSlot(static_cast<unsigned>(slot));
  }
  return !failed_;
}

bool SequenceFile::CollectAllWrites() {
  for (unsigned slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].buffer != kNone) CollectSlot(slot);
  }
  return !failed_;
}

int32_t SequenceFile::PicturesInFile() const {
  const uint64_t whole =
      pixfile::SequenceRecordsWithin(std::min(intactBytes_, fileOffset_), RecordBytes());
  return static_cast<int32_t>(std::min<uint64_t>(whole, static_cast<uint64_t>(imageCount)));
}

int SequenceFile::RecordWholePictures(uint64_t whole, uint64_t recordBytes) const {
  // The close's last buffer ends in filler, which holds no record.
  const uint64_t placed = std::min(whole, placedBytes_.load(std::memory_order_acquire));
  const uint64_t count =
      std::min<uint64_t>(pixfile::SequenceRecordsWithin(placed, recordBytes), INT32_MAX);
  if (count == 0) return 0;
  // The last of them gives the picture number the lost images count up to; its frame header
  // lies in the part of the file the writer knows to be written.
  pixfile::SequenceFrameHeader last;
  const int64_t read =
      file_->ReadAt(&last, sizeof last, pixfile::kSequenceHeaderBytes + (count - 1) * recordBytes);
  if (read != static_cast<int64_t>(sizeof last)) return read < 0 ? static_cast<int>(-read) : EIO;
  const int64_t lost = int64_t{last.picNr} - static_cast<int64_t>(count) + 1;
  const int32_t counts[2] = {static_cast<int32_t>(count),
                             static_cast<int32_t>(static_cast<uint32_t>(lost))};
  static_assert(offsetof(pixfile::SequenceFileHeader, nrOfLostImages) ==
                    offsetof(pixfile::SequenceFileHeader, nrOfImages) + sizeof(int32_t),
                "the two counts are one write");
  if (file_->WriteAt(counts, sizeof counts, offsetof(pixfile::SequenceFileHeader, nrOfImages))) {
    return 0;
  }
  return errno != 0 ? errno : EIO;
}

int32_t SequenceFile::Append(const void* data, uint32_t length) {
  if (data == nullptr || length == 0 || !writer_ || !CollectCompletedWrites()) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const unsigned count = buffers_->Count();
  while (length > 0) {
    const unsigned k = static_cast<unsigned>((bytesAppended_ / bufferSize_) % count);
    const uint32_t fill = static_cast<uint32_t>(bytesAppended_ % bufferSize_);
    const uint32_t room = bufferSize_ - fill;
    if (fill == 0 && !FreeBuffer(k)) return -1;
    const uint32_t part = length < room ? length : room;
    std::memcpy(buffers_->Buffer(k) + fill, bytes, part);
    bytesAppended_ += part;
    placedBytes_.store(bytesAppended_, std::memory_order_release);
    bytes += part;
    length -= part;
    if (part == room && !StartBufferWrite(k)) return -1;
  }
  return 0;
}

int64_t SequenceFile::ReadAt(void* data, uint32_t length, uint64_t offset) {
  if (data == nullptr || length == 0 || !IsReader() || offset > uint64_t{INT64_MAX} - length) {
    return -1;
  }
  const int64_t read = file_->ReadAt(data, length, offset);
  return read < 0 ? -2 : read;
}

int32_t SequenceFile::Close() {
  if (!file_) return 0;
  bool ok = true;
  if (writer_) {
    ok = !failed_;
    if (ok) {
      // The last, partly filled buffer goes out whole, its unused part zeroed; a stream that
      // filled its last buffer exactly gets a whole buffer of zeros.
      const unsigned k = static_cast<unsigned>((bytesAppended_ / bufferSize_) % buffers_->Count());
      const uint32_t fill = static_cast<uint32_t>(bytesAppended_ % bufferSize_);
      ok = FreeBuffer(k);
      if (ok) {
        std::memset(buffers_->Buffer(k) + fill, 0, bufferSize_ - fill);
        ok = StartBufferWrite(k);
      }
    }
    ok = CollectAllWrites() && ok;
    // No count of the recorder may land after the final header.
    if (recorder_) recorder_->Stop();
    // Pictures that were accepted but did not reach the file count as lost.
    header_.nrOfImages = PicturesInFile();
    const int64_t lost = int64_t{lastPicNr} - header_.nrOfImages + 1;
    header_.nrOfLostImages = static_cast<int32_t>(static_cast<uint32_t>(lost));
    header_.reserved = 0;
    // The header goes last, after every buffer, including the one that held it at creation.
    if (!file_->WriteAt(&header_, sizeof header_, 0)) {
      if (ok) writeError_ = errno;
      ok = false;
    }
    writer_.reset();
    recorder_.reset();
    // A recording of which not one picture reached the file is no recording: it leaves no piece.
    if (!ok && header_.nrOfImages == 0) file_->DiscardWritten();
  }
  file_.reset();
  buffers_.reset();
  return ok ? 0 : -1;
}
