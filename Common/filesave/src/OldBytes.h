// The bytes of a file kept aside before a write in place changes them, so that a write that fails
// can give them back: in the process's memory up to a fixed bound, a longer file's on a disk rather
// than in the machine's memory, through one buffer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "Descriptor.h"

namespace filesave {

// The first bytes of a file, kept in memory where they fit in kKeptInMemoryBytes (a
// configuration file, the image of a usual camera) and that memory can be had, else copied into an
// unnamed file of their own (O_TMPFILE, mode 0600), the caller's alone, which a process killed at
// any moment leaves nothing of. That file is made in the first of these folders where it can be
// made and takes the bytes:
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

  // The most bytes kept in memory: an image of 4096 x 4096 bytes (12 MiB for 4096 x 3072, the
  // usual camera's 8-bit image, with room for its header), had for the write and given back after
  // it. A copy into a file, which a longer file takes, costs about what a write of a new file of
  // its length costs; a copy into memory costs a read.
  static constexpr off_t kKeptInMemoryBytes = 16 * 1024 * 1024;

  // The bytes a copy that the kernel does not make goes through at a time.
  static constexpr std::size_t kCopyBufferBytes = 512 * 1024;

  // Keeps the bytes of the file open for reading at `reader` (none: below 0) up to `keepUpTo`, or
  // up to its end where it ends before; `folder`: the file's folder (-1: none known). False where
  // the bytes could not be kept (in no folder above could an unnamed file be made and take them,
  // or a read failed), nothing kept then: errno tells the error of the last folder tried (0 where
  // none was). Everything copyBack needs is had here. Where the memory for bytes within
  // kKeptInMemoryBytes cannot be had, they are kept in a file as a longer file's; memory that runs
  // out for the copy's buffer throws std::bad_alloc.
  bool keep(int reader, off_t keepUpTo, int folder);

  // How many of the file's first bytes are kept.
  off_t keptUpTo() const { return keptUpTo_; }

  // Copies the kept bytes from `begin` to `end` (at most keptUpTo()) back to where they stood in
  // the file open for writing at `file`.
  bool copyBack(int file, off_t begin, off_t end);

 private:
  // Reads the bytes into memory had for them; false where the memory cannot be had (`readFailed`
  // false) or a read failed (`readFailed` true).
  bool keepInMemory(int reader, off_t keepUpTo, bool& readFailed);

  // Copies the bytes into an unnamed file made in the folder that `path` names from `place`; false
  // where it cannot be made there, is held in memory and `inMemoryTaken` is false, or does not
  // take the bytes.
  bool keepIn(int place, const char* path, bool inMemoryTaken, int reader, off_t keepUpTo);

  std::unique_ptr<char[]> inMemory_;
  std::string buffer_;  // for copies that the kernel does not make
  Descriptor kept_;     // where the bytes are in a file
  off_t keptUpTo_ = 0;
};

}  // namespace filesave
