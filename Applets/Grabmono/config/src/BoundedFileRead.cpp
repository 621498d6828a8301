#include "BoundedFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Descriptor.h"
#include "FileWaits.h"

namespace grabmono {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

BoundedReadResult ReadBoundedFile(const char* path, std::size_t maxBytes, std::string& text) {
  text.clear();
  const Descriptor file(OpenPastLeaseBreak(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) {
    return BoundedReadResult::kNoFile;
  }
  if (!S_ISREG(status.st_mode)) return BoundedReadResult::kNotRegular;
  // A save that writes this file in place holds a write lock until its text is whole: the text
  // is read only once no writer holds the file.
  if (!LockWholeWaiting(file.get(), F_RDLCK)) {
    return BoundedReadResult::kWriterStayed;
  }
  return ReadBoundedOpenFile(file.get(), maxBytes, text);
}

BoundedReadResult ReadBoundedOpenFile(int file, std::size_t maxBytes, std::string& text) {
  text.clear();
  struct stat status;
  if (fstat(file, &status) != 0) return BoundedReadResult::kReadFailed;
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
    return BoundedReadResult::kTooLarge;
  }
  // One byte beyond the bound tells a file that grew past it from one that ends there.
  text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[kReadChunk];
  while (text.size() <= maxBytes) {
    const std::size_t wanted = std::min(sizeof(chunk), maxBytes + 1 - text.size());
    const ssize_t count = ::read(file, chunk, wanted);
    if (count == 0) return BoundedReadResult::kRead;
    if (count < 0) {
      if (errno == EINTR) continue;
      return BoundedReadResult::kReadFailed;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return BoundedReadResult::kTooLarge;
}

}  // namespace grabmono
