#include "Descriptor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

namespace filesave {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Lets go of a lock of the whole file that this process took through `descriptor` (place): an
// unlock of the open file description, which a fork's child may share, so never one of a lock
// that another process (the parent) took.
void LetGoOfLock(int descriptor, DescriptorPlace& place) {
  const pid_t locker = place.lockedBy.exchange(0);
  if (locker == 0 || locker != getpid()) return;
  struct flock unlock {};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  fcntl(descriptor, F_OFD_SETLK, &unlock);
}

}  // namespace

void Descriptor::own(int descriptor, DescriptorPlace& place) {
  if (descriptor < 0) {
    place.descriptor.store(-1);
    return;
  }
  place.descriptor.store(descriptor);
  descriptor_ = descriptor;
  place_ = &place;
}

int Descriptor::release() {
  if (place_ != nullptr) {
    place_->lockedBy.store(0);
    place_->descriptor.store(-1);
    place_ = nullptr;
  }
  return std::exchange(descriptor_, -1);
}

void Descriptor::reset() {
  if (descriptor_ < 0) return;
  // Let go and forgotten before the close: a fork's child that got a copy meanwhile holds no lock
  // through it.
  LetGoOfLock(descriptor_, *place_);
  place_->descriptor.store(-1);
  place_ = nullptr;
  ::close(std::exchange(descriptor_, -1));
}

std::string DescriptorPath(int descriptor) {
  return "/proc/thread-self/fd/" + std::to_string(descriptor);
}

std::string ResolvedPathOf(int descriptor) {
  const std::string link = DescriptorPath(descriptor);
  char path[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), path, sizeof(path));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(path) || path[0] != '/') {
    return std::string();
  }
  return std::string(path, static_cast<std::size_t>(length));
}

std::string ResolvedPath(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

off_t FileSizeLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<off_t>::max())) {
    return std::numeric_limits<off_t>::max();
  }
  return static_cast<off_t>(limit.rlim_cur);
}

bool Flushed(int descriptor, Flush flush) {
  return flush == Flush::kLikeAPlainWrite || fsync(descriptor) == 0;
}

bool WriteAt(int descriptor, std::string_view text, off_t offset, off_t& reached,
             AtTheLimit atTheLimit) {
  reached = offset;
  const off_t limit =
      atTheLimit == AtTheLimit::kFails ? FileSizeLimit() : std::numeric_limits<off_t>::max();
  while (!text.empty()) {
    // The kernel would send SIGXFSZ here, whose default action ends the process.
    if (reached >= limit) {
      errno = EFBIG;
      return false;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min(static_cast<off_t>(text.size()), limit - reached));
    const ssize_t count = pwrite(descriptor, text.data(), wanted, reached);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) errno = EIO;
    if (count <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
    reached += count;
  }
  return true;
}

WholeRead ReadWhole(int descriptor, std::size_t maxBytes, std::string& text) {
  text.clear();
  struct stat status;
  if (fstat(descriptor, &status) != 0) return WholeRead::kFailed;
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) return WholeRead::kTooLarge;
  // One byte beyond the bound tells a file that grew past it from one that ends there.
  text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[kReadChunk];
  while (text.size() <= maxBytes) {
    const std::size_t wanted = std::min(sizeof(chunk), maxBytes + 1 - text.size());
    const ssize_t count = ::read(descriptor, chunk, wanted);
    if (count == 0) return WholeRead::kRead;
    if (count < 0) {
      if (errno == EINTR) continue;
      return WholeRead::kFailed;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return WholeRead::kTooLarge;
}

bool LockWhole(int descriptor, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (fcntl(descriptor, F_OFD_SETLK, &lock) != 0) return false;
  NoteLockTaken(descriptor);
  return true;
}

}  // namespace filesave
