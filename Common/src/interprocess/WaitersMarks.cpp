#include "WaitersMarks.h"

#include <fcntl.h>

#include "LockFile.h"

namespace vexa::templates::platform {
namespace {

// The fresh bytes reach this far past the byte of the moment: a waiter that read the clock a
// moment after the look marks the byte of its own moment.
constexpr std::uint64_t kAheadMs = 2;
// A mark moved to the next byte holds both for a moment (the kernel joins a description's two
// adjacent read locks into one).
constexpr std::uint64_t kMarkBytesMost = 2;

// The byte of a moment (the monotonic clock in milliseconds): the file's first byte is no mark.
std::uint64_t ByteOf(std::uint64_t ms) {
  return 1 + ms;
}

std::uint64_t FirstFreshByte(std::uint64_t nowMs) {
  return ByteOf(nowMs > kFreshMs ? nowMs - kFreshMs : 0);
}

std::uint64_t LastFreshByte(std::uint64_t nowMs) {
  return ByteOf(nowMs + kAheadMs);
}

struct flock Range(short type, std::uint64_t start, std::uint64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  return range;
}

// Whether a lock that /proc/locks lists on the file is a fresh mark: a read lock of an open file
// description on at most a move's bytes, among the fresh bytes.
bool IsFreshMark(const ProcLock& lock, std::uint64_t nowMs) {
  return lock.type == ProcLockType::kOpenFileDescription && !lock.write && !lock.toEnd &&
         lock.last >= lock.first && lock.last - lock.first < kMarkBytesMost &&
         lock.last >= FirstFreshByte(nowMs) && lock.first <= LastFreshByte(nowMs);
}

std::string RangeText(const LockedRange& range) {
  return "bytes " + std::to_string(range.start) + " to " +
         (range.length == 0 ? std::string("the end")
                            : std::to_string(range.start + range.length - 1));
}

}  // namespace

MarksLook LookForMarks(int fd, std::uint64_t nowMs) {
  MarksLook look;
  const std::uint64_t first = FirstFreshByte(nowMs);
  struct flock test = Range(F_WRLCK, first, LastFreshByte(nowMs) - first + 1);
  if (fcntl(fd, F_OFD_GETLK, &test) != 0 || test.l_type == F_UNLCK) return look;
  const LockedRange found{static_cast<std::uint64_t>(test.l_start),
                          static_cast<std::uint64_t>(test.l_len)};
  // The kernel tells a lock of an open file description with the pid -1.
  if (test.l_pid == -1 && test.l_type == F_RDLCK && found.length > 0 &&
      found.length <= kMarkBytesMost) {
    look.fresh = true;
    look.mark = found;
    return look;
  }
  // No mark: the kernel tells its oldest holder's lock first, which may lie over waiters' marks.
  look.hides = true;
  look.hiding = found;
  return look;
}

void LookBeneath(const FileIdentity& file, std::uint64_t nowMs, MarksLook* look) {
  ForEachProcLock({file}, [&](const ProcLock& lock) {
    look->fresh = IsFreshMark(lock, nowMs);
    if (look->fresh) look->mark = {lock.first, lock.last - lock.first + 1};
    return !look->fresh;
  });
}

void OwnMark::Move(int fd, std::uint64_t nowMs) {
  joined_ = true;
  const std::uint64_t at = ByteOf(nowMs);
  if (fd == fd_ && at == at_) return;
  struct flock mark = Range(F_RDLCK, at, 1);
  if (fcntl(fd, F_OFD_SETLK, &mark) != 0) return;
  if (fd_ >= 0) {
    struct flock before = Range(F_UNLCK, at_, 1);
    fcntl(fd_, F_OFD_SETLK, &before);
  }
  fd_ = fd;
  at_ = at;
}

void OwnMark::Leave() {
  joined_ = false;
  if (fd_ < 0) return;
  struct flock mark = Range(F_UNLCK, at_, 1);
  fcntl(fd_, F_OFD_SETLK, &mark);
  fd_ = -1;
}

bool FreeSpell::Seen(std::uint64_t nowUs, bool free) {
  if (!free) {
    sinceUs_ = 0;
    return false;
  }
  if (sinceUs_ == 0) sinceUs_ = nowUs;
  return nowUs - sinceUs_ >= kFreshMs * 1000;
}

std::string DescribeHidingLock(const std::string& path, const FileIdentity& file,
                               const LockedRange& hiding) {
  const std::string fresh = std::to_string(kFreshMs);
  std::string text = "the lock file " + path + " has a lock on " + RangeText(hiding) +
                     ", held by " + DescribeRangeLockHolder(file, hiding.start, hiding.length) +
                     ", over the bytes where waiting programs mark themselves (the byte of each "
                     "millisecond of the last " +
                     fresh +
                     " ms): it is no waiting program's mark (another program keeps it on the "
                     "file, as every user who may open the file can), but the system's test of "
                     "those bytes tells it in place of the marks beneath it. ";
  // Whether /proc/locks can be read here (the look stops at the first of the file's locks).
  if (ForEachProcLock({file}, [](const ProcLock&) { return false; })) {
    return text +
           "So each take that meets it and gets the lock reads /proc/locks, which lists every "
           "lock of the machine, to see the marks beneath it, and lets the lock go to their "
           "waiters as ever (one that finds the lock held waits among them): a take costs that "
           "read more while the lock stays there. Later such locks are met without a record";
  }
  return text +
         "This program cannot read /proc/locks to see the marks beneath it, so while the lock "
         "stays there its takes wait behind no program that waits: they keep the lock's order "
         "only where the holder lets go for long enough. Later such locks are met without a "
         "record";
}

std::string DescribeMarksThatDidNotTake(const std::string& path, const FileIdentity& file,
                                        const LockedRange& mark) {
  const std::string fresh = std::to_string(kFreshMs);
  return "the lock file " + path + " stayed free for " + fresh +
         " ms while marks of waiting programs were fresh on it: a read lock on " + RangeText(mark) +
         ", held by " + DescribeRangeLockHolder(file, mark.start, mark.length) +
         ". A waiting program takes the lock within a millisecond of its release (unless a busy "
         "machine keeps it from running that long), so these are the marks of programs that wait "
         "for something else, or another program keeps moving read locks onto the bytes of the "
         "moment (as every user who may open the file can); this program took the lock. Each take "
         "that meets such marks waits those " +
         fresh + " ms, as long as they stay fresh. Later such waits have no record";
}

}  // namespace vexa::templates::platform
