#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vexa/templates/patterns/GenericLock.h"
#include "vexa/templates/platform/InterProcessLockError.h"

namespace vexa::templates::platform {

struct LockFileEntry;

// A named lock shared by every object of the same name, in this and in other processes, of
// every user: an exclusive flock(2) on a file named after the lock (LockFile.h). The kernel keeps
// it: no process can change its state by writing the file, and a holder's death lets it go (its
// descriptors close). Within the process, the objects of one name share one open file and one
// in-process turn, so the threads of the process exclude each other, and the lock is re-entrant
// for the holding thread.
//
// Which file: every process looks first at one fixed path, the lock's file in root's lock folder
// (/run/lock/vexa-locks), which an installation as root makes for the boards' locks (its
// tmpfiles.d file, also applied at every boot): a file of root that every user may read, in a
// folder of root that only root may change, so no user can remove or replace it, and every process
// finds it there whatever its view of /run/lock and /var/tmp, where it sees root's folder. A folder
// or link that another user made at that name in /run/lock (before root's installation did, or
// after root removed root's folder: every opening of a file there, the first and each one after,
// opens the folder, checks it and opens the file through it) is
// never taken for root's folder. Where root's folder has no file of the lock's name, the lock is a
// file of the users' lock folder (/run/lock, else /var/tmp), made by the first program to use the
// lock, whole, with mode 0444 whatever its umask, so every local user may open it; the lock then
// is only as good as its maker: the file's owner can remove it, or rename another file over it,
// while a program holds the lock, and a program that takes the lock afterwards takes another file.
// The lock tells of such a file once in each process (and again when another file takes its place).
// Each take looks up the path anew, never through a folder opened once, so a process follows a
// folder mounted anew or a file removed or renamed over.
//
// Root's file made while programs run (an installation as root) splits nothing: a program on a
// users' file looks at root's path at each take, and takes root's file from the take that finds it
// there, whatever its view of the users' folders; and a program on root's file holds a shared lock
// on each users' file of the name that it sees, as long as it has root's file open, so it waits
// for a program of its view that held such a file as root's file was made.
//
// A hold whose file lost its name before it ended (its owner removed a users' file, or root its
// lock files, as an uninstallation does) did not keep out a program that took the file at the name
// meanwhile: it says so as it ends (Notice), and the next take takes the file at the name.
//
// Order of the waits: the threads of this process take turns among themselves (a futex), and the
// thread whose turn it is waits for the other processes. Among processes, a take that finds the
// file's lock held marks itself as waiting: a read lock of its open file description on the byte
// of the file of the moment of its try (offset 1 + the monotonic clock in milliseconds), which it
// moves to the byte of the moment at each try (F_OFD_SETLK, which the kernel keeps apart from the
// flock and lets go with the description: a waiter that dies or times out, and a fork's child,
// holds none), and lets the mark go once it holds the lock. A take that has not waited yet and
// finds a fresh mark of another process (on the bytes of the last 20 ms) waits behind it,
// unmarked, until no fresh mark is left, and only then tries the lock. So a process that waits
// takes the lock at its holder's next release, whatever the holder does next (a holder that takes
// the lock again at once waits behind it); several marked waiters take it in any order among
// themselves, each before every take that came after them. Waiters try the lock every millisecond
// (the lock may stay free for that long between a release and a waiter's take). Programs of
// earlier builds marked their waiters elsewhere in the file: a program of this build goes behind
// none of them.
//
// A mark counts only while its waiter runs and tries, and nothing else on the file is a mark
// (WaitersMarks.h). A waiter stopped by a debugger or SIGSTOP leaves its mark where it is, and
// 20 ms later it is no longer fresh: no take meets it any more, and nothing remembers it; once the
// waiter runs, its next try marks the byte of that moment, and later takes wait behind it again.
// So a stopped waiter costs each take that comes in those 20 ms a wait behind it (a take with a
// shorter time-out, such as TryLock(0), ends unheld instead), and nothing after. A read lock that
// another program keeps on the file (every user who may open the file can), of any length and
// number, costs nothing once the moment has passed its bytes, nor on the file's first byte, nor a
// lock of a process (F_SETLK); one kept over the fresh bytes hides the marks beneath it from the
// look, and a take that meets it and gets the lock reads /proc/locks to see them, while one that
// finds the lock held waits marked among them (told once per lock: Notice). A
// take that sees the lock stay free for 20 ms behind fresh marks keeps it (their waiters wait for
// something else, or another program keeps moving read locks onto the bytes of the moment, which
// look like marks: they cost every take that meets them those 20 ms, as long as they move; told
// once per lock).
//
// A fork's child holds none of the parent's locks, whatever the parent's threads were doing at
// the fork: the lock needs no guard of a first use, its fork handling is readied as the library
// is loaded, and the child handler waits for nothing.
//
// Cost: a take and release that nobody contends makes the flock pair, one look for waiters (an
// F_OFD_GETLK over the fresh bytes, at the take) and one look at the name with root's
// file (at the release); with a users' file, a look at the name at the take and one at the release,
// and one at root's path at the take (with a value kept, an fstat of its file at the take), and no
// change of the signal mask.
//
// A lock may keep a value for its holders (Keeps::kAValue): a number that every process reads as
// it takes the lock and may change while it holds it, which outlives them all (until the file is
// made anew: a boot empties /run/lock). It is the length of a file of its own beside the lock
// file, "<lock file's name>.value", kept open: a take reads it with one fstat (and opens the file
// anew where it lost its name), a change costs one ftruncate. Beside root's file it is root's, made
// by root's installation, which every user may write and no user can remove, replace or link there;
// beside a users' file the users' one, made whole as users' lock files are, but open to every user
// for writing too (mode 0666), and used only as a regular file with one link. Where that file
// cannot be used (none beside root's file; at the users' name a link, a FIFO, a folder, a file of
// more names, one this user may not write), the lock works all the same, and the process keeps the
// value to itself (Notice) until it opens the lock's file anew. Any user who may use the lock may
// change the value: it tells the holders what they left each other, it guards nothing. Nothing of
// it is mapped into memory, so no change of the file (a truncation) can harm a process.
//
// In the project's test builds (never in an installation), the text of the environment variable
// VEXA_TEST_LOCK_PREFIX, where set, goes in front of the name, so that a test's locks are its
// own and not those of other programs on the machine.
class InterProcessLock : public patterns::GenericLock {
 public:
  // What the lock tells for the log, as it happens, with the text of the record:
  // - kUsersOwnFile (a warning): the lock's file is a users' file, which names its path, its
  //   owner and what that owner can do, and why it is in the folder it is in; once per process
  //   and lock name, and again when another users' file takes its place;
  // - kExclusionLost (an error): a hold ended after its file lost its name (a users' file removed
  //   or renamed over, root's file removed): exclusion was not kept; the next take takes the file
  //   that the name names now;
  // - kValueKeptHere (a warning): the file that keeps the lock's value cannot be used, which
  //   names it and why: this process keeps the value to itself; once per process and file;
  // - kHidingLock (a warning): a take met a lock of another program over the bytes where waiters
  //   mark themselves that is no waiter's mark and hides theirs from its look; names its bytes
  //   and, where /proc/locks tells it, the process that holds it, and what each take that meets it
  //   does (reads /proc/locks to see the marks beneath it, or, without /proc, waits behind none);
  //   once per process and lock;
  // - kMarksThatDidNotTake (a warning): a take waited behind fresh marks while the lock stayed free
  //   for 20 ms, and took it; names a mark and its holder, and what such marks cost; once per
  //   process and lock.
  // The sink is called on the thread that took or released the lock, after the take or release.
  enum class Notice {
    kUsersOwnFile,
    kExclusionLost,
    kValueKeptHere,
    kHidingLock,
    kMarksThatDidNotTake
  };
  using NoticeSink = std::function<void(Notice notice, const std::string& text)>;

