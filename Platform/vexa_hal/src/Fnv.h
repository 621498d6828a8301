// FNV-1a hashes: the digest that names a board's shared file, the checks of its header and records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::sim {

inline uint64_t Fnv64(const void* bytes, size_t length, uint64_t hash = 14695981039346656037ull) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

inline uint32_t Fnv32(const void* bytes, size_t length, uint32_t hash = 2166136261u) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 16777619u;
  return hash;
}

}  // namespace vexa::sim
