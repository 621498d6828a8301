#include "FileWaits.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

#include "Descriptor.h"
#include "ProcFile.h"

namespace grabmono {
namespace {

// Waits are made of short pauses, counted: a wait ends after its number of pauses.
constexpr long kPauseNanoseconds = 5'000'000;
constexpr int kPausesPerSecond = 200;
constexpr int kWriterPauses = kWriterWaitSeconds * kPausesPerSecond;
constexpr int kReaderPauses = kReaderWaitMilliseconds * kPausesPerSecond / 1000;

// The kernel's time for a lease holder to let go, where /proc cannot tell it (its default), and
// the longest taken from /proc (a day; the kernel breaks the lease itself once it has passed).
constexpr const char* kLeaseBreakTime = "/proc/sys/fs/lease-break-time";
constexpr long kDefaultLeaseBreakSeconds = 45;
constexpr long kLongestLeaseBreakSeconds = 24 * 60 * 60;
// Waited beyond the lease-break time: the kernel counts it from when the break began.
constexpr long kLeaseMarginSeconds = 1;

void Pause() {
  const timespec pause{0, kPauseNanoseconds};
  nanosleep(&pause, nullptr);
}

// True when a lock of someone else stands in the way of a lock of `type` on the whole file
// (F_OFD_GETLK); false also where the file system cannot tell (it keeps no such locks).
bool InTheWay(int descriptor, short type) {
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  return fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

enum class Holder { kNone, kReaders, kWriter };

// What stands in the way of a lock of `type` on the whole file now: a write lock stands in the
// way of any lock (a read lock is asked about: only write locks conflict with it), read locks
// only in the way of a write lock.
Holder HolderAgainst(int descriptor, short type) {
  if (InTheWay(descriptor, F_RDLCK)) return Holder::kWriter;
  return type == F_WRLCK && InTheWay(descriptor, F_WRLCK) ? Holder::kReaders : Holder::kNone;
}

long LeaseBreakSeconds() {
  const std::optional<std::uint64_t> seconds = ReadProcNumber(kLeaseBreakTime);
  if (!seconds) return kDefaultLeaseBreakSeconds;
  return *seconds < kLongestLeaseBreakSeconds ? static_cast<long>(*seconds)
                                              : kLongestLeaseBreakSeconds;
}

}  // namespace

bool LockWholeWaiting(int descriptor, short type) {
  int readerPauses = 0;
  for (int pauses = 0;; ++pauses) {
    if (LockWhole(descriptor, type)) return true;
    // Anything but a lock in the way: the file system keeps no such locks.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;
    const Holder holder = HolderAgainst(descriptor, type);
    if (holder == Holder::kReaders && ++readerPauses > kReaderPauses) return true;
    if (pauses >= kWriterPauses) return holder != Holder::kWriter;
    Pause();
  }
}

bool WaitWhileWriteLocked(int descriptor) {
  for (int pauses = 0; HolderAgainst(descriptor, F_RDLCK) == Holder::kWriter; ++pauses) {
    if (pauses >= kWriterPauses) return false;
    Pause();
  }
  return true;
}

int OpenPastLeaseBreak(const char* path, int flags, mode_t mode) {
  long pauseLimit = -1;  // known once a lease is in the way
  for (long pauses = 0;; ++pauses) {
    const int descriptor = ::open(path, flags, mode);
    if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
    if (pauseLimit < 0) pauseLimit = (LeaseBreakSeconds() + kLeaseMarginSeconds) * kPausesPerSecond;
    if (pauses >= pauseLimit) {
      errno = EWOULDBLOCK;
      return -1;
    }
    Pause();
  }
}

}  // namespace grabmono
