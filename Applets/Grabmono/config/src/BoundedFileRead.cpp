#include "BoundedFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Descriptor.h"
#include "FileWaits.h"
#include "InProcessFileLock.h"

namespace grabmono {

BoundedReadResult ReadBoundedFile(const char* path, std::size_t maxBytes, std::string& text,
                                  int& systemError) {
  text.clear();
  systemError = 0;
  // Let go after the file is closed.
  InProcessFileLock turn;
  const Descriptor file(OpenPastLeaseBreak(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0) {
    systemError = errno;
    return BoundedReadResult::kNoFile;
  }
  if (S_ISDIR(status.st_mode)) return BoundedReadResult::kNoFile;
  if (!S_ISREG(status.st_mode)) return BoundedReadResult::kNotRegular;
  // Saves and loads of this file on other threads of the process wait for this one, and it for
  // them, also where the lock below is not taken.
  turn.take(status);
  // A save that writes this file in place holds a write lock until its text is whole: the text
  // is read only once no writer holds the file.
  if (!LockWholeWaiting(file.get(), F_RDLCK)) {
    return BoundedReadResult::kWriterStayed;
  }
  switch (ReadWhole(file.get(), maxBytes, text)) {
    case WholeRead::kRead:
      return BoundedReadResult::kRead;
    case WholeRead::kTooLarge:
      return BoundedReadResult::kTooLarge;
    case WholeRead::kFailed:
      systemError = errno;
      break;
  }
  return BoundedReadResult::kReadFailed;
}

}  // namespace grabmono
