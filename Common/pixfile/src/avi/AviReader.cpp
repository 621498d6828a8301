/*
 * Opens an AVI file and lists where the samples of its first video stream lie. Open finds the file
 * size and then calls ParseFile. ParseFile walks the RIFF chunks (the first of type "AVI ", later
 * ones "AVIX"), takes the format and indx from the header list, and notes idx1 and every movi
 * list. It then fills samples_ from the OpenDML index when there is one, else from idx1, else by
 * walking the movi lists. All reads go through Read and ReadChunk, which test against fileSize_,
 * so fileSize_ must be set before parsing.
 */
#include "avi/AviReader.h"

#include <cstring>
#include <new>

#include "avi/AviFormat.h"

namespace pixfile {
namespace {

// How deep CollectByWalking goes into nested "rec " lists; a list deeper than this is skipped, not
// read.
constexpr int kMaxListDepth = 4;
constexpr uint32_t kIndexOfIndexes = 0;  // AVI_INDEX_OF_INDEXES
constexpr uint32_t kIndexOfChunks = 1;   // AVI_INDEX_OF_CHUNKS

#pragma pack(push, 1)
// Packed so it is read straight from the file: 2+1+1+4+4 = 12 bytes.
struct OdmlIndexHeader {  // the common start of indx and ix## chunks
  uint16_t longsPerEntry;
  uint8_t indexSubType;
  uint8_t indexType;
  uint32_t entriesInUse;
  uint32_t chunkId;
};
// 16 bytes, matching longsPerEntry 4; only offset is used, to find an ix## chunk.
struct SuperIndexEntry {
  uint64_t offset;
  uint32_t size;
  uint32_t duration;
};
// offset is relative to the base chosen in CollectFromIdx1.
struct Idx1Entry {
  uint32_t chunkId;
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
};
#pragma pack(pop)

// 12 + 12 = 24 bytes before the first super index entry.
constexpr uint64_t kSuperIndexHeaderBytes = sizeof(OdmlIndexHeader) + 12;  // + 3 reserved words
// 12 header bytes, an 8-byte base offset and 4 reserved bytes: 24 bytes before the entries.
constexpr uint64_t kChunkIndexHeaderBytes = sizeof(OdmlIndexHeader) + 12;  // + base and reserved

// Visits the chunks that lie in [begin, end). Returns false when a chunk does not fit or the
// visitor refuses one.
template <typename Reader, typename Visitor>
bool ForEachChunk(const Reader& reader, uint64_t begin, uint64_t end, Visitor visit) {
  // Fewer than 8 bytes left cannot hold a chunk header, so such a tail is ignored, not refused;
  // End() adds the pad byte, so a chunk at 12 of size 5 moves position to 20+5+1 = 26.
  for (uint64_t position = begin; position + 8 <= end;) {
    typename Reader::ChunkType chunk{};
    if (!reader.ReadChunk(position, end, chunk) || !visit(chunk)) return false;
    position = chunk.End();
  }
  return true;
}

// Reads count records of type T at offset into a vector; false when memory or bytes are short.
template <typename T>
bool ReadRecords(const AviReader& reader, uint64_t offset, uint64_t count, std::vector<T>& out) {
  // count comes from the file, so resize may throw for a huge one; that becomes a plain failure.
  try {
    out.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A count of 0 succeeds without reading.
  return count == 0 || reader.Read(out.data(), static_cast<uint32_t>(count * sizeof(T)), offset);
}

}  // namespace

std::unique_ptr<AviReader> AviReader::Open(const char* name) {
  auto file = LockedFile::Open(name, LockedFile::Mode::kReadShared);
  if (!file) return nullptr;
  std::unique_ptr<AviReader> reader(new (std::nothrow) AviReader(std::move(file)));
  if (!reader) return nullptr;
  // A negative size means the size could not be found.
  const int64_t size = reader->file_->Size();
  if (size < 0) return nullptr;
  reader->fileSize_ = static_cast<uint64_t>(size);
  // ParseFile grows vectors with sizes taken from the file, so bad_alloc is caught here and Open
  // returns null.
  try {
    if (!reader->ParseFile()) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return reader;
}

bool AviReader::Read(void* data, uint32_t length, uint64_t offset) const {
  // Compares length with the room left instead of adding, so nothing overflows: fileSize_ 100,
  // offset 96, length 8 gives 8 > 4, refused.
  if (offset > fileSize_ || length > fileSize_ - offset) return false;
  return file_->ReadAt(data, length, offset) == static_cast<int64_t>(length);
}

bool AviReader::ReadChunk(uint64_t offset, uint64_t end, ChunkType& chunk) const {
  uint32_t header[2];
  // The 8-byte header itself must fit in [offset, end), and end may not pass the file.
  if (end > fileSize_ || offset > end || end - offset < sizeof header) return false;
  if (!Read(header, sizeof header, offset)) return false;
  chunk = {header[0], header[1], offset};
  // The data must fit behind the header; a pad byte may lie past end. With offset 90, end 100 and
  // size 3: Data() 98, room 2, refused.
  return chunk.size <= end - chunk.Data();
}

bool AviReader::ParseFile() {
  bool first = true;
  // 12 bytes: the RIFF header and its form type.
  for (uint64_t position = 0; position + 12 <= fileSize_;) {
    ChunkType riff{};
    uint32_t type = 0;
    if (!ReadChunk(position, fileSize_, riff) || riff.id != FourCC("RIFF") || riff.size < 4 ||
        !ReadWord(riff.Data(), type)) {
      // Whatever follows the RIFF chunks is no part of the file; a bad first one is no AVI.
      if (first) return false;
      break;
    }
    // The first RIFF must be "AVI "; only "AVIX" extensions may follow it.
    if (type != FourCC(first ? "AVI " : "AVIX")) {
      if (first) return false;
      break;
    }
    const bool ok =
        ForEachChunk(*this, riff.Data() + 4, riff.Data() + riff.size, [&](const ChunkType& chunk) {
          if (chunk.id == FourCC("LIST") && chunk.size >= 4) {
            uint32_t listType = 0;
            if (!ReadWord(chunk.Data(), listType)) return false;
            // Only the first RIFF's hdrl is parsed, and a failure there fails the file.
            if (first && listType == FourCC("hdrl")) {
              return ParseHeaderList(chunk);
            }
            if (listType == FourCC("movi")) {
              // firstMovi_ is the offset of the list's "movi" word, the base idx1 offsets may
              // count from.
              if (moviLists_.empty()) firstMovi_ = chunk.Data();
              moviLists_.push_back(chunk);
            }
          } else if (first && chunk.id == FourCC("idx1")) {
            idx1_ = chunk;
          }
          return true;
        });
    if (!ok) return false;
    first = false;
    position = riff.End();
  }
  // A file needs a RIFF, a video stream and its format.
  if (first || streamNumber_ < 0 || format_.empty()) return false;
  // An indx wins over idx1, and its failure fails the file without trying the others.
  if (superIndex_.size > 0) return CollectFromSuperIndex();
  if (idx1_.size > 0) {
    if (!CollectFromIdx1()) return false;
    // An idx1 naming no sample of this stream leaves samples_ empty, so the movi lists are walked
    // instead.
    if (!samples_.empty()) return true;
  }
  for (const ChunkType& movi : moviLists_) {
    if (!CollectByWalking(movi.Data() + 4, movi.Data() + movi.size, 0)) return false;
  }
  return true;
}

bool AviReader::ParseHeaderList(const ChunkType& hdrl) {
  // Counts strl lists in order, which gives the number used in the stream's chunk ids.
  int streamIndex = 0;
  return ForEachChunk(*this, hdrl.Data() + 4, hdrl.Data() + hdrl.size, [&](const ChunkType& c) {
    uint32_t listType = 0;
    // Once a video stream is chosen, later lists are skipped: the first video stream wins.
    if (streamNumber_ >= 0 || c.id != FourCC("LIST") || c.size < 4) return true;
    if (!ReadWord(c.Data(), listType)) return false;
    if (listType != FourCC("strl")) return true;
    bool isVideo = false;
    if (!ParseStreamList(c, isVideo)) return false;
    // Other streams still advance the count: an audio stream then a video one gives streamNumber_
    // 1 and ids "01db" or "01dc".
    if (isVideo) streamNumber_ = streamIndex;
    ++streamIndex;
    return true;
  });
}

bool AviReader::ParseStreamList(const ChunkType& strl, bool& isVideo) {
  ChunkType format{};
  ChunkType index{};
  const bool ok =
      ForEachChunk(*this, strl.Data() + 4, strl.Data() + strl.size, [&](const ChunkType& c) {
        if (c.id == FourCC("strh") && c.size >= 4) {
          uint32_t type = 0;
          if (!ReadWord(c.Data(), type)) return false;
          isVideo = type == FourCC("vids");
        } else if (c.id == FourCC("strf")) {
          format = c;
        } else if (c.id == FourCC("indx")) {
          index = c;
        }
        return true;
      });
  // A failed walk or a stream that is not video leaves format_ and superIndex_ untouched.
  if (!ok || !isVideo) return ok;
  // A video stream without a format is not one that can be read.
  if (format.size == 0) {
    // Reported as not video, so the search goes on with the next strl.
    isVideo = false;
    return true;
  }
  format_.resize(format.size);
  superIndex_ = index;
  return Read(format_.data(), format.size, format.Data());
}

bool AviReader::IsStreamChunk(uint32_t id) const {
  // A chunk id holds two decimal digits, so a stream above 99 never matches.
  if (streamNumber_ < 0 || streamNumber_ > 99) return false;
  // FourCCs are little-endian, so the first character is the low byte: stream 12 gives '1' | '2'
  // << 8.
  const auto tens = static_cast<uint32_t>('0' + streamNumber_ / 10);
  const auto ones = static_cast<uint32_t>('0' + streamNumber_ % 10);
  const uint32_t kind = id >> 16;
  return (id & 0xFFFF) == (tens | ones << 8) &&
         (kind == (FourCC("00db") >> 16) || kind == (FourCC("00dc") >> 16));
}

bool AviReader::AddSample(uint64_t offset, uint32_t size) {
  // Same overflow-free test as Read, so no sample reaches past the file.
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  samples_.push_back({offset, size});
  return true;
}

bool AviReader::CollectFromSuperIndex() {
  OdmlIndexHeader header{};
  if (superIndex_.size < kSuperIndexHeaderBytes ||
      !Read(&header, sizeof header, superIndex_.Data())) {
    return false;
  }
  // An indx may be a chunk index itself, with the sample entries inline.
  if (header.indexType == kIndexOfChunks) {
    return CollectFromChunkIndex(superIndex_.Data(), superIndex_.size);
  }
  if (header.indexType != kIndexOfIndexes || header.longsPerEntry != 4) return false;
  const uint64_t room = (superIndex_.size - kSuperIndexHeaderBytes) / sizeof(SuperIndexEntry);
  // The count from the file must fit in the chunk: size 56 leaves (56-24)/16 = 2 entries.
  if (header.entriesInUse > room) return false;
  std::vector<SuperIndexEntry> entries;
  if (!ReadRecords(*this, superIndex_.Data() + kSuperIndexHeaderBytes, header.entriesInUse,
                   entries)) {
    return false;
  }
  for (const SuperIndexEntry& entry : entries) {
    ChunkType chunk{};
    // Each entry must point at a chunk header within the file; the chunk's own size bounds the
    // index, and its id is not checked.
    if (!ReadChunk(entry.offset, fileSize_, chunk) ||
        !CollectFromChunkIndex(chunk.Data(), chunk.size)) {
      return false;
    }
  }
  return true;
}

bool AviReader::CollectFromChunkIndex(uint64_t offset, uint32_t size) {
  OdmlIndexHeader header{};
  uint64_t base = 0;
  if (size < kChunkIndexHeaderBytes || !Read(&header, sizeof header, offset) ||
      !Read(&base, sizeof base, offset + sizeof header)) {
    return false;
  }
  if (header.indexType != kIndexOfChunks || header.longsPerEntry != 2 || base > fileSize_) {
    return false;
  }
  // Entries are 8 bytes: an offset word and a size word.
  if (header.entriesInUse > (size - kChunkIndexHeaderBytes) / 8) return false;
  std::vector<uint32_t> entries;
  if (!ReadRecords(*this, offset + kChunkIndexHeaderBytes, uint64_t{header.entriesInUse} * 2,
                   entries)) {
    return false;
  }
  for (size_t i = 0; i < entries.size(); i += 2) {
    // The top bit of the size marks a frame that is not a key frame.
    if (!AddSample(base + entries[i], entries[i + 1] & 0x7FFFFFFF)) return false;
  }
  return true;
}

bool AviReader::CollectFromIdx1() {
  std::vector<Idx1Entry> entries;
  // Bytes short of a whole 16-byte entry are ignored.
  if (!ReadRecords(*this, idx1_.Data(), idx1_.size / sizeof(Idx1Entry), entries)) return false;
  bool baseKnown = false;
  uint64_t base = 0;
  for (const Idx1Entry& entry : entries) {
    // Entries of other streams neither add samples nor fix the base.
    if (!IsStreamChunk(entry.chunkId)) continue;
    if (!baseKnown) {
      // Offsets count from the "movi" code of the first movi list, or, in files of some
      // writers, from the start of the file: the chunk the first entry names tells which.
      uint32_t id = 0;
      // With firstMovi_ 2048 and offset 4, the word at 2052 must equal the id for base 2048; else
      // offset 4 is tried as absolute, and a second mismatch fails.
      if (firstMovi_ != 0 && ReadWord(firstMovi_ + entry.offset, id) && id == entry.chunkId) {
        base = firstMovi_;
      } else if (!ReadWord(entry.offset, id) || id != entry.chunkId) {
        return false;
      }
      baseKnown = true;
    }
    // Adding 8 skips the chunk header, so samples point at data as with the other sources.
    if (!AddSample(base + entry.offset + 8, entry.size)) return false;
  }
  return true;
}

bool AviReader::CollectByWalking(uint64_t begin, uint64_t end, int depth) {
  return ForEachChunk(*this, begin, end, [&](const ChunkType& chunk) {
    if (chunk.id == FourCC("LIST") && chunk.size >= 4) {
      uint32_t listType = 0;
      if (!ReadWord(chunk.Data(), listType)) return false;
      // Other lists, and "rec " lists past the depth limit, are skipped.
      if (listType == FourCC("rec ") && depth < kMaxListDepth) {
        return CollectByWalking(chunk.Data() + 4, chunk.Data() + chunk.size, depth + 1);
      }
      return true;
    }
    if (IsStreamChunk(chunk.id)) return AddSample(chunk.Data(), chunk.size);
    return true;
  });
}

}  // namespace pixfile
