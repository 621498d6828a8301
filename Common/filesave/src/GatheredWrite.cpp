#include "filesave/GatheredWrite.h"

#include <unistd.h>

#include <cerrno>

namespace filesave {
namespace {

// One write of the `left` pieces at `next`; what write(2) answers.
ssize_t WriteOnce(int descriptor, const iovec* next, std::size_t left, const off_t* offset) {
  if (left == 1) {
    return offset != nullptr ? pwrite(descriptor, next->iov_base, next->iov_len, *offset)
                             : write(descriptor, next->iov_base, next->iov_len);
  }
  return offset != nullptr ? pwritev(descriptor, next, static_cast<int>(left), *offset)
                           : writev(descriptor, next, static_cast<int>(left));
}

}  // namespace

bool WriteGathered(int descriptor, iovec* pieces, std::size_t count, off_t* offset) {
  iovec* next = pieces;
  std::size_t left = count;
  while (left > 0) {
    const ssize_t written = WriteOnce(descriptor, next, left, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    if (offset != nullptr) *offset += written;
    // A short write: skip the pieces written whole and the written part of the next one.
    auto done = static_cast<std::size_t>(written);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace filesave
