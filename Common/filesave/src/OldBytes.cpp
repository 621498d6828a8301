#include "OldBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace filesave {
namespace {

// The kernel copies at most this much in one call; a larger copy is continued.
constexpr std::size_t kCopyChunk = std::size_t{1} << 30;

// An unnamed file for reading and writing, the caller's alone, in the folder that `path` names
// from the open folder `folder` (AT_FDCWD: from the working folder).
Descriptor UnnamedFileIn(int folder, const char* path) {
  return Descriptor::Opened(
      [&] { return openat(folder, path, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
}

// True where copy_file_range copies nothing between the two files for a reason of the files'
// kinds (other file systems, a kernel without it), not for a failure of the file itself.
bool KernelCopiesNothingHere() {
  return errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// Copies the bytes of `from` from `begin` up to `end`, or up to its end where it ends before, to
// the same offsets of `to`; `copied` tells the end of what was copied. Through the kernel, or
// through `buffer` where the kernel copies nothing between them.
bool CopyRange(int from, int to, off_t begin, off_t end, off_t& copied, std::string& buffer) {
  copied = begin;
  bool throughTheKernel = true;
  while (copied < end) {
    const auto wanted = static_cast<std::size_t>(
        std::min(end - copied, static_cast<off_t>(throughTheKernel ? kCopyChunk : buffer.size())));
    ssize_t count = 0;
    if (throughTheKernel) {
      loff_t in = copied;
      loff_t out = copied;
      count = copy_file_range(from, &in, to, &out, wanted, 0);
      if (count < 0 && KernelCopiesNothingHere()) {
        throughTheKernel = false;
        continue;
      }
    } else {
      count = pread(from, buffer.data(), wanted, copied);
      off_t written = copied;
      if (count > 0 &&
          !WriteAt(to, {buffer.data(), static_cast<std::size_t>(count)}, copied, written)) {
        return false;
      }
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;  // the end of `from`
    copied += count;
  }
  return true;
}

}  // namespace

bool OldBytes::keep(int reader, off_t keepUpTo, int folder, std::string& buffer) {
  keptUpTo_ = 0;
  if (reader < 0 || keepUpTo <= 0) return true;
  if (keepUpTo <= kKeptInMemoryBytes) {
    inMemory_.resize(static_cast<std::size_t>(keepUpTo));
    while (keptUpTo_ < keepUpTo) {
      const ssize_t count = pread(reader, inMemory_.data() + keptUpTo_,
                                  static_cast<std::size_t>(keepUpTo - keptUpTo_), keptUpTo_);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return false;
      if (count == 0) break;  // the end of the file
      keptUpTo_ += count;
    }
    return true;
  }
  off_t copied = 0;
  for (const int place : {AT_FDCWD, folder}) {
    if (place != AT_FDCWD && place < 0) break;
    kept_ = UnnamedFileIn(place, place == AT_FDCWD ? P_tmpdir : ".");
    if (kept_.valid() && CopyRange(reader, kept_.get(), 0, keepUpTo, copied, buffer)) {
      keptUpTo_ = copied;
      return true;
    }
    const int error = errno;
    kept_.reset();
    errno = error;
  }
  return false;
}

bool OldBytes::copyBack(int file, off_t begin, off_t end, std::string& buffer) const {
  end = std::min(end, keptUpTo_);
  if (begin >= end) return true;
  off_t copied = 0;
  if (!kept_.valid()) {
    const std::string_view kept(inMemory_);
    return WriteAt(
        file, kept.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)),
        begin, copied);
  }
  return CopyRange(kept_.get(), file, begin, end, copied, buffer) && copied == end;
}

}  // namespace filesave
