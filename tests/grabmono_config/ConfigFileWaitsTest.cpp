// What saves and loads wait for: a write lock of the whole file that someone else holds (waited
// for up to a minute of the monotonic clock, then -5001 or -5000 with nothing changed), read
// locks of others (a save goes on after a short wait, a load is not held by them), locks of the
// caller's own process (never waited for), a lease whose holder lets go late or never, a writer
// that lets go as the minute ends (its lock is then taken), and a save in place stalled at each of
// its system calls in turn while a second save and a load start: the file always holds one whole
// text, and a load answers 0 only with one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InPlaceSupport.h"
#include "filesave/SaveSteps.h"
#include "filesave/WaitClock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using grabmono_config_test::Answered;
using grabmono_config_test::kAnsweredOther;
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

// The clock of every wait of this process while the object lives: only pauses take time on it,
// none of it real, so a wait of a minute runs in moments. Each pause takes what it asks for, or,
// on a machine too busy to wake a pause in time, `pauseTakes` milliseconds. `atTheMinute`, where
// given, runs once, on the waiting thread, when the clock is first read at a minute or later.
class TestClock {
 public:
  explicit TestClock(std::optional<std::uint32_t> pauseTakes = std::nullopt,
                     std::function<void()> atTheMinute = nullptr)
      : state_(std::make_shared<State>()) {
    state_->atTheMinute = std::move(atTheMinute);
    filesave::SetWaitClock({[state = state_] {
                              const std::uint64_t now = state->now.load();
                              if (now >= 60000 && state->atTheMinute) {
                                std::call_once(state->minuteReached, state->atTheMinute);
                              }
                              return now;
                            },
                            [state = state_, pauseTakes](std::uint32_t asked) {
                              state->now += pauseTakes.value_or(asked);
                              ++state->pauses;
                            }});
  }
  ~TestClock() { filesave::SetWaitClock({}); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  std::uint64_t milliseconds() const { return state_->now; }
  int pauses() const { return state_->pauses; }

 private:
  struct State {
    std::atomic<std::uint64_t> now{0};
    std::atomic<int> pauses{0};
    std::function<void()> atTheMinute;  // set before the clock is
    std::once_flag minuteReached;
  };
  std::shared_ptr<State> state_;
};

// A child process that saves or loads with its waits run in moments (TestClock). A save refused
// for someone else's write lock, which is what stands in its way here, must say so
// (kAnsweredOther otherwise).
int SaveInMoments(const std::string& path, int lines, char pad) {
  const TestClock clock;
  const grabmono::ConfigFileStatus status = grabmono::saveConfigFile(
      path.c_str(), grabmono_config_test::kIdentity, grabmono_config_test::PaddedText(lines, pad));
  if (status.result == grabmono::kConfigFileUnwritable &&
      status.refusal != "someone else kept it locked for writing for a minute") {
    return kAnsweredOther;
  }
  return Answered(status.result);
}
int LoadInMoments(const std::string& path) {
  const TestClock clock;
  return LoadInChild(path);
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
// wait, and never hold a load. The waits run their whole length in moments (TestClock).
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
    vexa_test::ForkedChild saver(Running([&] { return SaveInMoments(file.path(), 3, 'n'); }));
    EXPECT_EQ(c.saved, saver.Wait());
    vexa_test::ForkedChild loader(Running([&] { return LoadInMoments(file.path()); }));
    EXPECT_EQ(c.loaded, loader.Wait());
    ::close(holder);
    file.expectOldOrNew(c.saved, newText);
  }
}

// What a save or a load does: a save written in place (the file has a second name), one that
// replaces the file, a load.
enum class Work { kSaveInPlace, kSaveReplacing, kLoad };
constexpr Work kWorks[] = {Work::kSaveInPlace, Work::kSaveReplacing, Work::kLoad};

const char* NameOf(Work work) {
  switch (work) {
    case Work::kSaveInPlace:
      return "a save in place";
    case Work::kSaveReplacing:
      return "a save that replaces the file";
    case Work::kLoad:
      return "a load";
  }
  return "";
}

// A saved file of two lines, with a second name where `work` writes it in place.
SavedFile FileFor(const std::string& folder, Work work) {
  return SavedFile(folder + "/case", 2, work == Work::kSaveInPlace);
}

// Saves three lines of 'n', or loads; what it answers.
std::int32_t Do(Work work, const std::string& path) {
  return work == Work::kLoad ? Load(path) : Save(path, 3, 'n');
}

