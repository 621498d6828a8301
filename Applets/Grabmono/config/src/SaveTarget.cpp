#include "SaveTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace grabmono {
namespace {

// The flags of every open of the target: a FIFO or device never holds the open, and a terminal
// never becomes the process's controlling terminal.
constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Gives the open file room for `length` bytes without changing a byte it holds or its size:
// allocated where the file system can (fallocate, which also fills holes), else by writing
// zeros past the end, which the text then overwrites.
bool Reserve(int file, off_t size, std::size_t length) {
  if (length == 0) return true;
  const off_t wanted = static_cast<off_t>(length);
  if (fallocate(file, FALLOC_FL_KEEP_SIZE, 0, wanted) == 0) return true;
  if (errno != EOPNOTSUPP) return false;
  if (wanted <= size) return true;
  const std::string zeros(static_cast<std::size_t>(wanted - size), '\0');
  return lseek(file, size, SEEK_SET) == size && WriteWhole(file, zeros) &&
         lseek(file, 0, SEEK_SET) == 0;
}

}  // namespace

SaveTarget::Opened SaveTarget::open(const char* path) {
  return take(::open(path, kOpenFlags | O_CREAT, kNewFileMode), false);
}

SaveTarget::Opened SaveTarget::createIn(const SaveFolder& folder) {
  const int descriptor = openat(folder.descriptor(), folder.name().c_str(),
                                kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
  if (descriptor < 0 && errno == EEXIST) return Opened::kGone;
  return take(descriptor, true);
}

SaveTarget::Opened SaveTarget::take(int descriptor, bool made) {
  file_ = Descriptor(descriptor);
  made_ = made;
  if (!file_.valid() || fstat(file_.get(), &status_) != 0 || !S_ISREG(status_.st_mode)) {
    file_.reset();
    made_ = false;
    return Opened::kRefused;
  }
  // Writes wait as writes of a plain save do.
  const int flags = fcntl(file_.get(), F_GETFL);
  if (flags < 0 || fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Opened::kRefused;
  return Opened::kOpened;
}

bool SaveTarget::named() const {
  struct stat now;
  return fstat(file_.get(), &now) == 0 && now.st_nlink > 0;
}

std::string SaveTarget::resolvedPath() const {
  const std::string link = DescriptorPath(file_.get());
  char path[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), path, sizeof(path));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(path) || path[0] != '/') {
    return std::string();
  }
  return std::string(path, static_cast<std::size_t>(length));
}

bool SaveTarget::writeInPlace(std::string_view text) {
  struct stat now;
  return LockWholeSoon(file_.get(), F_WRLCK) && fstat(file_.get(), &now) == 0 &&
         Reserve(file_.get(), now.st_size, text.size()) && WriteWhole(file_.get(), text) &&
         ftruncate(file_.get(), static_cast<off_t>(text.size())) == 0 && fsync(file_.get()) == 0;
}

}  // namespace grabmono
