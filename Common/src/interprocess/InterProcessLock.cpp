#include "vexa/templates/platform/InterProcessLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <vector>

#include "ForkCount.h"
#include "Futex.h"
#include "LockFile.h"
#include "WaitersMarks.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/ThreadId.h"

namespace vexa::templates::platform {

// The lock of one name in this process, shared by the InterProcessLock objects of that name. Kept
// for the process's life in a list that only grows, and read and changed with atomic operations
// only, so that a fork's child, on the forking thread alone, lets go of whatever the parent's
// threads held without waiting for anything. The thread whose turn it is (owner) alone changes
// the descriptor and the file chosen; the fork's child handler changes them in a child that has
// no other thread.
struct LockFileEntry {
  LockFileEntry(std::string name, bool keeps) : fileName(std::move(name)), keepsValue(keeps) {
    for (std::atomic<int>& fd : shared) fd.store(-1);
  }

  const std::string fileName;
  const bool keepsValue;
  LockFileEntry* next = nullptr;  // set before the entry is published, never changed

  // The kernel id of the thread whose turn it is, 0: nobody's. A futex word: threads wait on it.
  std::atomic<std::uint32_t> owner{0};
  std::atomic<std::uint32_t> waiters{0};  // threads sleeping on owner
  std::atomic<std::uint32_t> depth{0};    // the owner's holds; the file's lock is held while not 0
  std::atomic<std::uint32_t> users{0};    // InterProcessLock objects of the name

