/*
 * Recognises a zipped GenICam description by the first four bytes of the file, then opens the
 * archive and takes its first entry as the description; no entry after the first is read.
 */
#include "capi/DescriptionArchive.h"

namespace vexa::genicam::capi {

namespace {
constexpr uint32_t kZipLocalHeaderSignature = 0x04034B50;
}  // namespace

bool IsZipArchive(const vexa::core::ManagedDataArray& file) {
  if (file.count < 4 || !file.data) return false;
  const uint8_t* bytes = file.data.get();
  // Bytes are combined little-endian, with bytes[0] as the lowest; bytes[3] is cast first so its
  // shift into bit 31 stays unsigned.
  const uint32_t signature =
      bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return signature == kZipLocalHeaderSignature;
}

vexa::core::ManagedDataArrayPtr ExtractDescription(const vexa::core::ManagedDataArrayPtr& archive) {
  auto reader = vexa::core::ZipArchive::Open(archive);
  vexa::core::ManagedDataArrayPtr entry;
  if (reader->HasEntries()) entry = reader->Extract(0);
  reader->Close();
  if (!entry || !entry->data) return nullptr;
  return entry;
}

}  // namespace vexa::genicam::capi
