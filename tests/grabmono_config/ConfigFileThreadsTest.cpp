// Saves and loads of one file on several threads (ThreadSanitizer build too): a file with a
// second name, which saves write in place under a lock, also where the application holds a lockf
// lock on it; a save from a thread that outlives the main one; and the order of a save's
// snapshot and write, and of a load's read and apply, beside another thread's load and save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SaveSupport.h"
#include "ScratchPlaces.h"
#include "filesave/BoundedFileRead.h"
#include "filesave/FileSave.h"
#include "filesave/FileStep.h"
#include "filesave/SaveSteps.h"
#include "filesave/WaitClock.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/SavesBesideLoads.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"

namespace {

using grabmono_config_test::kIdentity;
using grabmono_config_test::ScratchPlaces;

// Texts of two lengths: the long one spans several memory pages and carries a key beyond the
// short one's end, so a file made of the short text and the long text's tail, or of a part of
// either, as a read beside a write may see it, tells itself apart.
grabmono::ConfigSectionWriter TextOfKind(std::int32_t kind) {
  return [kind](grabmono::Fg_ConfigFileParser& parser) {
    parser.writePortSection(0);
    parser.writeConfigFileIntKey("FG_KIND", kind);
    if (kind == 2) {
      for (int line = 0; line < 16; ++line) {
        parser.writeConfigFile(("FG_PAD" + std::to_string(line)).c_str(),
                               std::string(900, 'p').c_str());
      }
      parser.writeConfigFileIntKey("FG_LONG_ONLY", 1);
    }
    parser.writeConfigFileIntKey("FG_END", kind);
  };
}

// True when the file read holds one whole text of TextOfKind.
bool ReadsOneWholeText(grabmono::Fg_ConfigFileParser& parser) {
  std::int32_t kind = 0;
  std::int32_t end = 0;
  std::int32_t longOnly = 0;
  const bool hasLongOnly = parser.parseIntKey(0, "FG_LONG_ONLY", longOnly) == 0;
  return parser.parseIntKey(0, "FG_KIND", kind) == 0 && parser.parseIntKey(0, "FG_END", end) == 0 &&
         kind == end && (kind == 1 || kind == 2) && hasLongOnly == (kind == 2);
}

// Two threads save texts of different lengths into a file with a second name (so both write in
// place) while a third loads it over and over: the saves' lock keeps each text whole, so every
// save and every load answers 0, every load reads one whole text and the file ends as one.
TEST(ConfigFileThreads, TwoSavesInPlaceAndALoadEachSeeOneWholeText) {
  const vexa_test::TemporaryFolder folder("grabmono-config-in-place");
  const std::string path = folder / "x.mcf";
  ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(1)).result);
  ASSERT_EQ(0, link(path.c_str(), (folder / "second.mcf").c_str()));

  const vexa_test::SavesBesideLoads counts = vexa_test::RunTwoSaversBesideALoader(
      150,
      [&](int saver) {
        return grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(saver + 1)).result == 0;
      },
      [&] {
        return grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result == 0;
      });
  EXPECT_EQ(0, counts.failedSaves);
  EXPECT_EQ(0, counts.failedLoads) << "of " << counts.loads << " loads";
  EXPECT_EQ(0, grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result);
  struct stat one {};
  struct stat two {};
  ASSERT_EQ(0, stat(path.c_str(), &one));
  ASSERT_EQ(0, stat((folder / "second.mcf").c_str(), &two));
  EXPECT_EQ(one.st_ino, two.st_ino) << "written in place";
  EXPECT_EQ((std::vector<std::string>{"second.mcf", "x.mcf"}),
            vexa_test::FolderEntries(folder.Path()));
}

// Two threads save a file with one name 1000 times each (each save replaces it), texts of two
// lengths made beforehand, with nothing between two saves, while the main thread loads it over and
// over, on tmpfs: each load answers 0 with one whole text, none gives up on saves that keep
// replacing the file.
TEST(ConfigFileThreads, ALoadBesideBusySaversOfTheSameFileReadsOneOfTheirTexts) {
  const vexa_test::TmpfsFolder folder("grabmono-config-busy-saver");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/x.mcf";
  std::string texts[2];
  for (std::int32_t kind = 1; kind <= 2; ++kind) {
    ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(kind)).result);
    texts[kind - 1] = vexa_test::ReadTextFile(path);
  }
  std::atomic<int> saving{2};
  std::atomic<int> failedSaves{0};
  const auto saves = [&](const std::string& text) {
    for (int round = 0; round < 1000; ++round) {
      if (!filesave::SaveFileText(path.c_str(), text, {'\n', 1 << 20, 0}).saved) ++failedSaves;
    }
    --saving;
  };
  std::thread saver(saves, texts[0]);
  std::thread other(saves, texts[1]);
  int loads = 0;
  int failedLoads = 0;
  while (saving > 0) {
    ++loads;
    if (grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result != 0) {
      ++failedLoads;
    }
  }
  saver.join();
  other.join();
  EXPECT_EQ(0, failedSaves.load());
  EXPECT_EQ(0, failedLoads) << "of " << loads << " loads";
}