  std::atomic<int> fd{-1};  // -1: opened when the lock is next taken
  LockFileChoice choice;    // the file of fd, the owner's
  // With root's file: the users' files seen when it was opened (OpenUsersFilesSeen), -1 where
  // none, and whether this process holds its shared lock on each of them now.
  std::atomic<int> shared[kUsersFolders];
  std::atomic<bool> sharesHeld{false};
  // What others may read of the file chosen: its folder (LockFolderPath) and its identity.
  std::atomic<int> folder{-1};
  std::atomic<std::uint64_t> device{0};
  std::atomic<std::uint64_t> inode{0};
  // The users' file that this process last told of (DescribeUsersOwnFile), the owner's.
  std::string toldOf;
  // A lock that keeps a value: the file that keeps it (its length), opened with the lock's file;
  // -1 where that file cannot be used, and the process keeps the value to itself. The value as the
  // owner's take found it or its hold set it.
  std::atomic<int> valueFd{-1};
  std::string valuePath;  // the owner's
  std::atomic<std::uint64_t> value{0};
  // What this process last told of a value kept to itself (DescribeValueKeptHere), the owner's.
  std::string toldOfValue;
  // Whether this process told yet of a lock on the file that hides waiters' marks, and of marks
  // that a take waited behind while the lock stayed free (WaitersMarks.h): once per lock each; the
  // owner's.
  bool toldOfHidingLock = false;
  bool toldOfMarksThatDidNotTake = false;
};

namespace {

constexpr char kCannotOpen[] = "can not open the requested lock";
constexpr char kCannotTake[] = "can not take the requested lock";
// The pause between two tries at a lock that another process holds, and between two looks of a
// take that waits behind other processes' waiters: at most what the lock stays free once its
// holder let go for a waiter that is due.
constexpr std::uint32_t kPauseMs = 1;
// Times one take follows the name to another file before it gives up (a process that keeps
// replacing the file).
constexpr int kMaxFileChanges = 8;
// What the file that keeps a lock's value adds to the lock file's name.
constexpr char kValueSuffix[] = ".value";

// The locks of this process, newest first. Constant-initialized: no guard of a first use that a
// parent's thread could hold at a fork.
std::atomic<LockFileEntry*> entries{nullptr};

template <typename Visit>
void ForEachEntry(const Visit& visit) {
  for (LockFileEntry* entry = entries.load(); entry != nullptr; entry = entry->next) visit(*entry);
}

// In a fork's child, before any other thread runs: the child holds none of its parent's locks.
// Its copies of the descriptors are closed (a flock belongs to the open file description, which a
// child's copy would keep alive after the parent let go or died; the parent's own hold stays, as
// no unlock is made here), and nobody's turn is kept (those threads do not run here). Only atomic
// operations and close: nothing here waits, or needs memory.
void ForgetParentsLocksInChild() {
  ForEachEntry([](LockFileEntry& entry) {
    const int fd = entry.fd.exchange(-1);
    if (fd >= 0) ::close(fd);
    for (std::atomic<int>& shared : entry.shared) {
      const int copy = shared.exchange(-1);
      if (copy >= 0) ::close(copy);
    }
    entry.sharesHeld.store(false);
    entry.depth.store(0);
    entry.waiters.store(0);
    entry.owner.store(0);
  });
}

// Readies the fork handling as the library is loaded, before any thread can take a lock: a first
// use guarded by a once-flag could be left half done by a thread that a fork's child does not
// have, and the child's first lock would then wait for it for ever. Neither handler waits.
[[maybe_unused]] const int forkHandling =
    pthread_atfork(nullptr, nullptr, &ForgetParentsLocksInChild);

// The entry of the name, made where there is none, with one user more. A name is a lock that keeps
// a value or one that does not, for the life of the process.
LockFileEntry* UseEntry(const std::string& fileName, bool keepsValue) {
  LockFileEntry* made = nullptr;
  LockFileEntry* head = entries.load();
  for (;;) {
    for (LockFileEntry* entry = head; entry != nullptr; entry = entry->next) {
      if (entry->fileName == fileName) {
        delete made;
        if (entry->keepsValue != keepsValue) {
          throw InterProcessLockError(kCannotOpen, "the lock " + fileName +
                                                       " is opened both as a lock that keeps a "
                                                       "value and as one that does not");
        }
        entry->users.fetch_add(1);
        return entry;
      }
    }
    if (made == nullptr) made = new LockFileEntry(fileName, keepsValue);
    made->next = head;
    made->users.store(1);
    if (entries.compare_exchange_weak(head, made)) return made;
  }
}

// The end of a wait for a lock, never before its time-out has passed whole (counted in
// microseconds), and the pauses between tries: kPauseMs each, never past the end. The clock is
// read only once the wait begins: a lock taken at once reads none.
class Wait {
 public:
  explicit Wait(std::uint32_t timeoutMs)
      : forever_(timeoutMs == patterns::kWaitForever),
        timeoutUs_(std::uint64_t{timeoutMs} * 1000) {}

  bool Over() { return !forever_ && LeftUs() == 0; }

  // What is left of the wait (kFutexForever without limit).
  std::uint64_t LeftUs() {
    if (forever_) return kFutexForever;
    const std::uint64_t now = GetMonotonicMicroseconds();
    if (endUs_ == 0) endUs_ = now + timeoutUs_;
    return endUs_ > now ? endUs_ - now : 0;
  }

  void Pause() {
    std::uint64_t pauseMs = kPauseMs;
    if (!forever_) pauseMs = std::min<std::uint64_t>(pauseMs, (LeftUs() + 999) / 1000);
    SleepMilliseconds(static_cast<std::uint32_t>(pauseMs));
  }

