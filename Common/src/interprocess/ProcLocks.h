// The locks that the kernel lists in /proc/locks, for the lock folders' files (LockFile.h) and the
// marks of waiters (WaitersMarks.h): who holds a file's lock, and which ranges of a file are locked
// beneath a range that hides them from a test of the file (F_OFD_GETLK tells one lock only).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vexa::templates::platform {

// A file, by its device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

// What the kernel locks, and how: a line of /proc/locks ("1: OFDLCK ADVISORY READ -1 fe:00:5678
// 9 9").
enum class ProcLockType { kFlock, kPosix, kOpenFileDescription, kOther };

struct ProcLock {
  ProcLockType type = ProcLockType::kOther;
  bool write = false;  // WRITE, else READ (or whatever else the kernel names)
  // The holder's pid as this process sees it: -1 for a lock of an open file description, 0 where
  // the kernel shows none.
  long pid = 0;
  std::uint64_t first = 0;  // the range's first byte
  std::uint64_t last = 0;   // its last byte, where toEnd is false
  bool toEnd = false;       // the range reaches the end of any file (EOF)
};

// Calls visit with each lock of /proc/locks on one of `files` in turn (not the lines of the
// requests waiting for one, "->"), until it returns false; the lines of other files are passed
// over unread. False where /proc/locks cannot be read (no /proc).
bool ForEachProcLock(const std::vector<FileIdentity>& files,
                     const std::function<bool(const ProcLock&)>& visit);

}  // namespace vexa::templates::platform
