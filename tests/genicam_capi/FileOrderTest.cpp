// The order of a board's file saves and loads on several threads of one process, through the
// public header on the simulated CoaXPress board: a board configuration or low-level link profile
// save held between its snapshot and its write (a pause at its first step, a lease that another
// process holds on the file, or someone else's write lock while another program replaces the
// file by rename) while the board is changed and another thread saves the same file: the file
// ends with the newer layout. A load held between its read and its apply
// while another thread loads another layout and saves the file: the board and the file agree. On
// tmpfs and, as root, on loop-mounted ext4 and btrfs, each in a fresh process. And the bound of a
// load's wait for this process's save held by a frozen file system: as another process's load
// (a save that holds no lock of the file: within seconds; one that writes the file in place under
// its lock: a minute, then -1006).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimBoardFixture.h"
#include "filesave/BoundedFileRead.h"
#include "filesave/SaveSteps.h"
#include "filesave/WaitClock.h"
#include "vexa_test/FileLease.h"
#include "vexa_test/FreshProcessVariable.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"

namespace {

using capi_test::ScannedSimBoard;
using Clock = std::chrono::steady_clock;

// A board file: how it is saved and loaded, and how a saved text becomes the text of another
// layout of the board (`which` 1 or 2).
struct BoardFile {
  const char* what;
  int32_t (*save)(VgcBoardHandle*, const char*);
  int32_t (*load)(VgcBoardHandle*, const char*);
  std::string (*layout)(const std::string& saved, int which);
};

// The text with the value of the first `key` (up to `end`) replaced by `value`.
std::string WithValue(const std::string& text, const std::string& key, const std::string& end,
                      const std::string& value) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return text;
  const std::size_t from = at + key.size();
  return text.substr(0, from) + value + text.substr(text.find(end, from));
}

const BoardFile kBoardFiles[] = {
    {"board configuration", &Vgc_SaveBoardConfiguration, &Vgc_LoadBoardConfiguration,
     [](const std::string& saved, int which) {
       return WithValue(saved, "streampacketsize=\"", "\"", which == 1 ? "2048" : "8192");
     }},
    {"low-level link profile", &Vgc_StoreLowLevelLinkProfile, &Vgc_RestoreLowLevelLinkProfile,
     [](const std::string& saved, int which) {
       return WithValue(saved, "speed_0=", "\r", which == 1 ? "3125" : "6250");
     }},
};

// Folders of the test on tmpfs and, as root, on small loop-mounted ext4 and btrfs images, made
// in the test's own process only: a fresh process of the test gets its folder through the
// environment (the test's code before the body runs there again).
class Places {
 public:
  struct Place {
    std::string system;
    std::string folder;
  };

  explicit Places(const std::string& prefix) : tmpfs_(prefix), images_(prefix) {
    if (std::getenv(vexa_test::kFreshProcessVariable) != nullptr) return;
    if (!tmpfs_.path().empty()) places_.push_back({"tmpfs", tmpfs_.path()});
    if (geteuid() != 0) return;
    ext4_ = std::make_unique<vexa_test::LoopMountedExt4>(images_ / "ext4.img", "16M", "-b 1024",
                                                         images_ / "ext4");
    if (ext4_->mounted()) places_.push_back({"ext4", ext4_->path()});
    btrfs_ = std::make_unique<vexa_test::LoopMountedBtrfs>(images_ / "btrfs.img", "128M",
                                                           images_ / "btrfs");
    if (btrfs_->mounted()) places_.push_back({"btrfs", btrfs_->path()});
  }

  const std::vector<Place>& places() const { return places_; }

 private:
  vexa_test::TmpfsFolder tmpfs_;
  vexa_test::TemporaryFolder images_;
  std::unique_ptr<vexa_test::LoopMountedExt4> ext4_;
  std::unique_ptr<vexa_test::LoopMountedBtrfs> btrfs_;
  std::vector<Place> places_;
};

