// Reader for ZIP archives held whole in memory, as cameras deliver zipped GenICam description
// files. It lists the entries of the central directory and extracts one entry into a new byte
// array (stored entries are copied, deflated ones inflated with zlib).
//
// Everything inside the archive is untrusted: every offset and size is checked against the
// buffer and the extracted size is bounded. Whatever cannot be read safely yields "no entries" or
// an empty result. The entry's CRC-32 is not a condition: a mismatch writes a level-4 record on
// "vexa.core.ZipArchive" and the entry is returned. No disk spanning, encryption or ZIP64.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <vexa/templates/container/ManagedDataArray.h>

namespace vexa::core {

using templates::container::ManagedDataArray;
using templates::container::ManagedDataArrayPtr;

class ZipArchive {
 public:
  // Largest entry that Extract produces; a larger one counts as damaged.
  static constexpr uint64_t kMaxExtractedSize = uint64_t{256} << 20;

  // Opens a reader over `buffer`, which it shares without copying. Nothing is read yet; the
  // buffer must not change while the archive is open.
  explicit ZipArchive(ManagedDataArrayPtr buffer);

  // The same as the constructor, for callers that keep the archive on the heap.
  static std::unique_ptr<ZipArchive> Open(ManagedDataArrayPtr buffer);

  // True when the central directory lists at least one readable entry. The directory is read
  // once, on the first call of HasEntries or Extract.
  bool HasEntries();

  // A new array with the bytes of entry `index` (central-directory order, from 0), followed by
  // a 0 byte that the count does not include. Empty for an index out of range, a compression
  // method other than stored (0) or deflated (8), or an entry that is damaged, truncated or
  // would inflate to more than kMaxExtractedSize bytes.
  ManagedDataArrayPtr Extract(int32_t index);

  // Releases the buffer and the entry list; afterwards the archive has no entries.
  void Close();

 private:
  // What the reader uses of one central-directory file header.
  struct ZipEntry {
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localHeaderOffset = 0;
  };

  void ReadCentralDirectory();
  ManagedDataArrayPtr ExtractStored(const ZipEntry& entry, uint64_t dataStart) const;
  ManagedDataArrayPtr ExtractDeflated(const ZipEntry& entry, uint64_t dataStart) const;

  ManagedDataArrayPtr buffer_;
  bool directoryPending_ = true;
  std::map<uint32_t, ZipEntry> entries_;
};

// One-shot inflate of a raw deflate stream (no zlib or gzip header). On entry `destLength`
// is the room at `dest`; on success it is set to the number of bytes produced. Returns Z_OK,
// Z_BUF_ERROR when the output is full while the stream goes on, Z_DATA_ERROR for a damaged or
// truncated stream, or another zlib status.
int InflateRaw(uint8_t* dest, uint64_t* destLength, const uint8_t* source, uint64_t sourceLength);

// Gives `array` a new storage of `count` + 1 bytes (the last one 0), keeping its leading bytes.
void ResizeArray(ManagedDataArray& array, uint64_t count);

}  // namespace vexa::core
