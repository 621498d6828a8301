// Reads the first video stream of a RIFF AVI file, whatever wrote it: JUNK and other unknown
// chunks are skipped, samples are found through an OpenDML index (indx with ix## chunks), else
// through idx1 (offsets from the movi list or from the file start), else by walking the movi
// lists (LIST rec included). Every size, count and offset is checked against the file before it
// is used: a file that is cut short, or whose index points outside it, is not opened.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asyncio/LockedFile.h"

namespace pixfile {

class AviReader {
 public:
  struct Sample {
    uint64_t offset;  // of the sample's bytes
    uint32_t size;
  };

  // Opens name for reading (writers refused while it is open). Null when the file cannot be
  // opened, is no complete AVI file or has no video stream with a format.
  static std::unique_ptr<AviReader> Open(const char* name);

  // The stream format (strf) of the first video stream, as stored.
  const std::vector<uint8_t>& FormatBlock() const { return format_; }

  const std::vector<Sample>& Samples() const { return samples_; }

  // Reads length bytes at offset; false unless all of them were read.
  bool Read(void* data, uint32_t length, uint64_t offset) const;

  // A chunk: its code, its size as stored and where its header starts.
  struct ChunkType {
    uint32_t id;
    uint32_t size;
    uint64_t offset;  // of the chunk header
    uint64_t Data() const { return offset + 8; }
    uint64_t End() const { return Data() + size + (size & 1); }
  };

  // Reads the chunk header at offset; false unless the chunk lies within [offset, end).
  bool ReadChunk(uint64_t offset, uint64_t end, ChunkType& chunk) const;

 private:
  explicit AviReader(std::unique_ptr<LockedFile> file) : file_(std::move(file)) {}

  bool ReadWord(uint64_t offset, uint32_t& value) const { return Read(&value, 4, offset); }

  bool ParseFile();
  bool ParseHeaderList(const ChunkType& hdrl);
  bool ParseStreamList(const ChunkType& strl, bool& isVideo);
  bool CollectFromSuperIndex();
  bool CollectFromChunkIndex(uint64_t offset, uint32_t size);
  bool CollectFromIdx1();
  bool CollectByWalking(uint64_t begin, uint64_t end, int depth);
  bool IsStreamChunk(uint32_t id) const;
  bool AddSample(uint64_t offset, uint32_t size);

  std::unique_ptr<LockedFile> file_;
  uint64_t fileSize_ = 0;
  int streamNumber_ = -1;  // the position of the first video stream among the streams
  std::vector<uint8_t> format_;
  ChunkType superIndex_{};  // indx of the video stream, size 0 when absent
  ChunkType idx1_{};        // idx1 of the first RIFF, size 0 when absent
  uint64_t firstMovi_ = 0;  // the "movi" code of the first movi list, 0 when absent
  std::vector<ChunkType> moviLists_;
  std::vector<Sample> samples_;
};

}  // namespace pixfile
