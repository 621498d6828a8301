// Saves that someone else interferes with between two of their steps, made certain through the
// save's step hook: the folder swapped for a link to another folder, the target replaced by
// another file, the folder's flush failing (on tmpfs, ext4 and btrfs), another process
// saving the same file meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SaveSupport.h"
#include "ScratchPlaces.h"
#include "filesave/SaveSteps.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallFilter.h"

namespace {

using filesave::SaveStep;

using grabmono_config_test::SaveShortText;
using grabmono_config_test::ScratchPlaces;

// Sets the save step hook for the life of the object.
class StepHook {
 public:
  explicit StepHook(filesave::SaveStepHook hook) { filesave::SetSaveStepHook(std::move(hook)); }
  ~StepHook() { filesave::SetSaveStepHook(nullptr); }
};

// The steps a save passes.
std::vector<SaveStep> StepsOf(const std::function<void()>& save) {
  std::vector<SaveStep> steps;
  const StepHook hook([&steps](SaveStep step) { steps.push_back(step); });
  save();
  return steps;
}

// Runs `act` once, when a save passes its `count`-th step (from 0).
filesave::SaveStepHook AtStep(std::size_t count, std::function<void()> act) {
  return [count, act, passed = std::size_t{0}](SaveStep) mutable {
    if (passed++ == count) act();
  };
}

// Every name in a folder with what it holds: a file's text, a link's target.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : vexa_test::FolderEntries(folder)) {
    const std::string path = folder + "/" + name;
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof(target));
    contents[name] = length >= 0
                         ? "link to " + std::string(target, static_cast<std::size_t>(length))
                         : vexa_test::ReadTextFile(path);
  }
  return contents;
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status;
}

// Writes beyond 100 bytes fail (EFBIG) for the life of the object, as on a full disk.
class WritesCutShort {
 public:
  WritesCutShort() {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, RLIM_INFINITY};
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  }
  ~WritesCutShort() {
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    std::signal(SIGXFSZ, SIG_DFL);
  }
};

// A save of race/a/x.mcf beside a folder victim/ that the save must never touch: it holds a
// file of the target's name and a name of the form a killed save leaves.
class SaveScene {
 public:
  explicit SaveScene(bool targetExists) {
    vexa_test::MakeDirectories(folder_ / "race/a");
    vexa_test::MakeDirectories(folder_ / "victim");
    vexa_test::WriteTextFile(folder_ / "victim/x.mcf", "the victim's own");
    vexa_test::WriteTextFile(folder_ / "victim/.x.mcf.save-0123456789abcdef", "left over");
    vexa_test::WriteTextFile(folder_ / "other.mcf", "another file");
    if (targetExists) vexa_test::WriteTextFile(target(), kEarlier);
    victimBefore_ = Contents(victim());
  }

  std::string target() const { return folder_ / "race/a/x.mcf"; }
  std::string victim() const { return folder_ / "victim"; }
  // Where the target's folder is after swapFolder.
  std::string moved() const { return folder_ / "race/real"; }
  const std::map<std::string, std::string>& victimBefore() const { return victimBefore_; }

  // The target's folder moved away and its name made a link to the victim.
  void swapFolder() const {
    EXPECT_EQ(0, rename((folder_ / "race/a").c_str(), moved().c_str()));
    EXPECT_EQ(0, symlink(victim().c_str(), (folder_ / "race/a").c_str()));
  }
  // The target replaced by a second name of other.mcf.
  void replaceByLink() const {
    const std::string spare = folder_ / "race/a/spare";
    EXPECT_EQ(0, link((folder_ / "other.mcf").c_str(), spare.c_str()));
    EXPECT_EQ(0, rename(spare.c_str(), target().c_str()));
  }
  std::string other() const { return folder_ / "other.mcf"; }

  static constexpr const char* kEarlier = "earlier text of the target\r\n";

 private:
  vexa_test::TemporaryFolder folder_{"grabmono-save-steps"};
  std::map<std::string, std::string> victimBefore_;
};

std::string SavedText() {
  const vexa_test::TemporaryFolder folder("grabmono-save-steps-text");
  EXPECT_EQ(0, SaveShortText(folder / "x.mcf"));
  return vexa_test::ReadTextFile(folder / "x.mcf");
}