// What gives up at the end of a wait for a writer answers.
std::int32_t Refused(Work work) {
  return work == Work::kLoad ? -5000 : -5001;
}

// Takes a record lock of `type` (F_SETLK: the process's own) on `length` bytes from `start` of
// the open file (a length of 0: to its end and beyond).
bool RecordLock(int file, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(file, F_SETLK, &lock) == 0;
}

// Who holds locks on the file while a save or a load runs. The caller's lock, where it has one,
// is taken first, so that the kernel lists it before another's (F_OFD_GETLK reports the first).
enum class Holders {
  kCallerLockf,             // the caller: lockf on the whole file
  kCallerLockfOnAThread,    // the caller: lockf taken on another thread, which lives on meanwhile
  kCallerReadLock,          // the caller: a read record lock of the whole file
  kCallerAndAnotherWriter,  // the caller: lockf on bytes 0-9; another process: a write lock of
                            // bytes 100-199
  kCallerAndAnotherReader,  // the same, the other process's lock a read lock
  kAnotherSaveOfTheCaller,  // an open file description of the caller's own (another save's): an
                            // open-file-description write lock, whose l_pid is -1
  kAnotherProcessLockf,     // another process: lockf on the whole file
};

// The locks of `holders` on the file at `path`, held while the object lives.
class HeldLocks {
 public:
  HeldLocks(const std::string& path, Holders holders) {
    const bool callerFirst =
        holders == Holders::kCallerAndAnotherWriter || holders == Holders::kCallerAndAnotherReader;
    callerLength_ = callerFirst ? 10 : 0;
    own_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_LE(0, own_);
    switch (holders) {
      case Holders::kCallerLockf:
      case Holders::kCallerAndAnotherWriter:
      case Holders::kCallerAndAnotherReader:
        EXPECT_EQ(0, lockf(own_, F_TLOCK, callerLength_));
        break;
      case Holders::kCallerLockfOnAThread:
        thread_ = std::thread([this, released = release_.get_future()] {
          locked_.set_value(lockf(own_, F_TLOCK, 0) == 0);
          released.wait();
        });
        EXPECT_TRUE(locked_.get_future().get());
        break;
      case Holders::kCallerReadLock:
        EXPECT_TRUE(RecordLock(own_, F_RDLCK, 0, 0));
        break;
      case Holders::kAnotherSaveOfTheCaller: {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(0, fcntl(own_, F_OFD_SETLK, &lock));
        hasCallerLock_ = false;
        break;
      }
      case Holders::kAnotherProcessLockf:
        hasCallerLock_ = false;
        break;
    }
    if (holders == Holders::kAnotherProcessLockf || callerFirst) {
      const short type = holders == Holders::kCallerAndAnotherReader ? F_RDLCK : F_WRLCK;
      other_.emplace([path, type, callerFirst](vexa_test::ForkedChild::Channel& channel) {
        const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (file < 0 || !RecordLock(file, type, callerFirst ? 100 : 0, callerFirst ? 100 : 0)) {
          return 1;
        }
        channel.Ready();
        pause();
        return 0;
      });
      EXPECT_TRUE(other_->WaitReady(10000)) << "the other process took no lock";
    }
  }

  ~HeldLocks() {
    release_.set_value();
    if (thread_.joinable()) thread_.join();
    if (other_) other_->Kill();
    if (own_ >= 0) ::close(own_);
  }

  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;

  bool hasCallerLock() const { return hasCallerLock_; }

