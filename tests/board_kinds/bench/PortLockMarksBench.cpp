// Reads of a camera through vexa_genicam.h beside what others leave on its port's lock file: one
// program reads register 0 of the camera on port 0 for a while, as fast as it can, alone, beside a
// program stopped (SIGSTOP) while it waits for the port's exchange lock, and beside another
// account's read locks on the lock file (on its first byte; over the whole file; nine one-byte
// locks kept; nine one-byte locks moved every millisecond onto the bytes where waiters mark
// themselves at that moment, which look like waiters' marks), and on the CoaXPress board the same
// locks on the board's register lock file; each a program of its own, the rows of a round side by
// side, the rounds in turn. Then four programs use the camera of one port at once (one reads 512
// bytes of its memory, three a register), beside four that take the port's lock itself and mark
// each hold in a folder (a hold that finds the folder there overlaps another), without and beside
// another account's read lock over the whole port lock file (which hides the waiters' marks from
// the kernel's test of the file). On the simulated CoaXPress board and Camera Link HS board, with
// the users' lock files and with root's, as an installation makes them.
//
//   port_lock_marks_bench [seconds per row] [rounds]
//
// Root only (lock folders of its own in a mount namespace, another account by setresuid);
// elsewhere it says so and measures nothing. Each row: reads per second, its share of the round's
// reads alone, failed reads, the longest read, and the records a reader wrote of marks it passed
// over or saw hiding others.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "grabcore.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_genicam.h"
#include "vexa_test/PrivateLockFolders.h"

