// A new file written from pieces of memory, as few vectored writes as the system allows (up to
// IOV_MAX pieces each), with no copy through a stream buffer: a file laid out from a header and
// many rows costs little more than one write of the same bytes.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace pixfile {

class GatheredFile {
 public:
  // Creates path, or empties it, for writing (as fopen's "wb" does); null when it cannot be
  // opened, with the system's error in errno.
  static std::unique_ptr<GatheredFile> Create(const char* path);

  // Closes the file when Close was not called.
  ~GatheredFile();
  GatheredFile(const GatheredFile&) = delete;
  GatheredFile& operator=(const GatheredFile&) = delete;

  // When Create made the file, asks the file system to set aside length bytes for it before it
  // is written, so the writes need not allocate its blocks as they go; the file's size still
  // grows only as bytes are written. A file that existed is left to the file system's usual
  // handling of a replaced file (ext4, for one, starts writing its new data back at close), and
  // so is a file on a file system that cannot reserve.
  void Reserve(size_t length);

  // Queues length bytes at data, which stay unchanged until they are written; writes the
  // queue when it is full. False when a write failed.
  bool Add(const void* data, size_t length);

  // Writes what is queued. False when a write failed.
  bool Flush();

  // Closes the file; what is still queued is dropped. False when closing failed, with the
  // system's error in errno.
  bool Close();

  // Closes the file and removes it from the folder of path, the path Create was given, where
  // that name still stands for the very file this object opened (its device and inode, the name
  // itself not followed) and that file is a regular file: the file that Create made or emptied.
  // Anything else at path stays as it is: a device, a FIFO or a socket that was written to, a
  // file that another program put there since, a link (whose target stays, emptied or cut short).
  // The name is looked up and removed through the folder's descriptor; only a program that
  // replaces the name between that look-up and the removal, a moment later, can still lose it.
  void Discard(const char* path);

  // The system's error of the first write that failed (0 while none did).
  int WriteError() const { return writeError_; }

 private:
  GatheredFile(int fd, bool created);

  int fd_;
  int writeError_ = 0;
  bool created_;  // Create made the file rather than emptying one that existed
  std::vector<iovec> pieces_;
};

}  // namespace pixfile
