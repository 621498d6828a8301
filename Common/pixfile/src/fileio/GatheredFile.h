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
  // Opens path for writing as fopen's "wb" does, short of emptying a regular file: a new file,
  // made here, or what stands there that is no regular file (a device, a FIFO), written as it
  // is. Null with *fileThere set where a regular file stands at path, or a link that leads to no
  // file (a write over a user's file goes through the one save, filesave::SaveFileText, which
  // keeps the old data where the write fails); otherwise null when it cannot be opened or memory
  // runs out, with the system's error in errno (ENOMEM: no file was opened).
  static std::unique_ptr<GatheredFile> Create(const char* path, bool* fileThere);

  // Closes the file when Close was not called.
  ~GatheredFile();
  GatheredFile(const GatheredFile&) = delete;
  GatheredFile& operator=(const GatheredFile&) = delete;

  // When Create made the file, asks the file system to set aside length bytes for it before it
  // is written, so the writes need not allocate its blocks as they go; the file's size still
  // grows only as bytes are written. A file system that cannot reserve, and a device, is left
  // to its usual handling.
  void Reserve(size_t length);

  // Queues length bytes at data, which stay unchanged until they are written; writes the
  // queue when it is full. False when a write failed.
  bool Add(const void* data, size_t length);

  // Writes what is queued. False when a write failed.
  bool Flush();

  // Closes the file; what is still queued is dropped. False when closing failed, with the
  // system's error in errno.
  bool Close();

  // Closes the file and removes it from the folder of path, the path Create was given, where that
  // name still stands for the very file this object opened and that file is a regular file: the
  // file that Create made (filesave::RemoveOwnFile). Anything else at path stays as it is.
  void Discard(const char* path);

  // The system's error of the first write that failed (0 while none did).
  int WriteError() const { return writeError_; }

 private:
  GatheredFile() = default;

  int fd_ = -1;
  int writeError_ = 0;
  bool created_ = false;  // Create made the file (else it writes a device or a FIFO)
  std::vector<iovec> pieces_;
};

}  // namespace pixfile