// The target's folder swapped for a link to another folder between any two steps: the save
// acts on the file it opened and in the folder checked to hold it, or where the path led when
// it opened its folder, and never in the other folder; a failed save leaves nothing of its own.
TEST(ConfigFileSaveSteps, AFolderSwappedBetweenStepsLeavesTheOtherFolderAlone) {
  const std::string text = SavedText();
  for (const bool exists : {true, false}) {
    for (const bool fails : {false, true}) {
      std::vector<SaveStep> steps;
      {
        const SaveScene scene(exists);
        std::optional<WritesCutShort> cut;
        if (fails) cut.emplace();
        steps = StepsOf([&] { SaveShortText(scene.target()); });
      }
      ASSERT_FALSE(steps.empty());
      for (std::size_t count = 0; count < steps.size(); ++count) {
        SCOPED_TRACE(std::string(exists ? "existing" : "new") + " target, save " +
                     (fails ? "fails" : "succeeds") + ", folder swapped at step " +
                     std::to_string(static_cast<int>(steps[count])) + " (pass " +
                     std::to_string(count) + ")");
        const SaveScene scene(exists);
        bool swapped = false;
        std::int32_t result = 0;
        {
          const StepHook hook(AtStep(count, [&] {
            scene.swapFolder();
            swapped = true;
          }));
          std::optional<WritesCutShort> cut;
          if (fails) cut.emplace();
          result = SaveShortText(scene.target());
        }
        ASSERT_TRUE(swapped);
        EXPECT_EQ(scene.victimBefore(), Contents(scene.victim()));
        const std::string saved = scene.moved() + "/x.mcf";
        if (!fails) {
          EXPECT_EQ(0, result);
          EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(scene.moved()));
          EXPECT_EQ(text, vexa_test::ReadTextFile(saved));
        } else if (exists) {
          EXPECT_EQ(-5001, result);
          EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(scene.moved()));
          const std::string left = vexa_test::ReadTextFile(saved);
          EXPECT_TRUE(left == SaveScene::kEarlier || text.compare(0, left.size(), left) == 0)
              << left;
        } else {
          EXPECT_EQ(-5001, result);
          EXPECT_EQ(std::vector<std::string>{}, vexa_test::FolderEntries(scene.moved()));
        }
      }
    }
  }
}

