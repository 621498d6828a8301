/*
 * Forks the helper processes of the port-lock tests and gathers what they report over pipes:
 * camera readers, another account's read locks on a lock file, a waiter stopped in its wait, and
 * takers of the port's lock that count overlapping holds. EnterBoardsOfOwn has to run first, since
 * it sets the lock folders, the lock names and the simulated boards every later call relies on,
 * and MakeRootsLockFiles must run before paths with `roots` exist. A Marker from AccountsReadLocks
 * is placed before RunReaders starts, and OverlapCounters are made from RunReaders' `beside`, so
 * they run while the readers read. Each child is a Process, killed and reaped when its object
 * ends.
 */
#include "PortNeighbours.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "grabcore.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_genicam.h"
#include "vexa_test/PrivateLockFolders.h"

namespace port_neighbours {
namespace {

using vexa::templates::platform::InterProcessLock;
using Clock = std::chrono::steady_clock;

// Used as uid and gid alike, so the account process keeps no group of root.
constexpr uid_t kOtherAccount = 40002;
// Written by EnterBoardsOfOwn and handed to the simulation through VEXA_SIM_BOARDS.
constexpr char kBoards[] = "/dev/shm/port-neighbours.boards";
// The folder that all four takers share: mkdir succeeds for only one process at a time, so a hold
// that finds it already present overlaps another hold.
constexpr char kMarker[] = "/dev/shm/port-neighbours-held";
// What the records of a lock that hides waiters' marks, and of marks that a take waited behind
// while the lock was free, say.
constexpr char kHidingRecord[] = "over the bytes where waiting programs mark themselves";
// Counted apart from kHidingRecord; under the nine bytes the test expects neither record.
constexpr char kLookalikeRecord[] = "while marks of waiting programs were fresh on it";

// True only when exactly one byte arrives; false on end of file, which comes once every write end
// of the pipe is closed.
bool ReadByte(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}

// The byte's value carries no meaning; only its arrival does.
void WriteByte(int fd) {
  const char byte = 'g';
  if (write(fd, &byte, 1) != 1) std::perror("write");
}

// The port's lock as a program of the board takes it (the lock class itself): it keeps the port's
// state.
InterProcessLock::Keeps KeepsOf(On on) {
  // Only the port's lock keeps a value, matching MakeRootsLockFiles, which makes a ".value" file
  // for port locks only.
  return on == On::kPort ? InterProcessLock::Keeps::kAValue : InterProcessLock::Keeps::kNothing;
}

// A program that opens the board, scans it and links the camera of port 0, says so on `ready`,
// waits for a byte on `go`, then reads the camera for `seconds` and writes its Reads to `result`.
// Its log (warnings and above) goes to `log`.
int Reader(uint32_t index, uint32_t board, Read what, double seconds, int ready, int go, int result,
           const std::string& log) {
  // Set in the child before the board is opened, so each reader logs to its own file, whose
  // records are counted at the end.
  setenv("LOGRELAY_LEVELS", "vexa.genicam.*=4", 1);
  setenv("LOGRELAY_OUTPUT", log.c_str(), 1);
  Reads reads;
  reads.reader = index;
  Fg_Struct* grabber = Fg_Init(nullptr, board);
  VgcBoardHandle* handle = nullptr;
  VgcCameraHandle* camera = nullptr;
  // The && chain stops at the first failing step and leaves `opened` false; the reader still
  // signals `ready` and waits for `go`, so RunReaders' byte counts stay even, but it then makes no
  // reads.
  reads.opened = grabber != nullptr && Vgc_initBoardEx(grabber, 0, &handle, 0xFFFF, 0) == 0 &&
                 Vgc_scanPorts(handle, 0xF, 1000, 0) == 0 &&
                 Vgc_getCamera(handle, 0, &camera) == 0 && Vgc_LinkConnect(handle, camera) == 0;
  WriteByte(ready);
  // Returns 2 without a result when `go` ends without a byte.
  if (!ReadByte(go)) return 2;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (reads.opened && Clock::now() < end) {
    const auto start = Clock::now();
    uint32_t value = 0;
    char memory[192];
    const int32_t status =
        what == Read::kRegister
            ? Vgc_registerReadFromCamera(camera, &value, 0)
            : Vgc_memoryReadFromCamera(camera, memory, kBoardKinds[board].memory, sizeof memory);
    // Every attempt counts in `reads`; those with a nonzero status also count in `failed`.
    if (status != 0) ++reads.failed;
    ++reads.reads;
    reads.longestUs = std::max<uint64_t>(
        reads.longestUs,
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
  if (handle != nullptr) Vgc_freeBoard(handle);
  if (grabber != nullptr) Fg_FreeGrabber(grabber);
  // The log is read only after the board is freed, and each matching line adds one record.
  std::ifstream records(log);
  for (std::string line; std::getline(records, line);) {
    if (line.find(kHidingRecord) != std::string::npos) ++reads.hidingRecords;
    if (line.find(kLookalikeRecord) != std::string::npos) ++reads.lookalikeRecords;
  }
  // The struct goes as one raw write smaller than PIPE_BUF, so results of readers ending together
  // do not interleave in the pipe.
  return write(result, &reads, sizeof reads) == sizeof reads ? 0 : 2;
}

// The first byte of a waiter's mark on the lock file at that path, -1 where there is none.
long long MarkOn(const std::string& path) {
  // A fresh descriptor holds no locks of its own. F_OFD_GETLK asks whether a write lock from byte
  // 1 to the end could be placed and returns the first conflicting lock, read or write. Byte 0 is
  // not asked about.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 1;
  // Open failure and no conflict both give -1.
  const bool marked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return marked ? static_cast<long long>(range.l_start) : -1;
}

// A process that takes the port's lock and holds it until it is killed; it writes a byte to
// `taken` once it holds it.
std::unique_ptr<Process> PortLockHolder(uint32_t board, int taken) {
  return std::make_unique<Process>([board, taken] {
    InterProcessLock lock(LockName(On::kPort, board).c_str(), true, nullptr, KeepsOf(On::kPort));
    lock.Lock();
    WriteByte(taken);
    // The lock stays held until the Process destructor sends SIGKILL.
    pause();
    return 0;
  });
}

// The byte where a waiter marks itself now: 1 + the monotonic clock in milliseconds.
off_t ByteOfTheMoment() {
  // Example: at 5000 ms on the steady clock the byte is 5001; the 1 keeps byte 0 out of the marks.
  return 1 + static_cast<off_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now().time_since_epoch())
                                    .count());
}

}  // namespace

std::string EnterBoardsOfOwn(const std::string& stage) {
  const std::string entered = vexa_test::EnterPrivateLockFolders();
  if (!entered.empty()) return entered;
  // With the prefix unset, the locks use their real names, inside the private folders entered
  // above.
  unsetenv("VEXA_TEST_LOCK_PREFIX");  // the real lock names, in folders of its own
  // Boards are listed in the order of kBoardKinds, so index 0 is CoaXPress and index 1 is Camera
  // Link HS.
  std::ofstream(kBoards) << "[board]\ntype = TB-1200-CXP6-x4\n\n[board]\ntype = TB-1200-CLHS-x2\n";
  setenv("VEXA_SIM_BOARDS", kBoards, 1);
  // An overwrite flag of 0 keeps a value that is already set.
  setenv("VEXADIR5_64", stage.c_str(), 0);
  return "";
}

std::string MakeRootsLockFiles() {
  std::vector<std::string> names;
  for (const BoardKind& kind : kBoardKinds) {
    names.push_back(LockName(On::kRegister, kind.index));
    // Ports 0 to 3, each with its lock file and its ".value" file; the register lock is made once
    // per board.
    for (int port = 0; port < 4; ++port) {
      const std::string portLock = "vexa_genicam-board_" + std::to_string(kind.index) + "-port_" +
                                   std::to_string(port) + "-lock";
      names.push_back(portLock);
      names.push_back(portLock + ".value");
    }
  }
  return vexa_test::MakeRootLockFiles(names);
}

std::string LockName(On on, uint32_t board) {
  const std::string stem = "vexa_genicam-board_" + std::to_string(board);
  // Only port 0's lock is named here.
  return on == On::kPort ? stem + "-port_0-lock" : stem + "-reg_lock";
}

std::string LockPath(On on, uint32_t board, bool roots) {
  // Root's files lie in the vexa-locks folder, users' files directly in /run/lock.
  return std::string(roots ? "/run/lock/vexa-locks/" : "/run/lock/") + LockName(on, board);
}

Process::Process(const std::function<int()>& body) {
  // Flushes stdio buffers so the child does not write the parent's pending output a second time.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Children die with the test process; _exit skips the atexit handlers and static destructors
    // of the parent's copied state.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(body());
  }
}

