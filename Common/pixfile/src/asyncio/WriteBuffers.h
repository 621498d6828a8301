// The buffers that a recording fills and hands to its overlapped writer: count buffers of size
// bytes, each starting on a page, in one anonymous mapping whose pages are all in place once it
// is made. Filled page by page, fresh memory would cost the recording a fault for every page of
// every buffer on its first pass; here the kernel provides them in one go, in huge pages where it
// can, which also shortens its own copies out of the buffers into the page cache. In a build
// with the address sanitizer, the bytes between a buffer's end and the next page are poisoned,
// so that writing past a buffer is reported as an overrun of a separate allocation would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pixfile {

class WriteBuffers {
 public:
  // Null when count or size is 0 or the memory cannot be had.
  static std::unique_ptr<WriteBuffers> Make(unsigned count, uint32_t size);

  ~WriteBuffers();
  WriteBuffers(const WriteBuffers&) = delete;
  WriteBuffers& operator=(const WriteBuffers&) = delete;

  unsigned Count() const { return count_; }

  // Buffer k (below Count()).
  uint8_t* Buffer(unsigned k) const { return base_ + k * stride_; }

 private:
  WriteBuffers(uint8_t* base, size_t length, size_t stride, unsigned count)
      : base_(base), length_(length), stride_(stride), count_(count) {}

  uint8_t* base_;
  size_t length_;
  size_t stride_;
  unsigned count_;
};

}  // namespace pixfile
