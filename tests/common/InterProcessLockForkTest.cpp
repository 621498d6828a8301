// Forks while another thread makes the process's first lock, or ends a lock object that holds
// the lock: each child takes a lock of its own at once, whatever that thread was doing. The
// program replaces the allocation functions, the registration of fork handlers (pthread_atfork)
// and close, so that a thread marked to stop waits at its n-th call of them while the main thread
// forks: a fork forced into each step of a first lock that allocates or readies fork handling,
// where a first use guarded by a once-flag (a function-local static, a lock table made at first
// use) would hold its guard, and into each close of a lock file; likewise while a thread makes and
// takes a users' hold (InterProcessUse).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/templates/platform/InterProcessUse.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/PrivateLockFolders.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace {

// The thread whose calls are counted (its kernel id), 0: none.
std::atomic<pid_t> countedThread{0};
// Its calls so far, and the one (from 0) at which it stops until told to go on; -1: none.
std::atomic<int> calls{0};
std::atomic<int> stopAt{-1};
std::atomic<bool> stopped{false};
std::atomic<bool> goOn{false};

// An allocation, a registration of fork handlers or a close by the counted thread.
void CountCall() {
  const pid_t counted = countedThread.load();
  if (counted == 0 || counted != gettid()) return;
  if (calls.fetch_add(1) != stopAt.load()) return;
  stopped = true;
  while (!goOn) std::this_thread::yield();
}

}  // namespace

// Not inlined: the compiler would take the free of a block from a replaced operator new for a
// mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  CountCall();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

// What glibc's pthread_atfork calls (its pthread_atfork is linked into each program and library
// from libc_nonshared.a, so the program's own takes its place for the code linked into it).
extern "C" void* __dso_handle;
extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* dso);

extern "C" int pthread_atfork(void (*prepare)(), void (*parent)(), void (*child)()) {
  CountCall();
  return __register_atfork(prepare, parent, child, __dso_handle);
}

namespace {

// The close that the program's own takes the place of (a sanitizer's, else the C library's),
// found as the program is loaded.
using CloseFunction = int (*)(int);
const auto nextClose = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));

}  // namespace

extern "C" int close(int fd) {
  CountCall();
  return nextClose != nullptr ? nextClose(fd) : static_cast<int>(syscall(SYS_close, fd));
}

namespace {

using vexa::templates::platform::InterProcessLock;
using vexa::templates::platform::InterProcessUse;

constexpr char kLockName[] = "lock-fork";
constexpr char kUseName[] = "use-fork";
constexpr const char* kStopVariable = "VEXA_FORK_TEST_STOP_AT";
constexpr const char* kNotReachedVariable = "VEXA_FORK_TEST_NOT_REACHED";
constexpr int kChildFailed = 3;

// The process's first lock, on the calling thread, its calls counted: the lock, held, or null
// where it was not taken within moments (a forked child may hold it for a moment).
InterProcessLock* FirstLock() {
  countedThread = gettid();
  auto* lock = new InterProcessLock(kLockName, true);
  if (!lock->TryLock(5000)) {
    delete lock;
    lock = nullptr;
  }
  countedThread = 0;
  return lock;
}

// A fork's child's own first lock of the name, taken within moments: 0, else kChildFailed.
int OwnFirstLock() {
  try {
    InterProcessLock lock(kLockName, true);
    if (!lock.TryLock(5000)) return kChildFailed;
    lock.Unlock();
    return 0;
  } catch (...) {
    return kChildFailed;
  }
}

// The child's exit status; -1 where it did not end within the bound (it was killed then).
int WaitForChild(pid_t child) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads what fits into `data` from the pipe within the bound; false where it did not come.
template <typename Data>
bool ReadWithin(int fd, Data* data) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 20000) == 1 && read(fd, data, sizeof *data) == sizeof *data;
}

// What the thread of ForkAtCall does: makes the process's first lock and ends holding it, or
// takes it and ends the lock object while it holds the lock (only that counted), or makes a
// users' hold and takes it shared, or ends such a hold's object while it holds it (only that
// counted).
enum class ThreadEnd { kHolding, kObjectEnded, kUseShared, kUseEnded };

