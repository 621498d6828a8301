// Saves and loads in a process that forks while its threads save and load: a child saves and
// loads on its own, whatever the parent's threads were doing at the fork (it finds no turn of a
// file held and no lock of the library taken by a thread that it does not have), and it holds no
// lock of the parent's saves and loads through the descriptors it inherited, so the parent's next
// save takes its lock at once while the child lives. Files with one name (replaced) and with a
// second name (written in place, under a write lock).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "InPlaceSupport.h"
#include "filesave/SaveSteps.h"
#include "filesave/WaitClock.h"
#include "vexa_test/InstallTree.h"

namespace {

using grabmono_config_test::Load;
using grabmono_config_test::Save;
using grabmono_config_test::SavedFile;
using Clock = std::chrono::steady_clock;

// What a child answers: both of its saves and loads answered 0.
constexpr int kChildSavedAndLoaded = 0;
constexpr int kChildFailed = 1;
// Far beyond what a child's saves and loads take, and far below the minute a save waits for a
// lock that stays: a child still running then hangs.
constexpr auto kChildBound = std::chrono::seconds(30);

// Waits for the child `pid` to end within kChildBound; its exit status, or -1 where it ended
// otherwise or was killed for hanging.
int WaitForChild(pid_t pid) {
  const Clock::time_point deadline = Clock::now() + kChildBound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child: saves each file (`lines` lines of 'c') and loads it.
int SaveAndLoadInChild(const std::vector<std::string>& paths, int lines) {
  for (const std::string& path : paths) {
    if (Save(path, lines, 'c') != 0 || Load(path) != 0) return kChildFailed;
  }
  return kChildSavedAndLoaded;
}

// The parent's save, timed: 0 within a few seconds, where a lock that a child kept would hold
// it for the minute a save waits.
void ExpectSavedAtOnce(const std::string& path) {
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(0, Save(path, 3, 'p'));
  EXPECT_GT(std::chrono::seconds(10), Clock::now() - start);
}

// Two threads save each file over and over, with texts of two lengths, and a third loads each,
// while the main thread forks children that save and load the same files. Every child ends with
// its saves and loads answered 0; afterwards every file loads as one whole text; and while a last
// child, forked the same way, still lives, the parent's next save of each file answers 0 at once.
TEST(ConfigFileFork, ChildrenForkedWhileThreadsSaveAndLoadSaveAndLoadOnTheirOwn) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC 12's AddressSanitizer holds none of its allocator's locks across fork: a child forked
  // while another thread allocates may wait for ever on the sanitizer's own lock. ThreadSanitizer
  // runs this test.
  GTEST_SKIP() << "the address sanitizer's allocator is not held across fork";
#endif
  const vexa_test::TemporaryFolder folder("grabmono-fork");
  const SavedFile replaced(folder / "replaced", 2, false);
  const SavedFile inPlace(folder / "in-place", 2, true);
  const std::vector<std::string> paths{replaced.path(), inPlace.path()};
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const char pad : {'a', 'b'}) {
    threads.emplace_back([&, pad] {
      for (int round = 0; !stop; ++round) {
        for (const std::string& path : paths) {
          if (Save(path, round % 2 == 0 ? 2 : 5, pad) != 0) ++failures;
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      for (const std::string& path : paths) {
        if (Load(path) != 0) ++failures;
      }
    }
  });
  constexpr int kChildren = 40;
  for (int child = 0; child < kChildren; ++child) {
    const pid_t pid = fork();
    ASSERT_LE(0, pid);
    if (pid == 0) _exit(SaveAndLoadInChild(paths, 4));
    const int answered = WaitForChild(pid);
    EXPECT_EQ(kChildSavedAndLoaded, answered) << "child " << child;
    if (answered != kChildSavedAndLoaded) break;
  }
  // The last child stays until the parent has saved again.
  int release[2];
  ASSERT_EQ(0, pipe(release));
  const pid_t lasting = fork();
  ASSERT_LE(0, lasting);
  if (lasting == 0) {
    ::close(release[1]);
    char byte = 0;
    while (::read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  ::close(release[0]);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  for (const std::string& path : paths) {
    EXPECT_EQ(0, Load(path)) << path;
    ExpectSavedAtOnce(path);
  }
  ::close(release[1]);
  EXPECT_EQ(0, WaitForChild(lasting));
}

// The same, made certain: the main thread forks while another thread's save in place holds the
// file's lock and its turn. The child's save and load of that file end (once the parent's save
// lets go), and while the child lives the parent's next save takes the lock at once: the waits
// run on a clock of the test's on which each pause takes a second, so that a lock the child kept
// would refuse the save (-5001) in moments.
TEST(ConfigFileFork, AChildForkedWhileASaveHoldsItsLockNeitherWaitsForItsTurnNorKeepsTheLock) {
  const vexa_test::TemporaryFolder folder("grabmono-fork-locked");
  const SavedFile file(folder / "in-place", 2, true);
  const pid_t parent = getpid();
  std::promise<void> locked;
  std::promise<void> released;
  std::shared_future<void> go = released.get_future().share();
  filesave::SetSaveStepHook([&, go](filesave::SaveStep step) {
    if (step != filesave::SaveStep::kInPlaceLocked || getpid() != parent) return;
    locked.set_value();
    go.wait();
  });
  std::thread saver([&] { EXPECT_EQ(0, Save(file.path(), 5, 'a')); });
  locked.get_future().wait();
  filesave::SetSaveStepHook(nullptr);

  int answer[2];
  int release[2];
  ASSERT_EQ(0, pipe(answer));
  ASSERT_EQ(0, pipe(release));
  const pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    ::close(answer[0]);
    ::close(release[1]);
    const char result = static_cast<char>(SaveAndLoadInChild({file.path()}, 4));
    if (::write(answer[1], &result, 1) != 1) _exit(2);
    char byte = 0;
    while (::read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  ::close(answer[1]);
  ::close(release[0]);
  released.set_value();
  saver.join();
  pollfd answered{answer[0], POLLIN, 0};
  char result = kChildFailed;
  if (poll(&answered, 1, 30000) == 1) {
    EXPECT_EQ(1, ::read(answer[0], &result, 1));
  }
  EXPECT_EQ(kChildSavedAndLoaded, result) << "the child's save or load failed or hangs";

  std::atomic<std::uint64_t> now{0};
  filesave::SetWaitClock({[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
  ExpectSavedAtOnce(file.path());
  filesave::SetWaitClock({});
  EXPECT_EQ(0, Load(file.path()));
  ::close(release[1]);
  ::close(answer[0]);
  EXPECT_EQ(0, WaitForChild(child));
}

}  // namespace
