// Waiting, within bounds of time, for what others hold on a file: a lock of the whole file, and
// a lease that an open breaks. Time is measured on the monotonic clock (WaitClock.h), so a bound
// holds however late a busy machine wakes a pause.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "Descriptor.h"
#include "filesave/WaitClock.h"

namespace filesave {

// How long a save or a load waits for a write lock of the whole file that someone else holds
// (a save of this library writing it in place, or any program that locks to write): long enough
// for a writer whose disk stalls. Past it the save or load gives up with nothing changed.
constexpr int kWriterWaitSeconds = 60;
// How long a save in place waits for read locks that others hold before it writes without its
// lock, as a plain write does: loads of this library hold theirs for moments only.
constexpr int kReaderWaitMilliseconds = 2000;
// How long a load waits for a save of another thread of this process that replaces the file
// before it reads what the path names without its turn, as a load of another process reads at
// once: saves hold their turn for moments, and a load that waits them out comes after them in
// their order; one held longer (a frozen file system) holds a load no longer than this.
constexpr int kReplacingSaveWaitMilliseconds = kReaderWaitMilliseconds;

// One wait for others, on the clock in force when it began (WaitClock.h): the time it has taken
// so far, and its pause between two looks at what stands in the way.
class WaitTime {
 public:
  WaitTime();

  std::uint64_t milliseconds() const;
  void pause() const;

 private:
  std::uint64_t now() const;

  const WaitClock* clock_;
  std::uint64_t start_;
};

// Takes a lock of `type` (F_WRLCK on a file open for writing, F_RDLCK on one open for reading) on
// the whole open file for its open file description (F_OFD_SETLK; released when the description
// is closed). Never blocks on the lock itself: attempts are repeated with short pauses. Only
// others are waited for: a write lock of someone else (a record lock of another process, or an
// open-file-description lock, another save's in this process too) up to kWriterWaitSeconds;
// where only read locks of others stand in the way of a write lock, the caller goes on without it
// after kReaderWaitMilliseconds. Where only record locks of the calling process itself (taken on
// any of its threads) stand in the way, the caller goes on at once without the lock, as a plain
// write or read does. A holder that lets go at the end of the wait leaves the lock to the next
// attempt: the caller never goes on without the lock where nothing stands in its way. True when
// the lock is held, when the caller goes on without it, and where the file system keeps no locks;
// false only when a write lock of someone else was still held at the end of the wait (nothing
// may then be written or read).
bool LockWholeWaiting(int descriptor, short type);

// Waits, as LockWholeWaiting does, while someone else holds a write lock on the open file, without
// taking a lock: for a save that replaces the file, which a writer must finish first but which
// readers do not hinder. False when the write lock was still held at the end of the wait.
bool WaitWhileWriteLocked(int descriptor);

// Opens `path` as open(2) does with `flags` (O_NONBLOCK among them, so a FIFO or a device never
// holds the open). Where the open answers EWOULDBLOCK because a lease on the file is being
// broken, it is tried again until the lease's holder lets go, at most the kernel's lease-break
// time (/proc/sys/fs/lease-break-time) and a second, after which the kernel breaks the lease
// itself: as an open without O_NONBLOCK waits. The descriptor, or none with errno.
Descriptor OpenPastLeaseBreak(const char* path, int flags, mode_t mode = 0);

}  // namespace filesave
