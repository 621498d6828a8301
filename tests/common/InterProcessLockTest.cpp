#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/PrivateLockFolders.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"
#include "vexa_test/TestNames.h"

namespace {

using vexa::templates::platform::InterProcessLock;
using vexa::templates::platform::InterProcessLockError;
using vexa::templates::platform::InterProcessLockGuard;
using vexa_test::ForkedChild;

class InterProcessLockTest : public ::testing::Test {
 protected:
  // Removes what the test made in the lock folder: the files (and whatever else) whose names
  // start with the test's lock names, files being made included.
  void TearDown() override {
    const std::string start = vexa_test::ScratchName(name_);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(vexa_test::LockFolder())) {
      if (entry.path().filename().string().rfind(start, 0) == 0) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }

  std::string Path(const std::string& suffix = "") const {
    return vexa_test::LockFilePath(name_ + suffix);
  }

  const std::string name_ =
      std::string("lock-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// What opening the lock throws: the error's what() and Description(); both empty when it opens.
struct OpenError {
  std::string what;
  std::string description;
};
OpenError OpenErrorOf(const std::string& name) {
  try {
    InterProcessLock lock(name.c_str(), true);
  } catch (const InterProcessLockError& error) {
    return {error.what(), error.Description()};
  }
  return {};
}

std::string ConstructionError(const char* name, bool recursive) {
  try {
    InterProcessLock lock(name, recursive);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// A process that takes the lock of that name, tells it is ready and holds the lock until it is
// killed.
std::unique_ptr<ForkedChild> HolderOf(const std::string& name) {
  return std::make_unique<ForkedChild>([name](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no holder outlives a test that fails hard
    InterProcessLock lock(name.c_str(), true);
    lock.Lock();
    channel.Ready();
    pause();
    return 0;
  });
}

// Runs `work`, which opens and takes a lock (1: taken), in a child stopped at its first system call
// of `number` (vexa_test::StopAtCall), found by a run alone first; the lock file that the run alone
// made is removed before. stoppedAt is -1 where the run alone did not take the lock or made no
// such call.
vexa_test::SteppedRun StopAtFirstCall(long number, const vexa_test::CallStop& stop,
                                      const std::function<int()>& work,
                                      const std::string& lockFile) {
  const vexa_test::SteppedRun alone = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, work);
  unlink(lockFile.c_str());
  const auto call = std::find(alone.numbers.begin(), alone.numbers.end(), number);
  if (!alone.exited || alone.status != 1 || call == alone.numbers.end()) return {};
  return vexa_test::StopAtCall(static_cast<std::size_t>(call - alone.numbers.begin()), stop, work);
}

// Whether another process could take the lock of that name at once.
bool OtherProcessTakes(const std::string& name) {
  ForkedChild tryer([&](ForkedChild::Channel&) {
    InterProcessLock other(name.c_str(), true);
    return other.TryLock(0) ? 1 : 0;
  });
  return tryer.Wait() == 1;
}

// What the records tell root to do to make root's lock files (or make them anew): the
// installation's own step, which takes no folder that another user made; how to run it follows.
constexpr char kRootsStep[] =
    "have root make the lock files with the installation's own step, which makes root's lock "
    "folder first and makes nothing where another user made a folder or a link at its name: ";

std::uint64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

TEST_F(InterProcessLockTest, RefusesNonRecursiveLocksAndUnusableNames) {
  EXPECT_EQ("Windows non-recursive locks are not implemented",
            ConstructionError(name_.c_str(), false));
  EXPECT_EQ("can not open the requested lock", ConstructionError("a/b", true));
  EXPECT_EQ("can not open the requested lock", ConstructionError("", true));
  EXPECT_EQ("can not open the requested lock", ConstructionError(nullptr, true));
  EXPECT_EQ("can not open the requested lock",
            ConstructionError(std::string(250, 'n').c_str(), true));
}

// Other processes find the lock by its name alone, in the folder where every user may make
// files; in a build with tests, the test's prefix, where it is set, goes in front of it. Whatever
// the maker's umask, every user may open the file, and it is whole when it gets its name: no
// file that was being made is left beside it.
TEST_F(InterProcessLockTest, LockFileIsNamedAfterTheLockAndOpenToEveryUser) {
  const std::string own = vexa_test::ScratchName("");
  const mode_t umaskBefore = umask(077);
  for (const std::string& prefix : {own, own + "other-"}) {
    SCOPED_TRACE(prefix);
    ASSERT_EQ(0, setenv("VEXA_TEST_LOCK_PREFIX", prefix.c_str(), 1));
    InterProcessLock lock(name_.c_str(), true);
    EXPECT_EQ(vexa_test::LockFolder() + "/" + prefix + name_, lock.GetObjectPath());
    struct stat status {};
    EXPECT_EQ(0, lstat(lock.GetObjectPath().c_str(), &status)) << lock.GetObjectPath();
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0444u, status.st_mode & 07777) << std::oct << status.st_mode;
    unlink(lock.GetObjectPath().c_str());
  }
  umask(umaskBefore);
  ASSERT_EQ(0, setenv("VEXA_TEST_LOCK_PREFIX", own.c_str(), 1));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(vexa_test::LockFolder())) {
    if (entry.path().filename().string().rfind(own + "other-", 0) == 0) {
      left.push_back(entry.path());
    }
  }
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// Something at the lock's name that is no lock file is named with its owner and mode, and left
// as it is: it is neither followed (a link) nor waited on (a FIFO, whose opening for reading
// would wait for a writer).
TEST_F(InterProcessLockTest, AnObjectAtTheNameThatIsNoLockFileIsReportedAndLeftAlone) {
  { InterProcessLock made((name_ + "-other").c_str(), true); }
  const std::string path = Path();
  const struct {
    const char* what;
    std::function<int()> make;
    const char* problem;
    const char* removal;
  } cases[] = {
      {"folder", [&] { return mkdir(path.c_str(), 0755); }, "it is a folder, not a lock file",
       "rmdir "},
      {"link to a lock file", [&] { return symlink(Path("-other").c_str(), path.c_str()); },
       "it is a symbolic link, not a lock file", "rm "},
      {"FIFO", [&] { return mkfifo(path.c_str(), 0666); }, "it is a FIFO, not a lock file", "rm "},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    ASSERT_EQ(0, entry.make());
    struct stat before {};
    ASSERT_EQ(0, lstat(path.c_str(), &before));
    const auto start = std::chrono::steady_clock::now();
    const OpenError error = OpenErrorOf(name_);
    EXPECT_LT(ElapsedMs(start), 10000u);
    EXPECT_EQ("can not open the requested lock", error.what);
    for (const std::string& part :
         {"the lock file " + path + " (owner ", std::string(entry.problem),
          "remove it (" + std::string(entry.removal) + path + ")"}) {
      EXPECT_NE(std::string::npos, error.description.find(part)) << part << "\n"
                                                                 << error.description;
    }
    struct stat after {};
    ASSERT_EQ(0, lstat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "the object was replaced";
    EXPECT_EQ(before.st_mode, after.st_mode);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

// A lock file that this user may not open for reading (another user's, of mode 0600; as another
// user than root, one of mode 0000) is named with its owner and mode and what to do.
TEST_F(InterProcessLockTest, AFileThisUserMayNotReadIsReportedWithItsOwnerAndMode) {
  { InterProcessLock made(name_.c_str(), true); }
  const std::string path = Path();
  const bool root = geteuid() == 0;
  constexpr uid_t kOwner = 40003;
  constexpr uid_t kOpener = 40002;
  ASSERT_EQ(0, root ? chown(path.c_str(), kOwner, kOwner) : 0);
  ASSERT_EQ(0, chmod(path.c_str(), root ? 0600 : 0));
  int text[2];
  ASSERT_EQ(0, pipe(text));
  ForkedChild opener([&](ForkedChild::Channel&) {
    close(text[0]);
    if (root && (setgroups(0, nullptr) != 0 || setresgid(kOpener, kOpener, kOpener) != 0 ||
                 setresuid(kOpener, kOpener, kOpener) != 0)) {
      return 1;
    }
    const OpenError error = OpenErrorOf(name_);
    const std::string answer = error.what + "\n" + error.description;
    return write(text[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0
                                                                                               : 2;
  });
  close(text[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(text[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  close(text[0]);
  ASSERT_EQ(0, opener.Wait());
  const std::string owner =
      root ? "(owner uid 40003, mode 0600)" : "uid " + std::to_string(geteuid());
  for (const std::string& part : {"can not open the requested lock\nthe lock file " + path, owner,
                                  std::string(root ? ", mode 0600)" : ", mode 0000)"),
                                  std::string("cannot be opened for reading: Permission denied"),
                                  "have its owner or root remove it (rm " + path + ")"}) {
    EXPECT_NE(std::string::npos, answer.find(part)) << part << "\n" << answer;
  }
}

// A lock that keeps a value hands it to the next holder, in this process or another, of this user
// or another: the file of its value, beside the users' lock files, is open to every user for
// writing too, whatever the maker's umask (the lock file is not), and the value stays when its
// holder dies, and when the file's owner replaces the file (the next take reads the new file, as
// the other processes do). Only a holder sets it, a file that refuses a value says so, and a name
// is a lock that keeps a value or one that does not.
TEST_F(InterProcessLockTest, ALockThatKeepsAValueHandsItToTheNextHolderOfAnyProcessAndUser) {
  const mode_t umaskBefore = umask(077);
  InterProcessLock lock(name_.c_str(), true, nullptr, InterProcessLock::Keeps::kAValue);
  umask(umaskBefore);
  struct stat status {};
  ASSERT_EQ(0, lstat(Path().c_str(), &status));
  EXPECT_EQ(0444u, status.st_mode & 07777) << std::oct << status.st_mode;
  ASSERT_EQ(0, lstat(Path(".value").c_str(), &status));
  EXPECT_EQ(0666u, status.st_mode & 07777) << std::oct << status.st_mode;
  EXPECT_THROW(InterProcessLock(name_.c_str(), true), InterProcessLockError);

  ASSERT_TRUE(lock.TryLock(0));
  EXPECT_EQ(0u, lock.GetHeldValue());
  EXPECT_EQ("", lock.SetHeldValue(3));
  EXPECT_EQ(3u, lock.GetHeldValue());
  lock.Unlock();
  EXPECT_NE("", lock.SetHeldValue(4));
  ForkedChild other([&](ForkedChild::Channel&) {
    constexpr uid_t kOther = 40002;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
                           setresuid(kOther, kOther, kOther) != 0)) {
      return 1;
    }
    InterProcessLock its(name_.c_str(), true, nullptr, InterProcessLock::Keeps::kAValue);
    if (!its.TryLock(5000)) return 2;
    if (its.GetHeldValue() != 3) return 3;
    if (!its.SetHeldValue(7).empty()) return 4;
    _exit(0);  // dies holding the lock
  });
  ASSERT_EQ(0, other.Wait());
  ASSERT_TRUE(lock.TryLock(5000));
  EXPECT_EQ(7u, lock.GetHeldValue());
  lock.Unlock();
  const std::string replacement = Path(".value-new");
  ASSERT_EQ(0, close(open(replacement.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)));
  ASSERT_EQ(0, truncate(replacement.c_str(), 2));
  ASSERT_EQ(0, rename(replacement.c_str(), Path(".value").c_str()));
  ASSERT_TRUE(lock.TryLock(0));
  EXPECT_EQ(2u, lock.GetHeldValue());
  lock.Unlock();
  // A file that refuses the value (here, past the process's file size limit) says so; the value
  // stays.
  ForkedChild limited([&](ForkedChild::Channel&) {
    const rlimit oneByte{1, 1};
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &oneByte) != 0) return 1;
    if (!lock.TryLock(5000)) return 2;
    const std::string refused = lock.SetHeldValue(4);
    if (refused.find("cannot keep the value 4: File too large") == std::string::npos) return 3;
    return lock.GetHeldValue() == 2 ? 0 : 4;
  });
  EXPECT_EQ(0, limited.Wait());
}

// Two processes that make the same lock at the same moment share one lock: the one that finds
// the name taken when it names its own file opens the other's. Here this process makes the lock,
// and holds it, while the other waits at the call that would name its own file.
TEST_F(InterProcessLockTest, AProcessThatFindsTheNameTakenOpensTheOtherProcesssLock) {
  const auto openAndTry = [&] {
    InterProcessLock lock(name_.c_str(), true);
    return lock.TryLock(0) ? 1 : 0;
  };
  std::unique_ptr<InterProcessLock> first;
  const vexa_test::SteppedRun run = StopAtFirstCall(
      __NR_linkat,
      [&](long) {
        first = std::make_unique<InterProcessLock>(name_.c_str(), true);
        first->Lock();
        return 0;
      },
      openAndTry, Path());
  ASSERT_EQ(__NR_linkat, run.stoppedAt) << "alone, it did not take the lock it made by name";
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(0, run.status) << "it took a lock of its own while the other process held the lock";
  first->Unlock();
}

// A process killed at any step of making a lock leaves either nothing at the name or a whole
// lock file that every user may open, which the next process takes.
TEST_F(InterProcessLockTest, AProcessKilledWhileMakingTheLockLeavesNoUnfinishedFile) {
  const std::string path = Path();
  const auto make = [&] {
    InterProcessLock lock(name_.c_str(), true);
    return 0;
  };
  for (std::size_t at = 0;; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at, [](long) { return vexa_test::kKillAtCall; }, make);
    if (run.stoppedAt < 0) {
      EXPECT_TRUE(run.exited);
      EXPECT_LT(2u, run.calls);
      break;
    }
    EXPECT_FALSE(run.exited);
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
      EXPECT_EQ(0444u, status.st_mode & 07777) << std::oct << status.st_mode;
      InterProcessLock lock(name_.c_str(), true);
      EXPECT_TRUE(lock.TryLock(0));
      lock.Unlock();
      unlink(path.c_str());
    }
  }
}

// The lock is the kernel's: a holder in another process keeps this one out (a wait with a
// time-out lasts that long), the holder is named, and its death lets the lock go.
TEST_F(InterProcessLockTest, HolderInAnotherProcessExcludesUsUntilItIsKilled) {
  const auto holder = HolderOf(name_);
  ASSERT_TRUE(holder->WaitReady(30000));
  InterProcessLock lock(name_.c_str(), true);
  EXPECT_FALSE(lock.TryLock(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.TryLock(300));
  EXPECT_GE(ElapsedMs(start), 300u);
  EXPECT_LT(ElapsedMs(start), 30000u);
  const std::string holderText = lock.DescribeHolder();
  EXPECT_EQ(0u, holderText.rfind("process ", 0)) << holderText;
  EXPECT_NE(std::string::npos, holderText.find(" of user ")) << holderText;

  holder->Kill();
  ASSERT_TRUE(lock.TryLock(0));
  EXPECT_TRUE(lock.TryLock(0)) << "recursive for its owner";
  lock.Unlock();
  lock.Unlock();
}

TEST_F(InterProcessLockTest, OurHoldExcludesAnotherProcessUntilReleased) {
  InterProcessLock lock(name_.c_str(), true);
  {
    InterProcessLockGuard guard(&lock);
    {
      InterProcessLockGuard nested(&lock);  // recursive for its owner
    }
    EXPECT_FALSE(OtherProcessTakes(name_)) << "the other process got the lock we hold";
  }
  EXPECT_TRUE(OtherProcessTakes(name_));
}

// The first bytes of the marks of the processes that wait for the lock file at that path, as
// /proc/locks lists them: the read locks of open file descriptions on one byte of it past the
// first (or two, as a mark moves to the next byte), whatever lies over them.
std::vector<long long> WaitersMarksOn(const std::string& path) {
  struct stat file {};
  std::vector<long long> marks;
  if (stat(path.c_str(), &file) != 0) return marks;
  char where[64];
  std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, type, kind, access, pid, at, first, last;
    if (!(fields >> id >> type >> kind >> access >> pid >> at >> first >> last) ||
        type != "OFDLCK" || access != "READ" || at != where || last == "EOF") {
      continue;
    }
    const long long start = std::stoll(first);
    if (start > 0 && std::stoll(last) - start <= 1) marks.push_back(start);
  }
  return marks;
}

bool SomeoneWaitsOn(const std::string& path) {
  return !WaitersMarksOn(path).empty();
}

// A waiter that ends its wait holds up no later take: one whose wait timed out (it lives on), one
// that is killed in its wait, and one killed in its wait whose child, forked meanwhile, lives on;
// nor does one stopped in its wait (a debugger, SIGSTOP) for long.
TEST_F(InterProcessLockTest, AWaiterThatTimedOutOrWasKilledHoldsUpNoLaterTake) {
  enum class End { kTimedOut, kKilled, kKilledLeavingAChild, kStopped };
  for (const End end : {End::kTimedOut, End::kKilled, End::kKilledLeavingAChild, End::kStopped}) {
    SCOPED_TRACE(static_cast<int>(end));
    int childsLife[2];  // the waiter's child lives until the write end closes
    ASSERT_EQ(0, pipe2(childsLife, O_CLOEXEC));
    int waitersPid[2];
    ASSERT_EQ(0, pipe2(waitersPid, O_CLOEXEC));
    auto holder = HolderOf(name_);
    ASSERT_TRUE(holder->WaitReady(30000));
    ForkedChild waiter([&](ForkedChild::Channel& channel) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      InterProcessLock lock(name_.c_str(), true);
      std::thread wait([&] {
        lock.TryLock(end == End::kTimedOut ? 300 : vexa::templates::patterns::kWaitForever);
      });
      while (!SomeoneWaitsOn(Path())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (end == End::kKilledLeavingAChild && fork() == 0) {
        close(childsLife[1]);
        char ignored;
        while (read(childsLife[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
      }
      if (end == End::kTimedOut) wait.join();
      const pid_t self = getpid();
      if (write(waitersPid[1], &self, sizeof self) != sizeof self) return 1;
      channel.Ready();
      if (wait.joinable()) wait.join();  // killed in its wait
      pause();
      return 0;
    });
    close(childsLife[0]);
    close(waitersPid[1]);
    ASSERT_TRUE(waiter.WaitReady(30000));
    pid_t pid = 0;
    ASSERT_EQ(static_cast<ssize_t>(sizeof pid), read(waitersPid[0], &pid, sizeof pid));
    close(waitersPid[0]);
    if (end == End::kStopped) {
      int status = 0;
      ASSERT_EQ(0, kill(pid, SIGSTOP));
      ASSERT_EQ(pid, waitpid(pid, &status, WUNTRACED));
      ASSERT_TRUE(WIFSTOPPED(status));
    } else if (end != End::kTimedOut) {
      waiter.Kill();
    }
    holder->Kill();
    InterProcessLock lock(name_.c_str(), true);
    // A stopped waiter keeps its mark: the take keeps the lock once it stays free a while.
    EXPECT_TRUE(lock.TryLock(end == End::kStopped ? 1000 : 0))
        << "a take went behind a waiter that no longer waits";
    lock.Unlock();
    if (end == End::kStopped) waiter.Kill();
    close(childsLife[1]);
  }
}

// The objects of one name in one process are one lock: the holding thread takes it again
// through any of them, another thread waits (as long as its time-out) and learns which thread
// holds it.
TEST_F(InterProcessLockTest, ThreadsOfOneProcessExcludeEachOther) {
  InterProcessLock first(name_.c_str(), true);
  InterProcessLock second(name_.c_str(), true);
  ASSERT_TRUE(first.TryLock(0));
  ASSERT_TRUE(second.TryLock(0)) << "the holder takes it again through another object";
  const std::uint32_t holder = static_cast<std::uint32_t>(gettid());
  bool taken = true;
  std::string named;
  std::uint64_t waited = 0;
  std::thread other([&] {
    const auto start = std::chrono::steady_clock::now();
    taken = second.TryLock(200);
    waited = ElapsedMs(start);
    named = first.DescribeHolder();
  });
  other.join();
  EXPECT_FALSE(taken);
  EXPECT_GE(waited, 200u);
  EXPECT_EQ("thread " + std::to_string(holder) + " of this program", named);
  second.Unlock();
  EXPECT_FALSE(OtherProcessTakes(name_)) << "one of two holds given back let the lock go";
  std::thread stranger([&] { first.Unlock(); });  // holds nothing: lets nothing go
  stranger.join();
  EXPECT_FALSE(OtherProcessTakes(name_)) << "a thread that does not hold the lock let it go";
  first.Unlock();
  std::thread after([&] {
    taken = first.TryLock(0);
    if (taken) first.Unlock();
  });
  after.join();
  EXPECT_TRUE(taken);
}

// A thread that waits without bound for the lock that another thread of the process holds takes
// it once that thread lets go: it is woken, not left waiting (in a child of its own, which a
// thread left waiting cannot outlive).
TEST_F(InterProcessLockTest, AThreadWaitingWithoutBoundIsWokenWhenAnotherThreadLetsGo) {
  constexpr int kNoThreadFolder = 20;
  ForkedChild child([&](ForkedChild::Channel& channel) {
    InterProcessLock lock(name_.c_str(), true);
    if (!lock.TryLock(0)) return 10;
    // The other thread's folder in /proc, named as the kernel of that /proc knows the thread (in
    // a PID namespace of its own with the parent's /proc, gettid() is another number).
    std::string folder;
    std::atomic<bool> named{false};
    std::thread other([&] {
      char link[64] = {};
      const ssize_t length = readlink("/proc/thread-self", link, sizeof link - 1);
      if (length > 0) folder = "/proc/" + std::string(link, static_cast<std::size_t>(length));
      named = true;
      lock.Lock();
      lock.Unlock();
    });
    while (!named) std::this_thread::yield();
    // Lets go once the other thread sleeps in its wait (its system call a futex wait).
    for (std::string number; !folder.empty() && number != std::to_string(SYS_futex);
         std::this_thread::yield()) {
      std::ifstream(folder + "/syscall") >> number;
    }
    lock.Unlock();
    other.join();
    channel.Ready();
    return folder.empty() ? kNoThreadFolder : 0;
  });
  ASSERT_TRUE(child.WaitReady(30000)) << "the waiting thread was not woken";
  const int status = child.Wait();
  if (status == kNoThreadFolder) {
    GTEST_SKIP() << "no /proc/thread-self: whether the thread slept in its wait cannot be seen";
  }
  EXPECT_EQ(0, status);
}

// A child of a holder holds none of its locks: the child cannot take the lock its parent holds,
// and when the parent dies the lock is free while the child lives on.
TEST_F(InterProcessLockTest, AForkedChildHoldsNoneOfItsParentsLocks) {
  int childPid[2];
  ASSERT_EQ(0, pipe(childPid));
  ForkedChild parent([&](ForkedChild::Channel& channel) {
    InterProcessLock lock(name_.c_str(), true);
    lock.Lock();
    const pid_t child = fork();
    if (child == 0) {
      const int taken = lock.TryLock(0) ? 1 : 0;
      lock.Unlock();  // holds nothing: lets nothing go
      if (write(childPid[1], &taken, sizeof taken) != sizeof taken) _exit(2);
      sleep(60);  // killed by the test long before
      _exit(0);
    }
    int taken = -1;
    if (read(childPid[0], &taken, sizeof taken) != sizeof taken || taken != 0) return 3;
    if (write(childPid[1], &child, sizeof child) != sizeof child) return 2;
    if (OtherProcessTakes(name_)) return 4;  // the child's unlock let the parent's lock go
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(parent.WaitReady(30000)) << parent.Wait();
  pid_t child = -1;
  ASSERT_EQ(static_cast<ssize_t>(sizeof child), read(childPid[0], &child, sizeof child));
  EXPECT_FALSE(OtherProcessTakes(name_));
  parent.Kill();
  EXPECT_TRUE(OtherProcessTakes(name_)) << "the child kept its dead parent's lock";
  kill(child, SIGKILL);
  close(childPid[0]);
  close(childPid[1]);
}

// Nothing written to the lock file changes the lock, and a file put at the name after the
// lock's file was removed is the lock from then on: a process that opened the old file follows
// the name when it next takes the lock, and so waits for the holder of the new one, and not for
// the holder of the old one.
TEST_F(InterProcessLockTest, TheFileHoldsNoStateAndTheLockFollowsItsName) {
  InterProcessLock lock(name_.c_str(), true);
  const auto holder = HolderOf(name_);
  ASSERT_TRUE(holder->WaitReady(30000));
  ASSERT_EQ(0, chmod(Path().c_str(), 0666));
  vexa_test::WriteTextFile(Path(), std::string(4096, '\xff'));
  EXPECT_FALSE(lock.TryLock(0)) << "the bytes of the file freed the lock";
  EXPECT_FALSE(OtherProcessTakes(name_));
  ASSERT_EQ(0, unlink(Path().c_str()));
  EXPECT_TRUE(lock.TryLock(0)) << "it waits for the holder of the removed file";
  EXPECT_FALSE(OtherProcessTakes(name_));
  lock.Unlock();
  holder->Kill();

  ASSERT_EQ(0, unlink(Path().c_str()));
  const auto newHolder = HolderOf(name_);
  ASSERT_TRUE(newHolder->WaitReady(30000));
  EXPECT_FALSE(lock.TryLock(0)) << "it took the removed file's lock";
  newHolder->Kill();
  ASSERT_TRUE(lock.TryLock(0));
  EXPECT_FALSE(OtherProcessTakes(name_));
  lock.Unlock();
}

// A take that fails (the lock's file was replaced by a folder) leaves the thread without the
// lock: once the name is a lock file again, another process's hold keeps the thread out.
TEST_F(InterProcessLockTest, ATakeThatFailsLeavesTheThreadWithoutTheLock) {
  InterProcessLock lock(name_.c_str(), true);
  ASSERT_EQ(0, unlink(Path().c_str()));
  ASSERT_EQ(0, mkdir(Path().c_str(), 0700));
  EXPECT_THROW(lock.TryLock(0), InterProcessLockError);
  ASSERT_EQ(0, rmdir(Path().c_str()));
  const auto holder = HolderOf(name_);
  ASSERT_TRUE(holder->WaitReady(30000));
  EXPECT_FALSE(lock.TryLock(0)) << "the failed take left the thread a hold";
}

// A lock the kernel refuses (flock fails, and not for another's hold) is an error at once that
// names the cause, never taken for a hold of another process.
TEST_F(InterProcessLockTest, ALockTheKernelRefusesIsAnErrorThatNamesTheCause) {
  const auto take = [&] {
    InterProcessLock lock(name_.c_str(), true);
    try {
      return lock.TryLock(2000) ? 1 : 0;
    } catch (const InterProcessLockError& error) {
      const std::string expected = "the system refuses to lock it: ";
      return std::string(error.what()) == "can not take the requested lock" &&
                     error.Description().find(expected) != std::string::npos
                 ? 2
                 : 3;
    }
  };
  // The first flock of a take: a users' file's; with root's file beside a users' file of before
  // (root only: lock folders of its own), the shared lock's on the users' file.
  const struct {
    const char* file;
    bool rootsFile;
  } cases[] = {{"a users' file", false}, {"root's file beside a users' file", true}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.file);
    if (entry.rootsFile && geteuid() != 0) continue;
    ForkedChild world([&](ForkedChild::Channel&) {
      if (entry.rootsFile) {
        if (!vexa_test::EnterPrivateLockFolders().empty()) return 10;
        { InterProcessLock made(name_.c_str(), true); }
        if (!vexa_test::MakeRootLockFiles({name_}).empty()) return 11;
      }
      const vexa_test::SteppedRun run = StopAtFirstCall(
          __NR_flock, [](long) { return ENOLCK; }, take, entry.rootsFile ? "" : Path());
      return run.stoppedAt == __NR_flock && run.exited ? run.status : 12;
    });
    EXPECT_EQ(2, world.Wait()) << "1: it waited and took the lock; 0: it waited as for a holder; "
                                  "12: alone, it did not take the lock by a flock";
  }
}

// Without /proc (a mount namespace with an empty folder over it) the lock is made and taken; a
// /run/lock that does not serve is passed over for /var/tmp, and a lock that cannot be made names
// its cause: the lock folders that do not serve, and why.
TEST_F(InterProcessLockTest, WithoutProcTheLockIsMadeAndAFailureNamesItsCause) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (mounts in a mount namespace of its own)";
  ForkedChild child([&](ForkedChild::Channel&) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/proc", "tmpfs", 0, "mode=0755,size=64k") != 0) {
      return 10;
    }
    {
      InterProcessLock lock(name_.c_str(), true);
      if (!lock.TryLock(0)) return 11;
      if (lock.DescribeHolder() != "a process that /proc/locks does not name") return 12;
      lock.Unlock();
    }
    // A /run/lock where not every user may make files is passed over for /var/tmp.
    if (mount("tmpfs", "/run/lock", "tmpfs", 0, "mode=0755,size=64k") != 0) return 13;
    {
      InterProcessLock lock(name_.c_str(), true);
      const std::string path = lock.GetObjectPath();
      unlink(path.c_str());  // never left in /var/tmp
      if (path != "/var/tmp/" + vexa_test::ScratchName(name_)) return 15;
    }
    if (mount("tmpfs", "/var/tmp", "tmpfs", 0, "mode=0755,size=64k") != 0) return 13;
    const OpenError error = OpenErrorOf(name_ + "-other");
    const std::string other = vexa_test::ScratchName(name_ + "-other");
    const std::string expected =
        "the lock file " + other + " cannot be made: " + vexa_test::RootLockFolder() + "/" + other +
        " is not there, and there is no folder where every user may make files (/run/lock: owner "
        "root (uid 0), mode 0755, not a folder of root where every user may make files (mode "
        "1777); /var/tmp: owner root (uid 0), mode 0755, not a folder of root where every user "
        "may make files (mode 1777)). One of them must be a folder of root of mode 1777, as /tmp "
        "is; or " +
        std::string(kRootsStep);
    return error.description.rfind(expected, 0) == 0 ? 0 : 14;
  });
  EXPECT_EQ(0, child.Wait());
}

}  // namespace

// What a lock told (InterProcessLock::Notice), in turn.
class Told {
 public:
  InterProcessLock::NoticeSink Sink() {
    return [this](InterProcessLock::Notice notice, const std::string& text) {
      records_.push_back({notice, text});
    };
  }
  // The texts of the records of that kind.
  std::vector<std::string> Texts(InterProcessLock::Notice notice) const {
    std::vector<std::string> texts;
    for (const auto& [kind, text] : records_) {
      if (kind == notice) texts.push_back(text);
    }
    return texts;
  }

 private:
  std::vector<std::pair<InterProcessLock::Notice, std::string>> records_;
};

// The parts that `text` lacks, each on a line of its own; empty when it has them all.
std::string Missing(const std::string& text, const std::vector<std::string>& parts) {
  std::string missing;
  for (const std::string& part : parts) {
    if (text.find(part) == std::string::npos) missing += "lacks: " + part + "\n";
  }
  return missing.empty() ? "" : missing + "in: " + text;
}

// A failed step of a child's body: its text goes to standard error, its code is the result.
int Failed(int code, const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return code;
}

constexpr auto kUsersOwnFile = InterProcessLock::Notice::kUsersOwnFile;
constexpr auto kExclusionLost = InterProcessLock::Notice::kExclusionLost;

// Every process takes root's file of the lock first, whenever it is there. A process that made a
// users' file tells of it once, naming the file, its owner and what the owner can do. Root's file
// made while that process holds the users' file splits nothing: another process that opens the
// lock then waits for that hold (and is told who holds it), and while it has root's file open, the
// first process's next take takes root's file, so it waits for that process. Root's file removed
// under a hold (an uninstallation), the hold says so as it ends, and the next take takes the
// users' file again, and tells of it again.
TEST_F(InterProcessLockTest, RootsFileIsTakenFirstAndWheneverItIsThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string file = vexa_test::ScratchName(name_);
    const std::string usersFile = "/run/lock/" + file;
    const std::string rootsFile = vexa_test::RootLockFolder() + "/" + file;
    Told told;
    InterProcessLock lock(name_.c_str(), true, told.Sink());
    if (lock.GetObjectPath() != usersFile) return Failed(11, lock.GetObjectPath());
    for (int take = 0; take < 2; ++take) {
      if (!lock.TryLock(0)) return 12;
      lock.Unlock();
    }
    const std::vector<std::string> texts = told.Texts(kUsersOwnFile);
    if (texts.size() != 1) return Failed(13, std::to_string(texts.size()) + " records");
    const std::string missing = Missing(
        texts[0],
        {"the lock file is " + usersFile + " of root (uid 0), made by a program: " + rootsFile +
             ", a file of root that no user can remove, is not there. The file's owner "
             "can remove it, or rename another of its files over it, while a program "
             "holds the lock; a program that takes the lock then does not wait for "
             "that holder, which says so in an error record when it lets go.",
         kRootsStep});
    if (!missing.empty()) return Failed(14, missing);

    const std::string made = vexa_test::MakeRootLockFiles({name_});
    if (!made.empty()) return Failed(15, made);
    if (!lock.TryLock(0)) return 16;
    ForkedChild waiter([&](ForkedChild::Channel&) {
      InterProcessLock other(name_.c_str(), true);
      if (other.GetObjectPath() != rootsFile) return Failed(2, other.GetObjectPath());
      if (other.TryLock(100)) return Failed(3, "took root's file while the users' file was held");
      const std::string holder = other.DescribeHolder();
      return holder.rfind("process ", 0) == 0 ? 0 : Failed(4, holder);
    });
    if (waiter.Wait() != 0) return 17;
    lock.Unlock();
    const auto holder = HolderOf(name_);
    if (!holder->WaitReady(30000)) return 18;
    if (lock.TryLock(0)) return Failed(19, "took the users' file while root's was held");
    if (lock.GetObjectPath() != rootsFile) return Failed(20, lock.GetObjectPath());
    holder->Kill();
    if (!lock.TryLock(0)) return 21;
    if (OtherProcessTakes(name_)) return Failed(22, "another process took the lock we hold");
    lock.Unlock();

    if (!told.Texts(kExclusionLost).empty()) return Failed(23, told.Texts(kExclusionLost)[0]);
    // Root's file removed (an uninstallation) under a hold: the hold says so as it ends, once.
    if (!lock.TryLock(0)) return 24;
    if (unlink(rootsFile.c_str()) != 0) return 25;
    lock.Unlock();
    const std::vector<std::string> lost = told.Texts(kExclusionLost);
    if (lost.size() != 1) return Failed(26, std::to_string(lost.size()) + " records of a loss");
    const std::string unsaid = Missing(
        lost[0], {"the lock file " + rootsFile +
                  " of root lost its name before this program let the lock go (root removed "
                  "root's lock files, as an uninstallation does, or made them anew): a program "
                  "that took the lock meanwhile took another file and did not wait for this one, "
                  "so exclusion was not kept."});
    if (!unsaid.empty()) return Failed(27, unsaid);
    if (!lock.TryLock(0)) return Failed(28, "the users' file was not taken again");
    if (lock.GetObjectPath() != usersFile) return Failed(29, lock.GetObjectPath());
    if (OtherProcessTakes(name_)) return Failed(30, "another process took the lock we hold");
    lock.Unlock();
    if (told.Texts(kExclusionLost).size() != 1) return Failed(31, "a hold of the users' file lost");
    // Told of the users' file when it was first made, and again when it took root's place.
    const std::size_t records = told.Texts(kUsersOwnFile).size();
    return records == 2 ? 0 : Failed(32, std::to_string(records) + " records of users' files");
  });
  EXPECT_EQ(0, child.Wait());
}

// A process that makes the users' file as root's file is made, and another process opens root's
// file, finds no users' file yet and takes the lock: the first looks at root's folder once more
// after its users' file has its name, and so takes root's file, and waits.
TEST_F(InterProcessLockTest, AUsersFileMadeAsRootsFileIsMadeIsLeftForRootsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const auto openAndTry = [&] {
      InterProcessLock lock(name_.c_str(), true);
      return lock.TryLock(0) ? 1 : 0;
    };
    std::unique_ptr<ForkedChild> holder;
    const vexa_test::SteppedRun run = StopAtFirstCall(
        __NR_linkat,
        [&](long) {
          if (!vexa_test::MakeRootLockFiles({name_}).empty()) return EIO;
          holder = HolderOf(name_);
          return holder->WaitReady(30000) ? 0 : EIO;
        },
        openAndTry, "/run/lock/" + vexa_test::ScratchName(name_));
    if (run.stoppedAt != __NR_linkat || !run.exited) return 13;
    return run.status == 0 ? 0 : Failed(14, "it took its users' file while root's was held");
  });
  EXPECT_EQ(0, child.Wait());
}

// A fork's child of a process on root's file holds none of its parent's shared locks on the
// users' file of before either: once the parent is gone, that file is free while the child lives.
// The child's own take takes its own shared lock, and so waits for a program that holds that file.
TEST_F(InterProcessLockTest, AForkedChildHoldsNoneOfItsParentsSharedLocks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild world([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    { InterProcessLock made(name_.c_str(), true); }  // the users' file of before
    const std::string made = vexa_test::MakeRootLockFiles({name_});
    if (!made.empty()) return Failed(11, made);
    int childPid[2];
    int childTakes[2];
    if (pipe(childPid) != 0 || pipe(childTakes) != 0) return 12;
    ForkedChild parent([&](ForkedChild::Channel& channel) {
      InterProcessLock lock(name_.c_str(), true);
      if (!lock.TryLock(0)) return 2;
      lock.Unlock();
      // The child tells its number once fork has returned in it: its fork handler has run.
      if (fork() == 0) {
        const pid_t child = getpid();
        if (write(childPid[1], &child, sizeof child) != sizeof child) _exit(2);
        char take = 0;
        if (read(childTakes[0], &take, 1) != 1) _exit(2);
        const int taken = lock.TryLock(0) ? 1 : 0;
        if (write(childPid[1], &taken, sizeof taken) != sizeof taken) _exit(2);
        sleep(60);  // killed long before
        _exit(0);
      }
      channel.Ready();
      pause();
      return 0;
    });
    pid_t child = -1;
    if (!parent.WaitReady(30000) || read(childPid[0], &child, sizeof child) != sizeof child) {
      return Failed(13, "the parent did not take the lock: " + std::to_string(parent.Wait()));
    }
    const int users =
        open(("/run/lock/" + vexa_test::ScratchName(name_)).c_str(), O_RDONLY | O_CLOEXEC);
    const bool heldShared = flock(users, LOCK_EX | LOCK_NB) != 0;
    parent.Kill();
    const bool freed = flock(users, LOCK_EX | LOCK_NB) == 0;
    int taken = -1;
    if (freed && (write(childTakes[1], "t", 1) != 1 ||
                  read(childPid[0], &taken, sizeof taken) != sizeof taken)) {
      taken = -1;
    }
    kill(child, SIGKILL);
    close(users);
    if (!heldShared) return Failed(14, "the parent held no shared lock on the users' file");
    if (!freed) return Failed(15, "the child kept its dead parent's shared lock");
    return taken == 0 ? 0
                      : Failed(16, "the child's take gave " + std::to_string(taken) +
                                       " (1: it took root's file while the users' file was held)");
  });
  EXPECT_EQ(0, world.Wait());
}

// The last object of a lock on root's file lets its shared lock on the users' file of before go
// as it ends, and the next object of the name takes its own: it waits for a program that holds
// that users' file meanwhile.
TEST_F(InterProcessLockTest, AnObjectOnRootsFileTakesItsOwnSharedLockAfterAnEarlierOneEnded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    { InterProcessLock made(name_.c_str(), true); }  // the users' file of before
    const std::string made = vexa_test::MakeRootLockFiles({name_});
    if (!made.empty()) return Failed(11, made);
    {
      InterProcessLock earlier(name_.c_str(), true);
      if (!earlier.TryLock(0)) return 12;
      earlier.Unlock();
    }
    const int users =
        open(("/run/lock/" + vexa_test::ScratchName(name_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (flock(users, LOCK_EX | LOCK_NB) != 0) {
      return Failed(13, "the ended object kept its shared lock on the users' file");
    }
    InterProcessLock next(name_.c_str(), true);
    const bool taken = next.TryLock(0);
    close(users);
    return taken ? Failed(14, "took root's file while the users' file was held") : 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// A link at a users' name of the lock to root's file (a link its owner may follow there) is not
// followed by a program on root's file: a shared lock through it would be on root's file itself,
// and keep out the program's own take.
TEST_F(InterProcessLockTest, AProgramOnRootsFileFollowsNoLinkAtAUsersName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string made = vexa_test::MakeRootLockFiles({name_});
    if (!made.empty()) return Failed(11, made);
    const std::string file = vexa_test::ScratchName(name_);
    const std::string rootsFile = vexa_test::RootLockFolder() + "/" + file;
    if (symlink(rootsFile.c_str(), ("/run/lock/" + file).c_str()) != 0) return 12;
    InterProcessLock lock(name_.c_str(), true);
    if (!lock.TryLock(0)) return Failed(13, "the program's own shared lock kept out its take");
    lock.Unlock();
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// Something in root's lock folder at the lock's name that is no lock file of root, or root's
// folder where others may change it, is an error that names the file and what root does; the
// process never goes on to a users' file, which the processes that take root's file would not
// wait for.
TEST_F(InterProcessLockTest, AnUnfitFileInRootsFolderIsAnErrorThatSaysWhatRootDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string folder = vexa_test::RootLockFolder();
    const std::string path = folder + "/" + vexa_test::ScratchName(name_);
    const struct {
      const char* what;
      std::function<int()> spoil;
      std::string problem;
      const char* removal;
    } cases[] = {
        {"a file of a user", [&] { return chown(path.c_str(), 40001, 40001); },
         "it is not root's, and only root's files are lock files in " + folder, "rm "},
        {"a folder that others may change", [&] { return chmod(folder.c_str(), 0777); },
         folder + " (owner root (uid 0), mode 0777) is not a folder that only root may change",
         "rm "},
        {"a folder", [&] { return unlink(path.c_str()) || mkdir(path.c_str(), 0755); },
         "it is a folder, not a lock file", "rmdir "},
        {"a link", [&] { return unlink(path.c_str()) || symlink("/run/lock/x", path.c_str()); },
         "it is a symbolic link, not a lock file", "rm "},
    };
    int code = 20;
    for (const auto& entry : cases) {
      const std::string made = vexa_test::MakeRootLockFiles({name_});
      if (!made.empty()) return Failed(11, made);
      if (entry.spoil() != 0) return Failed(12, entry.what);
      const OpenError error = OpenErrorOf(name_);
      const std::string missing = Missing(
          error.what + "\n" + error.description,
          {"can not open the requested lock\nthe lock file " + path + " (owner ", entry.problem,
           "have root remove it (" + std::string(entry.removal) + path +
               ") while no program uses the lock; it is a file of root of mode 0444 that root's "
               "installation makes: " +
               kRootsStep});
      if (!missing.empty()) return Failed(code, std::string(entry.what) + "\n" + missing);
      ++code;
      std::filesystem::remove_all(path);
    }
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// Root's folder lies in /run/lock, where every user may make names: a folder or a link that
// another user made at its name before root's installation did is not root's folder, whatever it
// holds (a file of that user, or one of root's, or root's folder elsewhere through the link). It is
// passed over: the process takes a users' file, and its record says what is at root's folder's
// name.
TEST_F(InterProcessLockTest, AFolderOrLinkAnotherUserMadeAtRootsFoldersNameIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, files of others)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string folder = vexa_test::RootLockFolder();
    constexpr uid_t kOther = 40001;
    // A name of the lock's own for each case: a process tells of one users' file once.
    std::string name;
    std::string file;
    const struct {
      const char* what;
      std::function<int()> plant;
      const char* kind;
    } cases[] = {
        {"a folder of another user with a file of theirs",
         [&] {
           return mkdir(folder.c_str(), 0755) || chown(folder.c_str(), kOther, kOther) ||
                  close(open((folder + "/" + file).c_str(), O_CREAT | O_RDONLY, 0444)) ||
                  chown((folder + "/" + file).c_str(), kOther, kOther);
         },
         "a folder of uid 40001, mode 0755"},
        {"a folder of another user with a file of root",
         [&] {
           return !vexa_test::MakeRootLockFiles({name}).empty() ||
                  chown(folder.c_str(), kOther, kOther);
         },
         "a folder of uid 40001, mode 0755"},
        {"a link of another user to a folder of root with root's file",
         [&] {
           return !vexa_test::MakeRootLockFiles({name}).empty() ||
                  rename(folder.c_str(), "/run/elsewhere") ||
                  symlink("/run/elsewhere", folder.c_str()) ||
                  lchown(folder.c_str(), kOther, kOther);
         },
         "a symbolic link of uid 40001, mode 0777"},
    };
    int code = 20;
    for (const auto& entry : cases) {
      name = name_ + "-" + std::to_string(code);
      file = vexa_test::ScratchName(name);
      if (entry.plant() != 0) return Failed(11, entry.what);
      Told told;
      {
        InterProcessLock lock(name.c_str(), true, told.Sink());
        if (lock.GetObjectPath() != "/run/lock/" + file) {
          return Failed(code, std::string(entry.what) + ": " + lock.GetObjectPath());
        }
        if (!lock.TryLock(0)) return Failed(code + 1, entry.what);
        lock.Unlock();
      }
      const std::vector<std::string> texts = told.Texts(kUsersOwnFile);
      const std::string missing =
          texts.size() != 1
              ? std::to_string(texts.size()) + " records"
              : Missing(texts[0], {" At the name of root's folder " + folder + " is " + entry.kind +
                                   ", not a folder of root: another user may have "
                                   "made it, and it is passed over."});
      if (!missing.empty()) return Failed(code + 2, std::string(entry.what) + "\n" + missing);
      std::filesystem::remove_all(folder);
      std::filesystem::remove_all("/run/elsewhere");
      std::filesystem::remove("/run/lock/" + file);
      code += 10;
    }
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// Root's folder removed under a program that holds root's lock files (an uninstallation): the
// file that keeps the lock's value lost its name, and the program's next take opens it anew. Where
// nothing is at root's folder's name then, and where another user at once made a folder of its own
// there, holding at that file's name a hard link to a file of root (put there by root here: the
// system may let a user link such a file), the take takes nothing through it: the program keeps
// the value to itself and says why, and no file is truncated; its next opening of the lock passes
// that folder over for a users' file.
TEST_F(InterProcessLockTest, AReopenThroughRootsFolderRemovedOrMadeByAnotherUserWritesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, files of others)";
  ForkedChild world([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string folder = vexa_test::RootLockFolder();
    const std::string rootsFile = "/run/a-file-of-root";
    const std::string rootsText(35, 'r');
    vexa_test::WriteTextFile(rootsFile, rootsText);
    constexpr uid_t kOther = 40001;
    const struct {
      const char* what;
      bool othersFolder;
      std::string problem;
    } cases[] = {
        {"nothing at the name", false,
         "root's folder " + folder +
             " is not there (root removed root's lock files, as an uninstallation does)"},
        {"another user's folder", true,
         "cannot be used: at the name of root's folder " + folder +
             " is a folder of uid 40001, mode 0755, not a folder of root: another user may have "
             "made it, and nothing is written through it. Have root remove it (rm -rf " +
             folder + ") while no program uses the boards; then " + kRootsStep},
    };
    int code = 20;
    for (const auto& entry : cases) {
      const std::string name = name_ + "-" + std::to_string(code);
      const std::string file = vexa_test::ScratchName(name);
      const std::string made = vexa_test::MakeRootLockFiles({name, name + ".value"});
      if (!made.empty()) return Failed(11, made);
      Told told;
      InterProcessLock lock(name.c_str(), true, told.Sink(), InterProcessLock::Keeps::kAValue);
      if (!lock.TryLock(0) || !lock.SetHeldValue(3).empty()) return Failed(code, entry.what);
      lock.Unlock();
      std::filesystem::remove_all(folder);
      if (entry.othersFolder) {
        ForkedChild other([&](ForkedChild::Channel&) {
          return setgroups(0, nullptr) == 0 && setresgid(kOther, kOther, kOther) == 0 &&
                         setresuid(kOther, kOther, kOther) == 0 && mkdir(folder.c_str(), 0755) == 0
                     ? 0
                     : 1;
        });
        if (other.Wait() != 0) return Failed(code + 1, "the other user made no folder");
        if (link(rootsFile.c_str(), (folder + "/" + file + ".value").c_str()) != 0) {
          return Failed(code + 1, "no link");
        }
      }
      if (!lock.TryLock(0)) return Failed(code + 2, entry.what);
      const std::uint64_t found = lock.GetHeldValue();
      const std::string refused = lock.SetHeldValue(2);
      lock.Unlock();
      if (found != 3 || !refused.empty()) {
        return Failed(code + 3, std::string(entry.what) + ": found " + std::to_string(found) +
                                    ", " + refused);
      }
      if (vexa_test::ReadTextFile(rootsFile) != rootsText) {
        return Failed(code + 4, std::string(entry.what) + ": root's file was changed");
      }
      const std::vector<std::string> texts = told.Texts(InterProcessLock::Notice::kValueKeptHere);
      const std::string missing =
          texts.size() != 1
              ? std::to_string(texts.size()) + " records"
              : Missing(
                    texts[0],
                    {"the file that keeps the lock's value " + folder + "/" + file + ".value ",
                     entry.problem, kRootsStep, "Until then this program keeps the lock's value"});
      if (!missing.empty()) return Failed(code + 5, std::string(entry.what) + "\n" + missing);
      if (!lock.TryLock(0)) return Failed(code + 6, entry.what);
      const std::string path = lock.GetObjectPath();
      lock.Unlock();
      if (path != "/run/lock/" + file) return Failed(code + 7, entry.what + (": " + path));
      std::filesystem::remove_all(folder);
      code += 10;
    }
    return 0;
  });
  EXPECT_EQ(0, world.Wait());
}

// A process on a users' file in a view of its own (its own /run/lock, into which root's folder is
// bound, as a container has it) takes root's file at its first take after root's file is made,
// though no process on root's file sees its users' file: it waits for a holder of root's file.
TEST_F(InterProcessLockTest, AProcessOnAUsersFileTakesRootsFileAtItsNextTakeWhateverItsView) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild world([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string folder = vexa_test::RootLockFolder();
    if (mkdir(folder.c_str(), 0755) != 0) return 11;  // root's folder, without the lock's file yet
    int go[2];
    if (pipe(go) != 0) return 12;
    ForkedChild viewed([&](ForkedChild::Channel& channel) {
      // Its own /run/lock, with root's folder bound into it.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          mkdir("/dev/shm/roots", 0755) ||
          mount(folder.c_str(), "/dev/shm/roots", nullptr, MS_BIND, nullptr) ||
          mount("tmpfs", "/run/lock", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=1m") ||
          mkdir(folder.c_str(), 0755) ||
          mount("/dev/shm/roots", folder.c_str(), nullptr, MS_BIND, nullptr)) {
        return 2;
      }
      InterProcessLock lock(name_.c_str(), true);
      if (!lock.TryLock(0)) return 3;
      lock.Unlock();
      if (lock.GetObjectPath() != "/run/lock/" + vexa_test::ScratchName(name_)) return 4;
      channel.Ready();
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) return 5;
      if (lock.TryLock(0)) return 6;  // root's file, which the other process holds
      return lock.GetObjectPath() == folder + "/" + vexa_test::ScratchName(name_) ? 0 : 7;
    });
    if (!viewed.WaitReady(30000)) return Failed(13, std::to_string(viewed.Wait()));
    const std::string made = vexa_test::MakeRootLockFiles({name_});
    if (!made.empty()) return Failed(14, made);
    const auto holder = HolderOf(name_);
    if (!holder->WaitReady(30000)) return 15;
    if (write(go[1], "g", 1) != 1) return 16;
    const int status = viewed.Wait();
    return status == 0 ? 0
                       : Failed(17, "the viewed process answered " + std::to_string(status) +
                                        " (6: it took its users' file)");
  });
  EXPECT_EQ(0, world.Wait());
}

// The file that keeps a lock's value is used only where it cannot lead a process elsewhere: at
// the users' name, a regular file with one name that the process may write; beside root's file,
// root's, which root's installation made. Anything else keeps no process from the lock: the
// process keeps the value to itself, says once which file and why, and changes nothing of what is
// at the name, nor of a file a name leads to.
TEST_F(InterProcessLockTest, AValueFileThatCannotBeUsedLeavesTheValueToTheProcessAndIsToldOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, files of others)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string other = "/run/lock/a-file-of-a-user";
    vexa_test::WriteTextFile(other, std::string(100, 'x'));
    constexpr uid_t kOwner = 40001;
    constexpr uid_t kOpener = 40002;
    if (chown(other.c_str(), kOwner, kOwner) != 0) return 11;
    const struct {
      const char* what;
      std::function<int(const std::string&)> plant;  // at the value's path
      bool roots;                                    // root's lock file, without its value file
      uid_t opener;
      const char* problem;
    } cases[] = {
        {"a link", [&](const std::string& path) { return symlink(other.c_str(), path.c_str()); },
         false, 0, "it is a symbolic link, not a file that keeps a value"},
        {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0666); }, false, 0,
         "it is a FIFO, not a file that keeps a value"},
        {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0777); }, false, 0,
         "it is a folder, not a file that keeps a value"},
        {"a hard link", [&](const std::string& path) { return link(other.c_str(), path.c_str()); },
         false, 0, "it has 2 names: another of them (a hard link) may be another file's"},
        {"a file of another user of mode 0600",
         [&](const std::string& path) {
           vexa_test::WriteTextFile(path, "");
           return chown(path.c_str(), kOwner, kOwner) || chmod(path.c_str(), 0600);
         },
         false, kOpener, "it cannot be opened for reading and writing: Permission denied"},
        {"no file beside root's", [](const std::string&) { return 0; }, true, 0,
         "root's installation did not make it"},
    };
    int code = 20;
    for (const auto& entry : cases) {
      const std::string name = name_ + "-" + std::to_string(code);
      const std::string folder = entry.roots ? vexa_test::RootLockFolder() : "/run/lock";
      const std::string value = folder + "/" + vexa_test::ScratchName(name) + ".value";
      if (entry.roots && !vexa_test::MakeRootLockFiles({name}).empty()) return 12;
      if (entry.plant(value) != 0) return Failed(13, entry.what);
      struct stat planted {};
      if (lstat(value.c_str(), &planted) != 0 && !entry.roots) return 14;
      ForkedChild user([&](ForkedChild::Channel&) {
        if (entry.opener != 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(entry.opener, entry.opener, entry.opener) ||
             setresuid(entry.opener, entry.opener, entry.opener))) {
          return 1;
        }
        Told told;
        InterProcessLock lock(name.c_str(), true, told.Sink(), InterProcessLock::Keeps::kAValue);
        for (std::uint64_t set : {5, 0, 7}) {
          if (!lock.TryLock(0)) return 2;
          const std::uint64_t held = lock.GetHeldValue();
          const bool same = held == (set == 5 ? 0 : set == 0 ? 5 : 0);
          const std::string refused = lock.SetHeldValue(set);
          lock.Unlock();
          if (!same || !refused.empty()) return Failed(3, std::to_string(held) + " " + refused);
        }
        const std::vector<std::string> texts = told.Texts(InterProcessLock::Notice::kValueKeptHere);
        const std::string missing =
            texts.size() != 1
                ? std::to_string(texts.size()) + " records"
                : Missing(texts[0], {"the file that keeps the lock's value " + value, entry.problem,
                                     ". Until then this program keeps the lock's value to itself: "
                                     "the programs that take the lock after it do not learn the "
                                     "value it leaves, nor it theirs"});
        return missing.empty() ? 0 : Failed(4, missing);
      });
      const int status = user.Wait();
      if (status != 0) return Failed(code, entry.what + std::string(": ") + std::to_string(status));
      struct stat after {};
      if (!entry.roots && (lstat(value.c_str(), &after) != 0 || after.st_ino != planted.st_ino ||
                           after.st_size != planted.st_size || after.st_mode != planted.st_mode)) {
        return Failed(code + 1, std::string(entry.what) + ": what was at the name changed");
      }
      if (vexa_test::ReadTextFile(other) != std::string(100, 'x')) {
        return Failed(code + 2, std::string(entry.what) + ": the file it leads to changed");
      }
      code += 10;
    }
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// A process whose users' file is not in /run/lock tells which folder it uses and why, so that a
// split between processes that see the lock folders otherwise can be found from their records.
TEST_F(InterProcessLockTest, AUsersFileOutsideRunLockTellsWhichFolderAndWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const struct {
      const char* what;
      std::function<int()> change;
      const char* reason;
    } cases[] = {
        {"a /run/lock of mode 0755", [] { return chmod("/run/lock", 0755); },
         "/run/lock: owner root (uid 0), mode 0755, not a folder of root where every user may "
         "make files (mode 1777)"},
        {"no /run/lock", [] { return rmdir("/run/lock"); }, "/run/lock: No such file or directory"},
    };
    int code = 20;
    for (const auto& entry : cases) {
      if (entry.change() != 0) return Failed(11, entry.what);
      const std::string name = name_ + "-" + std::to_string(code);
      Told told;
      InterProcessLock lock(name.c_str(), true, told.Sink());
      const std::string path = "/var/tmp/" + vexa_test::ScratchName(name);
      if (lock.GetObjectPath() != path) return Failed(code, lock.GetObjectPath());
      const std::vector<std::string> texts = told.Texts(kUsersOwnFile);
      const std::string missing =
          texts.size() != 1
              ? std::to_string(texts.size()) + " records"
              : Missing(texts[0],
                        {"the lock file is " + path + " of root (uid 0)",
                         std::string(" It is in /var/tmp, as ") + entry.reason +
                             ": a program that sees /run/lock or /var/tmp otherwise (another "
                             "mount namespace, a service with a private /var/tmp) uses another "
                             "file, and does not wait for this one."});
      if (!missing.empty()) return Failed(code + 10, std::string(entry.what) + "\n" + missing);
      ++code;
    }
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// A hold whose users' file lost its name while it was held (its owner removed it, or renamed
// another file over it) did not keep out a process that took the file at the name meanwhile: it
// ends with an error record that says so, and the next take takes the file that the name names
// now, so it waits for that process.
TEST_F(InterProcessLockTest, AHoldWhoseFileLostItsNameEndsWithAnErrorAndTheNextTakeFollowsIt) {
  const struct {
    const char* what;
    std::function<int()> replace;
  } cases[] = {
      {"removed", [&] { return unlink(Path().c_str()); }},
      {"renamed over",
       [&] {
         vexa_test::WriteTextFile(Path("-new"), "");
         return rename(Path("-new").c_str(), Path().c_str());
       }},
  };
  Told told;
  InterProcessLock lock(name_.c_str(), true, told.Sink());
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    ASSERT_TRUE(lock.TryLock(0));
    ASSERT_EQ(0, entry.replace());
    const auto holder = HolderOf(name_);
    ASSERT_TRUE(holder->WaitReady(30000)) << "the other process did not take the new file";
    EXPECT_TRUE(told.Texts(kExclusionLost).empty()) << "told before the hold ended";
    lock.Unlock();
    const std::vector<std::string> lost = told.Texts(kExclusionLost);
    ASSERT_EQ(1u, lost.size());
    EXPECT_EQ("", Missing(lost[0], {"the lock file " + Path() + " of ",
                                    " lost its name while this program held the lock (it was "
                                    "removed, or another file was renamed over it): a program "
                                    "that took the lock meanwhile took another file and did not "
                                    "wait for this one, so exclusion was not kept. The next take "
                                    "takes the file that the name names now.",
                                    kRootsStep}));
    EXPECT_FALSE(lock.TryLock(0)) << "it took the file that lost its name again";
    holder->Kill();
    ASSERT_TRUE(lock.TryLock(0));
    lock.Unlock();
    EXPECT_EQ(1u, told.Texts(kExclusionLost).size()) << "a hold that kept its file told of a loss";
    // The process told of its users' file once, when it first opened it.
    EXPECT_EQ(&entry == cases ? 1u : 0u, told.Texts(kUsersOwnFile).size())
        << "the users' file was told of again when it was opened anew";
    ASSERT_EQ(0, unlink(Path().c_str()));  // the next case begins with a file made anew
    told = Told();
  }
}

