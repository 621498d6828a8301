#include "Descriptor.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

namespace grabmono {
namespace {

// Lock attempts of LockWholeSoon and the pause after each one that finds the lock held.
constexpr int kLockAttempts = 400;
constexpr long kLockPauseNanoseconds = 5'000'000;

}  // namespace

std::string DescriptorPath(int descriptor) {
  return "/proc/thread-self/fd/" + std::to_string(descriptor);
}

bool WriteWhole(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(descriptor, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

bool LockWhole(int descriptor, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

bool LockWholeSoon(int descriptor, short type) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (LockWhole(descriptor, type)) return true;
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    const timespec pause{0, kLockPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace grabmono
