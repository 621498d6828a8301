// Saves through the board record onto the targets users have (links, other users' files, files
// the caller may not write, folders it may not write, mounted files, hard links) keep what a
// plain write of the file keeps, and leave no file of their own behind, also when the saving
// process is killed. Cases run as an unprivileged user in a child process where the kernel's
// checks would let root pass, and in a mount namespace of their own where they mount.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "ConfigFileTestSupport.h"

namespace applet_test {
namespace {

// What a child that could not become what its case needs answers in place of a save's result.
constexpr std::int32_t kChildNotReady = INT32_MIN;

struct User {
  uid_t uid;
  gid_t gid;
};

// Another user (nobody, nogroup) whose rights root takes in child processes.
constexpr User kOtherUser{65534, 65534};

bool IsRoot() {
  return geteuid() == 0;
}

// The unprivileged caller of the cases that need one: run as root, another user; else the
// caller itself.
User UnprivilegedCaller() {
  return IsRoot() ? kOtherUser : User{getuid(), getgid()};
}

// Drops every right of root for the user's (in a child process).
bool Become(User user) {
  return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0;
}

// How a child process ended: the result it reported, or the signal that ended it.
struct ChildEnd {
  bool reported = false;
  std::int32_t result = 0;
  int signal = 0;
};

// Runs `work` in a child process after `enter` made it ready, and reports its result.
ChildEnd InChild(const std::function<bool()>& enter, const std::function<std::int32_t()>& work) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::int32_t result = enter() ? work() : kChildNotReady;
    const bool written = ::write(channel[1], &result, sizeof(result)) == sizeof(result);
    _exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  ChildEnd end;
  end.reported = child > 0 && ::read(channel[0], &end.result, sizeof(end.result)) ==
                                  static_cast<ssize_t>(sizeof(end.result));
  ::close(channel[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

// A process id that no process has: a child's that has ended.
pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A kernel setting (under /proc/sys) set for the life of the object and put back afterwards.
class KernelSetting {
 public:
  KernelSetting(std::string path, const std::string& value) : path_(std::move(path)) {
    before_ = vexa_test::ReadTextFile(path_);
    applied_ = !before_.empty() && write(value) && vexa_test::ReadTextFile(path_) == value + "\n";
  }
  ~KernelSetting() {
    if (applied_) write(before_);
  }
  bool applied() const { return applied_; }

 private:
  bool write(const std::string& value) const {
    const int file = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = file >= 0 && ::write(file, value.data(), value.size()) ==
                                          static_cast<ssize_t>(value.size());
    if (file >= 0) ::close(file);
    return written;
  }

  std::string path_;
  std::string before_;
  bool applied_ = false;
};

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status;
}

// What a case made for its save.
struct Arranged {
  std::string saved;                 // the path handed to Fg_saveConfig
  std::string file;                  // the file that must hold the save, or stay as it was
  std::vector<std::string> folders;  // folders that must end with the names they began with
  std::function<bool()> enter;       // makes a child ready for the save; none: it runs here
  std::string leftover;              // a name the save must remove from the first folder
};

enum class Outcome {
  kHoldsTheSave,     // 0, the file holds the save
  kRefused,          // -5001, the file as it was, the same inode
  kKilledUnchanged,  // the saving process killed by SIGXFSZ, the file as it was
};

struct SaveCase {
  const char* what;
  // Why the case cannot run here; empty when it can.
  std::function<std::string()> unavailable;
  std::function<Arranged(const std::string& folder)> arrange;
  Outcome outcome;
  // What the case checks besides, given the file's status before the save.
  std::function<void(const Arranged&, const struct stat& before)> alsoCheck;
};

class AppletConfigFileSaveTargets : public BoardWithApplet {
 protected:
  void SetUp() override {
    BoardWithApplet::SetUp();
    open();
    // Other users reach the case folders.
    ASSERT_EQ(0, chmod(folder_.Path().c_str(), 0755));
    ASSERT_EQ(0, save(folder_ / "reference.mcf"));
    reference_ = vexa_test::ReadTextFile(folder_ / "reference.mcf");
  }

  std::int32_t save(const std::string& file) { return Fg_saveConfig(record_, file.c_str()); }

  // A file holding earlier text, with its owner and permission bits.
  static std::string earlierFile(const std::string& path, User owner, mode_t mode) {
    vexa_test::WriteTextFile(path, kEarlier);
    EXPECT_EQ(0, chown(path.c_str(), owner.uid, owner.gid)) << path;
    EXPECT_EQ(0, chmod(path.c_str(), mode)) << path;
    return path;
  }

  // Runs one case in its own folder.
  void run(const SaveCase& c, const std::string& folder) {
    SCOPED_TRACE(c.what);
    vexa_test::MakeDirectories(folder);
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    const Arranged arranged = c.arrange(folder);
    std::vector<std::vector<std::string>> namesBefore;
    for (const std::string& each : arranged.folders) {
      namesBefore.push_back(vexa_test::FolderEntries(each));
    }
    const struct stat before = StatusOf(arranged.file);

    ChildEnd end;
    if (arranged.enter) {
      end = InChild(arranged.enter, [&] { return save(arranged.saved); });
      ASSERT_NE(kChildNotReady, end.result);
    } else {
      end = {true, save(arranged.saved), 0};
    }

    switch (c.outcome) {
      case Outcome::kHoldsTheSave:
        EXPECT_TRUE(end.reported);
        EXPECT_EQ(0, end.result);
        EXPECT_EQ(reference_, vexa_test::ReadTextFile(arranged.file));
        break;
      case Outcome::kRefused:
        EXPECT_TRUE(end.reported);
        EXPECT_EQ(-5001, end.result);
        EXPECT_EQ(kEarlier, vexa_test::ReadTextFile(arranged.file));
        EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino);
        break;
      case Outcome::kKilledUnchanged:
        EXPECT_FALSE(end.reported);
        EXPECT_EQ(SIGXFSZ, end.signal);
        EXPECT_EQ(kEarlier, vexa_test::ReadTextFile(arranged.file));
        break;
    }
    for (std::size_t i = 0; i < arranged.folders.size(); ++i) {
      std::vector<std::string> expected = namesBefore[i];
      if (i == 0 && !arranged.leftover.empty()) {
        EXPECT_EQ(1, std::count(expected.begin(), expected.end(), arranged.leftover));
        expected.erase(std::remove(expected.begin(), expected.end(), arranged.leftover),
                       expected.end());
      }
      EXPECT_EQ(expected, vexa_test::FolderEntries(arranged.folders[i])) << arranged.folders[i];
    }
    if (c.alsoCheck) c.alsoCheck(arranged, before);
  }

  static constexpr const char* kEarlier = "earlier\r\n";
  vexa_test::TemporaryFolder folder_{"grabmono-config-targets"};
  std::string reference_;  // what a save of the board writes
};

std::string Always() {
  return std::string();
}

std::string NeedsRoot() {
  return IsRoot() ? std::string() : "needs root";
}

// Where the unprivileged caller runs: as root, in a child that became that user; else here.
std::function<bool()> AsUnprivilegedCaller() {
  if (!IsRoot()) return nullptr;
  return [] { return Become(kOtherUser); };
}

TEST_F(AppletConfigFileSaveTargets, ASaveKeepsWhatAPlainWriteKeeps) {
  const KernelSetting protectedSymlinks("/proc/sys/fs/protected_symlinks", "1");
  const User caller = UnprivilegedCaller();
  const SaveCase cases[] = {
      {"another user's link in a sticky world-writable folder to a root-only file, "
       "protected_symlinks on",
       [&] {
         if (!IsRoot()) return std::string("needs root");
         return protectedSymlinks.applied() ? std::string()
                                            : std::string("fs.protected_symlinks cannot be set");
       },
       [](const std::string& folder) {
         const std::string secret = earlierFile(folder + "/secret.mcf", {0, 0}, 0600);
         const std::string sticky = folder + "/sticky";
         vexa_test::MakeDirectories(sticky);
         EXPECT_EQ(0, chmod(sticky.c_str(), 01777));
         EXPECT_EQ(0, symlink("../secret.mcf", (sticky + "/link.mcf").c_str()));
         EXPECT_EQ(0, lchown((sticky + "/link.mcf").c_str(), kOtherUser.uid, kOtherUser.gid));
         return Arranged{sticky + "/link.mcf", secret, {folder, sticky}, nullptr, ""};
       },
       Outcome::kRefused, nullptr},
      {"the unprivileged caller's link to a file it may not write", Always,
       [caller](const std::string& folder) {
         const std::string file = IsRoot() ? earlierFile(folder + "/root.mcf", {0, 0}, 0644)
                                           : earlierFile(folder + "/root.mcf", caller, 0444);
         EXPECT_EQ(0, symlink("root.mcf", (folder + "/link.mcf").c_str()));
         EXPECT_EQ(0, lchown((folder + "/link.mcf").c_str(), caller.uid, caller.gid));
         return Arranged{folder + "/link.mcf", file, {folder}, AsUnprivilegedCaller(), ""};
       },
       Outcome::kRefused, nullptr},
      {"another user's 0600 file saved by root", NeedsRoot,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/theirs.mcf", kOtherUser, 0600);
         return Arranged{file, file, {folder}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [this](const Arranged& arranged, const struct stat& before) {
         const struct stat after = StatusOf(arranged.file);
         EXPECT_EQ(before.st_uid, after.st_uid);
         EXPECT_EQ(before.st_gid, after.st_gid);
         EXPECT_EQ(before.st_mode, after.st_mode);
         const ChildEnd load =
             InChild([] { return Become(kOtherUser); },
                     [&] { return Fg_loadConfig(record_, arranged.file.c_str()); });
         EXPECT_TRUE(load.reported);
         EXPECT_EQ(0, load.result) << "the owner's load";
       }},
      {"the unprivileged caller's own 0444 file", Always,
       [caller](const std::string& folder) {
         const std::string file = earlierFile(folder + "/readonly.mcf", caller, 0444);
         return Arranged{file, file, {folder}, AsUnprivilegedCaller(), ""};
       },
       Outcome::kRefused, nullptr},
      {"a file the unprivileged caller may write in a 0555 folder", Always,
       [caller](const std::string& folder) {
         const std::string closed = folder + "/closed";
         vexa_test::MakeDirectories(closed);
         const std::string file = earlierFile(closed + "/x.mcf", caller, 0644);
         EXPECT_EQ(0, chmod(closed.c_str(), 0555));
         return Arranged{file, file, {closed}, AsUnprivilegedCaller(), ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino);
         EXPECT_EQ(0, chmod(arranged.folders[0].c_str(), 0755));  // the folder can be removed
       }},
      {"a file bind-mounted over another, in a mount namespace", NeedsRoot,
       [](const std::string& folder) {
         const std::string mountPoint = earlierFile(folder + "/x.mcf", {0, 0}, 0644);
         vexa_test::MakeDirectories(folder + "/source");
         const std::string source = earlierFile(folder + "/source/settings.mcf", {0, 0}, 0644);
         const auto enter = [mountPoint, source] {
           return unshare(CLONE_NEWNS) == 0 &&
                  mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount(source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;
         };
         return Arranged{mountPoint, source, {folder, folder + "/source"}, enter, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino);
         EXPECT_EQ(kEarlier, vexa_test::ReadTextFile(arranged.saved)) << "the file mounted over";
       }},
      {"one of two hard-linked names", Always,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/a.mcf", {getuid(), getgid()}, 0644);
         EXPECT_EQ(0, link(file.c_str(), (folder + "/b.mcf").c_str()));
         return Arranged{file, folder + "/b.mcf", {folder}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         const struct stat saved = StatusOf(arranged.saved);
         EXPECT_EQ(before.st_ino, saved.st_ino);
         EXPECT_EQ(2u, saved.st_nlink);
         EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino);
       }},
      {"the caller's own link to a file in another folder", Always,
       [](const std::string& folder) {
         vexa_test::MakeDirectories(folder + "/real");
         const std::string file = earlierFile(folder + "/real/x.mcf", {getuid(), getgid()}, 0640);
         EXPECT_EQ(0, symlink("real/x.mcf", (folder + "/link.mcf").c_str()));
         return Arranged{folder + "/link.mcf", file, {folder, folder + "/real"}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_TRUE(S_ISLNK(StatusOf(arranged.saved).st_mode));
         EXPECT_EQ(before.st_mode, StatusOf(arranged.file).st_mode);
       }},
      {"a save killed while it writes (file size limit)", Always,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0644);
         const auto enter = [] {
           const rlimit limit{16, RLIM_INFINITY};
           return std::signal(SIGXFSZ, SIG_DFL) != SIG_ERR && prctl(PR_SET_DUMPABLE, 0) == 0 &&
                  setrlimit(RLIMIT_FSIZE, &limit) == 0;
         };
         return Arranged{file, file, {folder}, enter, ""};
       },
       Outcome::kKilledUnchanged, nullptr},
      {"the name a save killed between naming and rename left", Always,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0644);
         const std::string leftover = ".x.mcf.save-" + std::to_string(EndedProcessId()) + ".0";
         vexa_test::WriteTextFile(folder + "/" + leftover, "cut sh");
         // The name of a process that lives stays: its save may be running.
         vexa_test::WriteTextFile(folder + "/.x.mcf.save-1.0", "running");
         return Arranged{file, file, {folder}, nullptr, leftover};
       },
       Outcome::kHoldsTheSave, nullptr},
  };

  std::vector<std::string> skipped;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string reason = cases[i].unavailable();
    if (!reason.empty()) {
      skipped.push_back(std::string(cases[i].what) + ": " + reason);
      continue;
    }
    run(cases[i], folder_ / ("case" + std::to_string(i)));
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& each : skipped) list += "\n  " + each;
    GTEST_SKIP() << "cases not run:" << list;
  }
}

}  // namespace
}  // namespace applet_test