// In a process H of its own, a thread makes H's first lock (or ends its object, or makes and takes
// a users' hold: `end`) and stops
// at its call `at` (from 0); there H's main thread forks a child, which takes its own first lock
// at once, says so and lives on, while the thread goes on, and H ends: the lock is free then,
// though the child lives (it keeps no copy of H's lock file), and so is the users' file
// `usersFile` that H held shared beside root's file, where given. Where the thread makes fewer
// calls, `notReached` is made instead.
void ForkAtCall(int at, const std::string& notReached, ThreadEnd end = ThreadEnd::kHolding,
                const std::string& usersFile = "") {
  constexpr int kNotReached = 4;
  int childPid[2];
  int childTook[2];
  ASSERT_EQ(0, pipe(childPid));
  ASSERT_EQ(0, pipe(childTook));
  const pid_t holder = fork();
  if (holder == 0) {
    stopAt = at;
    std::atomic<bool> finished{false};
    bool taken = false;
    std::thread first([&] {
      if (end == ThreadEnd::kHolding) {
        taken = FirstLock() != nullptr;
      } else if (end == ThreadEnd::kUseShared) {
        countedThread = gettid();
        taken = (new InterProcessUse(kUseName))->Share(0);  // held until the process ends
        countedThread = 0;
      } else if (end == ThreadEnd::kUseEnded) {
        auto* use = new InterProcessUse(kUseName);
        taken = use->Share(0);
        countedThread = gettid();
        delete use;
        countedThread = 0;
      } else {
        auto* lock = new InterProcessLock(kLockName, true);
        taken = lock->TryLock(5000);
        countedThread = gettid();
        delete lock;
        countedThread = 0;
      }
      finished = true;
    });
    while (!stopped && !finished) std::this_thread::yield();
    if (!stopped) {
      first.join();
      _exit(kNotReached);
    }
    const pid_t child = fork();
    if (child == 0) {
      const int took = OwnFirstLock();
      if (write(childTook[1], &took, sizeof took) != sizeof took) _exit(2);
      pause();
      _exit(0);
    }
    if (write(childPid[1], &child, sizeof child) != sizeof child) _exit(2);
    goOn = true;
    first.join();
    _exit(taken ? 0 : kChildFailed);
  }
  // Only H and its child write: a pipe whose writers all ended reads as ended at once.
  close(childPid[1]);
  close(childTook[1]);
  pid_t child = -1;
  int took = -1;
  const bool forked = ReadWithin(childPid[0], &child);
  const bool answered = forked && ReadWithin(childTook[0], &took);
  const int holderEnd = WaitForChild(holder);
  if (holderEnd == kNotReached) {
    vexa_test::WriteTextFile(notReached, "");
  } else {
    EXPECT_TRUE(answered && took == 0) << "the child's own first lock failed or hangs";
    EXPECT_EQ(0, holderEnd) << "the thread did not take the lock";
    if (!usersFile.empty()) {
      const int users = open(usersFile.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(0, flock(users, LOCK_EX | LOCK_NB))
          << "the child keeps its parent's shared lock on the users' file";
      close(users);
    }
    if (end == ThreadEnd::kUseShared || end == ThreadEnd::kUseEnded) {
      InterProcessUse use(kUseName);
      EXPECT_TRUE(use.TakeAlone()) << "the child keeps the users' hold of its parent";
    } else {
      InterProcessLock lock(kLockName, true);
      EXPECT_TRUE(lock.TryLock(0)) << "the child keeps the lock of its parent";
      lock.Unlock();
    }
  }
  if (forked) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  for (const int fd : {childPid[0], childTook[0]}) close(fd);
}

// Forks at each call of ForkAtCall's thread in turn, from the first, each in a fresh process that
// `prepare` readies first, until a run's thread ends before the call (or `calls` ran); answers how
// many calls were forked at. A failure in a run ends the loop.
int ForkAtEachCall(int calls, ThreadEnd end, const std::string& usersFile = "",
                   void (*prepare)() = nullptr) {
  const vexa_test::TemporaryFolder folder("lock-fork");
  const std::string notReached = folder / "not-reached";
  int at = 0;
  for (; at < calls && !std::filesystem::exists(notReached); ++at) {
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [&] {
          if (prepare != nullptr) prepare();
          if (::testing::Test::HasFatalFailure()) return;
          ForkAtCall(std::atoi(std::getenv(kStopVariable)), std::getenv(kNotReachedVariable), end,
                     usersFile);
        },
        {{{kStopVariable, std::to_string(at)}, {kNotReachedVariable, notReached}}, {}, 60}))
        << "fork at call " << at;
    if (::testing::Test::HasFailure()) break;
  }
  return at;
}