 private:
  bool forever_;
  std::uint64_t timeoutUs_;
  std::uint64_t endUs_ = 0;  // 0: the wait has not begun
};

// Where a thread stands after waiting for its turn among the threads of the process.
enum class Turn { kNone, kHeldAgain, kTaken };

// Waits for this thread's turn: kTaken once it has it, kHeldAgain when it holds the lock
// already (one hold more then), kNone when the wait is over first.
Turn TakeTurn(LockFileEntry* entry, std::uint32_t me, Wait* wait) {
  std::uint32_t seen = entry->owner.load();
  for (;;) {
    if (seen == me) {
      entry->depth.fetch_add(1);
      return Turn::kHeldAgain;
    }
    if (seen == 0) {
      if (entry->owner.compare_exchange_weak(seen, me)) return Turn::kTaken;
      continue;
    }
    const std::uint64_t leftUs = wait->LeftUs();
    if (leftUs == 0) return Turn::kNone;
    entry->waiters.fetch_add(1);
    FutexWait(entry->owner, seen, leftUs);
    entry->waiters.fetch_sub(1);
    seen = entry->owner.load();
  }
}

void GiveUpTurn(LockFileEntry* entry) {
  entry->owner.store(0);
  if (entry->waiters.load() > 0) FutexWakeOne(entry->owner);
}

// Closes the lock's file, and with root's file the users' files seen, whose shared locks are let
// go first (a fork's child may have a copy of a descriptor that it did not know to close).
void CloseFile(LockFileEntry* entry) {
  const int fd = entry->fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  const bool held = entry->sharesHeld.exchange(false);
  for (std::atomic<int>& shared : entry->shared) {
    const int other = shared.exchange(-1);
    if (other < 0) continue;
    if (held) flock(other, LOCK_UN);
    ::close(other);
  }
}

// What a take or an opening tells for the log (InterProcessLock::Notice): texts, empty where none.
struct Told {
  std::string usersOwnFile;
  std::string valueKeptHere;
  std::string hidingLock;
  std::string marksThatDidNotTake;
};

// With this thread's turn, opens the file that keeps the lock's value beside the lock file chosen,
// in place of the one open before; where it cannot be used, the process keeps the value to itself,
// and *told gets the text of the record where this process has not told it yet.
void OpenValue(LockFileEntry* entry, std::string* told) {
  const int before = entry->valueFd.exchange(-1);
  if (before >= 0) ::close(before);
  try {
    entry->valueFd.store(
        OpenValueFile(entry->choice, entry->fileName + kValueSuffix, &entry->valuePath));
    entry->toldOfValue.clear();
  } catch (const InterProcessLockError& error) {
    const std::string text = DescribeValueKeptHere(error.Description());
    if (text != entry->toldOfValue) *told = entry->toldOfValue = text;
  }
}

// With this thread's turn, opens the file that the lock's name names now (with root's file, the
// users' files seen too; for a lock that keeps a value, the file of its value beside it); *told
// gets the texts of the records to write: a users' file this process has not told of yet, a value
// it keeps to itself.
void OpenFile(LockFileEntry* entry, Told* told) {
  for (;;) {
    const std::uint64_t forks = ForksBegun();
    LockFileChoice choice;
    const int fd = OpenLockFile(entry->fileName, &choice);
    entry->fd.store(fd);
    if (choice.kind == LockFileKind::kRootMade) {
      int seen[kUsersFolders];
      OpenUsersFilesSeen(entry->fileName, seen);
      for (int folder = 0; folder < kUsersFolders; ++folder) {
        entry->shared[folder].store(seen[folder]);
      }
    }
    if (ForksBegun() != forks) {
      // A fork's child may have a copy of the descriptor that it did not know to close: this
      // process never locks through it.
      CloseFile(entry);
      continue;
    }
    entry->folder.store(choice.folder);
    entry->device.store(static_cast<std::uint64_t>(choice.file.st_dev));
    entry->inode.store(static_cast<std::uint64_t>(choice.file.st_ino));
    entry->choice = std::move(choice);
    if (entry->keepsValue) OpenValue(entry, &told->valueKeptHere);
    if (entry->choice.kind != LockFileKind::kUsersOwn) {
      entry->toldOf.clear();
      return;
    }
    std::string text = DescribeUsersOwnFile(entry->choice);
    if (text != entry->toldOf) told->usersOwnFile = entry->toldOf = std::move(text);
    return;
  }
}

// With this thread's turn, reads the value the lock keeps: the length of its file, or, where the
// file lost its name (its owner removed it, or renamed another file over it), of the file at the
// name, as the other processes take that. A value this process keeps to itself stays as it is.
void ReadValue(LockFileEntry* entry, std::string* told) {
  for (int changes = 0;; ++changes) {
    const int fd = entry->valueFd.load();
    if (fd < 0) return;
    struct stat now {};
    if (fstat(fd, &now) != 0) {
      throw InterProcessLockError(
          kCannotTake,
          DescribeUnusableLockFile(entry->valuePath,
                                   "its status cannot be read: " + GetSystemErrorText(errno),
                                   LockFileAccess::kReadWrite));
    }
    if (now.st_nlink > 0 || changes == kMaxFileChanges) {
      entry->value.store(static_cast<std::uint64_t>(now.st_size));
      return;
    }
    OpenValue(entry, told);
  }
}

[[noreturn]] void ThrowRefused(const std::string& path, int error) {
  throw InterProcessLockError(
      kCannotTake, DescribeUnusableLockFile(
                       path, "the system refuses to lock it: " + GetSystemErrorText(error)));
}

// With this thread's turn and root's file: takes the shared lock on each users' file seen that
// this process does not hold yet (once per opening of root's file). False while a program that
// opened a users' file before root's file was made holds it: its hold is waited for.
bool TakeShares(LockFileEntry* entry) {
  if (entry->sharesHeld.load()) return true;
  for (int folder = 0; folder < kUsersFolders; ++folder) {
    const int fd = entry->shared[folder].load();
    if (fd < 0) continue;
    while (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) {
        ThrowRefused(
            std::string(LockFolderPath(kFirstUsersFolder + folder)) + "/" + entry->fileName, errno);
      }
    }
  }
  entry->sharesHeld.store(true);
  return true;
}

// The identity of the file chosen, the owner's.
FileIdentity ChosenFile(const LockFileEntry* entry) {
  return {entry->choice.file.st_dev, entry->choice.file.st_ino};
}

// With this thread's turn, *told gets the text of the record of a lock that a look found hiding
// waiters' marks, where this process has not told of such a lock on the lock yet.
void TellHidingLock(LockFileEntry* entry, const MarksLook& look, std::string* told) {
  if (!look.hides || entry->toldOfHidingLock) return;
  entry->toldOfHidingLock = true;
  *told = DescribeHidingLock(entry->choice.path, ChosenFile(entry), look.hiding);
}

// With this thread's turn, *told gets the text of the record of marks that a take waited behind
// while the lock stayed free, where this process has not told of such marks on the lock yet.
void TellMarksThatDidNotTake(LockFileEntry* entry, const LockedRange& mark, std::string* told) {
  if (entry->toldOfMarksThatDidNotTake) return;
  entry->toldOfMarksThatDidNotTake = true;
  *told = DescribeMarksThatDidNotTake(entry->choice.path, ChosenFile(entry), mark);
}

// With this thread's turn, takes the lock of the file that the lock's name names: true once held,
// false when another process held it until the wait was over. A take that has not waited yet
// goes behind the processes that wait (WaitersMarks.h): it leaves the lock to them, unmarked,
// until no fresh mark is left, so a holder that lets go and takes the lock again at once finds a
// waiter ahead of it; a lock that stays free for kFreshMs while it waits (its waiters do not try)
// it keeps. Where a lock on the file hides the marks, the take looks beneath it once it holds the
// file's lock, and finding that held, waits marked among those it cannot see. *told receives the
// texts of the records to write (OpenFile, TellHidingLock, TellMarksThatDidNotTake).
bool TakeFile(LockFileEntry* entry, Wait* wait, Told* told) {
  OwnMark mark;
  FreeSpell spell;
  for (int changes = 0;;) {
    if (entry->fd.load() < 0) OpenFile(entry, told);
    const int fd = entry->fd.load();
    // One moment for the look, the spell and the mark of this try.
    const std::uint64_t now = GetMonotonicMicroseconds();
    MarksLook look;
    if (!mark.Joined()) {
      look = LookForMarks(fd, now / 1000);
      TellHidingLock(entry, look, &told->hidingLock);
    }
    bool behindOthers = look.fresh;
    bool locked = false;
    if (entry->choice.kind == LockFileKind::kUsersOwn || TakeShares(entry)) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Marks that a lock hides are looked for only where it is their waiters' due.
        if (look.hides) {
          LookBeneath(ChosenFile(entry), now / 1000, &look);
          behindOthers = look.fresh;
        }
        locked = !behindOthers || spell.Seen(now, true);
        if (!locked) {
          flock(fd, LOCK_UN);  // the waiters' due
        } else if (behindOthers) {
          TellMarksThatDidNotTake(entry, look.mark, &told->marksThatDidNotTake);
        }
      } else if (errno == EINTR) {
        continue;
      } else if (errno != EWOULDBLOCK) {
        ThrowRefused(entry->choice.path, errno);
      } else {
        spell.Seen(now, false);
      }
    }
    // The lock is the one on the file that the name names now, which the other processes take;
    // one that waits follows the name too, and a users' file is left for root's once root's is
    // there.
    if (StillChosen(entry->choice, locked)) {
      if (locked) return true;
      if (!behindOthers) mark.Move(fd, now / 1000);
      if (wait->Over()) return false;
      wait->Pause();
      continue;
    }
    if (locked) flock(fd, LOCK_UN);
    mark.Leave();
    CloseFile(entry);
    if (++changes > kMaxFileChanges) {
      throw InterProcessLockError(
          kCannotTake,
          DescribeUnusableLockFile(entry->choice.path, "it is replaced each time it is locked"));
    }
  }
}

}  // namespace