constexpr const char* kFolderVariable = "GENICAM_FILE_ORDER_FOLDER";

// Runs `body` with a folder of each place, in a fresh process each. A fresh process of the test
// finds no places of its own: it makes the calls that run the bodies as often as there may be
// places, and the one its parent asked for runs.
void InEachPlace(const std::string& prefix, const std::function<void(const std::string&)>& body) {
  constexpr std::size_t kMostPlaces = 3;
  const Places places(prefix);
  const bool fresh = std::getenv(vexa_test::kFreshProcessVariable) != nullptr;
  const std::size_t count = fresh ? kMostPlaces : places.places().size();
  for (std::size_t each = 0; each < count; ++each) {
    std::string folder;
    if (!fresh) {
      folder = places.places()[each].folder + "/" + prefix;
      vexa_test::MakeDirectories(folder);
    }
    EXPECT_TRUE(vexa_test::RunInFreshProcess([&] { body(std::getenv(kFolderVariable)); },
                                             {{{kFolderVariable, folder}}, {}, 600}))
        << (fresh ? "" : places.places()[each].system);
  }
  if (geteuid() != 0) std::printf("ext4 and btrfs not run (loop-mounted images need root)\n");
}

// A gate that one thread waits at, the first time it arrives, until another opens it. The test's
// hooks, which lead a thread to it, are taken back when it ends.
class Gate {
 public:
  ~Gate() {
    filesave::SetSaveStepHook(nullptr);
    filesave::SetLoadReadHook(nullptr);
  }
  void Arrive() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (arrived_) return;
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  bool WaitArrived() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [this] { return arrived_; });
  }
  void Open() {
    const std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// A call on a thread of its own; Done tells whether it answered within `wait`.
class Call {
 public:
  explicit Call(std::function<int32_t()> call)
      : thread_([this, call = std::move(call)] {
          id_ = std::this_thread::get_id();
          started_ = true;
          answer_ = call();
          done_ = true;
        }) {
    while (!started_) std::this_thread::yield();
  }
  ~Call() {
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id id() const { return id_; }
  bool Done(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (!done_ && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done_;
  }
  int32_t Answer() {
    thread_.join();
    return answer_;
  }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  std::thread::id id_;
  int32_t answer_ = -1;
  std::thread thread_;
};

// How long a call that the order makes wait is given to answer anyway: where it answers, it did
// not wait for the held one.
constexpr std::chrono::milliseconds kOvertakingTime(300);

// The board's two layouts as files, and what a save of each writes.
struct Layouts {
  std::string file[3];
  std::string saved[3];
};

void MakeLayouts(ScannedSimBoard& sim, const BoardFile& kind, const std::string& folder,
                 Layouts& layouts) {
  const std::string base = folder + "/base";
  ASSERT_EQ(0, kind.save(sim.board, base.c_str()));
  for (int which = 1; which <= 2; ++which) {
    layouts.file[which] = folder + "/layout" + std::to_string(which);
    vexa_test::WriteTextFile(layouts.file[which],
                             kind.layout(vexa_test::ReadTextFile(base), which));
    ASSERT_EQ(0, kind.load(sim.board, layouts.file[which].c_str()));
    ASSERT_EQ(0, kind.save(sim.board, base.c_str()));
    layouts.saved[which] = vexa_test::ReadTextFile(base);
  }
  ASSERT_NE(layouts.saved[1], layouts.saved[2]) << kind.what << ": the layouts save alike";
}

// How a save is held between its snapshot and its write: a pause at its first step, a lease that
// another process holds on the file (the save waits in its open), or someone else's write lock on
// the file, while another program replaces the file by rename (the save has opened the file and
// waits for the lock before it replaces it).
enum class Hold { kPause, kLease, kLockWhileReplaced };

// Takes someone else's write lock of the whole file at `path`: an open-file-description lock
// through a description of its own, as another program holds one; let go when the descriptor
// answered is closed.
int HoldWriteLock(const std::string& path) {
  const int holder = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_EQ(0, fcntl(holder, F_OFD_SETLK, &lock));
  return holder;
}

// Milliseconds of the monotonic clock, for a test's clock of the waits.
std::uint64_t MonotonicMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

// The name the second save gives the file: the first save's, or a second hard link of the file.
enum class SecondName { kSame, kHardLink };

// Rounds of: the board runs layout 1; thread A saves out (its snapshot layout 1) and is held;
// the board is loaded with layout 2 and thread B saves the file (through `name`); A goes on. Both
// answer 0 and the file holds layout 2, the newer snapshot.
void SavesKeepTheOrderOfTheirSnapshots(const BoardFile& kind, Hold hold, int rounds,
                                       const std::string& folder, SecondName name) {
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  Layouts layouts;
  ASSERT_NO_FATAL_FAILURE(MakeLayouts(sim, kind, folder, layouts));
  const std::string out = folder + "/out";
  const std::string hardLink = folder + "/out-link";
  unlink(hardLink.c_str());
  const std::string& second = name == SecondName::kHardLink ? hardLink : out;
  if (name == SecondName::kHardLink) {
    ASSERT_EQ(0, kind.save(sim.board, out.c_str()));
    ASSERT_EQ(0, link(out.c_str(), hardLink.c_str()));
  }
  int older = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(std::string(kind.what) + (name == SecondName::kHardLink ? ", a second name" : "") +
                 ", round " + std::to_string(round));
    ASSERT_EQ(0, kind.load(sim.board, layouts.file[1].c_str()));
    ASSERT_EQ(0, kind.save(sim.board, out.c_str()));
    Gate held;
    std::atomic<std::thread::id> heldThread{};
    std::unique_ptr<vexa_test::FileLease> lease;
    int othersLock = -1;
    if (hold == Hold::kPause) {
      filesave::SetSaveStepHook([&](filesave::SaveStep step) {
        if (step == filesave::SaveStep::kTargetOpened &&
            std::this_thread::get_id() == heldThread.load()) {
          held.Arrive();
        }
      });
    } else if (hold == Hold::kLease) {
      lease = std::make_unique<vexa_test::FileLease>(out, F_RDLCK);
      ASSERT_TRUE(lease->taken());
    } else {
      othersLock = HoldWriteLock(out);
      // The first save is held at its first pause of waiting for the lock.
      filesave::SetWaitClock({MonotonicMilliseconds, [&](std::uint32_t milliseconds) {
                                if (std::this_thread::get_id() == heldThread.load()) {
                                  held.Arrive();
                                }
                                std::this_thread::sleep_for(
                                    std::chrono::milliseconds(milliseconds));
                              }});
    }
    Call first([&] {
      heldThread = std::this_thread::get_id();
      return kind.save(sim.board, out.c_str());
    });
    const bool waiting = hold == Hold::kLease ? lease->WaitBroken(30000) : held.WaitArrived();
    EXPECT_TRUE(waiting) << "the first save was not held";
    if (hold == Hold::kLockWhileReplaced) {
      // Another program replaces the file by rename (with the older layout's text).
      const std::string fresh = folder + "/fresh";
      vexa_test::WriteTextFile(fresh, layouts.saved[1]);
      EXPECT_EQ(0, rename(fresh.c_str(), out.c_str()));
    }
    EXPECT_EQ(0, kind.load(sim.board, layouts.file[2].c_str()));
    Call later([&] { return kind.save(sim.board, second.c_str()); });
    later.Done(kOvertakingTime);
    if (hold == Hold::kLease) {
      EXPECT_TRUE(lease->LetGo());
    } else {
      if (othersLock >= 0) ::close(othersLock);
      held.Open();
    }
    EXPECT_EQ(0, first.Answer());
    EXPECT_EQ(0, later.Answer());
    filesave::SetWaitClock({});
    if (vexa_test::ReadTextFile(out) != layouts.saved[2]) ++older;
  }
  EXPECT_EQ(0, older) << "of " << rounds << " rounds ended with the older snapshot";
}

// The second save through the file's own name, and through a second hard link of it; and through
// the file's own name where another program replaced the file by rename meanwhile.
TEST(BoardFileOrder, ASaveHeldBetweenSnapshotAndWriteIsNotOverwrittenByAnOlderOne) {
  InEachPlace("genicam-save-order", [](const std::string& folder) {
    for (const BoardFile& kind : kBoardFiles) {
      for (const SecondName name : {SecondName::kSame, SecondName::kHardLink}) {
        SavesKeepTheOrderOfTheirSnapshots(kind, Hold::kPause, 10, folder, name);
        if (geteuid() == 0) SavesKeepTheOrderOfTheirSnapshots(kind, Hold::kLease, 30, folder, name);
      }
      SavesKeepTheOrderOfTheirSnapshots(kind, Hold::kLockWhileReplaced, 5, folder,
                                        SecondName::kSame);
    }
  });
}

// Rounds of: out holds layout 1; thread L loads it and is held after its read; thread T loads
// layout 2 (another file) and saves out; L applies. All answer 0, and a save of the board then
// writes what out holds.
TEST(BoardFileOrder, ALoadHeldBetweenReadAndApplyLeavesTheBoardAndTheFileAlike) {
  InEachPlace("genicam-load-order", [](const std::string& folder) {
    ScannedSimBoard sim;
    ASSERT_TRUE(sim.scanned);
    for (const BoardFile& kind : kBoardFiles) {
      Layouts layouts;
      ASSERT_NO_FATAL_FAILURE(MakeLayouts(sim, kind, folder, layouts));
      const std::string out = folder + "/out";
      const std::string check = folder + "/check";
      int apart = 0;
      for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(std::string(kind.what) + ", round " + std::to_string(round));
        ASSERT_EQ(0, kind.load(sim.board, layouts.file[1].c_str()));
        ASSERT_EQ(0, kind.save(sim.board, out.c_str()));
        Gate held;
        std::atomic<std::thread::id> heldThread{};
        filesave::SetLoadReadHook([&] {
          if (std::this_thread::get_id() == heldThread.load()) held.Arrive();
        });
        Call loader([&] {
          heldThread = std::this_thread::get_id();
          return kind.load(sim.board, out.c_str());
        });
        EXPECT_TRUE(held.WaitArrived()) << "the load was not held";
        Call other([&] {
          const int32_t loaded = kind.load(sim.board, layouts.file[2].c_str());
          const int32_t saved = kind.save(sim.board, out.c_str());
          return loaded != 0 ? loaded : saved;
        });
        other.Done(kOvertakingTime);
        held.Open();
        EXPECT_EQ(0, loader.Answer());
        EXPECT_EQ(0, other.Answer());
        ASSERT_EQ(0, kind.save(sim.board, check.c_str()));
        if (vexa_test::ReadTextFile(check) != vexa_test::ReadTextFile(out)) ++apart;
      }
      EXPECT_EQ(0, apart) << kind.what << ": rounds of 10 where the board and the file differ";
    }
  });
}

// A loop-mounted ext4 frozen (FIFREEZE) until thawed, at the latest by a watchdog after 60 s.
class FrozenFileSystem {
 public:
  explicit FrozenFileSystem(const std::string& mountPoint)
      : mount_(::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FrozenFileSystem() {
    Thaw();
    if (watchdog_.joinable()) watchdog_.join();
    if (mount_ >= 0) ::close(mount_);
  }
  bool Freeze() {
    frozen_ = mount_ >= 0 && ioctl(mount_, FIFREEZE, 0) == 0;
    if (frozen_) {
      watchdog_ = std::thread([this] {
        for (int tenth = 0; tenth < 600 && frozen_; ++tenth) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Thaw();
      });
    }
    return frozen_;
  }
  void Thaw() {
    const std::lock_guard<std::mutex> hold(thawing_);
    if (frozen_ && ioctl(mount_, FITHAW, 0) == 0) frozen_ = false;
  }

 private:
  int mount_;
  std::mutex thawing_;
  std::atomic<bool> frozen_{false};
  std::thread watchdog_;
};

// What a load of another process answers for the file: a child forked here reads it as the
// restore does.
filesave::BoundedReadResult LoadInAnotherProcess(const std::string& path) {
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    std::string text;
    return static_cast<int>(filesave::ReadBoundedFile(path.c_str(), 1 << 20, text));
  });
  return static_cast<filesave::BoundedReadResult>(child.Wait());
}

