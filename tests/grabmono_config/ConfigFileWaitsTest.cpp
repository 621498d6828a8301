// What saves and loads wait for: a write lock of the whole file that someone else holds (waited
// for up to a minute, then -5001 or -5000 with nothing changed), read locks of others (a save
// goes on after a short wait, a load is not held by them), a lease whose holder lets go late or
// never, and a save in place stalled at each of its system calls in turn while a second save and
// a load start: the file always holds one whole text, and a load answers 0 only with one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "InPlaceSupport.h"
#include "grabmono/config/SaveSteps.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallFilter.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using grabmono_config_test::Answered;
using grabmono_config_test::kAnsweredRefused;
using grabmono_config_test::kAnsweredZero;
using grabmono_config_test::Load;
using grabmono_config_test::Save;
using grabmono_config_test::SavedFile;
using grabmono_config_test::SaveInChild;
using grabmono_config_test::ScratchPlaces;
using grabmono_config_test::TextOf;

constexpr uid_t kNobody = 65534;

// A child process that runs `work` and ends with what it answers.
std::function<int(vexa_test::ForkedChild::Channel&)> Running(const std::function<int()>& work) {
  return [work](vexa_test::ForkedChild::Channel&) { return work(); };
}

// The exit status of a child that loaded a padded text: kAnsweredZero only for an answer of 0
// (one whole text), kAnsweredRefused for -5000.
int LoadInChild(const std::string& path) {
  const std::int32_t result = Load(path);
  return result == -5000 ? kAnsweredRefused : Answered(result);
}

// Makes every pause of this process end at once (its sleeps answer 0 unslept), so that a wait
// counted in pauses runs to its end in moments.
bool SkipPauses() {
  return vexa_test::FailSystemCall(__NR_clock_nanosleep, 0) &&
         vexa_test::FailSystemCall(__NR_nanosleep, 0);
}

