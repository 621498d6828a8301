#include "OldBytes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace filesave {
namespace {

// The kernel copies at most this much in one call; a larger copy is continued.
constexpr std::size_t kCopyChunk = std::size_t{1} << 30;

// An unnamed file for reading and writing, the caller's alone, in the folder that `path` names
// from the open folder `place` (AT_FDCWD: from the working folder).
Descriptor UnnamedFileIn(int place, const char* path) {
  return Descriptor::Opened(
      [&] { return openat(place, path, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
}

// True where the open file lies on a file system that the machine holds in memory.
bool HeldInMemory(int file) {
  struct statfs system;
  if (fstatfs(file, &system) != 0) return false;
  const auto type = static_cast<unsigned long>(system.f_type);
  return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
}

// True where the two open files lie on one file system.
bool OnOneFileSystem(int first, int second) {
  struct stat one;
  struct stat other;
  return fstat(first, &one) == 0 && fstat(second, &other) == 0 && one.st_dev == other.st_dev;
}

// True where copy_file_range copies nothing between the two files for a reason of the files'
// kinds (other file systems, a kernel without it), not for a failure of the file itself.
bool KernelCopiesNothingHere() {
  return errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// Copies the bytes of `from` from `begin` up to `end`, or up to its end where it ends before, to
// the same offsets of `to`; `copied` tells the end of what was copied. Through the kernel where
// `byTheKernel` and it copies between them, else through `buffer`.
bool CopyRange(int from, int to, off_t begin, off_t end, off_t& copied, std::string& buffer,
               bool byTheKernel) {
  copied = begin;
  while (copied < end) {
    const auto wanted = static_cast<std::size_t>(
        std::min(end - copied, static_cast<off_t>(byTheKernel ? kCopyChunk : buffer.size())));
    ssize_t count = 0;
    if (byTheKernel) {
      loff_t in = copied;
      loff_t out = copied;
      count = copy_file_range(from, &in, to, &out, wanted, 0);
      if (count < 0 && KernelCopiesNothingHere()) {
        byTheKernel = false;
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

bool OldBytes::keep(int reader, off_t keepUpTo, int folder) {
  keptUpTo_ = 0;
  if (reader < 0 || keepUpTo <= 0) return true;
  if (keepUpTo <= kKeptInMemoryBytes) {
    bool readFailed = false;
    if (keepInMemory(reader, keepUpTo, readFailed)) return true;
    if (readFailed) return false;
  }
  buffer_.resize(kCopyBufferBytes);
  // The error of the last folder tried: where no folder is tried, there is none.
  int error = 0;
  const auto tried = [&](bool kept) {
    if (!kept && errno != 0) error = errno;
    return kept;
  };
  const char* chosen = std::getenv("TMPDIR");
  if ((chosen != nullptr && chosen[0] != '\0' &&
       tried(keepIn(AT_FDCWD, chosen, false, reader, keepUpTo))) ||
      tried(keepIn(AT_FDCWD, P_tmpdir, false, reader, keepUpTo)) ||
      (folder >= 0 && tried(keepIn(folder, ".", true, reader, keepUpTo)))) {
    return true;
  }
  errno = error;
  return false;
}

bool OldBytes::keepInMemory(int reader, off_t keepUpTo, bool& readFailed) {
  // Not zeroed: every byte copied back is read first.
  inMemory_.reset(new (std::nothrow) char[static_cast<std::size_t>(keepUpTo)]);
  if (inMemory_ == nullptr) return false;
  while (keptUpTo_ < keepUpTo) {
    const ssize_t count = pread(reader, inMemory_.get() + keptUpTo_,
                                static_cast<std::size_t>(keepUpTo - keptUpTo_), keptUpTo_);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      keptUpTo_ = 0;
      inMemory_.reset();
      readFailed = true;
      errno = error;
      return false;
    }
    if (count == 0) break;  // the end of the file
    keptUpTo_ += count;
  }
  return true;
}

bool OldBytes::keepIn(int place, const char* path, bool inMemoryTaken, int reader, off_t keepUpTo) {
  errno = 0;
  kept_ = UnnamedFileIn(place, path);
  if (!kept_.valid()) return false;
  off_t copied = 0;
  if ((inMemoryTaken || !HeldInMemory(kept_.get())) &&
      CopyRange(reader, kept_.get(), 0, keepUpTo, copied, buffer_,
                !OnOneFileSystem(reader, kept_.get()))) {
    keptUpTo_ = copied;
    return true;
  }
  const int error = errno;
  kept_.reset();
  errno = error;
  return false;
}

bool OldBytes::copyBack(int file, off_t begin, off_t end) {
  end = std::min(end, keptUpTo_);
  if (begin >= end) return true;
  off_t copied = 0;
  if (inMemory_ != nullptr) {
    return WriteAt(file, {inMemory_.get() + begin, static_cast<std::size_t>(end - begin)}, begin,
                   copied);
  }
  return CopyRange(kept_.get(), file, begin, end, copied, buffer_, true) && copied == end;
}

}  // namespace filesave
