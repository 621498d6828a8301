// Feeds arbitrary bytes to the ZIP reader as a camera's archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vexa::core::ManagedDataArray;
  // Exactly the input's bytes: a read past them is a read outside the camera's archive.
  auto buffer = std::make_shared<ManagedDataArray>();
  buffer->count = size;
  buffer->data.reset(new uint8_t[size]);
  if (size > 0) {
    std::memcpy(buffer->data.get(), data, size);
  }
  vexa::core::ZipArchive archive(buffer);
  if (!archive.HasEntries()) {
    return 0;
  }
  for (int32_t index = -1; index < 4; ++index) {
    const auto entry = archive.Extract(index);
    if (entry && entry->data[entry->count] != 0) {
      std::abort();  // every extracted array ends with a 0 byte
    }
  }
  return 0;
}
