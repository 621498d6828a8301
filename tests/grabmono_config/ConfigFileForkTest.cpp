// Saves and loads in a process that forks: a fork never waits for the save (not for another
// thread, not for the forking thread itself in a signal handler, not for a file system), and a
// child saves and loads on its own, whatever the parent's threads were doing at the fork (it finds
// no turn of a file held and nothing of the library half made by a thread that it does not have),
// and it holds no lock of the parent's saves and loads through the descriptors it inherited, so
// the parent's next save takes its lock at once while the child lives. Files with one name
// (replaced) and with a second name (written in place, under a write lock).
//
// The other threads of a forking process are held where they cannot be inside the allocator at
// the fork (at a step of a save, in a wait of the file system, between saves, or allocating
// nothing): the sanitizers' allocators of GCC 12 hold none of their locks across fork, so a child
// of a thread that was allocating may wait for ever in the sanitizer itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InPlaceSupport.h"
#include "filesave/BoundedFileRead.h"
#include "filesave/SaveSteps.h"
#include "filesave/WaitClock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using filesave::SaveStep;
using grabmono_config_test::Answered;
using grabmono_config_test::kAnsweredZero;
using grabmono_config_test::Load;
using grabmono_config_test::Save;
using grabmono_config_test::SavedFile;
using Clock = std::chrono::steady_clock;

// What a child answers: all its saves and loads answered 0.
constexpr int kChildSavedAndLoaded = 0;
constexpr int kChildFailed = 1;
// Far beyond what a child's saves and loads take, and far below the minute a save waits for a
// lock that stays: a child still running then hangs.
constexpr auto kChildBound = std::chrono::seconds(30);

