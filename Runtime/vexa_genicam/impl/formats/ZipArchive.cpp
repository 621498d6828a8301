#include "ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "model/ModelLog.h"

namespace vexa::core {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;

constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kEndOfDirectorySize = 22;
// The end record may be followed by a comment of up to 65,535 bytes.
constexpr uint64_t kEndOfDirectoryScanPositions = 65536;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// Deflate cannot expand a stream by more than 1032:1; used only to size the first inflate
// attempt, so a header that declares a huge size cannot make a small entry allocate much.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlack = 4096;

// ZIP numbers are little-endian; assembled byte by byte so the host order does not matter.
uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool InRange(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

ManagedDataArrayPtr NewArray(uint64_t count) {
  auto array = std::make_shared<ManagedDataArray>();
  ResizeArray(*array, count);
  return array;
}

uint32_t Crc32Of(const ManagedDataArray& array) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const uint8_t* bytes = array.data.get();
  for (uint64_t done = 0; done < array.count;) {
    const auto piece =
        static_cast<uInt>(std::min<uint64_t>(array.count - done, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes + done, piece);
    done += piece;
  }
  return static_cast<uint32_t>(crc);
}

std::string Hex32(uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

// A wrong checksum is only reported: cameras whose archives carry one work on every other host,
// and a damaged description still fails when it is parsed.
void WarnOnCrcMismatch(const ManagedDataArray& array, int32_t index, uint32_t stored) {
  const uint32_t computed = Crc32Of(array);
  if (computed == stored) {
    return;
  }
  vexa::genicam::Log(vexa::genicam::GetNamedLogger("vexa.core.ZipArchive"), 4, [&] {
    return "entry " + std::to_string(index) + ": CRC-32 " + Hex32(computed) +
           " differs from the stored " + Hex32(stored) + "; the entry is used as read";
  });
}

}  // namespace

ZipArchive::ZipArchive(ManagedDataArrayPtr buffer) : buffer_(std::move(buffer)) {}

std::unique_ptr<ZipArchive> ZipArchive::Open(ManagedDataArrayPtr buffer) {
  return std::make_unique<ZipArchive>(std::move(buffer));
}

bool ZipArchive::HasEntries() {
  ReadCentralDirectory();
  return !entries_.empty();
}

void ZipArchive::Close() {
  buffer_.reset();
  entries_.clear();
  directoryPending_ = false;
}

void ZipArchive::ReadCentralDirectory() {
  if (!directoryPending_) {
    return;
  }
  directoryPending_ = false;
  if (!buffer_ || !buffer_->data) {
    return;
  }
  const uint8_t* bytes = buffer_->data.get();
  const uint64_t size = buffer_->count;
  if (size < 4 || Read32(bytes) != kLocalHeaderSignature || size < kEndOfDirectorySize) {
    return;
  }

  // The end record nearest the end of the buffer wins.
  const uint64_t last = size - kEndOfDirectorySize;
  const uint64_t first =
      last >= kEndOfDirectoryScanPositions - 1 ? last - (kEndOfDirectoryScanPositions - 1) : 0;
  const uint8_t* end = nullptr;
  for (uint64_t pos = last + 1; pos-- > first;) {
    if (Read32(bytes + pos) == kEndOfDirectorySignature) {
      end = bytes + pos;
      break;
    }
  }
  if (end == nullptr) {
    return;
  }

  const uint32_t entryCount = Read16(end + 10);
  uint64_t offset = Read32(end + 16);
  for (uint32_t index = 0; index < entryCount; ++index) {
    if (!InRange(offset, kCentralHeaderSize, size)) {
      break;
    }
    const uint8_t* header = bytes + offset;
    if (Read32(header) != kCentralHeaderSignature) {
      break;
    }
    ZipEntry entry;
    entry.crc32 = Read32(header + 16);
    entry.compressedSize = Read32(header + 20);
    entry.uncompressedSize = Read32(header + 24);
    entry.localHeaderOffset = Read32(header + 42);
    entries_[index] = entry;
    offset += kCentralHeaderSize + Read16(header + 28) + Read16(header + 30) + Read16(header + 32);
  }
}

ManagedDataArrayPtr ZipArchive::Extract(int32_t index) {
  ReadCentralDirectory();
  if (index < 0) {
    return nullptr;
  }
  const auto found = entries_.find(static_cast<uint32_t>(index));
  if (found == entries_.end()) {
    return nullptr;
  }
  const ZipEntry& entry = found->second;
  const uint8_t* bytes = buffer_->data.get();
  const uint64_t size = buffer_->count;

  const uint64_t localOffset = entry.localHeaderOffset;
  if (!InRange(localOffset, kLocalHeaderSize, size)) {
    return nullptr;
  }
  const uint8_t* local = bytes + localOffset;
  if (Read32(local) != kLocalHeaderSignature) {
    return nullptr;
  }
  const uint16_t method = Read16(local + 8);
  const uint64_t dataStart =
      localOffset + kLocalHeaderSize + Read16(local + 26) + Read16(local + 28);

  ManagedDataArrayPtr result;
  if (method == kMethodStored) {
    result = ExtractStored(entry, dataStart);
  } else if (method == kMethodDeflated) {
    result = ExtractDeflated(entry, dataStart);
  }
  if (result) {
    WarnOnCrcMismatch(*result, index, entry.crc32);
  }
  return result;
}

ManagedDataArrayPtr ZipArchive::ExtractStored(const ZipEntry& entry, uint64_t dataStart) const {
  const uint64_t count = entry.uncompressedSize;
  if (!InRange(dataStart, count, buffer_->count) || count > kMaxExtractedSize) {
    return nullptr;
  }
  auto array = NewArray(count);
  if (count > 0) {
    std::memcpy(array->data.get(), buffer_->data.get() + dataStart, count);
  }
  return array;
}

ManagedDataArrayPtr ZipArchive::ExtractDeflated(const ZipEntry& entry, uint64_t dataStart) const {
  const uint64_t sourceLength = entry.compressedSize;
  if (!InRange(dataStart, sourceLength, buffer_->count)) {
    return nullptr;
  }
  const uint8_t* source = buffer_->data.get() + dataStart;

  // The first attempt is sized from the declared size, so a well-formed entry inflates in one
  // pass; an entry that declares too little is inflated again into twice the room.
  const int32_t declared = static_cast<int32_t>(entry.uncompressedSize);
  uint64_t outputSize = declared < 1 ? 1 : static_cast<uint64_t>(declared);
  outputSize =
      std::min({outputSize, sourceLength * kDeflateMaxRatio + kDeflateSlack, kMaxExtractedSize});

  auto array = NewArray(0);
  for (;;) {
    ResizeArray(*array, outputSize);
    uint64_t produced = outputSize;
    const int status = InflateRaw(array->data.get(), &produced, source, sourceLength);
    if (status == Z_OK) {
      ResizeArray(*array, produced);
      return array;
    }
    if (status != Z_BUF_ERROR || outputSize >= kMaxExtractedSize) {
      return nullptr;
    }
    outputSize = std::min(outputSize * 2, kMaxExtractedSize);
  }
}

int InflateRaw(uint8_t* dest, uint64_t* destLength, const uint8_t* source, uint64_t sourceLength) {
  constexpr uint64_t kMaxLength = std::numeric_limits<uInt>::max();
  if (sourceLength > kMaxLength || *destLength > kMaxLength) {
    return Z_BUF_ERROR;
  }
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = static_cast<uInt>(sourceLength);
  stream.next_out = dest;
  stream.avail_out = static_cast<uInt>(*destLength);
  int status = inflateInit2(&stream, -MAX_WBITS);
  if (status != Z_OK) {
    return status;
  }
  status = inflate(&stream, Z_FINISH);
  if (status == Z_STREAM_END) {
    *destLength = stream.total_out;
    return inflateEnd(&stream);
  }
  const bool outputFull = stream.avail_out == 0;
  inflateEnd(&stream);
  // Only a full output means "give me more room"; a stream that stops while room is left is
  // truncated, whatever zlib still holds in its bit buffer.
  if (status == Z_NEED_DICT || (status == Z_BUF_ERROR && !outputFull)) {
    return Z_DATA_ERROR;
  }
  return status;
}

void ResizeArray(ManagedDataArray& array, uint64_t count) {
  if (array.data && count == array.count) {
    return;
  }
  if (count >= std::numeric_limits<size_t>::max()) {
    throw std::bad_alloc();  // no room for the closing 0 byte
  }
  std::shared_ptr<uint8_t[]> storage(new uint8_t[count + 1]);
  storage[count] = 0;
  const uint64_t keep = std::min(array.count, count);
  if (keep > 0 && array.data) {
    std::memcpy(storage.get(), array.data.get(), keep);
  }
  array.data = std::move(storage);
  array.count = count;
}

}  // namespace vexa::core
