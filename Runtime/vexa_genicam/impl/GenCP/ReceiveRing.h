// A fixed-capacity ring of received serial bytes: appended at the back, consumed from the front.
// Appending to a full ring overwrites the oldest bytes, so it keeps the newest Capacity bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa::genicam {

class ReceiveRing {
 public:
  static constexpr size_t kCapacity = 512;

  // Appends count bytes; the oldest bytes give way when the ring is full.
  void Append(const uint8_t* data, size_t count);
  // Removes up to count bytes from the front.
  void Drop(size_t count);
  // Removes every byte.
  void Clear() { start_ = size_ = 0; }
  // Copies the first count bytes (at most Size()) to destination, oldest first.
  void CopyTo(uint8_t* destination, size_t count) const;
  // The byte at position index from the front; index must be below Size().
  uint8_t At(size_t index) const { return bytes_[(start_ + index) % kCapacity]; }
  size_t Size() const { return size_; }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t start_ = 0;
  size_t size_ = 0;
};

}  // namespace vexa::genicam
