// Reads a GenCP camera's manifest table over its GenCP connection and hands out the listed
// description files, unpacked when the manifest marks them as zipped.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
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

// A description the camera lists that cannot be used: its manifest lists no file at the index
// asked for or more files than a camera has, the file is too large, or a file marked zipped is
// no archive whose first file can be extracted. Not a failed read: the camera answered.
class UnusableDescription : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GenCPManifestReader {
 public:
  // Most entries a manifest table may list; a camera that claims more is refused.
  static constexpr uint64_t kMaxEntries = 1024;
  // Largest description file read from a camera.
  static constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;

  // Reads the table at once; the connection's exceptions pass out, and UnusableDescription
  // "Manifest table lists too many entries." for a table of more than kMaxEntries.
  explicit GenCPManifestReader(std::weak_ptr<GenCPConnection> connection);

  // Reads file `index` from the camera: data becomes a new array (the caller frees it with
  // delete[]) holding the text and a terminating 0, size its length with that 0. Throws
  // gencp_error "Invalid data pointer" or "Invalid size pointer"; UnusableDescription "Given
  // index is larger than the number of available XML files.", "Description file is too large.",
  // or "Zip file has no entries." and "Zip file entry cannot be extracted." for a zipped file
  // that is no usable archive; the connection's exceptions. data and size change only on
  // success.
  void GetXmlFile(uint64_t index, uint8_t** data, uint64_t* size);

  const std::vector<GenCPManifestEntry>& Entries() const { return entries_; }

 private:
  void ReadTable();

  std::weak_ptr<GenCPConnection> connection_;
  std::vector<GenCPManifestEntry> entries_;
};

}  // namespace vexa::genicam