// A low-level link profile saved by one thread of this process on a frozen ext4, and loaded by
// another: a save that replaces the file, waiting in its open, holds no lock of the file, so the
// restore reads the earlier file and answers 0 within seconds, as a load of another process
// answers at once; a save in place frozen while it holds its write lock holds the restore a
// minute of the waits' clock, then it answers -1006 with nothing read, as another process's
// load gives up at the minute. Once thawed, the save answers 0.
TEST(BoardFileWaits, ALoadBesideThisProcesssSaveOnAFrozenFileSystemWaitsAsAnotherProcesssLoad) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a loop-mounted ext4 image, FIFREEZE)";
  const vexa_test::TemporaryFolder folder("genicam-frozen-load");
  const vexa_test::LoopMountedExt4 image(folder / "ext4.img", "16M", "-b 1024", folder / "ext4");
  if (!image.mounted()) GTEST_SKIP() << "an ext4 image cannot be loop-mounted here";
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const std::string path = image.path() + "/a.txt";
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "a save in place" : "a save that replaces the file");
    ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(sim.board, path.c_str()));
    const std::string second = image.path() + "/second.txt";
    if (inPlace) {
      ASSERT_EQ(0, link(path.c_str(), second.c_str()));
    }
    FrozenFileSystem frozen(image.path());
    if (inPlace) {
      // Frozen once the save holds its write lock: it then waits in its write.
      filesave::SetSaveStepHook([&](filesave::SaveStep step) {
        if (step == filesave::SaveStep::kInPlaceLocked) {
          EXPECT_TRUE(frozen.Freeze());
        }
      });
    } else {
      ASSERT_TRUE(frozen.Freeze());
    }
    std::atomic<pid_t> saverThread{0};
    Call save([&] {
      saverThread = static_cast<pid_t>(syscall(SYS_gettid));
      return Vgc_StoreLowLevelLinkProfile(sim.board, path.c_str());
    });
    while (saverThread == 0) std::this_thread::yield();
    ASSERT_TRUE(vexa_test::SleepsUninterruptibly(saverThread))
        << "the save does not wait on the frozen disk";
    std::atomic<std::uint64_t> now{0};
    if (inPlace) {
      // A minute of waiting in moments: each pause of a wait takes a second of this clock.
      filesave::SetWaitClock({[&now] { return now.load(); },
                              [&now](std::uint32_t) {
                                now += 1000;
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              }});
    }
    const auto start = Clock::now();
    EXPECT_EQ(inPlace ? -1006 : 0, Vgc_RestoreLowLevelLinkProfile(sim.board, path.c_str()));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(
        inPlace ? filesave::BoundedReadResult::kWriterStayed : filesave::BoundedReadResult::kRead,
        LoadInAnotherProcess(path));
    filesave::SetWaitClock({});
    // Far below the freeze, which lasts until the loads have answered (a minute at most).
    EXPECT_GT(20.0, took) << "seconds";
    if (inPlace) {
      EXPECT_LE(60000u, now.load()) << "the load did not wait the minute";
    }
    frozen.Thaw();
    EXPECT_EQ(0, save.Answer());
    filesave::SetSaveStepHook(nullptr);
    if (inPlace) {
      ASSERT_EQ(0, unlink(second.c_str()));
    }
  }
}

}  // namespace
