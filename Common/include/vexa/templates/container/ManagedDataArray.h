#pragma once

#include <cstdint>
#include <memory>

namespace vexa::templates::container {

// A byte array always held by shared pointer: the byte count and the shared storage, released
// with array delete when its last holder lets go. Readers that fill it set both fields; the
// camera-control library's producers allocate one byte more than `count` and set it to 0, so
// the bytes can also be read as NUL-terminated text.
struct ManagedDataArray {
  std::uint64_t count = 0;
  std::shared_ptr<std::uint8_t[]> data;

  // An empty array (count 0, no storage).
  static std::shared_ptr<ManagedDataArray> Create() { return std::make_shared<ManagedDataArray>(); }
};

using ManagedDataArrayPtr = std::shared_ptr<ManagedDataArray>;

}  // namespace vexa::templates::container