InterProcessLock::InterProcessLock(const char* name, bool recursive, NoticeSink sink, Keeps keeps)
    : sink_(std::move(sink)) {
  if (!recursive) throw std::runtime_error("Windows non-recursive locks are not implemented");
  name_ = name != nullptr ? name : "";
  entry_ = UseEntry(LockFileName(name_), keeps == Keeps::kAValue);
  // The file is opened now, so that a lock that cannot be opened is told at once; where another
  // thread has the turn, that thread has it open.
  const std::uint32_t me = CurrentThreadId();
  std::uint32_t nobody = 0;
  if (!entry_->owner.compare_exchange_strong(nobody, me)) return;
  Told told;
  try {
    if (entry_->fd.load() < 0) OpenFile(entry_, &told);
    if (entry_->keepsValue) ReadValue(entry_, &told.valueKeptHere);
  } catch (...) {
    GiveUpTurn(entry_);
    entry_->users.fetch_sub(1);
    throw;
  }
  GiveUpTurn(entry_);
  Tell(Notice::kUsersOwnFile, told.usersOwnFile);
  Tell(Notice::kValueKeptHere, told.valueKeptHere);
}

InterProcessLock::~InterProcessLock() {
  if (entry_->users.fetch_sub(1) != 1) return;
  // The last object of the name: its file is closed, where no other thread has the turn (one
  // that has it uses a new object, and keeps the file).
  const std::uint32_t me = CurrentThreadId();
  std::uint32_t owner = 0;
  if (!entry_->owner.compare_exchange_strong(owner, me) && owner != me) return;
  if (entry_->users.load() == 0) {
    // A hold of this thread ends with the object. The file's lock is let go before the file is
    // closed: a fork's child may have a copy of the descriptor that it did not know to close (it
    // forked as the descriptor was being closed), which would keep the lock.
    const int fd = entry_->fd.load();
    if (entry_->depth.exchange(0) > 0 && fd >= 0) flock(fd, LOCK_UN);
    CloseFile(entry_);
    const int valueFd = entry_->valueFd.exchange(-1);
    if (valueFd >= 0) ::close(valueFd);
  }
  if (entry_->depth.load() == 0) GiveUpTurn(entry_);
}