  // True while the caller's record lock stands: asked through the caller's own open file
  // description, which a record lock of its process stands in the way of.
  bool callerLockStands() const {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = callerLength_;
    return fcntl(own_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK &&
           probe.l_pid == getpid();
  }

 private:
  int own_ = -1;
  off_t callerLength_ = 0;
  bool hasCallerLock_ = true;
  std::promise<bool> locked_;
  std::promise<void> release_;
  std::thread thread_;
  std::optional<vexa_test::ForkedChild> other_;
};

// How long a save or a load waited, on the test's clock.
enum class Waited {
  kNotAtAll,  // it went on at once, as a plain write or read does
  kReaders,   // the short wait for readers, then it went on
  kAMinute,   // the whole minute, then it gave up with nothing changed
};

// Only others' locks are waited for. Record locks of the caller's own process (lockf, on this
// thread or another: the kernel gives them to the process) are passed at once, as a plain write
// or read passes them, and the save's or load's close of the file drops them, as any close of the
// file does. Locks of others are waited for as ever, also where the caller's own lock comes first
// in the kernel's list, and so is another open file description's lock in the caller's own
// process (another save's). Waits run on the test's clock: "at once" is no pause at all.
TEST(ConfigFileWaits, OnlyOthersLocksAreWaitedFor) {
  const vexa_test::TemporaryFolder folder("grabmono-waits-own");
  const std::string newText = TextOf(3, 'n');
  const struct {
    const char* what;
    Holders holders;
    Waited inPlace;
    Waited replacing;
    Waited loading;
  } cases[] = {
      {"the caller's lockf", Holders::kCallerLockf, Waited::kNotAtAll, Waited::kNotAtAll,
       Waited::kNotAtAll},
      {"the caller's lockf, taken on another thread", Holders::kCallerLockfOnAThread,
       Waited::kNotAtAll, Waited::kNotAtAll, Waited::kNotAtAll},
      {"the caller's read lock", Holders::kCallerReadLock, Waited::kNotAtAll, Waited::kNotAtAll,
       Waited::kNotAtAll},
      {"the caller's lockf and another process's write lock", Holders::kCallerAndAnotherWriter,
       Waited::kAMinute, Waited::kAMinute, Waited::kAMinute},
      {"the caller's lockf and another process's read lock", Holders::kCallerAndAnotherReader,
       Waited::kReaders, Waited::kNotAtAll, Waited::kNotAtAll},
      {"another save's lock in the caller's process", Holders::kAnotherSaveOfTheCaller,
       Waited::kAMinute, Waited::kAMinute, Waited::kAMinute},
      {"another process's lockf", Holders::kAnotherProcessLockf, Waited::kAMinute, Waited::kAMinute,
       Waited::kAMinute},
  };
  for (const auto& c : cases) {
    for (const Work work : kWorks) {
      SCOPED_TRACE(std::string(c.what) + ", " + NameOf(work));
      const Waited expected = work == Work::kSaveInPlace     ? c.inPlace
                              : work == Work::kSaveReplacing ? c.replacing
                                                             : c.loading;
      const SavedFile file = FileFor(folder.Path(), work);
      std::int32_t answer = 0;
      std::uint64_t waited = 0;
      int pauses = 0;
      {
        const HeldLocks locks(file.path(), c.holders);
        const TestClock clock;
        answer = Do(work, file.path());
        waited = clock.milliseconds();
        pauses = clock.pauses();
        EXPECT_FALSE(locks.hasCallerLock() && locks.callerLockStands())
            << "the close of the file kept the caller's record lock";
      }
      switch (expected) {
        case Waited::kNotAtAll:
          EXPECT_EQ(0, answer);
          EXPECT_EQ(0, pauses) << "it waited";
          break;
        case Waited::kReaders:
          EXPECT_EQ(0, answer);
          EXPECT_LE(2000u, waited);
          EXPECT_GT(60000u, waited);
          break;
        case Waited::kAMinute:
          EXPECT_EQ(Refused(work), answer);
          EXPECT_LE(60000u, waited);
          break;
      }
      if (work != Work::kLoad) file.expectOldOrNew(Answered(answer), newText);
    }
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

// On a machine too busy to wake a pause in time (each pause of 5 ms wakes a whole second late),
// the waits are a minute of the clock, not a number of pauses: a write lock that another process
// holds all along makes a save in place, a save that replaces the file and a load give up between
// 60 and 61 seconds after they began; a read lease never let go holds a save for the kernel's
// lease-break time and a second. Measured on the test's clock, so that nothing here depends on
// how fast the machine runs.
TEST(ConfigFileWaits, WaitsEndAtTheirBoundHoweverLatePausesWake) {
  const vexa_test::TemporaryFolder folder("grabmono-waits-busy");
  constexpr std::uint32_t kLateWake = 1000;
  for (const Work work : kWorks) {
    SCOPED_TRACE(NameOf(work));
    const SavedFile file = FileFor(folder.Path(), work);
    const HeldLocks locks(file.path(), Holders::kAnotherProcessLockf);
    const TestClock clock(kLateWake);
    EXPECT_EQ(Refused(work), Do(work, file.path()));
    EXPECT_LE(60000u, clock.milliseconds());
    EXPECT_GE(60000u + kLateWake, clock.milliseconds());
  }

  const std::uint64_t breakSeconds =
      std::stoull(vexa_test::ReadTextFile("/proc/sys/fs/lease-break-time"));
  const SavedFile file = FileFor(folder.Path(), Work::kSaveInPlace);
  LeaseHolder holder(file.path(), F_RDLCK, std::nullopt);
  {
    const TestClock clock(kLateWake);
    EXPECT_EQ(-5001, Save(file.path(), 3, 'n'));
    EXPECT_LE((breakSeconds + 1) * 1000, clock.milliseconds());
    EXPECT_GE((breakSeconds + 1) * 1000 + kLateWake, clock.milliseconds());
  }
  holder.process().Kill();
  file.expectOldOrNew(kAnsweredRefused, "");
}

// True when someone holds a lock on the file at `path` that stands in the way of a lock of
// `type` (a read lock is in the way of a write lock only).
bool LockedAgainst(const std::string& path, short type) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  const bool locked =
      reader >= 0 && fcntl(reader, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  if (reader >= 0) ::close(reader);
  return locked;
}

// The holder of a write lock (another open file description of the process, as another save's
// lock) lets go in the moment between a save's or a load's last failed attempt at its lock and its
// look at what stands in the way, as the minute of its wait ends on the test's clock: the save or
// load takes its lock at the next attempt rather than going on without it, so while it writes or
// reads, no one else can take a write lock of the file. Each runs in a child stopped, while it
// holds what it took, at its first write or read after its wait.
TEST(ConfigFileWaits, AWriterThatLetsGoAsTheMinuteEndsLeavesTheLockToTheNextAttempt) {
  const vexa_test::TemporaryFolder folder("grabmono-waits-minute");
  for (const Work work : {Work::kSaveInPlace, Work::kLoad}) {
    SCOPED_TRACE(NameOf(work));
    const SavedFile file = FileFor(folder.Path(), work);
    const auto waitTheMinute = [&] {
      const int holder = HoldLock(file.path(), F_WRLCK);
      const TestClock clock(1000, [holder] { ::close(holder); });
      const std::int32_t answer = Do(work, file.path());
      return answer == 0 ? kAnsweredZero : kAnsweredRefused;
    };
    const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
        SIZE_MAX, [](long) { return 0; }, waitTheMinute);
    ASSERT_TRUE(counted.exited);
    ASSERT_EQ(kAnsweredZero, counted.status);
    // Its first write (a save: the reservation, or the text where there is none) or read (a
    // load) after its lock attempts (the save's or load's first calls of fcntl; it lets go of its
    // lock with another one after its write or read).
    const auto firstLock =
        std::find(counted.numbers.begin(), counted.numbers.end(), long{__NR_fcntl});
    const auto first = std::find_if(firstLock, counted.numbers.end(), [&](long number) {
      return work == Work::kLoad ? number == __NR_read
                                 : number == __NR_fallocate || number == __NR_pwrite64;
    });
    ASSERT_NE(counted.numbers.end(), first);
    bool held = false;
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        static_cast<std::size_t>(first - counted.numbers.begin()),
        [&](long) {
          held = LockedAgainst(file.path(), F_WRLCK);
          return 0;
        },
        waitTheMinute);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(kAnsweredZero, run.status);
    EXPECT_TRUE(held) << "it went on without its lock";
    if (work == Work::kSaveInPlace) file.expectOldOrNew(kAnsweredZero, TextOf(3, 'n'));
  }
}

// Longer than a save waits for readers (two seconds): a save that took a stalled save's lock
// for a reader's would have written by then.
constexpr std::chrono::milliseconds kPastTheReaderWait(2500);

// What save B and the load started during save A's stall did.
enum class Meanwhile {
  kEnded,   // A held no lock: both ran to their end while A waited
  kWaited,  // both waited, in real time, past the time a save waits for readers
  kGaveUp,  // both ran their waits to the end in moments (TestClock) and gave up
};

// Save A of a file with a second name, stopped at each of its system calls in turn in a folder
// under `base`; while it waits, save B and a load start. Where A holds no lock, both end while A
// waits. Where A holds its lock, both wait: at A's write and its cut (where a text written beside
// A's would show) in real time, past the time a save waits for readers, and B then writes after
// A; at A's other calls their waits run to the end in moments (TestClock), and both give up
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
          if (LockedAgainst(file.path(), F_RDLCK)) {
            meanwhile = number == __NR_pwrite64 || number == __NR_ftruncate ? Meanwhile::kWaited
                                                                            : Meanwhile::kGaveUp;
          }
          const bool inMoments = meanwhile == Meanwhile::kGaveUp;
          saverB.emplace(Running([&] {
            return inMoments ? SaveInMoments(file.path(), 3, 'b')
                             : SaveInChild(file.path(), 3, 'b');
          }));
          loader.emplace(Running(
              [&] { return inMoments ? LoadInMoments(file.path()) : LoadInChild(file.path()); }));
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

// Another program keeps replacing the file by rename, each of its files locked for writing until
// the next one has the name, as a save holds its new file until it has ended: each time the load
// pauses in its wait for the lock of the file it opened, the next file (of the other text) takes
// the name, and the lock of the one before goes. The load reads the whole text of the file it
// holds once its lock is had, though the path names a newer file by then: it answers 0 with one
// whole text (reading the path again each time, it would meet a locked file at every reading).
TEST(ConfigFileWaits, ALoadReadsTheFileItHoldsThoughAnotherProgramKeepsReplacingIt) {
  const vexa_test::TemporaryFolder folder("grabmono-waits-replaced-under-load");
  const std::string path = folder / "x.mcf";
  const std::string fresh = folder / "fresh.mcf";
  const std::string texts[] = {TextOf(5, 'b'), TextOf(2, 'a')};
  ASSERT_EQ(0, Save(path, 2, 'a'));
  std::vector<int> locks = {HoldLock(path, F_WRLCK)};
  int replaced = 0;
  filesave::SetWaitClock({[] {
                            return static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
                          },
                          [&](std::uint32_t) {
                            vexa_test::WriteTextFile(fresh, texts[replaced % 2]);
                            locks.push_back(HoldLock(fresh, F_WRLCK));
                            EXPECT_EQ(0, std::rename(fresh.c_str(), path.c_str()));
                            ::close(locks[locks.size() - 2]);
                            ++replaced;
                          }});
  EXPECT_EQ(0, Load(path));
  filesave::SetWaitClock({});
  ::close(locks.back());
  EXPECT_LT(0, replaced) << "the load did not wait for the lock";
}

// Two programs save one file over and over for 8 s (texts of 2 and 5 lines; each save replaces
// the file by rename, and holds a lock on its new file until it ends) while a third, this one,
// loads it, on tmpfs and, as root, on ext4 and btrfs: every load answers 0 with one whole text,
// whatever the saves' pace. (A save that another program's saves overtake at every attempt answers
// -5001 with the text before it: the counts of the programs' saves are printed.)
TEST(ConfigFileWaits, ALoadBesideTwoProgramsThatKeepReplacingTheFileReadsOneOfTheirTexts) {
  const ScratchPlaces scratch("grabmono-waits-busy-programs", {"ext4", "btrfs"});
  for (const ScratchPlaces::Place& place : scratch.places()) {
    SCOPED_TRACE(place.system);
    const std::string path = place.folder + "/x.mcf";
    ASSERT_EQ(0, Save(path, 2, 'a'));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    const auto saving = [&](int lines, char pad) {
      return Running([&path, until, lines, pad] {
        int saves = 0;
        int refused = 0;
        std::string why;
        for (; std::chrono::steady_clock::now() < until; ++saves) {
          const grabmono::ConfigFileStatus status =
              grabmono_config_test::SaveStatus(path, lines, pad);
          if (status.result == 0) continue;
          ++refused;
          why = status.refusal;
        }
        std::printf("a program saved %d times, %d not 0 %s\n", saves, refused, why.c_str());
        std::fflush(stdout);
        return 0;
      });
    };
    vexa_test::ForkedChild first(saving(2, 'a'));
    vexa_test::ForkedChild second(saving(5, 'b'));
    int loads = 0;
    int failed = 0;
    while (!first.Ended() || !second.Ended()) {
      ++loads;
      if (Load(path) != 0) ++failed;
    }
    EXPECT_EQ(0, first.Wait());
    EXPECT_EQ(0, second.Wait());
    EXPECT_EQ(0, failed) << "of " << loads << " loads";
    std::printf("%s: %d loads, %d not 0\n", place.system.c_str(), loads, failed);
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
    filesave::SetSaveStepHook([&](filesave::SaveStep step) {
      if (step != filesave::SaveStep::kNewFileNamed) return;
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
