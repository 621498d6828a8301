#include "asyncio/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "filesave/GatheredWrite.h"
#include "filesave/OwnFileRemoval.h"
#include "frame/ApiCallTrace.h"

namespace pixfile {
namespace {

int OpenFlags(LockedFile::Mode mode) {
  switch (mode) {
    case LockedFile::Mode::kCreate:
      return O_RDWR | O_CREAT;
    case LockedFile::Mode::kCreateWriteThrough:
      return O_RDWR | O_CREAT | O_DSYNC;
    case LockedFile::Mode::kReadExclusive:
    case LockedFile::Mode::kReadShared:
      break;
  }
  return O_RDONLY;
}

bool Creates(LockedFile::Mode mode) {
  return mode == LockedFile::Mode::kCreate || mode == LockedFile::Mode::kCreateWriteThrough;
}

// A descriptor that fstat cannot tell counts as a regular file: its lock or emptying then says
// why it fails.
bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

std::unique_ptr<LockedFile> LockedFile::Open(const char* name, Mode mode, int* error) {
  int ignored = 0;
  int& failure = error != nullptr ? *error : ignored;
  failure = 0;
  if (name == nullptr || *name == '\0') {
    failure = -EINVAL;
    return nullptr;
  }
  std::string kept;
  try {
    kept = name;
  } catch (const std::bad_alloc&) {
    failure = -ENOMEM;
    return nullptr;
  }
  // A create tells a file it makes from one that was there: only the former is removed again.
  bool made = false;
  int fd = -1;
  if (Creates(mode)) {
    fd = ::open(name, OpenFlags(mode) | O_EXCL | O_CLOEXEC, 0666);
    made = fd >= 0;
  }
  if (!made) fd = ::open(name, OpenFlags(mode) | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = -errno;
    LogFileFailure("open", name, errno);
    return nullptr;
  }
  std::unique_ptr<LockedFile> file(new (std::nothrow) LockedFile(fd, std::move(kept), made));
  if (!file) {
    if (made) filesave::RemoveOwnFile(name, fd);
    ::close(fd);
    failure = -ENOMEM;
    return nullptr;
  }
  // Only a regular file is locked and emptied, as only a file keeps what a handle writes: a
  // device (/dev/null) is written as a plain create writes it, by any number of handles at once.
  const bool regular = IsRegularFile(fd);
  const int lock = mode == Mode::kReadShared ? LOCK_SH : LOCK_EX;
  if (regular && ::flock(fd, lock | LOCK_NB) != 0) {
    failure = -errno;
    if (errno == EWOULDBLOCK) {
      try {
        LogApiFailure(("cannot open " + std::string(name) + ": another handle holds it").c_str());
      } catch (const std::bad_alloc&) {
        // No message without memory; the open fails all the same.
      }
    } else {
      LogFileFailure("lock", name, errno);
    }
    if (file->made_) filesave::RemoveOwnFile(name, fd);
    return nullptr;
  }
  // Emptied only now, under the lock: a file that another handle holds stays as it is.
  if (Creates(mode) && regular && ::ftruncate(fd, 0) != 0) {
    failure = -errno;
    LogFileFailure("empty", name, errno);
    return nullptr;
  }
  return file;
}

void LockedFile::DiscardWritten() const {
  if (made_) {
    filesave::RemoveOwnFile(name_.c_str(), fd_);
  } else if (IsRegularFile(fd_)) {
    ::ftruncate(fd_, 0);
  }
}

LockedFile::~LockedFile() {
  ::close(fd_);
}

int64_t LockedFile::ReadAt(void* data, size_t length, uint64_t offset) const {
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(data);
  while (done < length) {
    const ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool LockedFile::WriteAt(const void* data, size_t length, uint64_t offset) const {
  if (length == 0) return true;
  iovec piece{const_cast<void*>(data), length};
  return WriteGatheredAt(&piece, 1, offset);
}

bool LockedFile::WriteGatheredAt(iovec* pieces, size_t count, uint64_t offset) const {
  auto at = static_cast<off_t>(offset);
  return filesave::WriteGathered(fd_, pieces, count, &at);
}

bool LockedFile::IsRegular() const {
  return IsRegularFile(fd_);
}

int64_t LockedFile::Size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return -errno;
  return info.st_size;
}

}  // namespace pixfile