void InterProcessLock::Tell(Notice notice, const std::string& text) const {
  if (!text.empty() && sink_) sink_(notice, text);
}

std::string InterProcessLock::GetObjectPath() const {
  const int folder = entry_->folder.load();
  return std::string(LockFolderPath(folder >= 0 ? folder : kRootFolder)) + "/" + entry_->fileName;
}

std::string InterProcessLock::DescribeHolder() const {
  const std::uint32_t owner = entry_->owner.load();
  if (owner != 0 && owner != CurrentThreadId()) {
    return "thread " + std::to_string(owner) + " of this program";
  }
  // Root's file may wait for the hold of a users' file that a program opened before root's file
  // was made.
  std::vector<FileIdentity> files = {
      {static_cast<dev_t>(entry_->device.load()), static_cast<ino_t>(entry_->inode.load())}};
  if (entry_->folder.load() == kRootFolder) {
    for (const FileIdentity& file : UsersFilesAt(entry_->fileName)) files.push_back(file);
  }
  return DescribeLockHolder(files);
}

void InterProcessLock::Lock() {
  TryLock(patterns::kWaitForever);
}

bool InterProcessLock::TryLock(std::uint32_t timeoutMs) {
  const std::uint32_t me = CurrentThreadId();
  Wait wait(timeoutMs);
  const Turn turn = TakeTurn(entry_, me, &wait);
  if (turn != Turn::kTaken) return turn == Turn::kHeldAgain;
  Told told;
  bool taken = false;
  try {
    taken = TakeFile(entry_, &wait, &told);
    if (taken && entry_->keepsValue) ReadValue(entry_, &told.valueKeptHere);
  } catch (...) {
    if (taken) flock(entry_->fd.load(), LOCK_UN);
    GiveUpTurn(entry_);
    throw;
  }
  if (taken) {
    entry_->depth.store(1);
  } else {
    GiveUpTurn(entry_);
  }
  Tell(Notice::kUsersOwnFile, told.usersOwnFile);
  Tell(Notice::kValueKeptHere, told.valueKeptHere);
  Tell(Notice::kHidingLock, told.hidingLock);
  Tell(Notice::kMarksThatDidNotTake, told.marksThatDidNotTake);
  return taken;
}