// Runs `work(0)`, `work(1)` and `work(2)` on three threads released together; each answers
// whether it did what it should.
bool RunTogether(const std::function<bool(int)>& work) {
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < 3; ++index) {
    threads.emplace_back([&, index] {
      ++ready;
      while (ready.load() < 3) std::this_thread::yield();
      if (!work(index)) ++failed;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return failed == 0;
}

// The application holds a lockf lock on its file, which has a second name (so saves write it in
// place), taken anew before each round (any close of the file in the process drops it). Its own
// lock is no one else's, so a save or load that meets it goes on without the file's lock. Two
// threads then save texts of two lengths while a third loads, 300 rounds: saves and loads of one
// file in this process still take turns, so each answers 0, each load reads one whole text, and
// so does a load after each round.
TEST(ConfigFileThreads, SavesAndLoadsPastTheCallersOwnLockTakeTurns) {
  const vexa_test::TemporaryFolder folder("grabmono-config-own-lock");
  const std::string path = folder / "x.mcf";
  ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(1)).result);
  ASSERT_EQ(0, link(path.c_str(), (folder / "second.mcf").c_str()));
  const int own = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_LE(0, own);
  const auto load = [&] {
    return grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result == 0;
  };
  int failedRounds = 0;
  int mixedFiles = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(0, lockf(own, F_TLOCK, 0));
    if (!RunTogether([&](int index) {
          return index == 2
                     ? load()
                     : grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(index + 1))
                               .result == 0;
        })) {
      ++failedRounds;
    }
    if (!load()) ++mixedFiles;
  }
  ::close(own);
  EXPECT_EQ(0, failedRounds) << "rounds of " << kRounds << " with a save or load that failed";
  EXPECT_EQ(0, mixedFiles) << "rounds of " << kRounds << " that left no whole text";
  struct stat one {};
  struct stat two {};
  ASSERT_EQ(0, stat(path.c_str(), &one));
  ASSERT_EQ(0, stat((folder / "second.mcf").c_str(), &two));
  EXPECT_EQ(one.st_ino, two.st_ino) << "written in place";
}

// Waits, for at most ten seconds, until the process's main thread has ended (a zombie).
bool MainThreadEnded() {
  const std::string status =
      "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) + "/stat";
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::ifstream file(status);
    std::string line;
    std::getline(file, line);
    const std::size_t end = line.rfind(") ");
    if (end == std::string::npos || line.compare(end + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A save from a thread after the main thread has ended: the paths of the save's
// own descriptors still resolve, so an existing file is replaced by rename (a new inode) and a
// new path is made, as from the main thread.
TEST(ConfigFileThreads, ASaveFromAThreadAfterTheMainThreadEndedRenames) {
  const vexa_test::TemporaryFolder folder("grabmono-config-late-thread");
  const std::string existing = folder / "existing.mcf";
  const std::string fresh = folder / "fresh.mcf";
  vexa_test::WriteTextFile(existing, "earlier\r\n");
  struct stat before {};
  ASSERT_EQ(0, stat(existing.c_str(), &before));
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    std::thread([&] {
      if (!MainThreadEnded()) _exit(3);
      struct stat after {};
      const bool saved =
          grabmono::saveConfigFile(existing.c_str(), kIdentity, TextOfKind(1)).result == 0 &&
          grabmono::saveConfigFile(fresh.c_str(), kIdentity, TextOfKind(2)).result == 0 &&
          stat(existing.c_str(), &after) == 0 && after.st_ino != before.st_ino;
      _exit(saved ? 0 : 1);
    }).detach();
    // The main thread ends as pthread_exit ends it, without unwinding the test's frames.
    syscall(SYS_exit, 0);
    return 2;
  });
  EXPECT_EQ(0, child.Wait());
  EXPECT_EQ(0, grabmono::loadConfigFile(existing.c_str(), "Grabmono", ReadsOneWholeText).result);
  EXPECT_EQ(0, grabmono::loadConfigFile(fresh.c_str(), "Grabmono", ReadsOneWholeText).result);
  EXPECT_EQ((std::vector<std::string>{"existing.mcf", "fresh.mcf"}),
            vexa_test::FolderEntries(folder.Path()));
}

// The applet's parameters as the order tests see them: one value, which a save writes as its
// snapshot and a load applies.
class Parameters {
 public:
  void set(std::int32_t value) {
    const std::lock_guard<std::mutex> hold(mutex_);
    value_ = value;
  }
  std::int32_t get() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return value_;
  }
  std::int32_t save(const std::string& path) {
    return grabmono::saveConfigFile(path.c_str(), kIdentity,
                                    [this](grabmono::Fg_ConfigFileParser& parser) {
                                      parser.writePortSection(0);
                                      parser.writeConfigFileIntKey("FG_KIND", get());
                                    })
        .result;
  }
  std::int32_t load(const std::string& path) {
    return grabmono::loadConfigFile(path.c_str(), kIdentity.appletName,
                                    [this](grabmono::Fg_ConfigFileParser& parser) {
                                      std::int32_t kind = 0;
                                      if (parser.parseIntKey(0, "FG_KIND", kind) != 0) return false;
                                      set(kind);
                                      return true;
                                    })
        .result;
  }

 private:
  std::mutex mutex_;
  std::int32_t value_ = 0;
};

