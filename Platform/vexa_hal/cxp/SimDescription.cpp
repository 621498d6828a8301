/*
 * Serves the description XML that is compiled into the library and wraps it in a one-member zip
 * archive. RawDeflate compresses the text with zlib. BuildZip lays out the local header, the
 * compressed data, one central-directory entry and the end record. CameraDescriptionZip builds the
 * archive on its first call and returns the same vector after that.
 */
#include "SimDescription.h"

#include <zlib.h>

#include <stdexcept>

// Generated at build time from camera/VexaSimCxpCamera.xml (module.cmake adds the source).
extern const unsigned char kVexaSimCxpCameraXml[];
extern const unsigned long kVexaSimCxpCameraXmlSize;

namespace vexa_sim::cxp {
namespace {

constexpr char kXmlName[] = "VexaSimCxpCamera.xml";
constexpr uint16_t kDosTime = (12 << 11) | (0 << 5);                 // 12:00:00
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 31;  // 2024-01-31

// Zip fields are little-endian: Put32 writes the low half first, so 0x12345678 becomes 78 56 34
// 12.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<uint8_t> RawDeflate(const std::string& text) {
  z_stream z{};
  // Negative window bits give raw deflate with no zlib header or trailer, which is the form zip
  // member data takes.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound sizes the buffer so one Z_FINISH call can finish the stream; any other result
  // throws after the stream is freed.
  std::vector<uint8_t> out(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// A zip archive with one deflated member, as written by common archivers.
std::vector<uint8_t> BuildZip(const std::string& name, const std::string& text) {
  const std::vector<uint8_t> packed = RawDeflate(text);
  // Zip headers record the CRC-32 of the uncompressed text.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  // One lambda writes both the local header and the central entry, so their shared fields always
  // agree. The local-header offset is 0 because the local header opens the archive.
  auto header = [&](std::vector<uint8_t>* out, bool central) {
    Put32(out, central ? 0x02014B50 : 0x04034B50);
    if (central) Put16(out, 20);  // made by
    Put16(out, 20);               // needed to extract
    Put16(out, 0);                // flags
    Put16(out, 8);                // deflate
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(packed.size()));
    Put32(out, static_cast<uint32_t>(text.size()));
    Put16(out, static_cast<uint32_t>(name.size()));
    Put16(out, 0);  // extra field
    if (central) {
      Put16(out, 0);  // comment
      Put16(out, 0);  // disk
      Put16(out, 0);  // internal attributes
      Put32(out, 0);  // external attributes
      Put32(out, 0);  // offset of the local header
    }
    out->insert(out->end(), name.begin(), name.end());
  };
  std::vector<uint8_t> zip;
  header(&zip, false);
  zip.insert(zip.end(), packed.begin(), packed.end());
  // The end record needs the offset and size of the central directory.
  const uint32_t centralAt = static_cast<uint32_t>(zip.size());
  header(&zip, true);
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - centralAt;
  // The end record: disk numbers 0, one entry on this disk and one in total, the directory size
  // and offset, and no comment.
  Put32(&zip, 0x06054B50);
  Put16(&zip, 0);
  Put16(&zip, 0);
  Put16(&zip, 1);
  Put16(&zip, 1);
  Put32(&zip, centralSize);
  Put32(&zip, centralAt);
  Put16(&zip, 0);
  return zip;
}

}  // namespace

std::string CameraDescriptionXml() {
  // The length comes from the size symbol, not from a terminator, so the string holds exactly
  // those bytes.
  return std::string(reinterpret_cast<const char*>(kVexaSimCxpCameraXml), kVexaSimCxpCameraXmlSize);
}

const char* CameraDescriptionFileName() {
  return "VexaSimCxpCamera.zip";
}

const std::vector<uint8_t>& CameraDescriptionZip() {
  // A function-local static is initialised once, even with concurrent first calls; if BuildZip
  // throws, the next call tries again.
  static const std::vector<uint8_t> zip = BuildZip(kXmlName, CameraDescriptionXml());
  return zip;
}

}  // namespace vexa_sim::cxp
