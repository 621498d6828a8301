#include "FileWaits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "Descriptor.h"
#include "ProcFile.h"
#include "Published.h"
#include "filesave/WaitClock.h"
#include "vexa/templates/platform/Clock.h"

namespace filesave {
namespace {

namespace platform = vexa::templates::platform;

// The pause between two looks at what stands in the way.
constexpr std::uint32_t kPauseMilliseconds = 5;
constexpr std::uint64_t kWriterWaitMilliseconds = kWriterWaitSeconds * 1000;

// The kernel's time for a lease holder to let go, where /proc cannot tell it (its default), and
// the longest taken from /proc (a day; the kernel breaks the lease itself once it has passed).
constexpr const char* kLeaseBreakTime = "/proc/sys/fs/lease-break-time";
constexpr std::uint64_t kDefaultLeaseBreakSeconds = 45;
constexpr std::uint64_t kLongestLeaseBreakSeconds = 24 * 60 * 60;
// Waited beyond the lease-break time: the kernel counts it from when the break began.
constexpr std::uint64_t kLeaseMarginSeconds = 1;

// A clock a test set; none: the monotonic clock.
Published<WaitClock> testClock;

// A lock of `type` on the whole file, as fcntl asks about it.
struct flock WholeFile(short type) {
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  return probe;
}

// True when a lock of someone else than the calling process stands in the way of a lock of `type`
// on the whole file. Asked as a record lock of this process asks (F_GETLK), the kernel passes
// over the process's own record locks, taken on any of its threads, and reports every other:
// record locks of other processes and open-file-description locks, another save's in this
// process among them. False also where the file system cannot tell (it keeps no such locks).
bool OthersInTheWay(int descriptor, short type) {
  struct flock probe = WholeFile(type);
  return fcntl(descriptor, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// True when a record lock of the calling process itself stands in the way of the open file
// description's lock of `type`: F_OFD_GETLK reports a record lock with the id of the process that
// holds it, an open-file-description lock with -1.
bool CallerInTheWay(int descriptor, short type) {
  struct flock probe = WholeFile(type);
  return fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK &&
         probe.l_pid == getpid();
}

enum class Holder {
  kNone,     // nothing stands in the way now: what did was let go meanwhile
  kCaller,   // only record locks of the calling process itself
  kReaders,  // read locks of others
  kWriter,   // a write lock of someone else
};

// What stands in the way of a lock of `type` on the whole file now: a write lock stands in the
// way of any lock (a read lock is asked about: only write locks conflict with it), read locks
// only in the way of a write lock.
Holder HolderAgainst(int descriptor, short type) {
  if (OthersInTheWay(descriptor, F_RDLCK)) return Holder::kWriter;
  if (type == F_WRLCK && OthersInTheWay(descriptor, F_WRLCK)) return Holder::kReaders;
  return CallerInTheWay(descriptor, type) ? Holder::kCaller : Holder::kNone;
}

std::uint64_t LeaseBreakMilliseconds() {
  const std::optional<std::uint64_t> seconds = ReadProcNumber(kLeaseBreakTime);
  const std::uint64_t breakSeconds =
      seconds ? std::min(*seconds, kLongestLeaseBreakSeconds) : kDefaultLeaseBreakSeconds;
  return (breakSeconds + kLeaseMarginSeconds) * 1000;
}

}  // namespace

WaitTime::WaitTime() : clock_(testClock.get()), start_(now()) {}

std::uint64_t WaitTime::now() const {
  return clock_ ? clock_->milliseconds() : platform::GetMonotonicMilliseconds();
}

std::uint64_t WaitTime::milliseconds() const {
  return now() - start_;
}

void WaitTime::pause() const {
  if (clock_) {
    clock_->pause(kPauseMilliseconds);
  } else {
    platform::SleepMilliseconds(kPauseMilliseconds);
  }
}

void SetWaitClock(WaitClock clock) {
  testClock.set(clock.milliseconds && clock.pause ? std::optional<WaitClock>(std::move(clock))
                                                  : std::nullopt);
}

bool LockWholeWaiting(int descriptor, short type) {
  const WaitTime wait;
  // When read locks of others were first seen in the way.
  std::optional<std::uint64_t> readersSince;
  for (;;) {
    if (LockWhole(descriptor, type)) return true;
    // Anything but a lock in the way: the file system keeps no such locks.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;
    // The time of the failed attempt; what is found in the way below may have let go since.
    const std::uint64_t now = wait.milliseconds();
    const Holder holder = HolderAgainst(descriptor, type);
    if (holder == Holder::kCaller) return true;
    if (holder == Holder::kReaders) {
      if (!readersSince) readersSince = now;
      if (now - *readersSince >= kReaderWaitMilliseconds) return true;
    }
    // What stood in the way let go since the attempt: the next attempt takes the lock, also once
    // the wait is over.
    if (holder != Holder::kNone && now >= kWriterWaitMilliseconds) {
      return holder != Holder::kWriter;
    }
    wait.pause();
  }
}

bool WaitWhileWriteLocked(int descriptor) {
  const WaitTime wait;
  while (HolderAgainst(descriptor, F_RDLCK) == Holder::kWriter) {
    if (wait.milliseconds() >= kWriterWaitMilliseconds) return false;
    wait.pause();
  }
  return true;
}

Descriptor OpenPastLeaseBreak(const char* path, int flags, mode_t mode) {
  const WaitTime wait;
  std::optional<std::uint64_t> limit;  // known once a lease is in the way
  for (;;) {
    Descriptor opened = Descriptor::Opened([&] { return ::open(path, flags, mode); });
    if (opened.valid() || errno != EWOULDBLOCK) return opened;
    if (!limit) limit = LeaseBreakMilliseconds();
    if (wait.milliseconds() >= *limit) {
      errno = EWOULDBLOCK;
      return opened;
    }
    wait.pause();
  }
}

}  // namespace filesave