// Holds the thread it is told of, the first time it reaches the hook it is given to, until
// released; the hook is taken back when the object ends.
class HeldThread {
 public:
  ~HeldThread() {
    filesave::SetSaveStepHook(nullptr);
    filesave::SetLoadReadHook(nullptr);
  }
  // To be called from the hook: holds the calling thread where it is the one to hold, once
  // `first` (where given) has run there.
  void atHook(const std::function<void()>& first = nullptr) {
    if (std::this_thread::get_id() != thread_.load() || reached_.exchange(true)) return;
    if (first) first();
    arrived_.set_value();
    released_.wait();
  }
  void hold(std::thread::id thread) { thread_ = thread; }
  bool waitArrived(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    if (!arrival_.valid()) arrival_ = arrived_.get_future();
    return arrival_.wait_for(wait) == std::future_status::ready;
  }
  void release() { release_.set_value(); }

 private:
  std::atomic<std::thread::id> thread_{};
  std::atomic<bool> reached_{false};
  std::promise<void> arrived_;
  std::future<void> arrival_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// Gives `call` a moment (300 ms) to answer on the thread `running`: where it answers, it did not
// wait for the thread held.
void Overtake(std::future<std::int32_t>& running) {
  running.wait_for(std::chrono::milliseconds(300));
}

// The parameters hold 1 and thread A saves them to `path`, held at the step `heldAt` of its save
// (its text made), where `atHold` (another program's doing) runs first; they are set to 2 and
// thread B saves them to `otherName`, given a moment to overtake A; then A goes on. Both answer 0;
// the parameters are then loaded from `otherName`.
void SaveWhileAnOlderSaveIsHeld(Parameters& parameters, const std::string& path,
                                const std::string& otherName,
                                filesave::SaveStep heldAt = filesave::SaveStep::kTargetOpened,
                                const std::function<void()>& atHold = nullptr) {
  parameters.set(1);
  HeldThread held;
  filesave::SetSaveStepHook([&](filesave::SaveStep step) {
    if (step == heldAt) held.atHook(atHold);
  });
  std::future<std::int32_t> first = std::async(std::launch::async, [&] {
    held.hold(std::this_thread::get_id());
    return parameters.save(path);
  });
  ASSERT_TRUE(held.waitArrived());
  parameters.set(2);
  std::future<std::int32_t> second =
      std::async(std::launch::async, [&] { return parameters.save(otherName); });
  Overtake(second);
  held.release();
  EXPECT_EQ(0, first.get());
  EXPECT_EQ(0, second.get());
  ASSERT_EQ(0, parameters.load(otherName));
}

// On tmpfs, ext4 and btrfs, ten rounds each: the parameters hold 1, thread A saves them and is
// held at the first step of its save (its text made); they are set to 2 and thread B saves them.
// Both answer 0 and the file holds 2, B's newer text.
TEST(ConfigFileThreads, ASaveHeldBetweenItsTextAndItsWriteIsNotOverwrittenByAnOlderText) {
  const ScratchPlaces scratch("grabmono-threads-save-order", {"ext4", "btrfs"});
  for (const ScratchPlaces::Place& place : scratch.places()) {
    const std::string path = place.folder + "/order.mcf";
    Parameters parameters;
    int older = 0;
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(place.system + ", round " + std::to_string(round));
      ASSERT_NO_FATAL_FAILURE(SaveWhileAnOlderSaveIsHeld(parameters, path, path));
      if (parameters.get() != 2) ++older;
    }
    EXPECT_EQ(0, older) << place.system << ": rounds of 10 that kept the older text";
  }
  if (!scratch.skipped.empty()) std::printf("not run:%s\n", scratch.skipped.c_str());
}

