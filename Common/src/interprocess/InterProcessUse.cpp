#include "vexa/templates/platform/InterProcessUse.h"

#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "ForkCount.h"
#include "LockFile.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Environment.h"

namespace vexa::templates::platform {

namespace {

// What an object holds of its files.
enum Hold : int { kNone, kShared, kAlone };

// The files an object holds: its users' file, then, with root's file, the users' files of the name
// that it sees (OpenUsersFilesSeen), in the users' folders' order.
constexpr int kFiles = 1 + kUsersFolders;

}  // namespace

// The files of one InterProcessUse object: open file descriptions of its own, so that two objects
// of one process see each other's holds. Kept for the process's life in a list that only grows (an
// entry is taken again once its object has ended), and read and changed by a fork's child handler
// with atomic operations only, so that the child, on the forking thread alone, lets go of whatever
// the parent's objects held without waiting for anything. The rest is the object's.
struct UseFileEntry {
  UseFileEntry() {
    for (std::atomic<int>& fd : fds) fd.store(-1);
  }

  std::atomic<bool> taken{true};  // an object has the entry
  UseFileEntry* next = nullptr;   // set before the entry is published, never changed

  // -1: opened at the object's next take (a fork's child closed it, or none was open).
  std::atomic<int> fds[kFiles];
  std::atomic<int> hold{kNone};

