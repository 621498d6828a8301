/*
 * Wraps raw descriptor calls: a /proc path to a descriptor's open file, a write loop finishing
 * short writes, a bounded whole-file read, and a non-waiting whole-file lock held by the open file
 * description.
 */
#include "Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace grabmono {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::string DescriptorPath(int descriptor) {
  return "/proc/thread-self/fd/" + std::to_string(descriptor);
}

bool WriteWhole(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(descriptor, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, which keeps the loop from spinning forever.
    if (count <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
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
    // Asks for at most one byte past the bound: with a 10-byte bound and 10 bytes read, one more
    // byte arriving ends the loop as kTooLarge.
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
  // Zeroed l_start and l_len cover the whole file however far it grows; OFD locks also need l_pid
  // at 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

}  // namespace grabmono
