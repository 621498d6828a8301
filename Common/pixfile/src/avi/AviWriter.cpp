#include "avi/AviWriter.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace pixfile {
namespace {

constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kIndexEntryBytes = 16;

// Fixed layout of the header list.
constexpr uint64_t kHdrlListOffset = 12;
constexpr uint64_t kAvihOffset = 24;
constexpr uint64_t kStrlListOffset = kAvihOffset + kChunkHeaderBytes + sizeof(AviMainHeader);
constexpr uint64_t kStrhOffset = kStrlListOffset + 12;
constexpr uint64_t kStrfOffset = kStrhOffset + kChunkHeaderBytes + sizeof(AviStreamHeader);

struct ChunkHeader {
  uint32_t id;
  uint32_t size;
};
struct ListHeader {
  uint32_t id;
  uint32_t size;
  uint32_t type;
};

uint64_t Padded(uint64_t size) {
  return size + (size & 1);
}

}  // namespace

AviWriter::AviWriter(std::unique_ptr<LockedFile> file, const AviStreamHeader& streamHeader,
                     uint32_t formatBytes)
    : file_(std::move(file)), streamHeader_(streamHeader), formatBytes_(formatBytes) {}

std::unique_ptr<AviWriter> AviWriter::Create(std::unique_ptr<LockedFile> file,
                                             const AviStreamHeader& streamHeader,
                                             const std::vector<uint8_t>& formatBlock,
                                             int* writeError) {
  *writeError = 0;
  if (!file) return nullptr;
  std::unique_ptr<AviWriter> writer;
  if (formatBlock.size() >= sizeof(BitmapInfoHeader) && formatBlock.size() <= 0xFFFF) {
    writer.reset(new (std::nothrow) AviWriter(std::move(file), streamHeader,
                                              static_cast<uint32_t>(formatBlock.size())));
  }
  if (!writer) {
    // The file is still ours where the writer was not made (the new-initializer is not run).
    if (file) file->DiscardWritten();
    return nullptr;
  }
  BitmapInfoHeader format;
  std::memcpy(&format, formatBlock.data(), sizeof format);
  writer->width_ = static_cast<uint32_t>(format.width);
  writer->height_ =
      static_cast<uint32_t>(format.height < 0 ? -int64_t{format.height} : format.height);
  if (!writer->WriteHeaders(formatBlock)) {
    *writeError = writer->writeError_;
    writer->file_->DiscardWritten();
    return nullptr;
  }
  return writer;
}

void AviWriter::DiscardIfNothingStored() const {
  // The movi list of a file without samples ends right behind its own header.
  if (end_ == moviListOffset_ + 12) file_->DiscardWritten();
}

bool AviWriter::Write(const void* data, size_t length, uint64_t offset) {
  iovec piece{const_cast<void*>(data), length};
  return WriteGathered(&piece, 1, offset);
}

bool AviWriter::WriteGathered(iovec* pieces, size_t count, uint64_t offset) {
  if (!failed_ && !file_->WriteGatheredAt(pieces, count, offset)) {
    writeError_ = errno;
    failed_ = true;
  }
  return !failed_;
}