  std::string fileName;
  LockFileChoice choice;  // the users' file, as it was opened
};

namespace {

constexpr char kCannotTake[] = "can not take the requested lock";
// The longest pause of a wait for a user that holds the thing alone: the first pause is 1 ms, and
// each one after it twice as long as the one before, up to this.
constexpr std::uint32_t kLongestPauseMs = 16;

// The entries of this process, newest first. Constant-initialized: no guard of a first use that
// a parent's thread could hold at a fork.
std::atomic<UseFileEntry*> entries{nullptr};

// Closes the entry's files. The holds are let go first where `letGo`: a fork's child may have a
// copy of a descriptor that it did not know to close (it forked as the descriptor was being
// closed), which would keep the hold.
void CloseFiles(UseFileEntry* entry, bool letGo) {
  for (std::atomic<int>& file : entry->fds) {
    const int fd = file.exchange(-1);
    if (fd < 0) continue;
    if (letGo) flock(fd, LOCK_UN);
    ::close(fd);
  }
  entry->hold.store(kNone);
}

// In a fork's child, before any other thread runs: the child holds none of its parent's holds.
// Its copies of the descriptors are closed (a flock belongs to the open file description, which a
// child's copy would keep alive after the parent let go or died; the parent's own hold stays, as
// no unlock is made here). Only atomic operations and close: nothing here waits, or needs memory.
void ForgetParentsHoldsInChild() {
  for (UseFileEntry* entry = entries.load(); entry != nullptr; entry = entry->next) {
    CloseFiles(entry, false);
  }
}

// Readied as the library is loaded, before any object can hold a file: the child handler needs no
// guard of a first use, which a thread that a fork's child does not have could have left half
// done. It waits for nothing.
[[maybe_unused]] const int forkHandling =
    pthread_atfork(nullptr, nullptr, &ForgetParentsHoldsInChild);

// An entry for a new object: one whose object ended, else a new one.
UseFileEntry* TakeEntry() {
  for (UseFileEntry* entry = entries.load(); entry != nullptr; entry = entry->next) {
    bool taken = false;
    if (entry->taken.compare_exchange_strong(taken, true)) return entry;
  }
  auto* made = new UseFileEntry();
  made->next = entries.load();
  while (!entries.compare_exchange_weak(made->next, made)) {
  }
  return made;
}

// The path of file `index` of the entry (0: its users' file; then the users' files seen).
std::string PathOf(const UseFileEntry& entry, int index) {
  if (index == 0) return entry.choice.path;
  return std::string(LockFolderPath(kFirstUsersFolder + index - 1)) + "/" + entry.fileName;
}

// Opens the file that the name names now (with root's file, the users' files seen too), in place
// of those open before, which hold nothing.
void OpenFiles(UseFileEntry* entry) {
  for (;;) {
    CloseFiles(entry, false);
    const std::uint64_t forks = ForksBegun();
    LockFileChoice choice;
    entry->fds[0].store(OpenLockFile(entry->fileName, &choice));
    if (choice.kind == LockFileKind::kRootMade) {
      int seen[kUsersFolders];
      OpenUsersFilesSeen(entry->fileName, seen);
      for (int folder = 0; folder < kUsersFolders; ++folder)
        entry->fds[1 + folder].store(seen[folder]);
    }
    // A fork's child may have a copy of a descriptor that it did not know to close: none is used.
    if (ForksBegun() != forks) continue;
    entry->choice = std::move(choice);
    return;
  }
}

// Puts a flock of that kind (LOCK_SH, LOCK_EX, LOCK_UN) on file `index` of the entry, never
// waiting: true when the file has it (or is not open, as a users' file seen where there is none),
// false when another open file holds it in a way that keeps it out. Throws InterProcessLockError
// "can not take the requested lock" where the kernel refuses the lock.
bool Flock(const UseFileEntry& entry, int index, int kind) {
  const int fd = entry.fds[index].load();
  if (fd < 0) return true;
  for (;;) {
    if (flock(fd, kind | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error == EWOULDBLOCK) return false;
    if (error != EINTR) {
      throw InterProcessLockError(
          kCannotTake,
          DescribeUnusableLockFile(PathOf(entry, index),
                                   "the system refuses to lock it: " + GetSystemErrorText(error)));
    }
  }
}

// Lets go of every file's hold.
void LetGo(UseFileEntry* entry) {
  for (int index = 0; index < kFiles; ++index) {
    const int fd = entry->fds[index].load();
    if (fd >= 0) flock(fd, LOCK_UN);
  }
  entry->hold.store(kNone);
}

// Puts that kind of flock on every file, never waiting: true when all have it. False when another
// open file keeps one out: where the kernel turns a flock from one kind into the other, it lets
// the file's earlier hold go first, and a turn that fails leaves that file none, so the object is
// left holding nothing (no file holds a kind the object does not say it holds). The caller sets
// the object's hold once true.
bool FlockAll(UseFileEntry* entry, int kind) {
  try {
    for (int index = 0; index < kFiles; ++index) {
      if (!Flock(*entry, index, kind)) {
        LetGo(entry);
        return false;
      }
    }
  } catch (...) {
    LetGo(entry);
    throw;
  }
  return true;
}

// Where the object holds nothing: the file to take is the one the name names now (a users' file is
// left for root's file made meanwhile, a file that lost its name for the one at the name), and the
// files are open.
void FollowName(UseFileEntry* entry) {
  if (entry->fds[0].load() < 0 || !StillChosen(entry->choice, false)) OpenFiles(entry);
}

}  // namespace

InterProcessUse::InterProcessUse(const std::string& name) : name_(name) {
  UseFileEntry* entry = TakeEntry();
  try {
    entry->fileName = LockFileName(name);
    OpenFiles(entry);
  } catch (...) {
    CloseFiles(entry, false);
    entry->taken.store(false);
    throw;
  }
  entry_ = entry;
}

InterProcessUse::~InterProcessUse() {
  CloseFiles(entry_, true);
  entry_->taken.store(false);
}

bool InterProcessUse::TakeAlone() {
  const int before = entry_->hold.load();
  if (before == kAlone) return true;
  if (before == kNone) FollowName(entry_);
  if (FlockAll(entry_, LOCK_EX)) {
    entry_->hold.store(kAlone);
    return true;
  }
  // A shared hold that the failed turn let go of is taken back: nobody took the thing alone
  // meanwhile where the callers serialise their turns as they must. Where one did all the same,
  // the object holds nothing (Holds() says so), and Share waits for that user.
  if (before == kShared && FlockAll(entry_, LOCK_SH)) entry_->hold.store(kShared);
  return false;
}

bool InterProcessUse::Share(std::uint32_t timeoutMs) {
  const int before = entry_->hold.load();
  if (before == kShared) return true;
  // From alone: nobody else holds any of the files, so the turn takes each at once (a turn that
  // fails all the same leaves nothing held, and the object waits as below).
  if (before == kAlone && FlockAll(entry_, LOCK_SH)) {
    entry_->hold.store(kShared);
    return true;
  }
  FollowName(entry_);
  const bool forever = timeoutMs == patterns::kWaitForever;
  const std::uint64_t endUs = GetMonotonicMicroseconds() + std::uint64_t{timeoutMs} * 1000;
  for (std::uint32_t pauseMs = 1;; pauseMs = std::min(pauseMs * 2, kLongestPauseMs)) {
    if (FlockAll(entry_, LOCK_SH)) {
      entry_->hold.store(kShared);
      return true;
    }
    std::uint64_t pause = pauseMs;
    if (!forever) {
      const std::uint64_t now = GetMonotonicMicroseconds();
      if (now >= endUs) return false;
      pause = std::min<std::uint64_t>(pause, (endUs - now + 999) / 1000);
    }
    SleepMilliseconds(static_cast<std::uint32_t>(pause));
  }
}

void InterProcessUse::Leave() {
  LetGo(entry_);
}

bool InterProcessUse::HoldsAlone() const {
  return entry_->hold.load() == kAlone;
}

bool InterProcessUse::Holds() const {
  return entry_->hold.load() != kNone;
}

std::string InterProcessUse::GetObjectPath() const {
  return entry_->choice.path;
}

namespace {

// The files of the thing's name that programs may hold: the one this process uses, and where that
// is root's, the users' files of the same name that programs opened before root's was made.
std::vector<FileIdentity> FilesOf(const UseFileEntry& entry) {
  std::vector<FileIdentity> files = {{entry.choice.file.st_dev, entry.choice.file.st_ino}};
  if (entry.choice.kind == LockFileKind::kRootMade) {
    for (const FileIdentity& file : UsersFilesAt(entry.fileName)) files.push_back(file);
  }
  return files;
}

}  // namespace

std::string InterProcessUse::DescribeAloneHolder() const {
  return DescribeLockHolder(FilesOf(*entry_));
}

std::string InterProcessUse::DescribeUsers() const {
  return DescribeLockHolders(FilesOf(*entry_));
}

}  // namespace vexa::templates::platform
