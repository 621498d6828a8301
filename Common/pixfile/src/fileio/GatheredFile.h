// A new file written from pieces of memory, as few vectored writes as the system allows (up to
// IOV_MAX pieces each): a file laid out from a header and many rows costs about what one write
// of the same bytes costs, with no copy through a stream buffer.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace pixfile {

class GatheredFile {
 public:
  // Creates path, or empties it, for writing (as fopen's "wb" does); null when it cannot be
  // opened.
  static std::unique_ptr<GatheredFile> Create(const char* path);

  // Closes the file when Close was not called.
  ~GatheredFile();
  GatheredFile(const GatheredFile&) = delete;
  GatheredFile& operator=(const GatheredFile&) = delete;

  // Queues length bytes at data, which stay unchanged until they are written; writes the
  // queue when it is full. False when a write failed.
  bool Add(const void* data, size_t length);

  // Writes what is queued. False when a write failed.
  bool Flush();

  // Closes the file; what is still queued is dropped. False when closing failed.
  bool Close();

 private:
  explicit GatheredFile(int fd);

  int fd_;
  std::vector<iovec> pieces_;
};

}  // namespace pixfile
