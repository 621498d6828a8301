#include "fileio/GatheredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "filesave/GatheredWrite.h"
#include "filesave/OwnFileRemoval.h"

namespace pixfile {
namespace {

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

}  // namespace

std::unique_ptr<GatheredFile> GatheredFile::Create(const char* path, bool* fileThere) {
  *fileThere = false;
  // The object and its room for pieces come first: memory that runs out then leaves no file made.
  std::unique_ptr<GatheredFile> file(new (std::nothrow) GatheredFile);
  try {
    if (file) file->pieces_.reserve(filesave::kMaxGatheredPieces);
  } catch (const std::bad_alloc&) {
    file.reset();
  }
  if (!file) {
    errno = ENOMEM;
    return nullptr;
  }
  file->fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  file->created_ = file->fd_ >= 0;
  if (file->created_) return file;
  if (errno != EEXIST) return nullptr;
  // Something stands there: opened as it is, without emptying it, to learn what it is.
  file->fd_ = ::open(path, O_WRONLY | O_CLOEXEC);
  if (file->fd_ < 0) {
    // A link that leads to no file: the one save makes the file it leads to, as a plain write
    // does.
    if (errno == ENOENT) *fileThere = true;
    return nullptr;
  }
  struct stat opened {};
  if (::fstat(file->fd_, &opened) != 0 || S_ISREG(opened.st_mode)) {
    *fileThere = true;
    return nullptr;
  }
  return file;
}

GatheredFile::~GatheredFile() {
  if (fd_ >= 0) ::close(fd_);
}

void GatheredFile::Reserve(size_t length) {
  if (created_ && length > 0) ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

bool GatheredFile::Add(const void* data, size_t length) {
  if (length == 0) return true;
  if (pieces_.size() == filesave::kMaxGatheredPieces && !Flush()) return false;
  pieces_.push_back({const_cast<void*>(data), length});
  return true;
}

bool GatheredFile::Flush() {
  WarmPieceStarts(pieces_.data(), pieces_.size());
  if (!filesave::WriteGathered(fd_, pieces_.data(), pieces_.size(), nullptr)) {
    if (writeError_ == 0) writeError_ = errno;
    return false;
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
  filesave::RemoveOwnFile(path, fd_);
  Close();
}

}  // namespace pixfile