// The target replaced by a second name of another file between any two steps: the save never
// renames over a file it did not open, so the two names stay one file, holding the save unless
// the replacement came after the save's rename.
TEST(ConfigFileSaveSteps, ATargetReplacedBetweenStepsKeepsItsOtherName) {
  const std::string text = SavedText();
  std::vector<SaveStep> steps;
  {
    const SaveScene scene(true);
    steps = StepsOf([&] { SaveShortText(scene.target()); });
  }
  for (std::size_t count = 0; count < steps.size(); ++count) {
    SCOPED_TRACE("target replaced at step " + std::to_string(static_cast<int>(steps[count])));
    const SaveScene scene(true);
    std::int32_t result = 0;
    {
      const StepHook hook(AtStep(count, [&] { scene.replaceByLink(); }));
      result = SaveShortText(scene.target());
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(StatusOf(scene.other()).st_ino, StatusOf(scene.target()).st_ino);
    EXPECT_EQ(steps[count] == SaveStep::kNewFileInPlace ? "another file" : text,
              vexa_test::ReadTextFile(scene.target()));
    EXPECT_EQ(scene.victimBefore(), Contents(scene.victim()));
  }
}

// The target replaced by another file each time the save has opened it: the save starts again
// until it gives up, answers -5001 and says why, the last replacement left in place.
TEST(ConfigFileSaveSteps, ATargetReplacedAtEveryAttemptIsRefusedAndSaysWhy) {
  const SaveScene scene(true);
  const std::string spare = scene.other() + ".spare";
  int replaced = 0;
  grabmono::ConfigFileStatus status{};
  {
    const StepHook hook([&](SaveStep step) {
      if (step != SaveStep::kTargetOpened) return;
      vexa_test::WriteTextFile(spare, "replacement " + std::to_string(++replaced));
      EXPECT_EQ(0, rename(spare.c_str(), scene.target().c_str()));
    });
    status = grabmono::saveConfigFile(scene.target().c_str(), grabmono_config_test::kIdentity,
                                      grabmono_config_test::WriteShortText);
  }
  EXPECT_EQ(grabmono::kConfigFileUnwritable, status.result);
  EXPECT_EQ("other saves kept replacing it", status.refusal);
  EXPECT_LT(1, replaced);
  EXPECT_EQ("replacement " + std::to_string(replaced), vexa_test::ReadTextFile(scene.target()));
}

// The folder's flush after the text took the target's name, on tmpfs and loop-mounted ext4 and
// btrfs images: a file system that offers no flush of folders does not fail the save. A flush
// that fails makes the save give the name back, to the old file with its old text byte for byte,
// or to nothing where no file was, and answer -5001. Where the exchange of two names is refused
// (EINVAL, as a file system that offers none answers it; none here does), a rename replaces the
// file, which then has no name left to give back: the save answers 0, the file holding the new
// text, and tells that the folder was not flushed. No name of the save's own is left.
TEST(ConfigFileSaveSteps, AFolderFlushThatFailsGivesTheNameBack) {
  const std::string text = SavedText();
  const ScratchPlaces scratch("grabmono-save-steps-flush", {"ext4", "btrfs"});
  enum Answer { kZero, kRefused, kZeroNotFlushed, kOther, kNotFiltered };
  const struct {
    const char* what;
    int error;
  } cases[] = {
      {"no flush of folders (EINVAL)", EINVAL},
      {"no flush of folders (EOPNOTSUPP)", EOPNOTSUPP},
      {"the flush fails (EIO)", EIO},
  };
  for (const ScratchPlaces::Place& place : scratch.places()) {
    for (const bool exchanges : {true, false}) {
      for (const auto& c : cases) {
        for (const bool exists : {true, false}) {
          SCOPED_TRACE(place.system + (exchanges ? "" : " without exchanges") + ": " + c.what +
                       (exists ? ", existing target" : ", new target"));
          const std::string folder = place.folder + "/flush";
          std::filesystem::remove_all(folder);
          vexa_test::MakeDirectories(folder);
          const std::string target = folder + "/x.mcf";
          if (exists) vexa_test::WriteTextFile(target, SaveScene::kEarlier);
          vexa_test::ForkedChild saver([&](vexa_test::ForkedChild::Channel&) {
            if (!exchanges && !vexa_test::FailSystemCall(__NR_renameat2, EINVAL)) {
              return kNotFiltered;
            }
            bool filtered = false;
            filesave::SetSaveStepHook([&](SaveStep step) {
              if (step == SaveStep::kNewFileInPlace)
                filtered = vexa_test::FailSystemCall(__NR_fsync, c.error);
            });
            const grabmono::ConfigFileStatus status =
                grabmono::saveConfigFile(target.c_str(), grabmono_config_test::kIdentity,
                                         grabmono_config_test::WriteShortText);
            if (!filtered) return kNotFiltered;
            if (status.shortfall == grabmono::SaveShortfall::kNone) {
              return status.result == 0 ? kZero : status.result == -5001 ? kRefused : kOther;
            }
            return status.result == 0 && status.shortfall == grabmono::SaveShortfall::kNotFlushed
                       ? kZeroNotFlushed
                       : kOther;
          });
          const int answer = saver.Wait();
          const bool failed = c.error == EIO;
          if (!failed) {
            EXPECT_EQ(kZero, answer);
            EXPECT_EQ(text, vexa_test::ReadTextFile(target));
          } else if (exists && !exchanges) {
            EXPECT_EQ(kZeroNotFlushed, answer);
            EXPECT_EQ(text, vexa_test::ReadTextFile(target));
          } else {
            EXPECT_EQ(kRefused, answer);
            if (exists) {
              EXPECT_EQ(SaveScene::kEarlier, vexa_test::ReadTextFile(target));
            }
          }
          const bool named = exists || !failed;
          EXPECT_EQ(named ? std::vector<std::string>{"x.mcf"} : std::vector<std::string>{},
                    vexa_test::FolderEntries(folder));
        }
      }
    }
  }
  if (!scratch.skipped.empty()) std::printf("not run on:%s\n", scratch.skipped.c_str());
}

// Runs `work` in a child process, in a PID namespace of its own where one can be made (as
// root): process ids there say nothing of processes outside. Its exit status, or -1; 100 or 101
// when the namespace was made but the work could not run as its first process.
int InOtherProcess(const std::function<int()>& work, bool& ownNamespace) {
  ownNamespace = false;
  int made[2];
  if (pipe(made) != 0) return -1;
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    ::close(made[0]);
    if (unshare(CLONE_NEWPID) != 0) return work();
    if (::write(made[1], "n", 1) != 1) return 101;
    // The namespace's first process is the next child.
    const pid_t inner = fork();
    if (inner == 0) _exit(getpid() == 1 ? work() : 100);
    int status = 0;
    if (inner < 0 || waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) return 100;
    return WEXITSTATUS(status);
  });
  ::close(made[1]);
  char byte = 0;
  ownNamespace = ::read(made[0], &byte, 1) == 1;
  ::close(made[0]);
  return child.Wait();
}