// A step that waited for the step before it, which replaced the file by rename meanwhile, takes
// the turn of the new file before its caller's work, so that a step asked for after the rename
// never runs beside it, through the same name or through a second hard link the new file got. The
// parameters hold 1: save A is held at the first step of its save; they are set to 2 and save B
// waits for A; A goes on and ends (its new file has the name), B makes its text (2) and is held at
// the first step of its save; the new file gets the second name where asked, the parameters are
// set to 3 and save C (asked for after the rename, through the name or the second name) is given
// a moment; B goes on. All answer 0 and the file holds 3: C came after B.
TEST(ConfigFileThreads, AStepThatWaitedForARenameTakesTheTurnOfTheNewFile) {
  using filesave::SaveStep;
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "C through a second hard link of the new file"
                            : "C through the name");
    const vexa_test::TemporaryFolder folder("grabmono-threads-renamed-step");
    const std::string path = folder / "renamed.mcf";
    const std::string second = folder / "second.mcf";
    Parameters parameters;
    parameters.set(1);
    ASSERT_EQ(0, parameters.save(path));
    struct stat before {};
    ASSERT_EQ(0, stat(path.c_str(), &before));
    HeldThread aOpened;
    HeldThread bOpened;
    filesave::SetSaveStepHook([&](SaveStep step) {
      if (step == SaveStep::kTargetOpened) {
        aOpened.atHook();
        bOpened.atHook();
      }
    });
    std::future<std::int32_t> saveA = std::async(std::launch::async, [&] {
      aOpened.hold(std::this_thread::get_id());
      return parameters.save(path);
    });
    ASSERT_TRUE(aOpened.waitArrived());
    parameters.set(2);
    std::future<std::int32_t> saveB = std::async(std::launch::async, [&] {
      bOpened.hold(std::this_thread::get_id());
      return parameters.save(path);
    });
    Overtake(saveB);
    aOpened.release();
    EXPECT_EQ(0, saveA.get());
    struct stat renamed {};
    ASSERT_EQ(0, stat(path.c_str(), &renamed));
    EXPECT_NE(before.st_ino, renamed.st_ino) << "the save did not replace the file";
    ASSERT_TRUE(bOpened.waitArrived());
    if (secondName) {
      ASSERT_EQ(0, link(path.c_str(), second.c_str()));
    }
    parameters.set(3);
    std::future<std::int32_t> saveC =
        std::async(std::launch::async, [&] { return parameters.save(secondName ? second : path); });
    Overtake(saveC);
    bOpened.release();
    EXPECT_EQ(0, saveB.get());
    EXPECT_EQ(0, saveC.get());
    ASSERT_EQ(0, parameters.load(path));
    EXPECT_EQ(3, parameters.get()) << "an older text was saved last";
  }
}

// A file of another program's text (9), which takes the name by rename as that program's save
// does.
class Replacement {
 public:
  explicit Replacement(const std::string& folder) : fresh_(folder + "/fresh.mcf") {
    Parameters other;
    other.set(9);
    EXPECT_EQ(0, other.save(fresh_));
  }
  // Renames it over `path`, the first time only.
  void renameOver(const std::string& path) {
    if (!done_.exchange(true)) {
      EXPECT_EQ(0, std::rename(fresh_.c_str(), path.c_str()));
    }
  }

 private:
  std::string fresh_;
  std::atomic<bool> done_{false};
};