namespace {

using vexa::templates::platform::InterProcessLock;
using Clock = std::chrono::steady_clock;

constexpr uid_t kOtherAccount = 40002;
constexpr char kBoards[] = "/dev/shm/port-lock-marks.boards";
constexpr char kMarker[] = "/dev/shm/port-lock-marks-held";
// What the records of read locks that hide waiters' marks, or look like them, say.
constexpr const char* kRecords[] = {"over the bytes where waiting programs mark themselves",
                                    "while marks of waiting programs were fresh on it"};

struct BoardKind {
  const char* name;
  uint32_t index;  // in kBoards
};
constexpr BoardKind kBoardKinds[] = {{"CoaXPress", 0}, {"Camera Link HS", 1}};

std::string PortLockName(uint32_t board) {
  return "vexa_genicam-board_" + std::to_string(board) + "-port_0-lock";
}

std::string RegisterLockName(uint32_t board) {
  return "vexa_genicam-board_" + std::to_string(board) + "-reg_lock";
}

std::string LockPath(const std::string& name, bool roots) {
  return std::string(roots ? "/run/lock/vexa-locks/" : "/run/lock/") + name;
}

std::string PortLockPath(uint32_t board, bool roots) {
  return LockPath(PortLockName(board), roots);
}

// A reader's result, written whole to its pipe.
struct Reads {
  uint64_t reads = 0;
  uint64_t failed = 0;
  uint64_t longestUs = 0;
  uint64_t records = 0;  // of read locks that hide waiters' marks or look like them, in its log
  bool opened = false;
};

// A forked process running `body` (its exit status), killed and collected when the object ends.
class Process {
 public:
  explicit Process(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(body());
    }
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool ReadByte(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}

void WriteByte(int fd) {
  const char byte = 'g';
  if (write(fd, &byte, 1) != 1) std::perror("write");
}

// What a reader reads: register 0 of the camera, or 512 bytes of its memory from address 0.
enum class Read { kRegister, kMemory };

// A program that opens the board, scans it and links the camera of port 0, says so on `ready`,
// waits for a byte on `go`, then reads the camera for `seconds` and writes its Reads to `result`.
// Its log (warnings and above) goes to `log`.
int Reader(uint32_t board, Read what, double seconds, int ready, int go, int result,
           const std::string& log) {
  setenv("LOGRELAY_LEVELS", "vexa.genicam.*=4", 1);
  setenv("LOGRELAY_OUTPUT", log.c_str(), 1);
  Reads reads;
  Fg_Struct* grabber = Fg_Init(nullptr, board);
  VgcBoardHandle* handle = nullptr;
  VgcCameraHandle* camera = nullptr;
  reads.opened = grabber != nullptr && Vgc_initBoardEx(grabber, 0, &handle, 0xFFFF, 0) == 0 &&
                 Vgc_scanPorts(handle, 0xF, 1000, 0) == 0 &&
                 Vgc_getCamera(handle, 0, &camera) == 0 && Vgc_LinkConnect(handle, camera) == 0;
  WriteByte(ready);
  if (!ReadByte(go)) return 2;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (reads.opened && Clock::now() < end) {
    const auto start = Clock::now();
    uint32_t value = 0;
    char memory[512];
    const int32_t status = what == Read::kRegister
                               ? Vgc_registerReadFromCamera(camera, &value, 0)
                               : Vgc_memoryReadFromCamera(camera, memory, 0, sizeof memory);
    if (status != 0) ++reads.failed;
    ++reads.reads;
    reads.longestUs = std::max<uint64_t>(
        reads.longestUs,
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
  if (handle != nullptr) Vgc_freeBoard(handle);
  if (grabber != nullptr) Fg_FreeGrabber(grabber);
  std::ifstream records(log);
  for (std::string line; std::getline(records, line);) {
    for (const char* record : kRecords) {
      if (line.find(record) != std::string::npos) ++reads.records;
    }
  }
  return write(result, &reads, sizeof reads) == sizeof reads ? 0 : 2;
}

// Runs readers of the board at once for `seconds`, one per entry of `what` (the reads start
// together, once all have opened the board), beside `beside` run as they read; their Reads.
std::vector<Reads> RunReaders(
    uint32_t board, const std::vector<Read>& what, double seconds,
    const std::function<void()>& beside = [] {}) {
  const int count = static_cast<int>(what.size());
  int ready[2];
  int go[2];
  int result[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) {
    return {};
  }
  std::vector<std::unique_ptr<Process>> readers;
  for (int reader = 0; reader < count; ++reader) {
    const std::string log = "/dev/shm/port-lock-marks-reader-" + std::to_string(reader) + ".log";
    unlink(log.c_str());
    readers.push_back(std::make_unique<Process>(
        [=] { return Reader(board, what[reader], seconds, ready[1], go[0], result[1], log); }));
  }
  close(ready[1]);
  close(go[0]);
  close(result[1]);
  for (int reader = 0; reader < count; ++reader) ReadByte(ready[0]);
  for (int reader = 0; reader < count; ++reader) WriteByte(go[1]);
  beside();
  std::vector<Reads> all;
  for (int reader = 0; reader < count; ++reader) {
    Reads reads;
    if (read(result[0], &reads, sizeof reads) == sizeof reads) all.push_back(reads);
  }
  for (const int fd : {ready[0], go[1], result[0]}) close(fd);
  return all;
}

// The first byte of a waiter's mark on the lock file at that path, -1 where there is none.
long long MarkOn(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 1;
  const bool marked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return marked ? static_cast<long long>(range.l_start) : -1;
}

// A process that takes the port's lock as a program of the board does (the lock class itself) and
// holds it until it is killed; it writes a byte to `taken` once it holds it.
std::unique_ptr<Process> PortLockHolder(uint32_t board, int taken) {
  return std::make_unique<Process>([board, taken] {
    InterProcessLock lock(PortLockName(board).c_str(), true, nullptr,
                          InterProcessLock::Keeps::kAValue);
    lock.Lock();
    WriteByte(taken);
    pause();
    return 0;
  });
}

// What a row sets beside the reader before it starts: a process that keeps a mark, or none.
using Marker = std::function<std::unique_ptr<Process>(uint32_t board, bool roots)>;

// A program stopped (SIGSTOP) while it waits for the port's lock, which another held then.
std::unique_ptr<Process> StoppedWaiter(uint32_t board, bool roots) {
  int taken[2];
  if (pipe2(taken, O_CLOEXEC) != 0) return nullptr;
  auto holder = PortLockHolder(board, taken[1]);
  ReadByte(taken[0]);
  auto waiter = PortLockHolder(board, taken[1]);
  while (MarkOn(PortLockPath(board, roots)) < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(waiter->Pid(), SIGSTOP);
  int status = 0;
  waitpid(waiter->Pid(), &status, WUNTRACED);
  close(taken[0]);
  close(taken[1]);
  return waiter;  // the holder ends with its object: the lock is free, the waiter's mark stays
}

// Which lock file of the board another account's read locks lie on.
enum class On { kPort, kRegister };

// The byte where a waiter marks itself now: 1 + the monotonic clock in milliseconds.
off_t ByteOfTheMoment() {
  return 1 + static_cast<off_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now().time_since_epoch())
                                    .count());
}

// A range of bytes: its first and its length (0: to the end).
struct Range {
  off_t start;
  off_t length;
};

// Nine one-byte ranges on every other byte from `from` on (apart, so that the kernel keeps them
// apart).
std::vector<Range> NineBytes(off_t from) {
  std::vector<Range> bytes;
  for (off_t byte = 0; byte < 9; ++byte) bytes.push_back({from + 2 * byte, 1});
  return bytes;
}

// A process of another account that opens the board's lock file (`on`) for reading, as every user
// may, and keeps read locks of its open file on `ranges`; where `followTheClock`, counted from the
// byte where a waiter marks itself at the moment and moved every millisecond to the bytes of that
// moment, as waiters move their marks.
Marker AccountsReadLocks(On on, std::vector<Range> ranges, bool followTheClock) {
  return [=](uint32_t board, bool roots) {
    const std::string name = on == On::kPort ? PortLockName(board) : RegisterLockName(board);
    {
      InterProcessLock made(name.c_str(), true, nullptr,
                            on == On::kPort ? InterProcessLock::Keeps::kAValue
                                            : InterProcessLock::Keeps::kNothing);
    }  // the users' file, where none
    int locked[2];
    if (pipe2(locked, O_CLOEXEC) != 0) return std::unique_ptr<Process>();
    const std::string path = LockPath(name, roots);
    auto account = std::make_unique<Process>([=] {
      if (setgroups(0, nullptr) != 0 || setresgid(kOtherAccount, kOtherAccount, kOtherAccount) ||
          setresuid(kOtherAccount, kOtherAccount, kOtherAccount)) {
        return 1;
      }
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const auto lock = [fd](short type, off_t start, off_t length) {
        struct flock bytes {};
        bytes.l_type = type;
        bytes.l_whence = SEEK_SET;
        bytes.l_start = start;
        bytes.l_len = length;
        return fcntl(fd, F_OFD_SETLK, &bytes) == 0;
      };
      off_t at = followTheClock ? ByteOfTheMoment() : 0;
      for (const Range& range : ranges) {
        if (fd < 0 || !lock(F_RDLCK, at + range.start, range.length)) return 2;
      }
      WriteByte(locked[1]);
      while (followTheClock) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const off_t now = ByteOfTheMoment();
        if (now == at) continue;
        for (const Range& range : ranges) lock(F_RDLCK, now + range.start, range.length);
        for (const Range& range : ranges) {
          const bool kept = std::any_of(ranges.begin(), ranges.end(), [&](const Range& again) {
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

struct Row {
  std::string name;
  Marker marker;
};

double PerSecond(const Reads& reads, double seconds) {
  return static_cast<double>(reads.reads) / seconds;
}

// One reader alone and beside each mark, the rows of each round side by side.
void ReadsBesideMarks(const BoardKind& kind, bool roots, double seconds, int rounds) {
  std::vector<Row> rows = {{"alone", nullptr}, {"beside a stopped waiter", StoppedWaiter}};
  // The register lock is the CoaXPress board's, around each packet's send.
  std::vector<std::pair<On, std::string>> files = {{On::kPort, "port"}};
  if (kind.index == kBoardKinds[0].index) files.emplace_back(On::kRegister, "register");
  for (const auto& [on, file] : files) {
    const std::string beside = "beside another account's ";
    const std::string what = " on the " + file + " lock file";
    rows.push_back({beside + "read lock on the first byte" + what,
                    AccountsReadLocks(on, {{0, 1}}, false)});
    rows.push_back({beside + "read lock over the whole file" + what,
                    AccountsReadLocks(on, {{0, 0}}, false)});
    rows.push_back({beside + "nine one-byte read locks" + what,
                    AccountsReadLocks(on, NineBytes(1), false)});
    rows.push_back({beside + "nine one-byte read locks moved with the clock" + what,
                    AccountsReadLocks(on, NineBytes(0), true)});
  }
  for (int round = 1; round <= rounds; ++round) {
    double alone = 0;
    for (const Row& row : rows) {
      std::unique_ptr<Process> marker = row.marker ? row.marker(kind.index, roots) : nullptr;
      const std::vector<Reads> reads = RunReaders(kind.index, {Read::kRegister}, seconds);
      if (reads.size() != 1 || !reads[0].opened) {
        std::printf("  %-16s %-8s round %d %-90s: the reader did not open the board\n", kind.name,
                    roots ? "root's" : "users'", round, row.name.c_str());
        continue;
      }
      const double perSecond = PerSecond(reads[0], seconds);
      if (row.marker == nullptr) alone = perSecond;
      std::printf(
          "  %-16s %-8s round %d %-90s: %8.0f reads/s (%5.2f of alone), %llu failed, "
          "longest %6.2f ms, %llu records of locks that hide or look like marks\n",
          kind.name, roots ? "root's" : "users'", round, row.name.c_str(), perSecond,
          alone > 0 ? perSecond / alone : 0.0, static_cast<unsigned long long>(reads[0].failed),
          static_cast<double>(reads[0].longestUs) / 1000.0,
          static_cast<unsigned long long>(reads[0].records));
      std::fflush(stdout);
    }
  }
}

// A process that takes and lets go of the port's lock for `seconds`, each hold and each pause
// between two a few hundred microseconds; during a hold it makes kMarker and removes it again: a
// hold that finds it there overlaps another. Writes its holds and overlaps to `result`.
std::unique_ptr<Process> OverlapCounter(uint32_t board, double seconds, int result) {
  return std::make_unique<Process>([=] {
    InterProcessLock lock(PortLockName(board).c_str(), true, nullptr,
                          InterProcessLock::Keeps::kAValue);
    uint64_t counts[2] = {0, 0};  // holds, overlaps
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (!lock.TryLock(60000)) return 3;
      if (mkdir(kMarker, 0700) == 0) {
        usleep(300);
        rmdir(kMarker);
      } else {
        ++counts[1];
      }
      lock.Unlock();
      ++counts[0];
      usleep(300);
    }
    return write(result, counts, sizeof counts) == sizeof counts ? 0 : 2;
  });
}

// Four programs that use the camera of the port at once (one reads its memory, three a register),
// beside four overlap counters on the port's lock, without and beside another account's read lock
// over the whole port lock file (and, on the CoaXPress board, the register lock file): each
// program's reads, failures and longest read, and the overlapping holds.
void FourPrograms(const BoardKind& kind, bool roots, double seconds) {
  std::vector<Row> rows = {{"four programs", nullptr},
                           {"four programs beside a read lock over the whole port lock file",
                            AccountsReadLocks(On::kPort, {{0, 0}}, false)}};
  if (kind.index == kBoardKinds[0].index) {
    rows.push_back({"four programs beside a read lock over the whole register lock file",
                    AccountsReadLocks(On::kRegister, {{0, 0}}, false)});
  }
  for (const Row& row : rows) {
    std::unique_ptr<Process> marker = row.marker ? row.marker(kind.index, roots) : nullptr;
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0) return;
    std::vector<std::unique_ptr<Process>> counters;
    const std::vector<Reads> reads = RunReaders(
        kind.index, {Read::kMemory, Read::kRegister, Read::kRegister, Read::kRegister}, seconds,
        [&] {
          for (int counter = 0; counter < 4; ++counter) {
            counters.push_back(OverlapCounter(kind.index, seconds, result[1]));
          }
        });
    close(result[1]);
    std::printf("  %-16s %-8s %s:", kind.name, roots ? "root's" : "users'", row.name.c_str());
    const char* what[] = {"memory", "register", "register", "register"};
    for (std::size_t each = 0; each < reads.size() && each < 4; ++each) {
      std::printf(" %s %.0f reads/s (%llu failed, longest %.2f ms, %llu records);", what[each],
                  PerSecond(reads[each], seconds),
                  static_cast<unsigned long long>(reads[each].failed),
                  static_cast<double>(reads[each].longestUs) / 1000.0,
                  static_cast<unsigned long long>(reads[each].records));
    }
    uint64_t holds = 0;
    uint64_t overlaps = 0;
    for (uint64_t counts[2]; read(result[0], counts, sizeof counts) == sizeof counts;) {
      holds += counts[0];
      overlaps += counts[1];
    }
    close(result[0]);
    std::printf(" four lock takers beside them: %llu holds, %llu overlapping\n",
                static_cast<unsigned long long>(holds), static_cast<unsigned long long>(overlaps));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  if (geteuid() != 0 || stage == nullptr || seconds <= 0 || rounds <= 0) {
    std::printf(
        "port_lock_marks_bench: needs root (lock folders of its own, another account) and "
        "VEXA_STAGE_DIR (make bench sets it): nothing measured\n");
    return 0;
  }
  const std::string entered = vexa_test::EnterPrivateLockFolders();
  if (!entered.empty()) {
    std::fprintf(stderr, "port_lock_marks_bench: %s\n", entered.c_str());
    return 2;
  }
  unsetenv("VEXA_TEST_LOCK_PREFIX");  // the real lock names, in folders of its own
  std::ofstream(kBoards) << "[board]\ntype = TB-1200-CXP6-x4\n\n[board]\ntype = TB-1200-CLHS-x2\n";
  setenv("VEXA_SIM_BOARDS", kBoards, 1);
  setenv("VEXADIR5_64", stage, 0);
  std::printf("reads of register 0 of the camera on port 0, %.1f s per row\n", seconds);
  for (const bool roots : {false, true}) {
    if (roots) {
      std::vector<std::string> names;
      for (const BoardKind& kind : kBoardKinds) {
        names.push_back("vexa_genicam-board_" + std::to_string(kind.index) + "-reg_lock");
        for (int port = 0; port < 4; ++port) {
          const std::string port_lock = "vexa_genicam-board_" + std::to_string(kind.index) +
                                        "-port_" + std::to_string(port) + "-lock";
          names.push_back(port_lock);
          names.push_back(port_lock + ".value");
        }
      }
      const std::string made = vexa_test::MakeRootLockFiles(names);
      if (!made.empty()) {
        std::fprintf(stderr, "port_lock_marks_bench: %s\n", made.c_str());
        return 2;
      }
    }
    for (const BoardKind& kind : kBoardKinds) ReadsBesideMarks(kind, roots, seconds, rounds);
    for (const BoardKind& kind : kBoardKinds) FourPrograms(kind, roots, seconds);
  }
  return 0;
}