  // Whether the lock keeps a value for its holders. Every object of one name in a process must
  // say the same.
  enum class Keeps { kNothing, kAValue };

  // Opens the lock of that name, making its users' file when it has neither a file of root nor
  // one that a program made. The name (with the test prefix, if any) must be a plain file name
  // (no '/'). Throws std::runtime_error "Windows non-recursive locks are not implemented" when
  // recursive is false, and InterProcessLockError "can not open the requested lock" when the file
  // can be neither opened nor made (no folder where every user may make files, another user's
  // file this user may not read), or what is at the name is no regular file (a folder, a link, a
  // FIFO), or root's file is not root's or lies in a folder of root that others may change; a lock
  // that keeps a value also when another object of the name in this process keeps none (or the
  // other way round).
  InterProcessLock(const char* name, bool recursive, NoticeSink sink = nullptr,
                   Keeps keeps = Keeps::kNothing);
  ~InterProcessLock() override;

  // Waits without limit: for programs that may wait. A board's register lock is only ever taken
  // with a time-out.
  void Lock() override;
  // Waits at most timeoutMs (kWaitForever: no limit; 0: a single try); true when acquired,
  // false when another process or thread held the lock all that time. Throws
  // InterProcessLockError "can not take the requested lock" when the lock cannot be taken at all
  // (the file at the name was replaced by something that is no lock file, the kernel refuses the
  // lock), and "can not open the requested lock" as the constructor does.
  bool TryLock(std::uint32_t timeoutMs) override;
  // Gives the lock back; nothing when the calling thread does not hold it.
  void Unlock() override;

  // The value the lock keeps (Keeps::kAValue), for the thread that holds it: as its take found
  // it (0 where no holder has set one since the file was made), or as its hold set it since.
  std::uint64_t GetHeldValue() const;
  // Sets the value, for every later holder in any process (in this process alone where it keeps
  // the value to itself); the holding thread only. Empty when set, else what went wrong (the lock
  // keeps no value or is not held by this thread, the file refused), and the value stays.
  std::string SetHeldValue(std::uint64_t value);

  const std::string& GetName() const { return name_; }
  // The lock file's path (the file the process last opened), for messages.
  std::string GetObjectPath() const;
  // Who holds the lock, for a message: "thread 4567 of this program", "process 1234
  // (camera_info) of user alice (uid 1000)" (as /proc/locks tells), or a text that says the
  // holder is not known.
  std::string DescribeHolder() const;

 private:
  void Tell(Notice notice, const std::string& text) const;

  std::string name_;
  LockFileEntry* entry_ = nullptr;
  NoticeSink sink_;
};

// Takes an InterProcessLock for a scope; never owns the lock object.
class InterProcessLockGuard : public patterns::GenericLockGuard {
 public:
  explicit InterProcessLockGuard(InterProcessLock* lock) : GenericLockGuard(lock, false) {}
};

}  // namespace vexa::templates::platform