// Takes a lock of `type` on the whole file at `path` through a description of its own, held
// until the descriptor answered is closed.
int HoldLock(const std::string& path, short type) {
  const int holder = ::open(path.c_str(), (type == F_WRLCK ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  EXPECT_EQ(0, fcntl(holder, F_OFD_SETLK, &lock));
  return holder;
}

// A lock that someone else holds all along, on a file that saves write in place (a second name)
// and one they replace: a write lock is waited for all through the wait, then the save answers
// -5001 with the file as it was and the load -5000; read locks let a save go on after its short
// wait, and never hold a load. The waits run their whole length in moments (pauses unslept).
TEST(ConfigFileWaits, AWriteLockHeldAllAlongRefusesAndAReadLockDelays) {
  const vexa_test::TemporaryFolder folder("grabmono-waits-locks");
  const std::string newText = TextOf(3, 'n');
  const struct {
    const char* what;
    short lock;
    bool secondName;
    int saved;  // the save's answer (Answered)
    int loaded;
  } cases[] = {
      {"a write lock, a file written in place", F_WRLCK, true, kAnsweredRefused, kAnsweredRefused},
      {"a write lock, a file replaced", F_WRLCK, false, kAnsweredRefused, kAnsweredRefused},
      {"a read lock, a file written in place", F_RDLCK, true, kAnsweredZero, kAnsweredZero},
      {"a read lock, a file replaced", F_RDLCK, false, kAnsweredZero, kAnsweredZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SavedFile file(folder / "case", 2, c.secondName);
    const int holder = HoldLock(file.path(), c.lock);
    vexa_test::ForkedChild saver(
        Running([&] { return SkipPauses() ? SaveInChild(file.path(), 3, 'n') : 100; }));
    EXPECT_EQ(c.saved, saver.Wait());
    vexa_test::ForkedChild loader(
        Running([&] { return SkipPauses() ? LoadInChild(file.path()) : 100; }));
    EXPECT_EQ(c.loaded, loader.Wait());
    ::close(holder);
    file.expectOldOrNew(c.saved, newText);
  }
}

// A process that holds a lease of `type` on the file at `path` and lets go `letGoAfter` after
// the kernel told it of a break (never where unset).
class LeaseHolder {
 public:
  LeaseHolder(const std::string& path, int type,
              std::optional<std::chrono::milliseconds> letGoAfter)
      : holder_([=](vexa_test::ForkedChild::Channel& channel) {
          sigset_t broken;
          sigemptyset(&broken);
          sigaddset(&broken, SIGIO);
          if (sigprocmask(SIG_BLOCK, &broken, nullptr) != 0) return 1;
          const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
          if (file < 0 || fcntl(file, F_SETLEASE, type) != 0) return 2;
          channel.Ready();
          const timespec limit{30, 0};
          if (sigtimedwait(&broken, nullptr, &limit) != SIGIO) return 3;
          if (!letGoAfter) pause();
          std::this_thread::sleep_for(*letGoAfter);
          return fcntl(file, F_SETLEASE, F_UNLCK) == 0 ? 0 : 4;
        }) {
    EXPECT_TRUE(holder_.WaitReady(10000)) << "the lease was not taken";
  }

  vexa_test::ForkedChild& process() { return holder_; }

 private:
  vexa_test::ForkedChild holder_;
};

// Leases on the file (as file servers hold them for their clients), read and write, let go 0.2 s
// after their break or never (the kernel then breaks them after its lease-break time, lowered to
// a second here): saves and loads wait for them as plain opens do and answer 0 once the lease
// is gone. A read lease does not hold a load, which opens for reading.
TEST(ConfigFileWaits, SavesAndLoadsWaitForALeaseToBeLetGo) {
  const vexa_test::TemporaryFolder folder("grabmono-waits-leases");
  const std::string newText = TextOf(3, 'n');
  enum class Work { kSaveInPlace, kSaveReplacing, kLoad };
  const std::optional<std::chrono::milliseconds> soon = std::chrono::milliseconds(200);
  const std::optional<std::chrono::milliseconds> never;
  const struct {
    const char* what;
    int lease;
    std::optional<std::chrono::milliseconds> letGoAfter;
    Work work;
  } cases[] = {
      {"a read lease let go, a save in place", F_RDLCK, soon, Work::kSaveInPlace},
      {"a read lease let go, a save that replaces the file", F_RDLCK, soon, Work::kSaveReplacing},
      {"a read lease, a load", F_RDLCK, soon, Work::kLoad},
      {"a write lease let go, a save in place", F_WRLCK, soon, Work::kSaveInPlace},
      {"a write lease let go, a save that replaces the file", F_WRLCK, soon, Work::kSaveReplacing},
      {"a write lease let go, a load", F_WRLCK, soon, Work::kLoad},
      {"a read lease never let go, a save in place", F_RDLCK, never, Work::kSaveInPlace},
      {"a write lease never let go, a save in place", F_WRLCK, never, Work::kSaveInPlace},
      {"a write lease never let go, a load", F_WRLCK, never, Work::kLoad},
  };
  const vexa_test::KernelSetting breakTime("/proc/sys/fs/lease-break-time", "1");
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.letGoAfter && !breakTime.applied()) {
      skipped += std::string(" (") + c.what + ")";
      continue;
    }
    const SavedFile file(folder / "case", 2, c.work == Work::kSaveInPlace);
    LeaseHolder holder(file.path(), c.lease, c.letGoAfter);
    if (c.work == Work::kLoad) {
      EXPECT_EQ(0, Load(file.path()));
    } else {
      EXPECT_EQ(0, Save(file.path(), 3, 'n'));
      file.expectOldOrNew(kAnsweredZero, newText);
    }
    // The holder let go (a read lease is not broken by a load, which opens for reading).
    if (c.letGoAfter && !(c.lease == F_RDLCK && c.work == Work::kLoad)) {
      EXPECT_EQ(0, holder.process().Wait());
    }
    holder.process().Kill();
  }
  if (!skipped.empty()) {
    std::printf("not run (lowering the lease-break time needs root):%s\n", skipped.c_str());
  }
}

// True when someone holds a write lock on the file at `path`.
bool WriteLocked(const std::string& path) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool locked =
      reader >= 0 && fcntl(reader, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  if (reader >= 0) ::close(reader);
  return locked;
}

// Longer than a save waits for readers (two seconds): a save that took a stalled save's lock
// for a reader's would have written by then.
constexpr std::chrono::milliseconds kPastTheReaderWait(2500);

// What save B and the load started during save A's stall did.
enum class Meanwhile {
  kEnded,   // A held no lock: both ran to their end while A waited
  kWaited,  // both waited, in real time, past the time a save waits for readers
  kGaveUp,  // both ran their waits to the end in moments (pauses unslept) and gave up
};

// Save A of a file with a second name, stopped at each of its system calls in turn in a folder
// under `base`; while it waits, save B and a load start. Where A holds no lock, both end while A
// waits. Where A holds its lock, both wait: at A's write and its cut (where a text written beside
// A's would show) in real time, past the time a save waits for readers, and B then writes after
// A; at A's other calls their waits run to the end in moments (pauses unslept), and both give up
// (-5001 and -5000) leaving the file as it was. The file then holds the text of the save that
// wrote last, and a load that answered 0 read one whole text.
void StallEveryCall(const std::string& base) {
  const std::string textA = TextOf(5, 'a');
  const std::string textB = TextOf(3, 'b');
  for (std::size_t at = 0;; ++at) {
    const SavedFile file(base + "/case", 2, true);
    std::optional<vexa_test::ForkedChild> saverB;
    std::optional<vexa_test::ForkedChild> loader;
    Meanwhile meanwhile = Meanwhile::kEnded;
    bool writtenA = false;
    bool keptByB = true;
    bool waited = true;
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at,
        [&](long number) {
          const std::string atStall = vexa_test::ReadTextFile(file.path());
          writtenA = atStall == textA;
          if (WriteLocked(file.path())) {
            meanwhile = number == __NR_pwrite64 || number == __NR_ftruncate ? Meanwhile::kWaited
                                                                            : Meanwhile::kGaveUp;
          }
          const bool skip = meanwhile == Meanwhile::kGaveUp;
          saverB.emplace(Running(
              [&] { return !skip || SkipPauses() ? SaveInChild(file.path(), 3, 'b') : 100; }));
          loader.emplace(
              Running([&] { return !skip || SkipPauses() ? LoadInChild(file.path()) : 100; }));
          if (meanwhile == Meanwhile::kWaited) {
            std::this_thread::sleep_for(kPastTheReaderWait);
            waited = !saverB->Ended() && !loader->Ended();
          } else {
            saverB->Wait();
            loader->Wait();
            keptByB = vexa_test::ReadTextFile(file.path()) == atStall;
          }
          return 0;
        },
        [&] { return SaveInChild(file.path(), 5, 'a'); });
    SCOPED_TRACE("save A stalled at call " + std::to_string(at) + " (" +
                 std::to_string(run.stoppedAt) + ")");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(kAnsweredZero, run.status);
    if (run.stoppedAt < 0) break;
    const int answered = meanwhile == Meanwhile::kGaveUp ? kAnsweredRefused : kAnsweredZero;
    EXPECT_EQ(answered, saverB->Wait());
    EXPECT_EQ(answered, loader->Wait()) << "the load read no whole text, or did not wait";
    EXPECT_TRUE(waited) << "save B or the load went past A's lock";
    EXPECT_TRUE(meanwhile != Meanwhile::kGaveUp || keptByB) << "B wrote beside A";
    const bool lastB =
        meanwhile == Meanwhile::kWaited || (meanwhile == Meanwhile::kEnded && writtenA);
    EXPECT_TRUE(vexa_test::ReadTextFile(file.path()) == (lastB ? textB : textA))
        << "the file does not hold the text of the save that wrote last";
  }
}