// A save held between naming its new file and the rename while another process, in another PID
// namespace where one can be made, saves the same target: the other keeps the held save's file
// (its lock tells that a save runs), and the held save, finding another file at the path, starts
// again. Both answer 0 and nothing of theirs is left.
TEST(ConfigFileSaveSteps, ASaveHeldWhileAnotherProcessSavesTheSameFileBothSucceed) {
  const std::string text = SavedText();
  const SaveScene scene(true);
  int release[2];
  ASSERT_EQ(0, pipe(release));
  vexa_test::ForkedChild held([&](vexa_test::ForkedChild::Channel& channel) {
    ::close(release[1]);
    bool heldOnce = false;
    filesave::SetSaveStepHook([&](SaveStep step) {
      if (step != SaveStep::kNewFileNamed || heldOnce) return;
      heldOnce = true;
      channel.Ready();
      char go = 0;
      while (::read(release[0], &go, 1) < 0 && errno == EINTR) {
      }
    });
    return SaveShortText(scene.target()) == 0 ? 0 : 1;
  });
  ::close(release[0]);
  ASSERT_TRUE(held.WaitReady(10000));
  const std::string folder = scene.target().substr(0, scene.target().rfind('/'));
  EXPECT_EQ(2u, vexa_test::FolderEntries(folder).size()) << "the held save's hidden name";

  bool ownNamespace = false;
  EXPECT_EQ(
      0, InOtherProcess([&] { return SaveShortText(scene.target()) == 0 ? 0 : 1; }, ownNamespace));
  if (geteuid() == 0) {
    EXPECT_TRUE(ownNamespace) << "root makes the other save's PID namespace";
  }
  if (!ownNamespace) {
    std::printf("the other save ran in this PID namespace (making one needs root)\n");
  }
  EXPECT_EQ(2u, vexa_test::FolderEntries(folder).size()) << "the held save's name is kept";
  EXPECT_EQ(1, ::write(release[1], "g", 1));
  ::close(release[1]);
  EXPECT_EQ(0, held.Wait());
  EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder));
  EXPECT_EQ(text, vexa_test::ReadTextFile(scene.target()));
}

// Saves a text whose port section holds FG_WIDTH.
std::int32_t SaveWidth(const std::string& path, std::int32_t width) {
  return grabmono::saveConfigFile(path.c_str(), grabmono_config_test::kIdentity,
                                  [width](grabmono::Fg_ConfigFileParser& parser) {
                                    parser.writePortSection(0);
                                    parser.writeConfigFileIntKey("FG_WIDTH", width);
                                  })
      .result;
}

// Loads the file; the width it read where it answers 0.
std::int32_t LoadWidth(const std::string& path, std::int32_t& width) {
  return grabmono::loadConfigFile(path.c_str(), "Grabmono",
                                  [&width](grabmono::Fg_ConfigFileParser& parser) {
                                    return parser.parseIntKey(0, "FG_WIDTH", width) == 0;
                                  })
      .result;
}

// How many descriptors of this process have the file `file` describes open.
int OpenedBy(const struct stat& file) {
  int count = 0;
  for (const std::string& name : vexa_test::FolderEntries("/proc/self/fd")) {
    struct stat open {};
    if (stat(("/proc/self/fd/" + name).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
        open.st_ino == file.st_ino) {
      ++count;
    }
  }
  return count;
}

// A load that starts once a save's new file has the target's name, and so waits for the save's
// lock on that file, while the save's folder flush then fails: the save gives the name back to the
// old file and answers -5001, and the load, finding that the file it read no longer has the name,
// reads the file again: it answers the old text, never the text the save took back.
TEST(ConfigFileSaveSteps, ALoadDuringASaveThatGivesTheNameBackReadsTheOldText) {
  const vexa_test::TemporaryFolder folder("grabmono-save-steps-load");
  const std::string target = folder / "x.mcf";
  ASSERT_EQ(0, SaveWidth(target, 512));
  enum Answer { kOldText, kNotFiltered, kLoadNotSeen, kSaveAnswered, kLoadAnswered, kOtherText };
  vexa_test::ForkedChild saver([&](vexa_test::ForkedChild::Channel&) {
    std::thread loader;
    std::int32_t loaded = -1;
    std::int32_t width = 0;
    bool filtered = false;
    bool seen = false;
    filesave::SetSaveStepHook([&](SaveStep step) {
      if (step != SaveStep::kNewFileInPlace || loader.joinable()) return;
      struct stat placed {};
      if (stat(target.c_str(), &placed) != 0) return;
      loader = std::thread([&] { loaded = LoadWidth(target, width); });
      // The load has the new file open once a second descriptor names it.
      for (int wait = 0; wait < 10000 && !seen; ++wait) {
        seen = OpenedBy(placed) >= 2;
        if (!seen) usleep(1000);
      }
      filtered = vexa_test::FailSystemCall(__NR_fsync, EIO);
    });
    const std::int32_t saved = SaveWidth(target, 1024);
    filesave::SetSaveStepHook(nullptr);
    if (loader.joinable()) loader.join();
    if (!filtered) return kNotFiltered;
    if (!seen) return kLoadNotSeen;
    if (saved != -5001) return kSaveAnswered;
    if (loaded != 0) return kLoadAnswered;
    return width == 512 ? kOldText : kOtherText;
  });
  EXPECT_EQ(kOldText, saver.Wait());
  std::int32_t width = 0;
  EXPECT_EQ(0, LoadWidth(target, width));
  EXPECT_EQ(512, width);
  EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder.Path()));
}

