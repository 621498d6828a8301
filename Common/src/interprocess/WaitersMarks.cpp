#include "WaitersMarks.h"

#include <fcntl.h>

#include <algorithm>

#include "vexa/templates/platform/ThreadId.h"

namespace vexa::templates::platform {
namespace {

// A waiter's byte: 1 + (id << kTryBits | try), a try counted modulo 2^kTryBits; ids are kIdBits
// long, so the last byte of all lies below 2^62, within every file offset.
constexpr int kTryBits = 24;
constexpr int kIdBits = 38;
constexpr std::uint64_t kTryMask = (std::uint64_t{1} << kTryBits) - 1;
constexpr std::uint64_t kIdMask = (std::uint64_t{1} << kIdBits) - 1;
// Tests of one look at most: the first, and two beside each mark it finds.
constexpr int kMostTests = 2 * LiveMarks::kMost + 1;

// Takes that marked themselves in this process; constant-initialized.
std::atomic<std::uint32_t> marksMade{0};

// A take's own id: the thread's and the count of takes that marked themselves, so that takes of
// other threads and processes (of one pid namespace) mark other bytes.
std::uint64_t NewMarkId() {
  return (std::uint64_t{CurrentThreadId()} << 16 | (marksMade.fetch_add(1) & 0xFFFF)) & kIdMask;
}

struct flock Range(short type, std::uint64_t start, std::uint64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  return range;
}

bool Same(const WaitersMark& one, const WaitersMark& other) {
  return one.start == other.start && one.length == other.length;
}

std::string RangeText(const WaitersMark& mark) {
  return "bytes " + std::to_string(mark.start) + " to " +
         (mark.length == 0 ? std::string("the end") : std::to_string(mark.start + mark.length - 1));
}

}  // namespace

StaleMarks::StaleMarks() {
  Clear();
}

bool StaleMarks::Has(const WaitersMark& mark) const {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (starts_[slot].load() == mark.start && lengths_[slot].load() == mark.length) return true;
  }
  return false;
}

void StaleMarks::Add(const WaitersMark& mark) {
  if (Has(mark)) return;
  const unsigned slot = next_.fetch_add(1) % kSlots;
  starts_[slot].store(mark.start);
  lengths_[slot].store(mark.length);
}

void StaleMarks::Clear() {
  for (int slot = 0; slot < kSlots; ++slot) {
    starts_[slot].store(kEmpty);
    lengths_[slot].store(0);
  }
}

// The mark that keeps a write lock of the range out, if any: true where there is one.
bool MarkIn(int fd, const WaitersMark& range, WaitersMark* mark) {
  struct flock lock = Range(F_WRLCK, range.start, range.length);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return false;
  *mark = {static_cast<std::uint64_t>(lock.l_start), static_cast<std::uint64_t>(lock.l_len)};
  return true;
}

bool LookForMarks(int fd, const StaleMarks& stale, LiveMarks* live) {
  live->count = 0;
  WaitersMark range{1, 0};  // the file past its first byte
  WaitersMark mark;
  if (!MarkIn(fd, range, &mark)) return false;  // nobody waits: one test
  WaitersMark ranges[kMostTests + 1];           // the ranges still to test, the last first
  int left = 0;
  for (int tests = 1;;) {
    if (!stale.Has(mark) && live->count < LiveMarks::kMost) live->marks[live->count++] = mark;
    // The kernel tells one lock that keeps the test out: the others lie beside it.
    if (mark.start > range.start) ranges[left++] = {range.start, mark.start - range.start};
    const std::uint64_t after = mark.start + mark.length;
    if (mark.length != 0 && (range.length == 0 || after < range.start + range.length)) {
      ranges[left++] = {after, range.length == 0 ? 0 : range.start + range.length - after};
    }
    bool found = false;
    while (!found && left > 0 && tests < kMostTests) {
      range = ranges[--left];
      ++tests;
      found = MarkIn(fd, range, &mark);
    }
    if (!found) return live->count > 0;
  }
}

void OwnMark::Move(int fd) {
  if (!joined_) {
    joined_ = true;
    id_ = NewMarkId();
  }
  const std::uint64_t at = 1 + (id_ << kTryBits | (tries_++ & kTryMask));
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

void MarksWatch::Note(std::uint64_t now, LiveMarks* live, StaleMarks* stale, LiveMarks* judged) {
  LiveMarks seen;
  std::uint64_t since[LiveMarks::kMost];
  LiveMarks still;
  for (int index = 0; index < live->count; ++index) {
    const WaitersMark& mark = live->marks[index];
    std::uint64_t first = now;
    for (int before = 0; before < seen_.count; ++before) {
      if (Same(seen_.marks[before], mark)) first = sinceUs_[before];
    }
    if (now - first < kStoppedWaitersUs) {
      still.marks[still.count++] = mark;
    } else {
      stale->Add(mark);
      if (judged->count < LiveMarks::kMost) judged->marks[judged->count++] = mark;
    }
    since[seen.count] = first;
    seen.marks[seen.count++] = mark;
  }
  seen_ = seen;
  std::copy(since, since + seen.count, sinceUs_);
  *live = still;
}

bool FreeSpell::Seen(std::uint64_t now, bool free) {
  if (!free) {
    sinceUs_ = 0;
    return false;
  }
  if (sinceUs_ == 0) sinceUs_ = now;
  return now - sinceUs_ >= kStoppedWaitersUs;
}

std::string DescribeStaleMarks(const std::string& path, const FileIdentity& file,
                               const LiveMarks& marks) {
  std::string text = "the lock file " + path + " has ";
  text += marks.count == 1 ? "a mark of a waiting program that did not move"
                           : "marks of waiting programs that did not move";
  text += " for " + std::to_string(kStoppedWaitersUs / 1000) + " ms: a read lock on ";
  for (int index = 0; index < marks.count; ++index) {
    const WaitersMark& mark = marks.marks[index];
    if (index > 0) text += "; on ";
    text += RangeText(mark) + ", held by " + DescribeRangeLockHolder(file, mark.start, mark.length);
  }
  const std::string it = marks.count == 1 ? "it" : "them";
  return text +
         ". A waiting program moves its mark each time it tries the lock: one whose mark stays is "
         "stopped (a debugger, SIGSTOP), or the lock is no waiter's (another program keeps it on "
         "the file, as every user who may open the file can). This program waited those " +
         std::to_string(kStoppedWaitersUs / 1000) + " ms behind " + it + " once, and passes over " +
         it +
         " at once from now on, until it moves: a waiter "
         "that runs again moves its mark at its next try, and is waited for again. Later marks "
         "judged so are passed over without a record";
}

}  // namespace vexa::templates::platform