// A process follows a /run/lock mounted anew under it: its next take takes the file of the new
// folder, so it waits for a process that holds that.
TEST_F(InterProcessLockTest, ARunLockMountedAnewUnderARunningProcessIsFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own)";
  ForkedChild child([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    InterProcessLock lock(name_.c_str(), true);
    if (!lock.TryLock(0)) return 11;
    lock.Unlock();
    if (mount("tmpfs", "/run/lock", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=1m") != 0) {
      return 12;
    }
    const auto holder = HolderOf(name_);
    if (!holder->WaitReady(30000)) return 13;
    if (lock.TryLock(0)) return Failed(14, "it took the file of the folder mounted over");
    holder->Kill();
    if (!lock.TryLock(0)) return 15;
    if (OtherProcessTakes(name_)) return 16;
    lock.Unlock();
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// The system calls that `work` makes after `setUp`, as a tracer (ptrace) of the child that runs
// both sees them: their numbers in turn. The child marks where `work` begins and ends with a call
// that neither makes (getppid).
std::vector<long> CallsOf(const std::function<bool()>& setUp, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    if (!setUp()) _exit(2);
    syscall(SYS_getppid);
    work();
    syscall(SYS_getppid);
    _exit(0);
  }
  std::vector<long> calls;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return {-1};
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int marks = 0;
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0 ||
        waitpid(child, &status, 0) != child) {
      return {-1};
    }
    if (WIFEXITED(status)) {
      return WEXITSTATUS(status) == 0 && marks == 2 ? calls : std::vector<long>{-2};
    }
    if (!WIFSTOPPED(status)) return {-3};
    signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
    __ptrace_syscall_info info{};
    if (signal != 0 || ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    if (static_cast<long>(info.entry.nr) == SYS_getppid) {
      ++marks;
    } else if (marks == 1) {
      calls.push_back(static_cast<long>(info.entry.nr));
    }
  }
}

// A take and release that nobody contends costs what a mutex of the kernel must: the flock pair,
// a look for other processes' waiters and a look at the lock's name with root's file (also where a
// users' file of before is held shared beside it: that is taken once), with a users' file a look at
// root's path and at the name at the take and one at the name at the release; no change of the
// signal mask, nothing else. A lock that keeps a value reads it with one look more (an fstat of its
// file), and a hold that sets it makes one call more.
TEST_F(InterProcessLockTest, AnUncontendedTakeAndReleaseMakesTheFlockPairAndTheLooksAtTheName) {
  const bool root = geteuid() == 0;
  enum class Files { kRoots, kRootsBesideUsers, kUsers };
  using Keeps = InterProcessLock::Keeps;
  const struct {
    const char* file;
    Files files;
    Keeps keeps;
    bool sets;
    std::vector<long> calls;
  } cases[] = {
      {"root's file",
       Files::kRoots,
       Keeps::kNothing,
       false,
       {__NR_fcntl, __NR_flock, __NR_newfstatat, __NR_flock}},
      {"root's file beside a users' file",
       Files::kRootsBesideUsers,
       Keeps::kNothing,
       false,
       {__NR_fcntl, __NR_flock, __NR_newfstatat, __NR_flock}},
      {"a users' file",
       Files::kUsers,
       Keeps::kNothing,
       false,
       {__NR_fcntl, __NR_flock, __NR_newfstatat, __NR_newfstatat, __NR_newfstatat, __NR_flock}},
      {"root's file keeping a value",
       Files::kRoots,
       Keeps::kAValue,
       false,
       {__NR_fcntl, __NR_flock, __NR_newfstatat, __NR_newfstatat, __NR_flock}},
      {"root's file keeping a value, set",
       Files::kRoots,
       Keeps::kAValue,
       true,
       {__NR_fcntl, __NR_flock, __NR_newfstatat, __NR_ftruncate, __NR_newfstatat, __NR_flock}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.file);
    if (entry.files != Files::kUsers && !root) continue;  // lock folders of its own, root's file
    std::unique_ptr<InterProcessLock> lock;
    std::vector<long> calls = CallsOf(
        [&] {
          if (root && !vexa_test::EnterPrivateLockFolders().empty()) return false;
          if (entry.files == Files::kRootsBesideUsers) {
            InterProcessLock made(name_.c_str(), true);  // makes the users' file
          }
          if (entry.files != Files::kUsers &&
              !vexa_test::MakeRootLockFiles({name_, name_ + ".value"}).empty()) {
            return false;
          }
          lock = std::make_unique<InterProcessLock>(name_.c_str(), true, nullptr, entry.keeps);
          const bool taken = lock->TryLock(0);  // the first take opens the file
          lock->Unlock();
          return taken;
        },
        [&] {
          lock->TryLock(0);
          if (entry.sets) lock->SetHeldValue(lock->GetHeldValue() + 1);
          lock->Unlock();
        });
    // An fstat reaches the kernel as either call (ThreadSanitizer's makes the older one).
    std::replace(calls.begin(), calls.end(), long{__NR_fstat}, long{__NR_newfstatat});
    EXPECT_EQ(entry.calls, calls);
  }
}

constexpr auto kHidingLock = InterProcessLock::Notice::kHidingLock;
constexpr auto kMarksThatDidNotTake = InterProcessLock::Notice::kMarksThatDidNotTake;

// How long a waiter's mark stays fresh after its waiter's last try (WaitersMarks.h), with room for
// a busy machine.
constexpr auto kMarkAgesOut = std::chrono::milliseconds(40);

// Waits (at most 30 s) until the lock file at that path bears a waiter's mark other than those
// whose first bytes are `others`; the mark's first byte, -1 where none came.
long long MarkOtherThan(const std::string& path, const std::vector<long long>& others) {
  const auto start = std::chrono::steady_clock::now();
  while (ElapsedMs(start) < 30000) {
    for (const long long mark : WaitersMarksOn(path)) {
      if (std::find(others.begin(), others.end(), mark) == others.end()) return mark;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// A process that waits for the lock of that name without bound, and holds it, once taken, until
// it is killed: ready once it holds it.
std::unique_ptr<ForkedChild> WaiterFor(const std::string& name) {
  return std::make_unique<ForkedChild>([name](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    InterProcessLock lock(name.c_str(), true);
    lock.Lock();
    channel.Ready();
    pause();
    return 0;
  });
}

// A process that takes and lets go the lock back to back, holding it 10 ms each time (as an
// opening behind PHYs holds a port for its MDIO writes), until it is killed; ready once it holds
// the lock the first time.
std::unique_ptr<ForkedChild> BackToBackHolderOf(const std::string& name) {
  return std::make_unique<ForkedChild>([name](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    InterProcessLock lock(name.c_str(), true);
    for (bool first = true;; first = false) {
      lock.Lock();
      if (first) channel.Ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.Unlock();
    }
    return 0;
  });
}

// Stops the process (SIGSTOP) and waits until it is stopped.
void Stop(int pid) {
  int status = 0;
  ASSERT_EQ(0, kill(pid, SIGSTOP));
  ASSERT_EQ(pid, waitpid(pid, &status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status));
}

// The byte where a waiter marks itself now: 1 + the monotonic clock in milliseconds.
off_t ByteOfTheMoment() {
  return 1 + static_cast<off_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

// What another account keeps on a lock file, which it opens for reading as every user may: read
// locks of its open file description (F_OFD_SETLK) or of its process (F_SETLK) on ranges of it,
// `start` counted from the byte where a waiter marks itself at the moment they are placed where
// `fromTheMoment` or `followTheClock`, and, where `followTheClock`, moved every millisecond to that
// byte of the moment (as a waiter moves its mark).
struct RangeLock {
  off_t start;
  off_t length;  // 0: to the end
};
struct OthersLocks {
  const char* what;
  int command;
  std::vector<RangeLock> ranges;
  bool fromTheMoment;
  bool followTheClock;
};

// A process of another account (uid 40002, where this test runs as root) that keeps those locks on
// the lock file at that path until it is killed; ready once it holds them.
std::unique_ptr<ForkedChild> AnotherAccountKeeps(const std::string& path,
                                                 const OthersLocks& locks) {
  return std::make_unique<ForkedChild>([=](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    constexpr uid_t kOther = 40002;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
                           setresuid(kOther, kOther, kOther) != 0)) {
      return 1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto lock = [&](short type, off_t start, off_t length) {
      struct flock bytes {};
      bytes.l_type = type;
      bytes.l_whence = SEEK_SET;
      bytes.l_start = start;
      bytes.l_len = length;
      return fcntl(fd, locks.command, &bytes) == 0;
    };
    const off_t base = locks.fromTheMoment || locks.followTheClock ? ByteOfTheMoment() : 0;
    for (const RangeLock& range : locks.ranges) {
      if (fd < 0 || !lock(F_RDLCK, base + range.start, range.length)) return 2;
    }
    channel.Ready();
    for (off_t at = base; locks.followTheClock;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const off_t now = ByteOfTheMoment();
      if (now == at) continue;
      // The new ranges first, then the old ones that are none of them.
      for (const RangeLock& range : locks.ranges) {
        if (!lock(F_RDLCK, now + range.start, range.length)) return 3;
      }
      for (const RangeLock& range : locks.ranges) {
        const off_t old = at + range.start;
        const bool kept =
            std::any_of(locks.ranges.begin(), locks.ranges.end(),
                        [&](const RangeLock& again) { return now + again.start == old; });
        if (!kept && !lock(F_UNLCK, old, range.length)) return 3;
      }
      at = now;
    }
    pause();
    return 0;
  });
}

// Nine one-byte read locks, on every `step`th byte from `from` on (apart, so that the kernel keeps
// them apart).
std::vector<RangeLock> NineBytes(off_t from, off_t step = 2) {
  std::vector<RangeLock> bytes;
  for (off_t byte = 0; byte < 9; ++byte) bytes.push_back({from + step * byte, 1});
  return bytes;
}

// What another account may keep on a lock file beside a process that waits and one that holds.
const OthersLocks kKept[] = {
    {"nothing", F_OFD_SETLK, {}, false, false},
    {"a read lock of its open file over the whole file", F_OFD_SETLK, {{0, 0}}, false, false},
    {"a read lock of its process over the whole file", F_SETLK, {{0, 0}}, false, false},
    {"nine one-byte read locks of its open file", F_OFD_SETLK, NineBytes(1), false, false},
    {"a read lock of its open file from the byte of the moment to the end",
     F_OFD_SETLK,
     {{0, 0}},
     true,
     false},
    {"a one-byte read lock of its process on the byte of each moment",
     F_SETLK,
     {{0, 1}},
     false,
     true},
};

// A waiter of another process takes the lock at its holder's next release, though the holder
// takes it again at once: a wait of a few holds succeeds every time (the bound leaves room for a
// busy machine that keeps the waiter from its tries for a while; a lock that let the holder take
// it again first would keep the waiter out all that time), whatever another account
// keeps on the lock file, placed before either opened it (so that the kernel tells its lock before
// theirs): nothing, a read lock over the whole file (which hides the waiter's mark from the
// holder's test of the file), nine one-byte read locks, one that the kernel tells as a waiter's
// mark is told (a lock of its process, moved onto the byte of each moment).
TEST_F(InterProcessLockTest, AProcessThatWaitsTakesTheLockAtItsHoldersNextRelease) {
  int index = 0;
  for (const OthersLocks& kept : kKept) {
    SCOPED_TRACE(kept.what);
    const std::string name = name_ + "-" + std::to_string(index++);
    { InterProcessLock made(name.c_str(), true); }  // the users' file
    const auto other = AnotherAccountKeeps(Path(name.substr(name_.size())), kept);
    ASSERT_TRUE(other->WaitReady(30000)) << other->Wait();
    const auto holder = BackToBackHolderOf(name);
    ASSERT_TRUE(holder->WaitReady(30000));
    InterProcessLock lock(name.c_str(), true);
    constexpr int kTakes = 40;
    int taken = 0;
    std::uint64_t longest = 0;
    for (int take = 0; take < kTakes; ++take) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));  // the holder takes it again
      const auto start = std::chrono::steady_clock::now();
      if (lock.TryLock(1000)) {
        ++taken;
        lock.Unlock();
      }
      longest = std::max(longest, ElapsedMs(start));
    }
    EXPECT_EQ(kTakes, taken) << "longest wait " << longest << " ms";
    EXPECT_FALSE(holder->Ended()) << "the holder kept taking the lock";
  }
}

// What another process leaves or keeps on the lock file costs a later process's takes nothing once
// the moment has passed its bytes, and nothing of it is remembered: a waiter stopped in its wait
// (SIGSTOP, as a debugger stops it) costs at most one take that comes within the 20 ms of its last
// try a wait behind it (a take that does not wait, TryLock(0), finds the lock free then and leaves
// it), and what another account keeps there costs no take anything, wherever it lies and however
// many there are; one record names a read lock over the bytes where waiters mark themselves, which
// a take reads /proc/locks to see beneath (a lock of the process too, which no waiter's mark is,
// though it moves as one). A read lock that another account keeps moving onto the
// byte of each moment, as a waiter moves its mark, costs each take that meets it a wait of 20 ms
// with the lock free, and one record names it.
TEST_F(InterProcessLockTest, WhatOthersLeaveOrKeepOnTheFileCostsATakeNothingOnceItsMomentPassed) {
  const struct {
    OthersLocks kept;  // by another account; nothing: a waiter stopped in its wait
    int behind;        // takes that go behind it, at most
    std::string record;
    std::string told;
  } cases[] = {
      {{"a waiter stopped in its wait", F_OFD_SETLK, {}, false, false}, 1, "", ""},
      {kKept[1], 0, "0 to the end, held by a process that /proc/locks does not name",
       "reads /proc/locks"},
      {kKept[2], 0, "0 to the end, held by process ", "reads /proc/locks"},
      {kKept[3], 0, "", ""},
      // It moves every millisecond: the record may find it gone from the bytes it names.
      {kKept[5], 0, "held by ", "reads /proc/locks"},
      {{"nine one-byte read locks of its open file on the bytes of the last moments", F_OFD_SETLK,
        NineBytes(-17), true, false},
       1,
       "",
       ""},
      // Fresh for 34 ms ahead of each move, so that a busy machine that holds up its moves for
      // less does not let them age.
      {{"nine one-byte read locks of its open file on bytes ahead of each moment", F_OFD_SETLK,
        NineBytes(2, 4), false, true},
       10,
       "",
       ""},
  };
  constexpr int kTakes = 10;
  int index = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.kept.what);
    const std::string name = name_ + "-" + std::to_string(index++);
    const std::string path = Path(name.substr(name_.size()));
    Told told;
    auto lock = std::make_unique<InterProcessLock>(name.c_str(), true, told.Sink());
    std::unique_ptr<ForkedChild> other;
    if (entry.kept.ranges.empty()) {
      auto holder = HolderOf(name);
      ASSERT_TRUE(holder->WaitReady(30000));
      other = WaiterFor(name);
      ASSERT_LT(0, MarkOtherThan(path, {})) << "the waiter did not mark itself";
      Stop(other->Pid());
      if (HasFatalFailure()) return;
      holder->Kill();
    } else {
      other = AnotherAccountKeeps(path, entry.kept);
      ASSERT_TRUE(other->WaitReady(30000)) << other->Wait();
    }
    int behind = 0;
    for (int take = 0; take < kTakes; ++take) {
      if (!lock->TryLock(0)) {
        ++behind;
        ASSERT_TRUE(lock->TryLock(1000)) << "the free lock was not kept behind the mark";
      }
      lock->Unlock();
    }
    EXPECT_GE(entry.behind, behind);
    // Read locks of an open file that move onto the bytes of each moment look like marks.
    const bool lookalike = entry.kept.command == F_OFD_SETLK && entry.kept.followTheClock;
    // Nothing of it is remembered: a process that meets it only now costs no more.
    std::this_thread::sleep_for(kMarkAgesOut);
    EXPECT_TRUE(OtherProcessTakes(name) || lookalike)
        << "a later process went behind what the moment passed";
    const std::vector<std::string> hiding = told.Texts(kHidingLock);
    if (entry.record.empty()) {
      EXPECT_TRUE(hiding.empty()) << hiding[0];
    } else {
      ASSERT_EQ(1u, hiding.size());
      EXPECT_EQ("",
                Missing(hiding[0], {"the lock file " + path + " has a lock on bytes ", entry.record,
                                    "it is no waiting program's mark", entry.told}));
    }
    const std::vector<std::string> didNotTake = told.Texts(kMarksThatDidNotTake);
    if (lookalike) {
      ASSERT_EQ(1u, didNotTake.size());
      EXPECT_EQ("", Missing(didNotTake[0], {"the lock file " + path +
                                                " stayed free for 20 ms while marks of waiting "
                                                "programs were fresh on it: a read lock on bytes ",
                                            "Each take that meets such marks waits those 20 ms"}));
    } else {
      EXPECT_TRUE(didNotTake.empty()) << didNotTake[0];
    }
    other->Kill();
  }
}

