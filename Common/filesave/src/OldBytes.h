// The bytes of a file kept aside before a write in place changes them, so that a write that fails
// can give them back, in memory bounded by one buffer whatever the file's length.
#pragma once

#include <sys/types.h>

#include <string>

#include "Descriptor.h"

namespace filesave {

// The first bytes of a file, kept in memory where they fit in kKeptInMemoryBytes (a
// configuration file, a small image), else copied into an unnamed file of their own (O_TMPFILE),
// the caller's alone, in the system's folder of temporary files, or, where none can be made or
// take the bytes there, in the file's own folder. The system's folder comes first: a copy beside
// the file would take room of the disk that the write needs (on a file system that shares blocks,
// it would keep the old blocks in use when the write empties the file to give them back). A
// process killed at any moment leaves nothing of it.
class OldBytes {
 public:
  OldBytes() = default;

  // The most bytes kept in memory.
  static constexpr off_t kKeptInMemoryBytes = 256 * 1024;

  // Keeps the bytes of the file open for reading at `reader` (none: below 0) up to `keepUpTo`, or
  // up to its end where it ends before; `folder`: the file's folder (-1: none known). A copy into
  // a file goes through the kernel (copy_file_range), or through `buffer` where the kernel copies
  // nothing between the two files. False where the bytes could not be kept (no unnamed file could
  // be made, a read or a write failed: errno tells why), nothing kept then. Memory that runs out
  // throws std::bad_alloc.
  bool keep(int reader, off_t keepUpTo, int folder, std::string& buffer);

  // How many of the file's first bytes are kept.
  off_t keptUpTo() const { return keptUpTo_; }

  // Copies the kept bytes from `begin` to `end` (at most keptUpTo()) back to where they stood in
  // the file open for writing at `file`.
  bool copyBack(int file, off_t begin, off_t end, std::string& buffer) const;

 private:
  std::string inMemory_;
  Descriptor kept_;  // where the bytes are not in memory
  off_t keptUpTo_ = 0;
};

}  // namespace filesave