bool AviWriter::WriteHeaders(const std::vector<uint8_t>& formatBlock) {
  const uint64_t strlEnd = kStrfOffset + kChunkHeaderBytes + Padded(formatBytes_);
  moviListOffset_ = strlEnd;
  end_ = moviListOffset_ + 12;
  try {
    head_.assign(end_, 0);  // the pad byte behind an odd format stays 0
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Sizes and totals are set by WriteTotals, which Finish calls.
  const ListHeader riff{FourCC("RIFF"), 0, FourCC("AVI ")};
  const ListHeader hdrl{FourCC("LIST"), static_cast<uint32_t>(strlEnd - kHdrlListOffset - 8),
                        FourCC("hdrl")};
  const ChunkHeader avihChunk{FourCC("avih"), sizeof(AviMainHeader)};
  const ListHeader strl{FourCC("LIST"), static_cast<uint32_t>(strlEnd - kStrlListOffset - 8),
                        FourCC("strl")};
  const ChunkHeader strhChunk{FourCC("strh"), sizeof(AviStreamHeader)};
  const ChunkHeader strfChunk{FourCC("strf"), formatBytes_};
  const ListHeader movi{FourCC("LIST"), 4, FourCC("movi")};
  std::memcpy(&head_[0], &riff, sizeof riff);
  std::memcpy(&head_[kHdrlListOffset], &hdrl, sizeof hdrl);
  std::memcpy(&head_[kAvihOffset], &avihChunk, sizeof avihChunk);
  std::memcpy(&head_[kStrlListOffset], &strl, sizeof strl);
  std::memcpy(&head_[kStrhOffset], &strhChunk, sizeof strhChunk);
  std::memcpy(&head_[kStrfOffset], &strfChunk, sizeof strfChunk);
  std::memcpy(&head_[kStrfOffset + kChunkHeaderBytes], formatBlock.data(), formatBlock.size());
  std::memcpy(&head_[moviListOffset_], &movi, sizeof movi);
  return Finish() == 0;
}

int32_t AviWriter::WriteSample(int32_t picNr, const void* data, uint32_t size) {
  if (failed_ || data == nullptr || picNr < 0) return -1;
  const auto n = static_cast<size_t>(picNr);
  if (n < samples_.size()) {
    // An earlier sample is replaced in place, which only a sample of its size can be.
    if (samples_[n].size != size) return -1;
    return Write(data, size, samples_[n].chunkOffset + kChunkHeaderBytes) ? 0 : -1;
  }
  if (n != samples_.size()) return -1;
  const uint64_t chunkEnd = end_ + kChunkHeaderBytes + Padded(size);
  const uint64_t indexEnd = chunkEnd + kChunkHeaderBytes + kIndexEntryBytes * (n + 1);
  if (indexEnd > kRiffLimit) return -1;
  try {
    samples_.push_back({end_, size});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ChunkHeader chunk{FourCC("00db"), size};
  uint8_t pad = 0;
  iovec pieces[] = {{&chunk, sizeof chunk}, {const_cast<void*>(data), size}, {&pad, 1}};
  if (!WriteGathered(pieces, (size & 1) != 0 ? 3 : 2, end_)) return -1;
  end_ = chunkEnd;
  if (size > largestSample_) largestSample_ = size;
  // Once the sample is in the file, the sizes and totals take it in, so that a recording cut
  // short reads up to its last whole sample by walking the movi list (it has no index yet).
  return WriteTotals(end_) ? 0 : -1;
}

int32_t AviWriter::Finish() {
  if (failed_) return -1;
  const uint64_t moviFourcc = moviListOffset_ + kChunkHeaderBytes;
  std::vector<uint8_t> index;
  try {
    index.resize(kChunkHeaderBytes + kIndexEntryBytes * samples_.size());
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const ChunkHeader idx1{FourCC("idx1"), static_cast<uint32_t>(index.size() - kChunkHeaderBytes)};
  std::memcpy(index.data(), &idx1, sizeof idx1);
  for (size_t i = 0; i < samples_.size(); ++i) {
    // Offsets count from the "movi" code of the movi list.
    const uint32_t entry[4] = {FourCC("00db"), kAviIndexKeyFrame,
                               static_cast<uint32_t>(samples_[i].chunkOffset - moviFourcc),
                               samples_[i].size};
    std::memcpy(index.data() + kChunkHeaderBytes + i * kIndexEntryBytes, entry, sizeof entry);
  }
  const bool ok = Write(index.data(), index.size(), end_) && WriteTotals(end_ + index.size());
  return ok ? 0 : -1;
}

bool AviWriter::WriteTotals(uint64_t fileEnd) {
  const auto frames = static_cast<uint32_t>(samples_.size());
  AviMainHeader main{};
  main.microSecPerFrame =
      streamHeader_.rate == 0
          ? 0
          : static_cast<uint32_t>((1000000ull * streamHeader_.scale + streamHeader_.rate / 2) /
                                  streamHeader_.rate);
  main.maxBytesPerSec = streamHeader_.scale == 0
                            ? 0
                            : static_cast<uint32_t>(uint64_t{largestSample_} * streamHeader_.rate /
                                                    streamHeader_.scale);
  main.flags = kAviHasIndex;
  main.totalFrames = frames;
  main.streams = 1;
  main.suggestedBufferSize = largestSample_;
  main.width = width_;
  main.height = height_;
  AviStreamHeader stream = streamHeader_;
  stream.length = frames;
  stream.suggestedBufferSize = largestSample_;
  const uint32_t riffSize = static_cast<uint32_t>(fileEnd - 8);
  const uint32_t moviSize = static_cast<uint32_t>(end_ - moviListOffset_ - 8);
  std::memcpy(&head_[4], &riffSize, sizeof riffSize);
  std::memcpy(&head_[kAvihOffset + kChunkHeaderBytes], &main, sizeof main);
  std::memcpy(&head_[kStrhOffset + kChunkHeaderBytes], &stream, sizeof stream);
  std::memcpy(&head_[moviListOffset_ + 4], &moviSize, sizeof moviSize);
  // One write of the headers, so that the sizes and totals change together: a RIFF size or movi
  // list size that disagreed with the other could leave the file unreadable.
  return Write(head_.data(), head_.size(), 0);
}

}  // namespace pixfile
