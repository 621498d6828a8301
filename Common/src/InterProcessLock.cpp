#include "vexa/templates/platform/InterProcessLock.h"

#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

#include "LockFile.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/ThreadId.h"

namespace vexa::templates::platform {

// One lock file open in this process, shared by the InterProcessLock objects of its name. Its
// fields are read and changed under the table's lock (LockFileTable below); the descriptor is
// changed only by the thread whose turn it is, or in a fork's child.
struct LockFileEntry {
  std::string fileName;
  LockFolder folder;
  int fd = -1;  // -1: opened again when the lock is next taken (in a fork's child)
  struct stat file {};
  std::uint32_t owner = 0;  // the kernel id of the thread whose turn it is; 0: nobody's
  std::uint32_t depth = 0;  // the owner's holds; the file's lock is held while it is not 0
  std::uint32_t users = 0;  // InterProcessLock objects of the name
};

namespace {

constexpr char kCannotOpen[] = "can not open the requested lock";
constexpr char kCannotTake[] = "can not take the requested lock";
// Room that a name leaves for the suffix of a file being made (LockFile.cpp).
constexpr std::size_t kMakingSuffixRoom = 48;
// The longest pause between two tries at a lock that another holds.
constexpr std::uint32_t kMaxPauseMs = 8;
// Times one take follows the name to another file before it gives up (a process that keeps
// replacing the file).
constexpr int kMaxFileChanges = 8;

// The lock files open in this process, by path. Its lock is held for moments only, with every
// signal blocked, so that a fork (which holds it across, pthread_atfork), also one from a
// signal handler, never waits for a thread that holds it: the child then closes the parent's
// descriptors, so that it holds none of the parent's locks (a flock belongs to the open file
// description, which a child's copy of a descriptor would keep alive after the parent let go
// or died), and forgets whose turn it was (those threads do not run in the child).
class LockFileTable {
 public:
  static LockFileTable& Instance() {
    static LockFileTable* const table = [] {
      auto* made = new LockFileTable;  // never destroyed: a thread may outlive static objects
      pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
      return made;
    }();
    return *table;
  }

  // Holds the table's lock for a scope, with the calling thread's signals blocked.
  class Hold {
   public:
    Hold() { Instance().Enter(); }
    ~Hold() { Instance().Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

  std::map<std::string, std::unique_ptr<LockFileEntry>>& Entries() { return entries_; }

 private:
  void Enter() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &savedMask);
    mutex_.lock();
  }
  void Leave() {
    mutex_.unlock();
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  }

  static void BeforeFork() { Instance().Enter(); }
  static void AfterForkInParent() { Instance().Leave(); }
  static void AfterForkInChild() {
    for (auto& [path, entry] : Instance().entries_) {
      if (entry->fd >= 0) close(entry->fd);
      entry->fd = -1;
      entry->owner = 0;
      entry->depth = 0;
    }
    Instance().Leave();
  }

  // The signal mask of the thread that holds the lock, from before it blocked every signal.
  static thread_local sigset_t savedMask;

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<LockFileEntry>> entries_;
};

thread_local sigset_t LockFileTable::savedMask;

using TableHold = LockFileTable::Hold;

// The file name of a lock. The project's test builds put a test's own prefix
// (VEXA_TEST_LOCK_PREFIX) in front, so that a test never shares a lock, such as a board's
// register lock, with other programs or tests; the libraries of an installation never read it.
std::string FileNameOf(const std::string& name) {
#ifdef VEXA_TEST_LOCK_NAMES
  std::string prefix;
  GetEnvironmentText("VEXA_TEST_LOCK_PREFIX", &prefix);
  std::string fileName = prefix + name;
#else
  std::string fileName = name;
#endif
  if (name.empty() || fileName.size() + kMakingSuffixRoom > NAME_MAX ||
      fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    throw InterProcessLockError(kCannotOpen,
                                "\"" + fileName + "\" is not a name a lock can have");
  }
  return fileName;
}

// The end of a wait for a lock, never before its time-out has passed whole (counted in
// microseconds), and the pauses between tries: 1, 2, 4 ms, then kMaxPauseMs each, never past the
// end.
class Wait {
 public:
  explicit Wait(std::uint32_t timeoutMs)
      : forever_(timeoutMs == patterns::kWaitForever),
        endUs_(GetMonotonicMicroseconds() + (forever_ ? 0 : std::uint64_t{timeoutMs} * 1000)) {}

  bool Over() const { return !forever_ && GetMonotonicMicroseconds() >= endUs_; }

  void Pause() {
    std::uint64_t pauseMs = pauseMs_;
    if (!forever_) {
      const std::uint64_t now = GetMonotonicMicroseconds();
      const std::uint64_t leftMs = endUs_ > now ? (endUs_ - now + 999) / 1000 : 0;
      pauseMs = std::min<std::uint64_t>(pauseMs, leftMs);
    }
    SleepMilliseconds(static_cast<std::uint32_t>(pauseMs));
    pauseMs_ = std::min(pauseMs_ * 2, kMaxPauseMs);
  }

