// Another process that holds a lease on a file, as file servers and indexers take them for their
// clients: an open that breaks it waits until the holder lets go.
#pragma once

#include <sys/types.h>

#include <string>

namespace vexa_test {

// A child process that holds a lease of `type` (F_RDLCK: broken by an open for writing; F_WRLCK:
// by any open) on the file at `path` (root, or the file's owner), tells when the kernel breaks it,
// and lets go when told, or when the object ends.
class FileLease {
 public:
  FileLease(const std::string& path, int type);
  ~FileLease();
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;

  // True once the lease is held.
  bool taken() const { return taken_; }
  // Waits until the kernel told the holder that an open breaks the lease; false when it did not
  // within `timeoutMs`.
  bool WaitBroken(unsigned timeoutMs);
  // Lets go of the lease (the waiting open goes on) and collects the process; true when the
  // holder let go as asked.
  bool LetGo();

 private:
  pid_t pid_ = -1;
  int fromHolder_ = -1;
  int toHolder_ = -1;
  bool taken_ = false;
};

}  // namespace vexa_test
