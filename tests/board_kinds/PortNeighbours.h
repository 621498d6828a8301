// Programs that use camera port 0 of a simulated board beside what others keep on its lock files,
// each a forked process of its own, for the test and the benchmark of the port's lock beside other
// accounts (PortLockNeighboursTest.cpp, bench/PortLockMarksBench.cpp): readers of the camera
// through vexa_genicam.h, another account's read locks on a lock file, a waiter stopped in its
// wait, takers of the port's lock that count overlapping holds. Root only (lock folders of its
// own in a mount namespace, another account by setresuid).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace port_neighbours {

// The board kinds of the boards that EnterBoardsOfOwn describes, by index, and where in their
// cameras' memory a reader reads (the device information of the CoaXPress camera, the bootstrap
// registers of the GenCP one).
struct BoardKind {
  const char* name;
  uint32_t index;
  uint64_t memory;
};
constexpr BoardKind kBoardKinds[] = {{"CoaXPress", 0, 0x2000}, {"Camera Link HS", 1, 0}};

// Gives this process lock folders of its own (vexa_test/PrivateLockFolders.h), the locks' real
// names in them, and the simulated boards of kBoardKinds, with the staged tree at `stage`. Empty
// when done, else the step that failed.
std::string EnterBoardsOfOwn(const std::string& stage);
// Makes root's lock files of those boards' register locks and ports there, as an installation
// does. Empty when done, else the step that failed.
std::string MakeRootsLockFiles();

// The lock files of a board: the exchange lock of camera port 0, the register lock.
enum class On { kPort, kRegister };
std::string LockName(On on, uint32_t board);
std::string LockPath(On on, uint32_t board, bool roots);

// A forked process running `body` (its exit status), killed and collected when the object ends.
class Process {
 public:
  explicit Process(const std::function<int()>& body);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// What a reader reads: register 0 of the camera, or 192 bytes of its memory (BoardKind::memory).
enum class Read { kRegister, kMemory };

// What a reader did: its reads, those that failed, the longest, and the records in its log of a
// lock that hides waiters' marks, and of marks that a take waited behind while the lock was free.
struct Reads {
  uint32_t reader = 0;  // its place in the readers asked for
  uint64_t reads = 0;
  uint64_t failed = 0;
  uint64_t longestUs = 0;
  uint64_t hidingRecords = 0;
  uint64_t lookalikeRecords = 0;
  bool opened = false;
};

// Runs readers of the board at once for `seconds`, one per entry of `what`, each a program that
// opens the board, scans it and links the camera of port 0; the reads start together, once all
// have opened the board, and `beside` runs as they read. Their Reads, in the order of `what`.
std::vector<Reads> RunReaders(
    uint32_t board, const std::vector<Read>& what, double seconds,
    const std::function<void()>& beside = [] {});

// What is set beside the readers before they start: a process that keeps something on a lock
// file of the board.
using Marker = std::function<std::unique_ptr<Process>(uint32_t board, bool roots)>;

// A program stopped (SIGSTOP) while it waits for the port's lock, which another held then.
std::unique_ptr<Process> StoppedWaiter(uint32_t board, bool roots);

// A range of bytes: its first and its length (0: to the end).
struct Range {
  off_t start;
  off_t length;
};
// Nine one-byte ranges on every other byte from `from` on (apart, so that the kernel keeps them
// apart).
std::vector<Range> NineBytes(off_t from);

// A process of another account (uid 40002) that opens a lock file of the board (`on`) for
// reading, as every user may, and keeps read locks of its open file on `ranges`; where
// `followTheClock`, counted from the byte where a waiter marks itself at the moment (1 + the
// monotonic clock in milliseconds) and moved every millisecond to the bytes of that moment, as
// waiters move their marks.
Marker AccountsReadLocks(On on, std::vector<Range> ranges, bool followTheClock);

// Four processes that take and let go of the port's lock for `seconds`, each hold and each pause
// between two a few hundred microseconds; during a hold each makes a folder and removes it again:
// a hold that finds it there overlaps another. Their holds and overlapping holds, once they end.
class OverlapCounters {
 public:
  OverlapCounters(uint32_t board, double seconds);
  ~OverlapCounters();
  OverlapCounters(const OverlapCounters&) = delete;
  OverlapCounters& operator=(const OverlapCounters&) = delete;
  // Waits for them to end: holds and overlaps in all.
  void Counts(uint64_t* holds, uint64_t* overlaps);

 private:
  int result_[2] = {-1, -1};
  std::vector<std::unique_ptr<Process>> takers_;
};

}  // namespace port_neighbours
