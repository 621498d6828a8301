#include "fileio/GatheredFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace pixfile {
namespace {

#ifdef IOV_MAX
constexpr size_t kMaxPieces = IOV_MAX;
#else
constexpr size_t kMaxPieces = 1024;
#endif

// Cache lines fetched ahead at the start of each piece before a write. The kernel copies the
// pieces in order, and at each piece's start (a row taken from elsewhere in memory) it would
// otherwise wait for memory until the processor's own prefetching catches up.
constexpr size_t kWarmedBytes = 256;
constexpr size_t kCacheLine = 64;

void WarmPieceStarts(const iovec* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto* start = static_cast<const char*>(pieces[i].iov_base);
    const size_t warmed = std::min(pieces[i].iov_len, kWarmedBytes);
    for (size_t offset = 0; offset < warmed; offset += kCacheLine)
      __builtin_prefetch(start + offset);
  }
}

// Removes the last component of path from its folder where it names the file `opened` (its device
// and inode; a link there is not followed).
void RemoveName(const char* path, const struct stat& opened) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  int folder = AT_FDCWD;
  if (slash != nullptr) {
    try {
      const std::string folderPath = slash == path ? std::string("/") : std::string(path, slash);
      folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::bad_alloc&) {
      return;  // the file stays: nothing is removed that was not looked at
    }
    if (folder < 0) return;
  }
  struct stat named {};
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlinkat(folder, name, 0);
  }
  if (folder != AT_FDCWD) ::close(folder);
}

}  // namespace

std::unique_ptr<GatheredFile> GatheredFile::Create(const char* path, bool* fileThere) {
  *fileThere = false;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const bool created = fd >= 0;
  if (!created) {
    if (errno != EEXIST) return nullptr;
    // Something stands there: opened as it is, without emptying it, to learn what it is.
    fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      // A link that leads to no file: the one save makes the file it leads to, as a plain
      // write does.
      if (errno == ENOENT) *fileThere = true;
      return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
      ::close(fd);
      *fileThere = true;
      return nullptr;
    }
  }
  return std::unique_ptr<GatheredFile>(new GatheredFile(fd, created));
}

GatheredFile::GatheredFile(int fd, bool created) : fd_(fd), created_(created) {
  pieces_.reserve(kMaxPieces);
}

GatheredFile::~GatheredFile() {
  if (fd_ >= 0) ::close(fd_);
}

void GatheredFile::Reserve(size_t length) {
  if (created_ && length > 0) ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

bool GatheredFile::Add(const void* data, size_t length) {
  if (length == 0) return true;
  if (pieces_.size() == kMaxPieces && !Flush()) return false;
  pieces_.push_back({const_cast<void*>(data), length});
  return true;
}

bool GatheredFile::Flush() {
  iovec* next = pieces_.data();
  size_t left = pieces_.size();
  WarmPieceStarts(next, left);
  while (left > 0) {
    const ssize_t written = ::writev(fd_, next, static_cast<int>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (writeError_ == 0) writeError_ = written < 0 ? errno : EIO;
      return false;
    }
    // A short write: skip the pieces written whole and the written part of the next one.
    auto done = static_cast<size_t>(written);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  pieces_.clear();
  return true;
}

bool GatheredFile::Close() {
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0;
}

void GatheredFile::Discard(const char* path) {
  // The file stays open until the name has been looked at, so its inode cannot be freed and
  // handed to another file meanwhile.
  struct stat opened {};
  if (::fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode)) RemoveName(path, opened);
  Close();
}

}  // namespace pixfile
