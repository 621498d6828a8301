#include "SaveTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "FileWaits.h"

namespace filesave {
namespace {

// The flags of every open of the target: a FIFO or device never holds the open, and a terminal
// never becomes the process's controlling terminal.
constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The flags of every open of the target for reading back what it holds.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

SaveTarget::Opened SaveTarget::open(const char* path) {
  path_ = path;
  Descriptor opened = OpenPastLeaseBreak(path, kOpenFlags | O_CREAT, kNewFileMode);
  if (!opened.valid()) return NamesNoPlace(errno) ? Opened::kNoPlace : Opened::kDenied;
  return take(std::move(opened), false);
}

SaveTarget::Opened SaveTarget::createIn(const SaveFolder& folder) {
  Descriptor made = Descriptor::Opened([&] {
    return openat(folder.descriptor(), folder.name().c_str(),
                  kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
  });
  if (!made.valid()) return errno == EEXIST ? Opened::kGone : Opened::kDenied;
  return take(std::move(made), true);
}

SaveTarget::Opened SaveTarget::take(Descriptor opened, bool made) {
  file_ = std::move(opened);
  made_ = made;
  if (fstat(file_.get(), &status_) != 0 || !S_ISREG(status_.st_mode)) {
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

bool SaveTarget::openOldContent(OldContent& before, off_t upTo) const {
  struct stat now;
  if (fstat(file_.get(), &now) != 0) return false;
  before.size = now.st_size;
  if (now.st_size == 0 || now.st_size > upTo) return true;
  // The open file itself where /proc names it, else the path it was opened by while that still
  // names it.
  Descriptor reader = OpenPastLeaseBreak(DescriptorPath(file_.get()).c_str(), kReadFlags);
  if (!reader.valid() && !path_.empty()) reader = OpenPastLeaseBreak(path_.c_str(), kReadFlags);
  struct stat reading;
  if (reader.valid() && fstat(reader.get(), &reading) == 0 && SameFile(reading, status_)) {
    before.reader = std::move(reader);
  }
  return true;
}

bool SaveTarget::lock() {
  return LockWholeWaiting(file_.get(), F_WRLCK);
}

bool SaveTarget::waitForWriters() const {
  return WaitWhileWriteLocked(file_.get());
}

InPlaceOutcome SaveTarget::writeInPlace(const HandedText& text, const Blank& blank, int folder,
                                        Flush flush) {
  OldContent before;
  if (!openOldContent(before, blank.upTo)) return InPlaceOutcome::kOldKept;
  return WriteOver(file_.get(), before, text, blank, folder, flush);
}

}  // namespace filesave