 private:
  bool forever_;
  std::uint64_t endUs_;
  std::uint32_t pauseMs_ = 1;
};

// Where a thread stands after waiting for its turn among the threads of the process.
enum class Turn { kNone, kHeldAgain, kTaken };

// Waits for this thread's turn: kTaken once it has it, kHeldAgain when it holds the lock
// already (one hold more then), kNone when the wait is over first.
Turn TakeTurn(LockFileEntry* entry, std::uint32_t me, Wait* wait) {
  for (;;) {
    {
      TableHold hold;
      if (entry->owner == me) {
        ++entry->depth;
        return Turn::kHeldAgain;
      }
      if (entry->owner == 0) {
        entry->owner = me;
        return Turn::kTaken;
      }
    }
    if (wait->Over()) return Turn::kNone;
    wait->Pause();
  }
}

void GiveUpTurn(LockFileEntry* entry, std::uint32_t me) {
  TableHold hold;
  if (entry->owner == me && entry->depth == 0) entry->owner = 0;
}

// The descriptor of the file at the lock's name, opened again where the entry has none.
int FileDescriptor(LockFileEntry* entry) {
  {
    TableHold hold;
    if (entry->fd >= 0) return entry->fd;
  }
  struct stat file {};
  const int fd = OpenLockFile(entry->folder, entry->fileName, &file);
  TableHold hold;
  entry->fd = fd;
  entry->file = file;
  return fd;
}

// With this thread's turn, takes the lock of the file at the lock's name: true once held, false
// when another process held it until the wait was over.
bool TakeFile(LockFileEntry* entry, Wait* wait) {
  for (int changes = 0;;) {
    const int fd = FileDescriptor(entry);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      {
        TableHold hold;
        if (NamesFile(entry->folder, entry->fileName, entry->file)) {
          entry->depth = 1;
          return true;
        }
        // The name names another file now, or none (the file was removed): the lock is the one
        // on the file at the name, which the other processes take.
        flock(fd, LOCK_UN);
        close(fd);
        entry->fd = -1;
      }
      if (++changes > kMaxFileChanges) {
        throw InterProcessLockError(
            kCannotTake, DescribeUnusableLockFile(entry->folder, entry->fileName,
                                                  "it is replaced each time it is locked"));
      }
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      throw InterProcessLockError(
          kCannotTake,
          DescribeUnusableLockFile(entry->folder, entry->fileName,
                                   "the system refuses to lock it: " + GetSystemErrorText(error)));
    }
    if (wait->Over()) return false;
    wait->Pause();
  }
}

}  // namespace

InterProcessLock::InterProcessLock(const char* name, bool recursive) {
  if (!recursive) throw std::runtime_error("Windows non-recursive locks are not implemented");
  name_ = name != nullptr ? name : "";
  auto made = std::make_unique<LockFileEntry>();
  made->fileName = FileNameOf(name_);
  made->folder = OpenLockFolder(made->fileName);
  const std::string path = made->folder.path + "/" + made->fileName;
  auto& entries = LockFileTable::Instance().Entries();
  // The open file of an object of the name that was made first serves; else this one's.
  const auto shareMadeFirst = [&] {
    const auto found = entries.find(path);
    if (found == entries.end()) return false;
    ++found->second->users;
    entry_ = found->second.get();
    return true;
  };
  {
    TableHold hold;
    if (shareMadeFirst()) {
      close(made->folder.fd);
      return;
    }
  }
  try {
    made->fd = OpenLockFile(made->folder, made->fileName, &made->file);
  } catch (...) {
    close(made->folder.fd);
    throw;
  }
  TableHold hold;
  if (shareMadeFirst()) {
    close(made->fd);
    close(made->folder.fd);
    return;
  }
  made->users = 1;
  LockFileEntry* const entry = made.get();
  try {
    entries.emplace(path, std::move(made));
  } catch (...) {
    close(entry->fd);
    close(entry->folder.fd);
    throw;
  }
  entry_ = entry;
}

InterProcessLock::~InterProcessLock() {
  if (entry_ == nullptr) return;
  TableHold hold;
  if (--entry_->users > 0) return;
  // Closed under the table's lock, so that a fork's child never keeps a copy that the table no
  // longer knows.
  if (entry_->fd >= 0) close(entry_->fd);
  close(entry_->folder.fd);
  LockFileTable::Instance().Entries().erase(entry_->folder.path + "/" + entry_->fileName);
}

std::string InterProcessLock::GetObjectPath() const {
  return entry_->folder.path + "/" + entry_->fileName;
}

std::string InterProcessLock::DescribeHolder() const {
  std::uint32_t owner = 0;
  struct stat file {};
  {
    TableHold hold;
    owner = entry_->owner;
    file = entry_->file;
  }
  if (owner != 0 && owner != CurrentThreadId()) {
    return "thread " + std::to_string(owner) + " of this program";
  }
  return DescribeLockHolder(file);
}

void InterProcessLock::Lock() {
  TryLock(patterns::kWaitForever);
}

bool InterProcessLock::TryLock(std::uint32_t timeoutMs) {
  const std::uint32_t me = CurrentThreadId();
  Wait wait(timeoutMs);
  const Turn turn = TakeTurn(entry_, me, &wait);
  if (turn != Turn::kTaken) return turn == Turn::kHeldAgain;
  try {
    if (TakeFile(entry_, &wait)) return true;
  } catch (...) {
    GiveUpTurn(entry_, me);
    throw;
  }
  GiveUpTurn(entry_, me);
  return false;
}

void InterProcessLock::Unlock() {
  const std::uint32_t me = CurrentThreadId();
  TableHold hold;
  if (entry_->owner != me || entry_->depth == 0) return;
  if (--entry_->depth > 0) return;
  if (entry_->fd >= 0) flock(entry_->fd, LOCK_UN);
  entry_->owner = 0;
}

}  // namespace vexa::templates::platform