// Waits for the child `pid` (or, with `group`, its process group) to end within `bound`; its exit
// status, or -1 where it ended otherwise or was killed for hanging.
int WaitForChild(pid_t pid, Clock::duration bound = kChildBound, bool group = false) {
  const Clock::time_point deadline = Clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(group ? -pid : pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child: lives, holding what it inherited, until the other end of `release` is closed.
[[noreturn]] void LiveUntilReleased(int release) {
  char byte = 0;
  while (::read(release, &byte, 1) > 0) {
  }
  _exit(0);
}

// In a child: saves each file (`lines` lines of 'c') and loads it.
int SaveAndLoadInChild(const std::vector<std::string>& paths, int lines) {
  for (const std::string& path : paths) {
    if (Save(path, lines, 'c') != 0 || Load(path) != 0) return kChildFailed;
  }
  return kChildSavedAndLoaded;
}

// The parent's save on a clock of the test's on which each pause takes a second: a lock that a
// child kept would refuse the save (-5001) in moments.
void ExpectSavedAtOnce(const std::string& path) {
  std::atomic<std::uint64_t> now{0};
  filesave::SetWaitClock({[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
  EXPECT_EQ(0, Save(path, 3, 'p'));
  filesave::SetWaitClock({});
}

// A save of `path` on a thread of its own, held at the first `step` it passes in this process
// until released: it then holds what a save holds at that step (its descriptors, its turns, the
// file's lock where it took one).
class HeldSave {
 public:
  HeldSave(const std::string& path, SaveStep step) : parent_(getpid()) {
    std::shared_future<void> go = released_.get_future().share();
    filesave::SetSaveStepHook([this, step, go](SaveStep passed) {
      if (passed != step || getpid() != parent_ || reached_.exchange(true)) return;
      held_.set_value();
      go.wait();
    });
    saver_ = std::thread([this, path] {
      answer_ = Save(path, 5, 'a');
      if (!reached_.exchange(true)) held_.set_value();
    });
    held_.get_future().wait();
    filesave::SetSaveStepHook(nullptr);
  }
  ~HeldSave() { release(); }

  // Lets the save go on and waits for its end; its answer.
  std::int32_t release() {
    if (saver_.joinable()) {
      released_.set_value();
      saver_.join();
    }
    return answer_;
  }

 private:
  const pid_t parent_;
  std::atomic<bool> reached_{false};
  std::promise<void> held_;
  std::promise<void> released_;
  std::thread saver_;
  std::int32_t answer_ = -1;
};

// The steps a save passes: of a file with one name (replaced) and of one with a second name
// (written in place).
constexpr SaveStep kReplacingSteps[] = {SaveStep::kTargetOpened,  SaveStep::kFolderNamed,
                                        SaveStep::kFolderChecked, SaveStep::kLeftoversChecked,
                                        SaveStep::kNewFileMade,   SaveStep::kNewFileWritten,
                                        SaveStep::kNewFileNamed,  SaveStep::kNewFileInPlace};
constexpr SaveStep kInPlaceSteps[] = {SaveStep::kTargetOpened, SaveStep::kFolderNamed,
                                      SaveStep::kFolderChecked, SaveStep::kInPlaceLocked};

// The main thread forks while another thread's save is held at each step in turn, of a file with
// one name and of one with a second name: the child saves and loads both files (its save or load
// of the held file waits for the parent's lock, where the held save has one, as for any other
// process's, and goes on once the parent's save lets go); while the child lives, the parent's
// next save of each file takes its lock at once; every file then loads as one whole text.
TEST(ConfigFileFork, AChildForkedWhileASaveIsHeldAtAnyStepSavesAndLoadsOnItsOwn) {
  const vexa_test::TemporaryFolder folder("grabmono-fork-held");
  const SavedFile replaced(folder / "replaced", 2, false);
  const SavedFile inPlace(folder / "in-place", 2, true);
  const std::vector<std::string> paths{replaced.path(), inPlace.path()};
  const struct {
    const SavedFile& file;
    const SaveStep* steps;
    std::size_t count;
  } kinds[] = {{replaced, kReplacingSteps, std::size(kReplacingSteps)},
               {inPlace, kInPlaceSteps, std::size(kInPlaceSteps)}};
  for (const auto& kind : kinds) {
    for (std::size_t index = 0; index < kind.count; ++index) {
      SCOPED_TRACE(kind.file.path() + ", held at step " + std::to_string(index));
      HeldSave held(kind.file.path(), kind.steps[index]);
      int answer[2];
      int release[2];
      ASSERT_EQ(0, pipe(answer));
      ASSERT_EQ(0, pipe(release));
      const pid_t child = fork();
      ASSERT_LE(0, child);
      if (child == 0) {
        ::close(answer[0]);
        ::close(release[1]);
        const char result = static_cast<char>(SaveAndLoadInChild(paths, 4));
        if (::write(answer[1], &result, 1) != 1) _exit(2);
        LiveUntilReleased(release[0]);
      }
      ::close(answer[1]);
      ::close(release[0]);
      EXPECT_EQ(0, held.release());
      pollfd answered{answer[0], POLLIN, 0};
      char result = kChildFailed;
      if (poll(&answered, 1, 30000) == 1) {
        EXPECT_EQ(1, ::read(answer[0], &result, 1));
      }
      EXPECT_EQ(kChildSavedAndLoaded, result) << "the child's save or load failed or hangs";
      for (const std::string& path : paths) {
        ExpectSavedAtOnce(path);
        EXPECT_EQ(0, Load(path)) << path;
      }
      ::close(release[1]);
      ::close(answer[0]);
      EXPECT_EQ(0, WaitForChild(child));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A process whose thread's save in place holds the file's lock forks a child that lives on, and is
// then killed (its save never lets go of its lock itself): the child holds nothing of its dead
// parent's, so the next save of the file takes its lock at once.
TEST(ConfigFileFork, AChildKeepsNoLockOfAParentThatIsKilled) {
  const vexa_test::TemporaryFolder folder("grabmono-fork-killed");
  const SavedFile file(folder / "in-place", 2, true);
  // The child, orphaned by the kill, is collected here.
  ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
  int ready[2];
  int release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  const pid_t parent = fork();
  ASSERT_LE(0, parent);
  if (parent == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    HeldSave held(file.path(), SaveStep::kInPlaceLocked);
    const pid_t child = fork();
    if (child == 0) {
      ::close(ready[1]);
      LiveUntilReleased(release[0]);
    }
    if (child < 0 || ::write(ready[1], &child, sizeof(child)) != sizeof(child)) _exit(1);
    for (;;) pause();
  }
  ::close(ready[1]);
  ::close(release[0]);
  pid_t child = -1;
  ASSERT_EQ(static_cast<ssize_t>(sizeof(child)), ::read(ready[0], &child, sizeof(child)));
  kill(parent, SIGKILL);
  int status = 0;
  EXPECT_EQ(parent, waitpid(parent, &status, 0));
  ExpectSavedAtOnce(file.path());
  ::close(release[1]);
  ::close(ready[0]);
  EXPECT_EQ(0, WaitForChild(child));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Runs `body` in fresh processes, `times` times, with the path of an .mcf file in the environment
// (made here, without the library, so that each fresh process uses it first in its body).
constexpr const char* kFileVariable = "GRABMONO_FORK_TEST_FILE";
void InFreshProcesses(int times, const std::function<void(const std::string& file)>& body) {
  const vexa_test::TemporaryFolder folder("grabmono-fork-fresh");
  const std::string file = folder / "x.mcf";
  vexa_test::WriteTextFile(
      file,
      "[Kamerasektion]\r\n\r\nConfigFileVersion=2.0;\r\nHersteller='Quellmark';"
      "\r\nTyp='Grabmono';\r\nVersion='1.0';\r\nLoadAppletId=0;\r\n"
      "AktivePort=0;\r\n");
  for (int run = 0; run < times; ++run) {
    EXPECT_TRUE(vexa_test::RunInFreshProcess([&] { body(std::getenv(kFileVariable)); },
                                             {{{kFileVariable, file}}, {}, 60}))
        << "run " << run;
    if (::testing::Test::HasFailure()) return;
  }
}

// A load of the file that reads its header only; 0 when it reads it.
std::int32_t LoadHeader(const std::string& path) {
  return grabmono::loadConfigFile(path.c_str(), "Grabmono",
                                  [](grabmono::Fg_ConfigFileParser&) { return true; })
      .result;
}

// In fresh processes, many times: the main thread forks children back to back while another
// thread makes the process's first load (of a missing file, which allocates nothing but what the
// library's first use would), so that forks fall while the library readies what it shares and
// its fork handling. Each child's own first load of the file answers 0 within moments.
TEST(ConfigFileFork, ForksDuringAThreadsFirstLoadLeaveEachChildItsOwnLoad) {
  InFreshProcesses(20, [](const std::string& file) {
    std::atomic<bool> starting{false};
    std::atomic<bool> forked{false};
    std::thread first([&] {
      std::string text;
      starting = true;
      EXPECT_EQ(filesave::BoundedReadResult::kNoFile,
                filesave::ReadBoundedFile((file + ".missing").c_str(), 1024, text));
      // Lives on until the last fork, as a thread of a process that goes on does.
      while (!forked) std::this_thread::yield();
    });
    while (!starting) {
    }
    pid_t children[8];
    for (pid_t& child : children) {
      child = fork();
      if (child == 0) _exit(LoadHeader(file) == 0 ? 0 : kChildFailed);
    }
    forked = true;
    first.join();
    for (const pid_t child : children) {
      ASSERT_LE(0, child);
      EXPECT_EQ(kChildSavedAndLoaded, WaitForChild(child, std::chrono::seconds(10)))
          << "a child's first load failed or hangs";
    }
  });
}

// An application's mutex that its own fork handler takes, registered before the process's first
// save: while a thread holds it all through its saves, every fork of the main thread returns (the
// handler waits for the saver, which waits for nothing of the fork's).
std::mutex applicationMutex;

TEST(ConfigFileFork, EveryForkReturnsBesideAnApplicationForkHandlerThatWaitsForASaver) {
  InFreshProcesses(3, [](const std::string& file) {
    ASSERT_EQ(0, pthread_atfork([] { applicationMutex.lock(); }, [] { applicationMutex.unlock(); },
                                [] { applicationMutex.unlock(); }));
    std::atomic<bool> stop{false};
    std::atomic<int> saved{0};
    std::thread saver([&] {
      while (!stop) {
        {
          const std::lock_guard<std::mutex> hold(applicationMutex);
          if (Save(file, 3, 's') == 0) ++saved;
        }
        std::this_thread::yield();
      }
    });
    while (saved == 0) std::this_thread::yield();
    for (int fork = 0; fork < 50; ++fork) {
      const pid_t child = ::fork();
      ASSERT_LE(0, child);
      if (child == 0) _exit(0);
      EXPECT_EQ(0, WaitForChild(child));
    }
    stop = true;
    saver.join();
    EXPECT_EQ(0, LoadHeader(file));
  });
}

// The exit status of a process that saves while a signal handler forks at one of the save's calls:
// Answered, plus kNotForked where the handler did not fork (a signal before it was installed), and
// kNextSaveWaited where the next save, while the handler's child still lives, did not answer 0.
constexpr int kNotForked = 10;
constexpr int kNextSaveWaited = 20;
volatile sig_atomic_t forked = 0;
volatile sig_atomic_t forkedChild = 0;
volatile sig_atomic_t releaseEnd = -1;

// Forks a child that keeps what it inherited (the save's descriptors among it) until released.
void ForkInHandler(int) {
  int release[2];
  if (pipe(release) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    ::close(release[1]);
    LiveUntilReleased(release[0]);
  }
  ::close(release[0]);
  if (child < 0) return;
  forkedChild = child;
  releaseEnd = release[1];
  forked = 1;
}

// In a process group of its own, so that a save that never returns can be ended with all it made:
// runs the save of `path` stopped at its call `at`, where the process is sent SIGUSR1, whose
// handler forks; then, while the handler's child lives, a second save (on a clock on which each
// pause takes a second, so that a lock the child kept alive would refuse it in moments). The exit
// status: 100 + the first save's Answered + kNotForked and kNextSaveWaited as they apply, 99 where
// the save made fewer calls, or -1 where it ended otherwise or hung.
int SaveForkingFromASignalHandlerAt(const std::string& path, std::size_t at) {
  const pid_t runner = fork();
  if (runner == 0) {
    setpgid(0, 0);
    // The runner ignores the signal it sends its group; the save's process handles it.
    std::signal(SIGUSR1, SIG_IGN);
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at,
        [](long) {
          kill(0, SIGUSR1);
          return 0;
        },
        [&] {
          struct sigaction handler {};
          handler.sa_handler = ForkInHandler;
          handler.sa_flags = SA_RESTART;
          sigaction(SIGUSR1, &handler, nullptr);
          const int answered = grabmono_config_test::SaveInChild(path, 5, 'n');
          std::atomic<std::uint64_t> now{0};
          filesave::SetWaitClock(
              {[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
          const int again = grabmono_config_test::SaveInChild(path, 5, 'n');
          filesave::SetWaitClock({});
          if (forked) {
            ::close(releaseEnd);
            waitpid(forkedChild, nullptr, 0);
          }
          return answered + (forked ? 0 : kNotForked) +
                 (again == kAnsweredZero ? 0 : kNextSaveWaited);
        });
    _exit(!run.exited ? 98 : run.stoppedAt < 0 ? 99 : 100 + run.status);
  }
  return runner < 0 ? -1 : WaitForChild(runner, kChildBound, true);
}

// A signal handler forks (as one that starts a helper program does) at each call of a save in
// turn, of a file with one name and of one with a second name: every fork returns, in the
// handler and so in the save, which answers 0 with the new text; the child keeps copies of the
// save's descriptors while it lives, and still the next save takes its lock at once (the save lets
// go of its locks itself, not only by closing).
TEST(ConfigFileFork, AForkFromASignalHandlerAtAnyCallOfASaveReturns) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal handler where it sees fit, not at the call it interrupted.
  GTEST_SKIP() << "ThreadSanitizer defers signal handlers";
#endif
  const vexa_test::TemporaryFolder folder("grabmono-fork-signal");
  const std::string newText = grabmono_config_test::TextOf(5, 'n');
  for (const bool secondName : {false, true}) {
    // The handler is installed by the process's first call.
    for (std::size_t at = 1;; ++at) {
      SCOPED_TRACE(std::string(secondName ? "a second name" : "one name") + ", call " +
                   std::to_string(at));
      const SavedFile file(folder / "case", 2, secondName);
      const int status = SaveForkingFromASignalHandlerAt(file.path(), at);
      if (status == 99) break;
      ASSERT_EQ(100 + kAnsweredZero, status)
          << "-1: a fork did not return; 120: the next save waited for a lock the child kept";
      file.expectOldOrNew(kAnsweredZero, newText);
    }
  }
}

// True where a descriptor of its own (an open file description of its own) finds the file at
// `path` locked for writing by another (F_OFD_GETLK).
bool LockedForWritingByAnother(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool locked = fcntl(file, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
  ::close(file);
  return locked;
}

// A save forks from within itself (as a signal handler at one of its calls may, whose child
// returns from it) at each of its steps in turn, of a file with one name and of one with a second
// name, and waits there for the child's end: the child goes on with the save, through the
// descriptors it inherited, and answers 0; where the save held the file's lock at the fork (written
// in place), the lock is still the parent's after the child's end. The parent's save then goes on
// and answers 0, the file holding the new text.
TEST(ConfigFileFork, AChildForkedWithinASaveGoesOnWithItAndLeavesTheParentItsLock) {
  const vexa_test::TemporaryFolder folder("grabmono-fork-within");
  const std::string newText = grabmono_config_test::TextOf(5, 'n');
  const struct {
    bool secondName;
    const SaveStep* steps;
    std::size_t count;
  } kinds[] = {{false, kReplacingSteps, std::size(kReplacingSteps)},
               {true, kInPlaceSteps, std::size(kInPlaceSteps)}};
  const pid_t parent = getpid();
  for (const auto& kind : kinds) {
    for (std::size_t index = 0; index < kind.count; ++index) {
      SCOPED_TRACE(std::string(kind.secondName ? "a second name" : "one name") + ", step " +
                   std::to_string(index));
      const SavedFile file(folder / "case", 2, kind.secondName);
      const SaveStep step = kind.steps[index];
      bool forked = false;
      int child = -1;
      bool lockKept = true;
      filesave::SetSaveStepHook([&](SaveStep passed) {
        if (passed != step || forked || getpid() != parent) return;
        forked = true;
        const bool locked = LockedForWritingByAnother(file.path());
        const pid_t pid = fork();
        if (pid == 0) return;
        child = pid < 0 ? -1 : WaitForChild(pid);
        lockKept = !locked || LockedForWritingByAnother(file.path());
      });
      const std::int32_t answered = Save(file.path(), 5, 'n');
      if (getpid() != parent) _exit(answered == 0 ? kChildSavedAndLoaded : kChildFailed);
      filesave::SetSaveStepHook(nullptr);
      EXPECT_TRUE(forked);
      EXPECT_EQ(kChildSavedAndLoaded, child) << "the child's save failed or hangs";
      EXPECT_TRUE(lockKept) << "the child's end took the parent's lock away";
      EXPECT_EQ(0, answered);
      file.expectOldOrNew(kAnsweredZero, newText);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A thread's save waits in its open, the file system frozen (FIFREEZE, on a loop-mounted ext4):
// the main thread's fork returns while the file system is still frozen, and once it is thawed
// the save answers 0. A watchdog thaws it after 30 s, should the fork wait for the open.
TEST(ConfigFileFork, AForkWhileASaveWaitsInAnOpenOnAFrozenFileSystemReturns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a loop-mounted ext4 image, FIFREEZE)";
  const vexa_test::TemporaryFolder folder("grabmono-fork-frozen");
  const vexa_test::LoopMountedExt4 image(folder / "ext4.img", "16M", "-b 1024", folder / "ext4");
  if (!image.mounted()) GTEST_SKIP() << "an ext4 image cannot be loop-mounted here";
  // A file with one name: its save makes its new file with an open, which waits for the thaw.
  const SavedFile file(image.path() + "/case", 2, false);
  const int mount = ::open(image.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, mount);
  ASSERT_EQ(0, ioctl(mount, FIFREEZE, 0));
  std::mutex thawing;
  bool thawed = false;
  const auto thaw = [&] {
    const std::lock_guard<std::mutex> hold(thawing);
    if (!thawed) thawed = ioctl(mount, FITHAW, 0) == 0;
  };
  std::atomic<bool> forkReturned{false};
  std::atomic<bool> watchdogThawed{false};
  std::thread watchdog([&] {
    for (int second = 0; second < 300 && !forkReturned; ++second) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!forkReturned) {
      watchdogThawed = true;
      thaw();
    }
  });
  std::atomic<pid_t> saverTid{0};
  std::int32_t saved = -1;
  std::thread saver([&] {
    saverTid = static_cast<pid_t>(syscall(SYS_gettid));
    saved = Save(file.path(), 5, 'n');
  });
  while (saverTid == 0) std::this_thread::yield();
  EXPECT_TRUE(vexa_test::SleepsUninterruptibly(saverTid))
      << "the save does not wait on the frozen disk";
  const pid_t child = fork();
  if (child == 0) _exit(0);
  forkReturned = true;
  EXPECT_FALSE(watchdogThawed) << "the fork waited for the save's open";
  thaw();
  watchdog.join();
  saver.join();
  ::close(mount);
  EXPECT_LE(0, child);
  EXPECT_EQ(0, WaitForChild(child));
  EXPECT_EQ(0, saved);
  file.expectOldOrNew(kAnsweredZero, grabmono_config_test::TextOf(5, 'n'));
}

}  // namespace