// The same order where the second save names the file otherwise, and where another program
// replaces the file by rename while the first save is held: through a symbolic link or a second
// hard link (the turns are the file's and its name's, whichever name the file has), where the file
// is new through a dangling link to its name (the turn is that of the name the new file takes),
// and, with the file replaced after A opened it, as A's new file is to take the name, or under A's
// write in place's lock, through the file's own name, a symbolic link or a second hard link (A's
// step keeps the turn of the name and of the file it began with, whichever file the name gives by
// then). The second save waits for the held one, and the file it names holds 2.
TEST(ConfigFileThreads, ALaterSaveThroughAnyNameComesAfterTheHeldSave) {
  using filesave::SaveStep;
  const struct {
    const char* what;
    bool existing;                                     // the file is there before the saves
    int (*name)(const char* file, const char* other);  // none: the second save names the path
    SaveStep heldAt;
    bool replaced;  // another program replaces the file where A is held
  } cases[] = {
      {"a symbolic link", true, &symlink, SaveStep::kTargetOpened, false},
      {"a second hard link", true, &link, SaveStep::kTargetOpened, false},
      {"a dangling link to a new file", false, &symlink, SaveStep::kTargetOpened, false},
      {"its own name, replaced once A opened it", true, nullptr, SaveStep::kTargetOpened, true},
      {"its own name, replaced as A's new file is to take the name", true, nullptr,
       SaveStep::kNewFileNamed, true},
      {"a symbolic link, replaced once A opened it", true, &symlink, SaveStep::kTargetOpened, true},
      {"a symbolic link, replaced as A's new file is to take the name", true, &symlink,
       SaveStep::kNewFileNamed, true},
      {"a second hard link, replaced once A opened it", true, &link, SaveStep::kTargetOpened, true},
      {"a second hard link, replaced under A's write in place", true, &link,
       SaveStep::kInPlaceLocked, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const vexa_test::TemporaryFolder folder("grabmono-threads-link-order");
    const std::string path = folder / "order.mcf";
    const std::string otherName = each.name != nullptr ? folder / "other.mcf" : path;
    Parameters parameters;
    parameters.set(1);
    if (each.existing) {
      ASSERT_EQ(0, parameters.save(path));
    }
    if (each.name != nullptr) {
      ASSERT_EQ(0, each.name(path.c_str(), otherName.c_str()));
    }
    Replacement replacement(folder.Path());
    ASSERT_NO_FATAL_FAILURE(
        SaveWhileAnOlderSaveIsHeld(parameters, path, otherName, each.heldAt, [&] {
          if (each.replaced) replacement.renameOver(path);
        }));
    EXPECT_EQ(2, parameters.get()) << "the older text was saved last";
  }
}

// A step within a step of the same thread joins it: a save whose own step comes within the
// caller's step on the same file waits for nothing (no time passes on the waits' clock) and
// answers 0, and the next save of the file on another thread does not wait for the outer step.
TEST(ConfigFileThreads, AStepWithinAStepOfTheSameThreadJoinsIt) {
  const vexa_test::TemporaryFolder folder("grabmono-threads-nested-step");
  const std::string path = folder / "nested.mcf";
  Parameters parameters;
  parameters.set(1);
  std::atomic<std::uint64_t> now{0};
  filesave::SetWaitClock({[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
  {
    const filesave::FileStep outer(path.c_str(), filesave::FileStep::Kind::kSave);
    EXPECT_EQ(0, parameters.save(path));
  }
  EXPECT_EQ(0u, now.load()) << "the inner step waited";
  parameters.set(2);
  EXPECT_EQ(0, std::async(std::launch::async, [&] { return parameters.save(path); }).get());
  filesave::SetWaitClock({});
  EXPECT_EQ(0u, now.load()) << "the next save waited";
  ASSERT_EQ(0, parameters.load(path));
  EXPECT_EQ(2, parameters.get());
}

// A load asked for after a save that waits for its turn comes after that save. The file has a
// second name, so saves write it in place: save S (the parameters 1) is held under its lock; the
// parameters are set to 2 and save T waits for S, its waits' pauses held by the test; then load L
// is asked for, and held after its read. S is let go: where L read before T looked again, T's
// newer text came after L's read and L applied the older one. The parameters and the file end
// alike: T's text, which L applied.
TEST(ConfigFileThreads, ALoadComesAfterASaveThatWaitsBeforeIt) {
  using filesave::SaveStep;
  const vexa_test::TemporaryFolder folder("grabmono-threads-waiting-save");
  const std::string path = folder / "waiting.mcf";
  const std::string second = folder / "second.mcf";
  Parameters parameters;
  parameters.set(1);
  ASSERT_EQ(0, parameters.save(path));
  ASSERT_EQ(0, link(path.c_str(), second.c_str()));
  HeldThread saveHeld;
  HeldThread loadHeld;
  filesave::SetSaveStepHook([&saveHeld](SaveStep step) {
    if (step == SaveStep::kInPlaceLocked) saveHeld.atHook();
  });
  filesave::SetLoadReadHook([&loadHeld] { loadHeld.atHook(); });
  std::future<std::int32_t> saveS = std::async(std::launch::async, [&] {
    saveHeld.hold(std::this_thread::get_id());
    return parameters.save(path);
  });
  EXPECT_TRUE(saveHeld.waitArrived());
  parameters.set(2);
  // T's first pause waits for the test's word; every other pause takes a millisecond.
  std::atomic<std::thread::id> waiter{};
  std::promise<void> paused;
  std::promise<void> go;
  std::shared_future<void> gone = go.get_future().share();
  std::atomic<bool> pausedOnce{false};
  filesave::SetWaitClock(
      {[] {
         return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
       },
       [&](std::uint32_t) {
         if (std::this_thread::get_id() == waiter.load() && !pausedOnce.exchange(true)) {
           paused.set_value();
           gone.wait();
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
       }});
  std::future<std::int32_t> saveT = std::async(std::launch::async, [&] {
    waiter = std::this_thread::get_id();
    return parameters.save(path);
  });
  // T waits for S (no check here ends the test early: every thread is let go below).
  EXPECT_EQ(std::future_status::ready, paused.get_future().wait_for(std::chrono::seconds(30)));
  std::future<std::int32_t> loadL = std::async(std::launch::async, [&] {
    loadHeld.hold(std::this_thread::get_id());
    return parameters.load(path);
  });
  saveHeld.release();
  EXPECT_EQ(0, saveS.get());
  // Where L does not wait for T, it reads S's text now.
  loadHeld.waitArrived(std::chrono::milliseconds(300));
  go.set_value();
  EXPECT_EQ(0, saveT.get());
  loadHeld.release();
  EXPECT_EQ(0, loadL.get());
  filesave::SetWaitClock({});
  Parameters file;
  ASSERT_EQ(0, file.load(path));
  EXPECT_EQ(2, file.get());
  EXPECT_EQ(2, parameters.get()) << "the load applied the text saved before the waiting save's";
}

// On tmpfs, ext4 and btrfs, ten rounds each: the file holds 1; thread L loads it and is held after
// its read (and, in ten more rounds, another program then replaces the file by rename, its text 9);
// another thread sets the parameters to 2 and saves them through the same name; L applies. The save
// comes after L, whichever file the name gives: all answer 0, and the parameters and the file
// agree.
TEST(ConfigFileThreads, ALoadHeldBetweenItsReadAndItsApplyLeavesParametersAndFileAlike) {
  const ScratchPlaces scratch("grabmono-threads-load-order", {"ext4", "btrfs"});
  for (const ScratchPlaces::Place& place : scratch.places()) {
    const std::string path = place.folder + "/order.mcf";
    Parameters parameters;
    for (const bool replaced : {false, true}) {
      const std::string what = place.system + (replaced ? ", the file replaced" : "");
      int apart = 0;
      for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(what + ", round " + std::to_string(round));
        parameters.set(1);
        ASSERT_EQ(0, parameters.save(path));
        Replacement replacement(place.folder);
        HeldThread held;
        filesave::SetLoadReadHook([&held] { held.atHook(); });
        std::future<std::int32_t> loader = std::async(std::launch::async, [&] {
          held.hold(std::this_thread::get_id());
          return parameters.load(path);
        });
        ASSERT_TRUE(held.waitArrived());
        if (replaced) replacement.renameOver(path);
        std::future<std::int32_t> other = std::async(std::launch::async, [&] {
          parameters.set(2);
          return parameters.save(path);
        });
        Overtake(other);
        held.release();
        EXPECT_EQ(0, loader.get());
        EXPECT_EQ(0, other.get());
        const std::int32_t applied = parameters.get();
        ASSERT_EQ(0, parameters.load(path));
        if (parameters.get() != applied) ++apart;
      }
      EXPECT_EQ(0, apart) << what << ": rounds of 10 where parameters and file differ";
    }
  }
  if (!scratch.skipped.empty()) std::printf("not run:%s\n", scratch.skipped.c_str());
}

// A load on the test's thread while another thread's save of the same file is held at one of its
// steps waits as a load of another process would. A save that holds no lock of the file is passed
// after two seconds of the waits' clock, once for both of its turns (of the name and of the file),
// also before it chose its way and where it turned to a replacement after a write in place that a
// rename overtook: the load answers 0 with the earlier text. A save in place that holds its lock
// holds the load a minute, no longer, then it answers -5000 with nothing applied. Once let go,
// the save answers 0.
TEST(ConfigFileThreads, ALoadBesideASaveHeldAtAStepWaitsAsAnotherProcesssLoad) {
  using filesave::SaveStep;
  struct Case {
    const char* what;
    bool secondName;  // the file has a second name: the save writes it in place
    // Where the file loses its second name and a file of the earlier text is renamed over the path.
    std::optional<SaveStep> renameAt;
    SaveStep heldAt;
    std::int32_t loaded;
    std::uint64_t waitedAtLeast;  // on the waits' clock, less than a second more at most
  };
  const Case cases[] = {
      {"at its first step", false, std::nullopt, SaveStep::kTargetOpened, 0, 2000},
      {"holding both turns", false, std::nullopt, SaveStep::kLeftoversChecked, 0, 2000},
      {"in place, under its lock", true, std::nullopt, SaveStep::kInPlaceLocked, -5000, 60000},
      {"replacing after a rename overtook its write in place", true, SaveStep::kInPlaceLocked,
       SaveStep::kLeftoversChecked, 0, 2000},
  };
  const vexa_test::TemporaryFolder folder("grabmono-threads-load-beside-save");
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    const std::string path = folder / "beside.mcf";
    const std::string second = folder / "second.mcf";
    const std::string fresh = folder / "fresh.mcf";
    Parameters parameters;
    parameters.set(1);
    ASSERT_EQ(0, parameters.save(path));
    ASSERT_EQ(0, parameters.save(fresh));
    if (each.secondName) {
      ASSERT_EQ(0, link(path.c_str(), second.c_str()));
    }
    parameters.set(2);
    HeldThread held;
    filesave::SetSaveStepHook([&](SaveStep step) {
      if (each.renameAt && step == *each.renameAt) {
        // The old file loses both its names, as where another save renamed over it.
        std::remove(second.c_str());
        std::rename(fresh.c_str(), path.c_str());
      } else if (step == each.heldAt) {
        held.atHook();
      }
    });
    std::future<std::int32_t> saver = std::async(std::launch::async, [&] {
      held.hold(std::this_thread::get_id());
      return parameters.save(path);
    });
    ASSERT_TRUE(held.waitArrived());
    std::atomic<std::uint64_t> now{0};
    filesave::SetWaitClock({[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
    EXPECT_EQ(each.loaded, parameters.load(path));
    filesave::SetWaitClock({});
    EXPECT_EQ(each.loaded == 0 ? 1 : 2, parameters.get()) << "the value the load left";
    EXPECT_LE(each.waitedAtLeast, now.load());
    EXPECT_GT(each.waitedAtLeast + 1000, now.load()) << "the load waited too long";
    held.release();
    EXPECT_EQ(0, saver.get());
    std::remove(second.c_str());
    std::remove(fresh.c_str());
  }
}

// A save whose text waits for a lock that the test's thread holds while that thread runs `second`
// (a save or a load of the same file), as the applet's debug save through a parameter holds the
// parameters' lock: what `second` answers, with the waits' clock at its end in `waited`. The
// file stays as it was, and once the lock is let go the first save answers 0.
std::int32_t BesideASaveThatWaitsForTheCaller(
    const std::function<std::int32_t(const std::string&)>& second, std::uint64_t& waited) {
  const vexa_test::TemporaryFolder folder("grabmono-threads-step-cycle");
  const std::string path = folder / "cycle.mcf";
  EXPECT_EQ(
      0,
      grabmono::saveConfigFile(path.c_str(), kIdentity, [](grabmono::Fg_ConfigFileParser& parser) {
        parser.writeConfigFileIntKey("FG_EARLIER", 1);
      }).result);
  const std::string before = vexa_test::ReadTextFile(path);
  std::mutex parameters;
  std::unique_lock<std::mutex> held(parameters);
  std::promise<void> making;
  std::future<std::int32_t> first = std::async(std::launch::async, [&] {
    return grabmono::saveConfigFile(path.c_str(), kIdentity,
                                    [&](grabmono::Fg_ConfigFileParser& parser) {
                                      making.set_value();
                                      const std::lock_guard<std::mutex> hold(parameters);
                                      grabmono_config_test::WriteShortText(parser);
                                    })
        .result;
  });
  making.get_future().wait();
  std::atomic<std::uint64_t> now{0};
  filesave::SetWaitClock({[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
  const std::int32_t answer = second(path);
  filesave::SetWaitClock({});
  waited = now.load();
  EXPECT_EQ(before, vexa_test::ReadTextFile(path));
  held.unlock();
  EXPECT_EQ(0, first.get());
  return answer;
}

// The second save waits for the first one's turn a minute of the waits' clock, then answers -5001
// with the file untouched. Neither waits for ever.
TEST(ConfigFileThreads, ASaveThatWaitsForAThreadThatWaitsForItGivesUpAfterAMinute) {
  std::uint64_t waited = 0;
  EXPECT_EQ(-5001, BesideASaveThatWaitsForTheCaller(grabmono_config_test::SaveShortText, waited));
  EXPECT_LE(60000u, waited);
}

// A load waits for the save's turn a minute of the waits' clock, not a second one for its read,
// then gives up with nothing read: the configuration's load, whose read and apply are one step,
// answers -5000, and so does a read of the file outside any step (kWriterStayed).
TEST(ConfigFileThreads, ALoadThatWaitsForAThreadThatWaitsForItGivesUpAfterAMinute) {
  // Each load answers its code and sets `read` where it had a text.
  struct Case {
    const char* what;
    std::function<std::int32_t(const std::string&, bool& read)> load;
    std::int32_t gaveUp;
  };
  const Case cases[] = {
      {"the configuration's load",
       [](const std::string& path, bool& read) {
         return grabmono::loadConfigFile(path.c_str(), kIdentity.appletName,
                                         [&read](grabmono::Fg_ConfigFileParser&) {
                                           read = true;
                                           return true;
                                         })
             .result;
       },
       -5000},
      {"a read outside a step",
       [](const std::string& path, bool& read) {
         std::string text;
         const filesave::BoundedReadResult result =
             filesave::ReadBoundedFile(path.c_str(), 1 << 20, text);
         read = !text.empty();
         return static_cast<std::int32_t>(result);
       },
       static_cast<std::int32_t>(filesave::BoundedReadResult::kWriterStayed)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    bool read = false;
    std::uint64_t waited = 0;
    EXPECT_EQ(each.gaveUp,
              BesideASaveThatWaitsForTheCaller(
                  [&](const std::string& path) { return each.load(path, read); }, waited));
    EXPECT_FALSE(read);
    EXPECT_LE(60000u, waited);
    EXPECT_GT(61000u, waited) << "the load waited past the minute";
  }
}

// Save A, whose step on the file holds a lock of the caller's (as a board's lock held around its
// save), makes its text; meanwhile another program gives a file of its own a second name and
// renames it over the path, and save B, through that second name, holds the new file's turn and
// waits in its text for the caller's lock. A's save, finding the new file at the name, waits for
// that file's turn within what is left of its step's minute of the waits' clock, then answers
// -5001 with nothing written; once the caller's lock is let go, B answers 0, and the file holds
// B's text. Neither waits for ever.
TEST(ConfigFileThreads, ASaveWhoseFileWasReplacedWaitsForTheNewFileWithinItsStepsBound) {
  const vexa_test::TemporaryFolder folder("grabmono-threads-moved-turn");
  const std::string path = folder / "moved.mcf";
  const std::string second = folder / "second.mcf";
  const std::string fresh = folder / "fresh.mcf";
  ASSERT_EQ(0, grabmono_config_test::SaveShortText(path));
  ASSERT_EQ(0, grabmono_config_test::SaveShortText(fresh));
  std::promise<void> callerLetGo;
  const std::shared_future<void> callerLockFree = callerLetGo.get_future().share();
  std::promise<void> bMaking;
  std::future<std::int32_t> saveB;
  std::atomic<std::uint64_t> now{0};
  filesave::SetWaitClock({[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
  std::future<std::int32_t> saveA = std::async(std::launch::async, [&] {
    return grabmono::saveConfigFile(path.c_str(), kIdentity,
                                    [&](grabmono::Fg_ConfigFileParser& parser) {
                                      EXPECT_EQ(0, link(fresh.c_str(), second.c_str()));
                                      EXPECT_EQ(0, std::rename(fresh.c_str(), path.c_str()));
                                      saveB = std::async(std::launch::async, [&] {
                                        return grabmono::saveConfigFile(
                                                   second.c_str(), kIdentity,
                                                   [&](grabmono::Fg_ConfigFileParser& text) {
                                                     bMaking.set_value();
                                                     callerLockFree.wait();
                                                     text.writeConfigFileIntKey("FG_B", 2);
                                                   })
                                            .result;
                                      });
                                      bMaking.get_future().wait();
                                      parser.writeConfigFileIntKey("FG_A", 1);
                                    })
        .result;
  });
  const bool ended = saveA.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "save A waited for ever";
  callerLetGo.set_value();
  const std::int32_t answerA = saveA.get();
  const std::uint64_t waited = now.load();
  EXPECT_EQ(0, saveB.get());
  filesave::SetWaitClock({});
  EXPECT_EQ(-5001, answerA);
  EXPECT_LE(60000u, waited);
  const std::string text = vexa_test::ReadTextFile(path);
  EXPECT_NE(std::string::npos, text.find("FG_B=2")) << text;
  EXPECT_EQ(std::string::npos, text.find("FG_A")) << text;
}

}  // namespace
