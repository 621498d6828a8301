#include "asyncio/WriteBuffers.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace pixfile {

std::unique_ptr<WriteBuffers> WriteBuffers::Make(unsigned count, uint32_t size) {
  if (count == 0 || size == 0) return nullptr;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t stride = (size_t{size} + page - 1) / page * page;
  if (stride > SIZE_MAX / count) return nullptr;
  const size_t length = stride * count;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  // Both are hints: without huge pages or populating (older kernels), the pages come on first
  // use as usual.
  madvise(base, length, MADV_HUGEPAGE);
  madvise(base, length, MADV_POPULATE_WRITE);
  std::unique_ptr<WriteBuffers> buffers(
      new (std::nothrow) WriteBuffers(static_cast<uint8_t*>(base), length, stride, count));
  if (!buffers) {
    munmap(base, length);
    return nullptr;
  }
  // The slack behind each buffer, up to the next page, is out of bounds: an overrun from one
  // buffer into the next is reported by the address sanitizer (the macros are empty without it).
  for (unsigned k = 0; k < count; ++k) {
    ASAN_POISON_MEMORY_REGION(buffers->Buffer(k) + size, stride - size);
  }
  return buffers;
}

WriteBuffers::~WriteBuffers() {
  // The pages may be mapped again for other memory, which must not inherit the poisoning.
  ASAN_UNPOISON_MEMORY_REGION(base_, length_);
  munmap(base_, length_);
}

}  // namespace pixfile
