// A file held under an advisory lock for as long as it is open: the "no sharing" and
// "deny write" opens of the image-file library. Every file operation of the sequence and AVI
// formats goes through this class and the overlapped writers beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
  // system's reason are then given to the call's failure record (LogApiFailure).
  static std::unique_ptr<LockedFile> Open(const char* name, Mode mode, int* error = nullptr);

  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Reads up to length bytes at offset. Returns the bytes read (fewer at the end of the file)
  // or a negated errno value.
  int64_t ReadAt(void* data, size_t length, uint64_t offset) const;

  // Writes all length bytes at offset. Returns false when not all of them were written, with the
  // system's error in errno (ENOSPC where the system stored nothing and named no error).
  bool WriteAt(const void* data, size_t length, uint64_t offset) const;

  // The file's length in bytes, or a negated errno value.
  int64_t Size() const;

  // The descriptor, for the overlapped writers.
  int Descriptor() const { return fd_; }

 private:
  explicit LockedFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace pixfile