// Lets go the lock, which this process holds, and tries to take it again at once, until the
// waiter (a process that waits for it, marked on the lock file at that path) takes it, at most
// three times: true once the waiter holds it. Each release comes right after the waiter moved its
// mark, so that it is fresh: a waiter that a busy machine keeps from its tries for the 20 ms a mark
// stays fresh is passed over as a stopped one.
bool TakenByTheWaiterAtARelease(InterProcessLock& lock, ForkedChild& waiter,
                                const std::string& path) {
  for (int release = 0; release < 3; ++release) {
    if (MarkOtherThan(path, WaitersMarksOn(path)) < 0) return false;
    lock.Unlock();
    if (!lock.TryLock(0)) return waiter.WaitReady(30000);
  }
  return false;
}

// A waiter stopped in its wait hides no other waiter, and is waited for again once it runs: once
// its mark is no longer fresh, a take passes over it; a process that comes to wait while the lock
// is held marks itself and takes the lock at the holder's next release, though the holder takes it
// again at once; and once the stopped waiter runs again, it marks the byte of that moment and takes
// the lock at the holder's next release too. So also beside another account's read lock over the
// whole file, which hides both marks from the holder's test of the file.
TEST_F(InterProcessLockTest, AStoppedWaiterHidesNoWaiterAndIsWaitedForOnceItRuns) {
  int index = 0;
  for (const OthersLocks& kept : {kKept[0], kKept[1]}) {
    SCOPED_TRACE(kept.what);
    const std::string name = name_ + "-" + std::to_string(index++);
    const std::string path = Path(name.substr(name_.size()));
    { InterProcessLock made(name.c_str(), true); }  // the users' file
    const auto other = AnotherAccountKeeps(path, kept);
    ASSERT_TRUE(other->WaitReady(30000)) << other->Wait();
    InterProcessLock lock(name.c_str(), true);
    auto holder = HolderOf(name);
    ASSERT_TRUE(holder->WaitReady(30000));
    const auto stopped = WaiterFor(name);
    ASSERT_LT(0, MarkOtherThan(path, {})) << "the waiter did not mark itself";
    Stop(stopped->Pid());
    if (HasFatalFailure()) return;
    // A process that waits once told to.
    int go[2];
    ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
    const auto beside = std::make_unique<ForkedChild>([&](ForkedChild::Channel& channel) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      InterProcessLock its(name.c_str(), true);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) return 1;
      its.Lock();
      channel.Ready();
      pause();
      return 0;
    });
    holder->Kill();
    std::this_thread::sleep_for(kMarkAgesOut);
    ASSERT_TRUE(lock.TryLock(0)) << "a take went behind the stopped waiter";

    ASSERT_EQ(1, write(go[1], "g", 1));
    // The waiter beside marks the byte of its moment, after the stopped waiter's (which holds two
    // where it was stopped as it moved its mark).
    const std::vector<long long> stoppedAt = WaitersMarksOn(path);
    const long long besideAt = MarkOtherThan(path, stoppedAt);
    ASSERT_LT(0, besideAt) << "the waiter beside did not mark itself";
    EXPECT_TRUE(TakenByTheWaiterAtARelease(lock, *beside, path))
        << "the holder took the lock again before the waiter beside, release after release";
    beside->Kill();
    ASSERT_TRUE(lock.TryLock(0)) << "the stopped waiter was gone behind again";

    ASSERT_EQ(0, kill(stopped->Pid(), SIGCONT));
    EXPECT_LT(0, MarkOtherThan(path, stoppedAt)) << "the waiter did not mark itself anew";
    EXPECT_TRUE(TakenByTheWaiterAtARelease(lock, *stopped, path))
        << "the holder took the lock again before the waiter, release after release";
    close(go[0]);
    close(go[1]);
  }
}