// Forced: a fork at each allocation, fork-handler registration or close of a thread's first lock,
// each in a fresh process; every child's own first lock is taken at once, and no child keeps its
// parent's lock.
TEST(InterProcessLockFork, AForkAtEachCallOfAThreadsFirstLockLeavesTheChildItsOwnLock) {
  const int at = ForkAtEachCall(200, ThreadEnd::kHolding);
  if (!HasFailure()) {
    EXPECT_LT(1, at) << "the first lock allocates nothing: no fork fell inside it";
  }
}

// Forced likewise at each call of a lock object that ends while its thread holds the lock: no
// child keeps a copy of the lock file that holds the lock (the lock is let go before the file is
// closed).
TEST(InterProcessLockFork, AForkAtEachCallOfAnObjectEndingWhileHeldLeavesNoChildTheLock) {
  const int at = ForkAtEachCall(20, ThreadEnd::kObjectEnded);
  if (!HasFailure()) {
    EXPECT_LT(1, at) << "the object's end closes nothing: no fork fell inside it";
  }
}

// Likewise for an object on root's lock file beside a users' file of before, which it holds shared
// (root only: lock folders of its own): no child keeps that shared lock either.
TEST(InterProcessLockFork,
     AForkAtEachCallOfAnObjectOnRootsFileEndingWhileHeldLeavesNoChildItsLocks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  const int at = ForkAtEachCall(20, ThreadEnd::kObjectEnded,
                                "/run/lock/" + vexa_test::ScratchName(kLockName), [] {
                                  ASSERT_EQ("", vexa_test::EnterPrivateLockFolders());
                                  {
                                    InterProcessLock made(kLockName, true);
                                  }  // the users' file of before
                                  ASSERT_EQ("", vexa_test::MakeRootLockFiles({kLockName}));
                                });
  if (!HasFailure()) {
    EXPECT_LT(2, at) << "the object's end closes no users' file: no fork fell there";
  }
}

// Forced likewise at each call of a thread that makes a users' hold and takes it: no child keeps a
// copy of its file that would keep the hold once the process that took it has ended.
TEST(InterProcessLockFork, AForkAtEachCallOfAUsersHoldBeingMadeLeavesNoChildTheHold) {
  const int at = ForkAtEachCall(200, ThreadEnd::kUseShared);
  if (!HasFailure()) {
    EXPECT_LT(1, at) << "the users' hold allocates nothing: no fork fell inside it";
  }
}

// And at each call of a users' hold's object that ends while it holds the hold: no child keeps a
// copy of its file that holds it (the hold is let go before the file is closed).
TEST(InterProcessLockFork, AForkAtEachCallOfAUsersHoldEndingWhileHeldLeavesNoChildTheHold) {
  const int at = ForkAtEachCall(20, ThreadEnd::kUseEnded);
  if (!HasFailure()) {
    EXPECT_LT(0, at) << "the object's end closes nothing: no fork fell inside it";
  }
}

// By chance: in fresh processes, the main thread forks children back to back while another
// thread makes the process's first lock; every child takes its own lock at once.
TEST(InterProcessLockFork, ForksDuringAThreadsFirstLockLeaveEachChildItsOwnLock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep their locks across a fork: a child forked while "
                  "another thread was inside malloc waits in its own malloc for ever, whatever the "
                  "lock does (the forced test stops that thread outside the allocator); a "
                  "build without sanitizers runs this test: make bench builds it in "
                  "build-release/, where ctest -R common_interprocess_lock_fork_test runs it";
#endif
  constexpr int kProcesses = 50;
  constexpr int kChildren = 8;
  for (int run = 0; run < kProcesses; ++run) {
    EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
      std::atomic<bool> starting{false};
      std::atomic<bool> forked{false};
      std::thread first([&] {
        starting = true;
        delete FirstLock();  // taken, and let go with the object
        // Lives on until the last fork, as a thread of a process that goes on does.
        while (!forked) std::this_thread::yield();
      });
      while (!starting) {
      }
      pid_t children[kChildren];
      for (pid_t& child : children) {
        child = fork();
        if (child == 0) _exit(OwnFirstLock());
      }
      forked = true;
      first.join();
      for (const pid_t child : children) {
        ASSERT_LT(0, child);
        EXPECT_EQ(0, WaitForChild(child)) << "a child's own first lock failed or hangs";
      }
    })) << "run "
        << run;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
