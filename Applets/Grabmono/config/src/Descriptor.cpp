#include "Descriptor.h"

#include <fcntl.h>

#include <cerrno>

namespace grabmono {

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

}  // namespace grabmono
