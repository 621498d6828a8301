/*
 * Reads a GenCP camera's manifest and the description files it lists. The constructor follows the
 * manifest pointer register to the table, reads the entry count and then all entries in one read,
 * converting each into a host-order GenCPManifestEntry. GetXmlFile reads one listed file's bytes,
 * unpacks its first ZIP entry when the entry is marked zipped, and returns a new 0-terminated
 * copy. Each memory read gets the connection afresh from the weak pointer through LockConnection.
 */
#include "cameralink/GenCPManifestReader.h"

#include <cstring>

#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "cameralink/BigEndian.h"
#include "cameralink/BootstrapRegisters.h"
#include "formats/ZipArchive.h"

namespace vexa::genicam {

using templates::container::ManagedDataArray;

// Big-endian fields sit at offsets 0, 4, 8 and 16; the 40 raw bytes from offset 24 end at kSize,
// 64.
GenCPManifestEntry GenCPManifestEntry::FromNetworkOrder(const uint8_t* bytes) {
  GenCPManifestEntry entry;
  entry.fileVersion = static_cast<uint32_t>(ReadBigEndian(bytes, 4));
  entry.schemaAndType = static_cast<uint32_t>(ReadBigEndian(bytes + 4, 4));
  entry.fileAddress = ReadBigEndian(bytes + 8, 8);
  entry.fileSize = ReadBigEndian(bytes + 16, 8);
  std::memcpy(entry.rest, bytes + 24, sizeof entry.rest);
  return entry;
}

GenCPManifestReader::GenCPManifestReader(std::weak_ptr<GenCPConnection> connection)
    : connection_(std::move(connection)) {
  ReadTable();
}

void GenCPManifestReader::ReadTable() {
  uint8_t word[8] = {};
  const uint64_t pointer = kManifestTablePointer;
  // Two indirections: the pointer register holds the table's address, the table's first 8 bytes
  // hold the entry count, and the entries follow at tableAddress + 8.
  LockConnection(connection_)->ReadMemory(&pointer, word, sizeof word);
  const uint64_t tableAddress = ReadBigEndian(word, 8);
  std::memset(word, 0, sizeof word);
  LockConnection(connection_)->ReadMemory(&tableAddress, word, sizeof word);
  const uint64_t count = ReadBigEndian(word, 8);
  // The count comes from the camera: bound it before it sizes a read and an allocation.
  if (count > kMaxEntries) throw UnusableDescription("Manifest table lists too many entries.");
  // With count at most 1024, the table is at most 65536 bytes.
  std::vector<uint8_t> table(count * GenCPManifestEntry::kSize);
  const uint64_t entriesAddress = tableAddress + 8;
  // An empty table skips the zero-length read and leaves entries_ empty.
  if (!table.empty())
    LockConnection(connection_)->ReadMemory(&entriesAddress, table.data(), table.size());
  for (uint64_t i = 0; i < count; ++i)
    entries_.push_back(GenCPManifestEntry::FromNetworkOrder(&table[i * GenCPManifestEntry::kSize]));
}

void GenCPManifestReader::GetXmlFile(uint64_t index, uint8_t** data, uint64_t* size) {
  if (data == nullptr) throw gencp_error("Invalid data pointer");
  if (size == nullptr) throw gencp_error("Invalid size pointer");
  if (index >= entries_.size())
    throw UnusableDescription("Given index is larger than the number of available XML files.");
  const GenCPManifestEntry entry = entries_[index];
  // The bound keeps fileSize + 1 from overflowing and limits the allocation.
  if (entry.fileSize > kMaxFileSize) throw UnusableDescription("Description file is too large.");

  // The file, with one more byte set to 0 so that it also reads as text.
  auto file = std::make_shared<ManagedDataArray>();
  file->data.reset(new uint8_t[entry.fileSize + 1]);
  file->data[entry.fileSize] = 0;
  file->count = entry.fileSize;
  if (entry.fileSize > 0)
    LockConnection(connection_)->ReadMemory(&entry.fileAddress, file->data.get(), entry.fileSize);

  core::ManagedDataArrayPtr text = file;
  if (entry.IsZipped()) {
    core::ZipArchive archive(file);
    if (!archive.HasEntries()) throw UnusableDescription("Zip file has no entries.");
    // Only the archive's first entry is used.
    text = archive.Extract(0);
    if (!text) throw UnusableDescription("Zip file entry cannot be extracted.");
    archive.Close();
  }
  // A 10-byte text gives an 11-byte result and size 11; data and size are set only after every
  // check has passed.
  auto* result = new uint8_t[text->count + 1];
  if (text->count > 0) std::memcpy(result, text->data.get(), text->count);
  result[text->count] = 0;
  *data = result;
  *size = text->count + 1;
}

}  // namespace vexa::genicam
