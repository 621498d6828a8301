/*
 * Stores the bytes at (start_ + index) modulo kCapacity, so appending and dropping move only
 * start_ and size_, never the stored bytes.
 */
#include "GenCP/ReceiveRing.h"

#include <algorithm>

namespace vexa::genicam {

void ReceiveRing::Append(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A full ring first drops its oldest byte, so appending 600 bytes to an empty ring leaves the
    // last 512.
    if (size_ == kCapacity) Drop(1);
    bytes_[(start_ + size_) % kCapacity] = data[i];
    ++size_;
  }
}

void ReceiveRing::Drop(size_t count) {
  count = std::min(count, size_);
  start_ = (start_ + count) % kCapacity;
  size_ -= count;
  if (size_ == 0) start_ = 0;
}

void ReceiveRing::CopyTo(uint8_t* destination, size_t count) const {
  count = std::min(count, size_);
  for (size_t i = 0; i < count; ++i) destination[i] = At(i);
}

}  // namespace vexa::genicam
