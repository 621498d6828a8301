// Reads a GenCP camera's manifest table over its GenCP connection and hands out the listed
// description files, unpacked when the manifest marks them as zipped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa::genicam {

class GenCPConnection;

// One manifest entry, in host order.
struct GenCPManifestEntry {
  uint32_t fileVersion = 0;
  // Bits 10 to 15: file type (0 plain, 1 ZIP); the other bits: schema version.
  uint32_t schemaAndType = 0;
  uint64_t fileAddress = 0;
  uint64_t fileSize = 0;
  // Hash and reserved bytes, as the camera keeps them.
  uint8_t rest[40] = {};

  static constexpr uint32_t kSize = 64;
  // An entry from its 64 bytes as they lie in camera memory.
  static GenCPManifestEntry FromNetworkOrder(const uint8_t* bytes);
  bool IsZipped() const { return (schemaAndType & 0xFC00) == 0x0400; }
};

class GenCPManifestReader {
 public:
  // Most entries a manifest table may list; a camera that claims more is refused.
  static constexpr uint64_t kMaxEntries = 1024;
  // Largest description file read from a camera.
  static constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;

  // Reads the table at once; the connection's exceptions pass out.
  explicit GenCPManifestReader(std::weak_ptr<GenCPConnection> connection);

  // Reads file `index` from the camera: data becomes a new array (the caller frees it with
  // delete[]) holding the text and a terminating 0, size its length with that 0. Throws
  // gencp_error "Invalid data pointer", "Invalid size pointer" or "Given index is larger than
  // the number of available XML files.", std::runtime_error "Zip file has no entries." for a
  // zipped file that is no usable archive; data and size change only on success.
  void GetXmlFile(uint64_t index, uint8_t** data, uint64_t* size);

  const std::vector<GenCPManifestEntry>& Entries() const { return entries_; }

 private:
  void ReadTable();

  std::weak_ptr<GenCPConnection> connection_;
  std::vector<GenCPManifestEntry> entries_;
};

}  // namespace vexa::genicam