// A pipe between this process and its children, one byte at a time.
class Signal {
 public:
  Signal() { EXPECT_EQ(0, pipe(ends_)); }
  ~Signal() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  void give() const { EXPECT_EQ(1, ::write(ends_[1], "s", 1)); }
  // False where the pipe was closed (the other side ended) before a byte came.
  bool take() const {
    char byte = 0;
    ssize_t count = 0;
    while ((count = ::read(ends_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    return count == 1;
  }

 private:
  int ends_[2] = {-1, -1};
};

// Runs `work` in a child process; its exit status is what `work` answers.
pid_t Start(const std::function<int()>& work) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  return pid;
}

int Ended(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Save A replaced its target by exchanging names, and holds the old file under its hidden name
// until its last steps have passed: another process's read lock on the target kept A from
// locking the old file for writing, so A holds a read lock on it. Save B, in a third process, of
// another target whose name starts alike (so that their hidden names share the form), looks for
// leftovers of killed saves once the other process has let go of its lock: B takes a hidden file
// for a leftover only where it can lock it for writing, so it leaves A's alone. A's folder flush
// then fails, and A gives its target the old file back (-5001); B saves (0).
TEST(ConfigFileSaveSteps, ASaveLeavesTheHiddenOldFileThatAnotherSaveHolds) {
  const vexa_test::TemporaryFolder folder("grabmono-save-steps-leftover");
  // Hidden names start with the first 32 bytes of the target's name.
  const std::string start = folder / "configuration-of-the-first-board-";
  const std::string a = start + "a.mcf";
  const std::string b = start + "b.mcf";
  ASSERT_EQ(0, SaveWidth(a, 512));
  ASSERT_EQ(0, SaveWidth(b, 512));
  const Signal locked, letGo, exchanged, go;
  const pid_t reader = Start([&] {
    const int file = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (file < 0 || fcntl(file, F_OFD_SETLK, &lock) != 0) return 1;
    locked.give();
    letGo.take();
    return 0;
  });
  ASSERT_TRUE(locked.take());
  const pid_t saverA = Start([&] {
    bool filtered = false;
    filesave::SetSaveStepHook([&](SaveStep step) {
      if (step != SaveStep::kNewFileInPlace || filtered) return;
      filtered = vexa_test::FailSystemCall(__NR_fsync, EIO);
      exchanged.give();
      go.take();
    });
    const std::int32_t saved = SaveWidth(a, 1024);
    return !filtered ? 2 : saved == -5001 ? 0 : 1;
  });
  ASSERT_TRUE(exchanged.take());
  EXPECT_EQ(3u, vexa_test::FolderEntries(folder.Path()).size()) << "A's hidden name";
  letGo.give();
  EXPECT_EQ(0, Ended(reader));
  EXPECT_EQ(0, Ended(Start([&] { return SaveWidth(b, 2048) == 0 ? 0 : 1; })));
  go.give();
  EXPECT_EQ(0, Ended(saverA)) << "A could not give its target the old file back";
  std::int32_t width = 0;
  EXPECT_EQ(0, LoadWidth(a, width));
  EXPECT_EQ(512, width);
  EXPECT_EQ(0, LoadWidth(b, width));
  EXPECT_EQ(2048, width);
  EXPECT_EQ(2u, vexa_test::FolderEntries(folder.Path()).size());
}

}  // namespace
