// A block of bytes shared between its holders, always handled through a shared pointer.
#pragma once

#include <cstdint>
#include <memory>

namespace vexa::templates::container {

// `count` is the number of valid bytes in `data`. Producers in this library allocate one more
// byte than `count` and set it to 0, so the bytes can also be read as NUL-terminated text.
struct ManagedDataArray {
  uint64_t count = 0;
  std::shared_ptr<uint8_t[]> data;  // released with array delete by its last holder
};

using ManagedDataArrayPtr = std::shared_ptr<ManagedDataArray>;

}  // namespace vexa::templates::container