Process::~Process() {
  if (pid_ > 0) {
    // SIGKILL, then waitpid reaps the child; when fork failed, pid_ is -1 and nothing is done.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<Reads> RunReaders(uint32_t board, const std::vector<Read>& what, double seconds,
                              const std::function<void()>& beside) {
  const int count = static_cast<int>(what.size());
  int ready[2];
  int go[2];
  int result[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) {
    // On failure the result is empty, so callers checking the size fail.
    return {};
  }
  std::vector<std::unique_ptr<Process>> readers;
  for (int reader = 0; reader < count; ++reader) {
    const std::string log = "/dev/shm/port-neighbours-reader-" + std::to_string(reader) + ".log";
    // Removed first so that only this run's records are counted.
    unlink(log.c_str());
    // Captures by value: each child gets copies of the descriptors, its index and `what`.
    readers.push_back(std::make_unique<Process>([=] {
      return Reader(static_cast<uint32_t>(reader), board, what[reader], seconds, ready[1], go[0],
                    result[1], log);
    }));
  }
  // The parent drops the ends it does not use, so that reads on `result` reach end of file once
  // all children have exited instead of blocking.
  close(ready[1]);
  close(go[0]);
  close(result[1]);
  // A barrier: one byte from each reader after its opening, then one go byte each, so all reads
  // start together.
  for (int reader = 0; reader < count; ++reader) ReadByte(ready[0]);
  for (int reader = 0; reader < count; ++reader) WriteByte(go[1]);
  // Runs after the go bytes, so what it starts overlaps the reads.
  beside();
  // Each reader writes its Reads whole as it ends, in any order.
  std::vector<Reads> all;
  // A reader that dies without writing leaves a missing entry; the sort puts the rest into the
  // order of `what`.
  for (int reader = 0; reader < count; ++reader) {
    Reads reads;
    if (read(result[0], &reads, sizeof reads) == sizeof reads) all.push_back(reads);
  }
  for (const int fd : {ready[0], go[1], result[0]}) close(fd);
  std::sort(all.begin(), all.end(),
            [](const Reads& one, const Reads& other) { return one.reader < other.reader; });
  return all;
}

std::unique_ptr<Process> StoppedWaiter(uint32_t board, bool roots) {
  int taken[2];
  if (pipe2(taken, O_CLOEXEC) != 0) return nullptr;
  auto holder = PortLockHolder(board, taken[1]);
  ReadByte(taken[0]);
  auto waiter = PortLockHolder(board, taken[1]);
  // Polls until the second process's waiting mark shows on the file.
  while (MarkOn(LockPath(On::kPort, board, roots)) < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(waiter->Pid(), SIGSTOP);
  int status = 0;
  // WUNTRACED makes waitpid return once the waiter is stopped.
  waitpid(waiter->Pid(), &status, WUNTRACED);
  close(taken[0]);
  close(taken[1]);
  return waiter;  // the holder ends with its object: the lock is free, the waiter's mark stays
}

std::vector<Range> NineBytes(off_t from) {
  std::vector<Range> bytes;
  // Example: NineBytes(1) gives bytes 1, 3, …, 17; the gaps keep the kernel from merging
  // neighbouring read locks of one open file into one range.
  for (off_t byte = 0; byte < 9; ++byte) bytes.push_back({from + 2 * byte, 1});
  return bytes;
}

Marker AccountsReadLocks(On on, std::vector<Range> ranges, bool followTheClock) {
  return [=](uint32_t board, bool roots) {
    const std::string name = LockName(on, board);
    { InterProcessLock made(name.c_str(), true, nullptr, KeepsOf(on)); }  // the users' file
    int locked[2];
    if (pipe2(locked, O_CLOEXEC) != 0) return std::unique_ptr<Process>();
    const std::string path = LockPath(on, board, roots);
    auto account = std::make_unique<Process>([=] {
      // Groups go first and the uid last: once the uid is no longer root, groups and gid can no
      // longer be changed.
      if (setgroups(0, nullptr) != 0 || setresgid(kOtherAccount, kOtherAccount, kOtherAccount) ||
          setresuid(kOtherAccount, kOtherAccount, kOtherAccount)) {
        return 1;
      }
      // Read-only is enough for F_RDLCK; OFD locks last as long as this descriptor stays open.
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const auto lock = [fd](short type, off_t start, off_t length) {
        struct flock bytes {};
        bytes.l_type = type;
        bytes.l_whence = SEEK_SET;
        bytes.l_start = start;
        bytes.l_len = length;
        return fcntl(fd, F_OFD_SETLK, &bytes) == 0;
      };
      // With 0 the ranges are absolute; in the test, {0, 0} covers the whole file.
      off_t at = followTheClock ? ByteOfTheMoment() : 0;
      for (const Range& range : ranges) {
        if (fd < 0 || !lock(F_RDLCK, at + range.start, range.length)) return 2;
      }
      WriteByte(locked[1]);
      while (followTheClock) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const off_t now = ByteOfTheMoment();
        if (now == at) continue;
        // New ranges are locked before old ones are let go, so no moment passes without them.
        for (const Range& range : ranges) lock(F_RDLCK, now + range.start, range.length);
        for (const Range& range : ranges) {
          const bool kept = std::any_of(ranges.begin(), ranges.end(), [&](const Range& again) {
            // An old byte that is also a new one is left alone, since unlocking it would drop the
            // lock just placed. Example: at 100 → 102 with NineBytes(1), only byte 101 is
            // unlocked.
            return now + again.start == at + range.start;
          });
          if (!kept) lock(F_UNLCK, at + range.start, range.length);
        }
        at = now;
      }
      pause();
      return 0;
    });
    if (!ReadByte(locked[0])) {
      std::fprintf(stderr, "the other account could not lock %s\n", path.c_str());
    }
    close(locked[0]);
    close(locked[1]);
    return account;
  };
}

OverlapCounters::OverlapCounters(uint32_t board, double seconds) {
  // With no pipe, no takers are started.
  if (pipe2(result_, O_CLOEXEC) != 0) return;
  const int result = result_[1];
  for (int taker = 0; taker < 4; ++taker) {
    takers_.push_back(std::make_unique<Process>([=] {
      InterProcessLock lock(LockName(On::kPort, board).c_str(), true, nullptr, KeepsOf(On::kPort));
      uint64_t counts[2] = {0, 0};  // holds, overlaps
      const auto end = Clock::now() + std::chrono::duration<double>(seconds);
      while (Clock::now() < end) {
        // A failed take ends the taker with 3 and no counts, so its holds go uncounted.
        if (!lock.TryLock(60000)) return 3;
        if (mkdir(kMarker, 0700) == 0) {
          // Holding the folder for 300 µs gives an overlapping hold time to meet it.
          usleep(300);
          rmdir(kMarker);
        } else {
          ++counts[1];
        }
        lock.Unlock();
        ++counts[0];
        // The pause between holds lets the other takers in.
        usleep(300);
      }
      // Sixteen bytes in one write, which the pipe keeps whole.
      return write(result, counts, sizeof counts) == sizeof counts ? 0 : 2;
    }));
  }
}

OverlapCounters::~OverlapCounters() {
  for (const int fd : result_) {
    if (fd >= 0) close(fd);
  }
}

void OverlapCounters::Counts(uint64_t* holds, uint64_t* overlaps) {
  *holds = 0;
  *overlaps = 0;
  // Closing the parent's write end lets the loop end at end of file, once every taker has exited;
  // until then Counts blocks, up to `seconds` and beyond.
  if (result_[1] >= 0) close(result_[1]);
  result_[1] = -1;
  for (uint64_t counts[2]; read(result_[0], counts, sizeof counts) == sizeof counts;) {
    *holds += counts[0];
    *overlaps += counts[1];
  }
}

}  // namespace port_neighbours
