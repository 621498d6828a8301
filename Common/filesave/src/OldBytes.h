// The bytes of a file kept aside before a write in place changes them, so that a write that fails
// can give them back, in memory bounded by one buffer whatever the file's length, and on a disk
// rather than in the machine's memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "Descriptor.h"

namespace filesave {

// The first bytes of a file, kept in memory where they fit in kKeptInMemoryBytes (a
// configuration file, a small image), else copied into an unnamed file of their own (O_TMPFILE,
// mode 0600), the caller's alone, which a process killed at any moment leaves nothing of. That
// file is made in the first of these folders where it can be made and takes the bytes:
// - the folder the user chose for temporary files ($TMPDIR), then the system's (P_tmpdir, /tmp),
//   each only where it is no file system held in memory (tmpfs, ramfs): a copy there would take
//   the machine's memory, as much as the file is long;
// - the file's own folder: its own disk, or, where the file itself is held in memory, that memory,
//   as much as a write that replaces the file takes there for the new file beside the old one.
// The folders for temporary files come first: a copy beside the file takes room of the disk that
// the write needs. A copy on the file's own file system is read and written (never made by the
// kernel, which may share the file's blocks with it, so that an overwrite or an emptying of the
// file would give none back); elsewhere the kernel copies (copy_file_range).
class OldBytes {
 public:
  OldBytes() = default;

  // The most bytes kept in memory.
  static constexpr off_t kKeptInMemoryBytes = 256 * 1024;

  // The bytes a copy that the kernel does not make goes through at a time.
  static constexpr std::size_t kCopyBufferBytes = 512 * 1024;

  // Keeps the bytes of the file open for reading at `reader` (none: below 0) up to `keepUpTo`, or
  // up to its end where it ends before; `folder`: the file's folder (-1: none known). False where
  // the bytes could not be kept (in no folder above could an unnamed file be made and take them,
  // or a read failed), nothing kept then: errno tells the error of the last folder tried (0 where
  // none was). Everything copyBack needs is had here. Memory that runs out throws std::bad_alloc.
  bool keep(int reader, off_t keepUpTo, int folder);

  // How many of the file's first bytes are kept.
  off_t keptUpTo() const { return keptUpTo_; }

  // Copies the kept bytes from `begin` to `end` (at most keptUpTo()) back to where they stood in
  // the file open for writing at `file`.
  bool copyBack(int file, off_t begin, off_t end);

 private:
  // Copies the bytes into an unnamed file made in the folder that `path` names from `place`; false
  // where it cannot be made there, is held in memory and `inMemoryTaken` is false, or does not
  // take the bytes.
  bool keepIn(int place, const char* path, bool inMemoryTaken, int reader, off_t keepUpTo);

  std::string inMemory_;
  std::string buffer_;  // for copies that the kernel does not make
  Descriptor kept_;     // where the bytes are not in memory
  off_t keptUpTo_ = 0;
};

}  // namespace filesave