TEST(ConfigFileWaits, ASaveStalledAtAnyCallKeepsASecondSaveAndALoadWaiting) {
  const ScratchPlaces scratch("grabmono-waits-stalled", {"ext4"});
  for (const ScratchPlaces::Place& place : scratch.places()) {
    SCOPED_TRACE(place.system);
    StallEveryCall(place.folder);
  }
  if (!scratch.skipped.empty()) std::printf("not run on:%s\n", scratch.skipped.c_str());
}

// Nobody writes a file of root's in place (nobody cannot give a new file root's owner) while
// root's save of it, held before its rename since before nobody took the lock, renames a new file
// over it: nobody's save is stopped at its reservation while root's save ends. Nobody's text
// then goes into a file that the path no longer names, so its save starts again: both answer 0,
// and the path holds the text of the save that ended last, nobody's.
TEST(ConfigFileWaits, ASaveInPlaceThatARenameOvertookStartsAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a save as nobody, one as root)";
  const vexa_test::TemporaryFolder folder("grabmono-waits-overtaken");
  ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
  const std::string path = folder / "x.mcf";
  const auto fresh = [&] {
    ASSERT_EQ(0, Save(path, 2, 'o'));
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
  };
  const auto nobodySaves = [&] {
    return setgid(kNobody) == 0 && setuid(kNobody) == 0 ? SaveInChild(path, 5, 'n') : 100;
  };
  // A first save of nobody's tells at which call it reserves room.
  fresh();
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, nobodySaves);
  ASSERT_TRUE(counted.exited && counted.status == kAnsweredZero);
  const auto reservation =
      std::find(counted.numbers.begin(), counted.numbers.end(), long{__NR_fallocate});
  ASSERT_NE(counted.numbers.end(), reservation);

  fresh();
  int release[2];
  ASSERT_EQ(0, pipe(release));
  vexa_test::ForkedChild replacing([&](vexa_test::ForkedChild::Channel& channel) {
    ::close(release[1]);
    grabmono::SetSaveStepHook([&](grabmono::SaveStep step) {
      if (step != grabmono::SaveStep::kNewFileNamed) return;
      channel.Ready();
      char go = 0;
      while (::read(release[0], &go, 1) < 0 && errno == EINTR) {
      }
    });
    return SaveInChild(path, 3, 'r');
  });
  ::close(release[0]);
  ASSERT_TRUE(replacing.WaitReady(10000));
  int replaced = -1;
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<std::size_t>(reservation - counted.numbers.begin()),
      [&](long number) {
        EXPECT_EQ(__NR_fallocate, number);
        EXPECT_EQ(1, ::write(release[1], "g", 1));
        replaced = replacing.Wait();
        return 0;
      },
      nobodySaves);
  ::close(release[1]);
  EXPECT_EQ(kAnsweredZero, replaced);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(kAnsweredZero, run.status);
  EXPECT_TRUE(vexa_test::ReadTextFile(path) == TextOf(5, 'n')) << "nobody's text is lost";
  EXPECT_EQ(0, Load(path));
}

}  // namespace
