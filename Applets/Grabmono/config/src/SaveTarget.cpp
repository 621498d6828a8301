#include "SaveTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace grabmono {
namespace {

// The flags of every open of the target: a FIFO without reader refuses at once instead of
// waiting, and a terminal never becomes the process's controlling terminal.
constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0666;  // the umask applied, as for any new file

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SaveTarget::open(const char* path) {
  if (path == nullptr) return false;
  path_ = path;
  // O_EXCL tells a file made here from one that was there: it makes none where any name stands
  // (a link too), and the ordinary open then decides.
  int descriptor = ::open(path, kOpenFlags | O_CREAT | O_EXCL, kNewFileMode);
  made_ = descriptor >= 0;
  if (!made_ && errno == EEXIST) descriptor = ::open(path, kOpenFlags | O_CREAT, kNewFileMode);
  file_ = Descriptor(descriptor);
  if (!file_.valid() || fstat(file_.get(), &status_) != 0 || !S_ISREG(status_.st_mode)) {
    file_.reset();
    return false;
  }
  // Writes wait as writes of a plain save do.
  const int flags = fcntl(file_.get(), F_GETFL);
  if (flags < 0 || fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    removeIfMade();
    file_.reset();
    return false;
  }
  return true;
}

std::string SaveTarget::resolvedPath() const {
  const std::string link = "/proc/self/fd/" + std::to_string(file_.get());
  char path[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), path, sizeof(path));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(path) || path[0] != '/') {
    return std::string();
  }
  return std::string(path, static_cast<std::size_t>(length));
}

bool SaveTarget::writeInPlace(std::string_view text) {
  return ftruncate(file_.get(), 0) == 0 && WriteWholeAndSync(file_.get(), text);
}

void SaveTarget::removeIfMade() {
  struct stat now;
  if (made_ && lstat(path_.c_str(), &now) == 0 && SameFile(now, status_)) unlink(path_.c_str());
}

}  // namespace grabmono
