// A file held under an advisory lock for as long as it is open: the "no sharing" and
// "deny write" opens of the image-file library. Every file operation of the sequence and AVI
// formats goes through this class and the overlapped writers beside it.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace pixfile {

class LockedFile {
 public:
  enum class Mode {
    kCreate,              // create or empty, read and write, exclusive lock
    kCreateWriteThrough,  // as kCreate, every write reaching the disk before it completes
    kReadExclusive,       // an existing file, read only, exclusive lock (no sharing)
    kReadShared,          // an existing file, read only, shared lock (writers refused)
  };

  // Opens name in mode. The lock is taken before anything changes, so a file that another
  // handle holds is neither emptied nor opened; what is no regular file (a device) is neither
  // locked nor emptied. Returns null and sets *error (a negated errno
  // value) when the file cannot be opened or is locked by another open; the file and the
  // system's reason are then given to the call's failure record (LogApiFailure), and a file the
  // open made is removed again.
  static std::unique_ptr<LockedFile> Open(const char* name, Mode mode, int* error = nullptr);

  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Reads up to length bytes at offset. Returns the bytes read (fewer at the end of the file)
  // or a negated errno value.
  int64_t ReadAt(void* data, size_t length, uint64_t offset) const;

  // Writes all length bytes at offset. Returns false when not all of them were written, with the
  // system's error in errno (EIO where the system stored nothing and named no error).
  bool WriteAt(const void* data, size_t length, uint64_t offset) const;

  // Writes the `count` pieces (at most filesave::kMaxGatheredPieces) one behind the other at
  // offset, in one system call where the system takes them all; as WriteAt otherwise. The
  // entries of `pieces` change as they are written.
  bool WriteGatheredAt(iovec* pieces, size_t count, uint64_t offset) const;

  // The file's length in bytes, or a negated errno value.
  int64_t Size() const;

  // Whether the file is a regular file (not a device or a FIFO): only a regular file keeps what
  // is written, to be read back.
  bool IsRegular() const;

  // The descriptor, for the overlapped writers.
  int Descriptor() const { return fd_; }

  // Leaves no piece of what a create wrote, for a recording whose create failed or of which
  // nothing reached the file: where Open made the file (no name stood there), it is removed from
  // its folder while the name still gives it (filesave::RemoveOwnFile); a regular file that was
  // there, which the create emptied, is emptied again. A device is left as it is.
  void DiscardWritten() const;

 private:
  LockedFile(int fd, std::string name, bool made) : fd_(fd), name_(std::move(name)), made_(made) {}
  int fd_;
  std::string name_;
  bool made_;  // Open made the file
};

}  // namespace pixfile