std::uint64_t InterProcessLock::GetHeldValue() const {
  return entry_->value.load();
}

std::string InterProcessLock::SetHeldValue(std::uint64_t value) {
  if (!entry_->keepsValue) return "the lock keeps no value";
  if (entry_->owner.load() != CurrentThreadId() || entry_->depth.load() == 0) {
    return "the lock is not held by this thread";
  }
  const int fd = entry_->valueFd.load();
  const bool fits = value <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (fd >= 0 && (!fits || ftruncate(fd, static_cast<off_t>(value)) != 0)) {
    return "the file " + entry_->valuePath + " cannot keep the value " + std::to_string(value) +
           ": " + GetSystemErrorText(fits ? errno : EFBIG);
  }
  entry_->value.store(value);
  return "";
}

void InterProcessLock::Unlock() {
  const std::uint32_t me = CurrentThreadId();
  if (entry_->owner.load() != me || entry_->depth.load() == 0) return;
  if (entry_->depth.fetch_sub(1) != 1) return;
  std::string lost;
  const int fd = entry_->fd.load();
  if (fd >= 0) {
    // A file can lose its name before its hold ends (its owner removes a users' file, root its
    // lock files): the hold did not keep out a program that took the file at the name meanwhile.
    // Root's file is looked at here only: a take of it makes no look.
    if (!NamesFile(entry_->choice.path, entry_->choice.file)) {
      lost = DescribeLostHold(entry_->choice);
    }
    flock(fd, LOCK_UN);
    if (!lost.empty()) CloseFile(entry_);
  }
  GiveUpTurn(entry_);
  Tell(Notice::kExclusionLost, lost);
}

}  // namespace vexa::templates::platform
