// Saves through the board record onto the targets users have (links, other users' files, files
// the caller may not write, folders it may not write, mounted files, hard links, files with ACLs
// and extended attributes, append-only folders, FIFOs) keep what a plain write of the file keeps,
// checked with getfacl and getfattr, and leave no file of their own behind, also when the saving
// process is killed. Cases run as an unprivileged user in a child process where the kernel's
// checks would let root pass, in a mount namespace of their own where they mount, and on a small
// loop-mounted ext4 image where the temporary folder's file system lacks attributes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConfigFileTestSupport.h"
#include "vexa_test/ScratchSystem.h"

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

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status;
}

// The status of what the path names itself; all zero where nothing is.
struct stat StatusIfAny(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) status = {};
  return status;
}

// Runs a command line; its standard output, or empty when it did not end with status 0.
std::string ToolOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  return pclose(pipe) == 0 ? output : std::string();
}

bool RunTool(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// What a file carries beside its text, as the system's tools tell it: its ACL (getfacl), every
// extended attribute with its value (getfattr) and its attribute flags (lsattr), the path left
// out.
std::string Carried(const std::string& path) {
  std::string carried =
      ToolOutput("/usr/bin/getfacl -cpn " + Quoted(path) + " 2>/dev/null") +
      ToolOutput("/usr/bin/getfattr -hd -m - -e hex " + Quoted(path) + " 2>/dev/null") +
      "# flags: " +
      ToolOutput("/usr/bin/lsattr -d " + Quoted(path) + " 2>/dev/null | /usr/bin/cut -d' ' -f1");
  std::string lines;
  std::size_t start = 0;
  while (start < carried.size()) {
    const std::size_t end = std::min(carried.find('\n', start), carried.size());
    const std::string line = carried.substr(start, end - start);
    if (line.rfind("# file:", 0) != 0) lines += line + "\n";
    start = end + 1;
  }
  return lines;
}

// A folder on a file system that has user extended attributes and attribute flags:
// the temporary folder where its file system has them, else a small ext4 image mounted there
// (root only). Unmounted when the object ends.
class AttributeFolder {
 public:
  explicit AttributeFolder(const std::string& base) {
    const std::string probe = base + "/probe";
    vexa_test::MakeDirectories(probe);
    if (RunTool("/usr/bin/setfattr -n user.probe -v 1 " + Quoted(probe)) &&
        RunTool("/usr/bin/chattr +d " + Quoted(probe)) &&
        RunTool("/usr/bin/chattr -d " + Quoted(probe))) {
      path_ = base;
      return;
    }
    if (!IsRoot()) {
      unavailable_ =
          "the temporary folder's file system lacks attributes, and mounting an ext4 "
          "image needs root";
      return;
    }
    image_ =
        std::make_unique<vexa_test::LoopMountedExt4>(base + "/ext4.img", "16M", "", base + "/ext4");
    if (!image_->mounted()) {
      unavailable_ =
          "the temporary folder's file system lacks attributes, and an ext4 image "
          "cannot be loop-mounted here";
      return;
    }
    path_ = image_->path();
  }

  // Empty where none could be had; unavailable() says why.
  const std::string& path() const { return path_; }
  const std::string& unavailable() const { return unavailable_; }

 private:
  std::string path_;
  std::unique_ptr<vexa_test::LoopMountedExt4> image_;  // where the temporary folder lacks them
  std::string unavailable_;
};

// What a case made for its save.
struct Arranged {
  std::string saved;                 // the path handed to Fg_saveConfig
  std::string file;                  // the file that must hold the save, or stay as it was
  std::vector<std::string> folders;  // folders that must end with the names they began with
  std::function<bool()> enter;       // makes a child ready for the save; none: it runs here
  std::string leftover;              // a name the save must remove from the first folder
  int held = -1;                     // a descriptor the case holds open during the save
};

enum class Outcome {
  kHoldsTheSave,     // 0, the file holds the save
  kRefused,          // -5001, the file as it was, the same inode
  kRefusedUnread,    // -5001; the file (no regular file) is not read
  kRefusedNoFile,    // -5001, no file where none was
  kRefusedEmpty,     // -5001, an empty file where none was, as a failed plain write leaves
  kKilledUnchanged,  // the saving process killed by SIGXFSZ, the file as it was
  kKilledNoFile,     // the saving process killed by SIGXFSZ, no file where none was
};

struct SaveCase {
  const char* what;
  // Why the case cannot run here; empty when it can.
  std::function<std::string()> unavailable;
  // Runs in the folder of AttributeFolder.
  bool needsAttributes;
  std::function<Arranged(const std::string& folder)> arrange;
  Outcome outcome;
  // What the case checks besides, given the file's status before the save.
  std::function<void(const Arranged&, const struct stat& before)> alsoCheck;
};

class AppletConfigFileSaveTargets : public BoardSavingFiles {
 protected:
  AppletConfigFileSaveTargets() : BoardSavingFiles("grabmono-config-targets") {}

  // A file holding earlier text, with its owner and permission bits.
  static std::string earlierFile(const std::string& path, User owner, mode_t mode,
                                 const std::string& text = kEarlier) {
    vexa_test::WriteTextFile(path, text);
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
    const struct stat before = StatusIfAny(arranged.file);
    const bool existed = before.st_ino != 0;
    const std::string carriedBefore = existed ? Carried(arranged.file) : "";

    ChildEnd end;
    if (arranged.enter) {
      end = InChild(arranged.enter, [&] { return save(arranged.saved); });
      ASSERT_NE(kChildNotReady, end.result);
    } else {
      end = {true, save(arranged.saved), 0};
    }

    const bool refused = c.outcome == Outcome::kRefused || c.outcome == Outcome::kRefusedUnread ||
                         c.outcome == Outcome::kRefusedNoFile ||
                         c.outcome == Outcome::kRefusedEmpty;
    const bool killed =
        c.outcome == Outcome::kKilledUnchanged || c.outcome == Outcome::kKilledNoFile;
    if (killed) {
      EXPECT_FALSE(end.reported);
      EXPECT_EQ(SIGXFSZ, end.signal);
    } else {
      EXPECT_TRUE(end.reported);
      EXPECT_EQ(refused ? -5001 : 0, end.result);
    }
    switch (c.outcome) {
      case Outcome::kHoldsTheSave:
        EXPECT_EQ(reference_, vexa_test::ReadTextFile(arranged.file));
        break;
      case Outcome::kRefused:
        EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino);
        [[fallthrough]];
      case Outcome::kKilledUnchanged:
        EXPECT_EQ(kEarlier, vexa_test::ReadTextFile(arranged.file));
        break;
      case Outcome::kRefusedNoFile:
      case Outcome::kKilledNoFile:
        EXPECT_FALSE(vexa_test::PathExists(arranged.file));
        break;
      case Outcome::kRefusedEmpty:
        EXPECT_EQ("", vexa_test::ReadTextFile(arranged.file));
        break;
      case Outcome::kRefusedUnread:
        break;
    }
    // Owner, group, mode, ACL and extended attributes as they were.
    if (existed) {
      const struct stat after = StatusOf(arranged.file);
      EXPECT_EQ(before.st_uid, after.st_uid);
      EXPECT_EQ(before.st_gid, after.st_gid);
      EXPECT_EQ(before.st_mode, after.st_mode);
      EXPECT_EQ(carriedBefore, Carried(arranged.file));
    }
    for (std::size_t i = 0; i < arranged.folders.size(); ++i) {
      std::vector<std::string> expected = namesBefore[i];
      if (i == 0 && !arranged.leftover.empty()) {
        EXPECT_EQ(1, std::count(expected.begin(), expected.end(), arranged.leftover));
        expected.erase(std::remove(expected.begin(), expected.end(), arranged.leftover),
                       expected.end());
      }
      // A file the save made where none was.
      const std::size_t slash = arranged.file.rfind('/');
      if (!existed &&
          (c.outcome == Outcome::kHoldsTheSave || c.outcome == Outcome::kRefusedEmpty) &&
          arranged.file.substr(0, slash) == arranged.folders[i]) {
        expected.push_back(arranged.file.substr(slash + 1));
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(expected, vexa_test::FolderEntries(arranged.folders[i])) << arranged.folders[i];
    }
    if (c.alsoCheck) c.alsoCheck(arranged, before);
    if (arranged.held >= 0) ::close(arranged.held);
  }

  static constexpr const char* kEarlier = "earlier\r\n";
};

std::string Always() {
  return std::string();
}

std::string NeedsRoot() {
  return IsRoot() ? std::string() : "needs root";
}

// Makes a child's writes beyond 16 bytes fail: with `killed`, SIGXFSZ ends it, else the write
// answers EFBIG.
std::function<bool()> FileSizeLimit(bool killed) {
  return [killed] {
    const rlimit limit{16, RLIM_INFINITY};
    return std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN) != SIG_ERR &&
           prctl(PR_SET_DUMPABLE, 0) == 0 && setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
}

// Where the unprivileged caller runs: as root, in a child that became that user; else here.
std::function<bool()> AsUnprivilegedCaller() {
  if (!IsRoot()) return nullptr;
  return [] { return Become(kOtherUser); };
}

TEST_F(AppletConfigFileSaveTargets, ASaveKeepsWhatAPlainWriteKeeps) {
  const vexa_test::KernelSetting protectedSymlinks("/proc/sys/fs/protected_symlinks", "1");
  const vexa_test::KernelSetting protectedRegular("/proc/sys/fs/protected_regular", "1");
  const User caller = UnprivilegedCaller();
  const SaveCase cases[] = {
      {"another user's 0666 file in root's sticky world-writable folder, protected_regular on",
       [&] {
         if (!IsRoot()) return std::string("needs root");
         return protectedRegular.applied() ? std::string()
                                           : std::string("fs.protected_regular cannot be set");
       },
       false,
       [](const std::string& folder) {
         const std::string sticky = folder + "/sticky";
         vexa_test::MakeDirectories(sticky);
         EXPECT_EQ(0, chmod(sticky.c_str(), 01777));
         const std::string file = earlierFile(sticky + "/x.mcf", kOtherUser, 0666);
         // A plain write of the file is refused too.
         errno = 0;
         EXPECT_EQ(nullptr, std::fopen(file.c_str(), "w"));
         EXPECT_EQ(EACCES, errno);
         return Arranged{file, file, {sticky}, nullptr, ""};
       },
       Outcome::kRefused, nullptr},
      {"another user's link in a sticky world-writable folder to a root-only file, "
       "protected_symlinks on",
       [&] {
         if (!IsRoot()) return std::string("needs root");
         return protectedSymlinks.applied() ? std::string()
                                            : std::string("fs.protected_symlinks cannot be set");
       },
       false,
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
      {"the unprivileged caller's link to a file it may not write", Always, false,
       [caller](const std::string& folder) {
         const std::string file = IsRoot() ? earlierFile(folder + "/root.mcf", {0, 0}, 0644)
                                           : earlierFile(folder + "/root.mcf", caller, 0444);
         EXPECT_EQ(0, symlink("root.mcf", (folder + "/link.mcf").c_str()));
         EXPECT_EQ(0, lchown((folder + "/link.mcf").c_str(), caller.uid, caller.gid));
         return Arranged{folder + "/link.mcf", file, {folder}, AsUnprivilegedCaller(), ""};
       },
       Outcome::kRefused, nullptr},
      {"another user's 0600 file saved by root", NeedsRoot, false,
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
      {"root's 0666 file in a folder the unprivileged caller may write, saved by that caller",
       NeedsRoot, false,
       [](const std::string& folder) {
         EXPECT_EQ(0, chmod(folder.c_str(), 0777));
         const std::string file = earlierFile(folder + "/roots.mcf", {0, 0}, 0666);
         return Arranged{file, file, {folder}, AsUnprivilegedCaller(), ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino) << "written in place";
       }},
      {"the unprivileged caller's own 0444 file", Always, false,
       [caller](const std::string& folder) {
         const std::string file = earlierFile(folder + "/readonly.mcf", caller, 0444);
         return Arranged{file, file, {folder}, AsUnprivilegedCaller(), ""};
       },
       Outcome::kRefused, nullptr},
      {"a file the unprivileged caller may write in a 0555 folder", Always, false,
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
      {"a file bind-mounted over another, in a mount namespace", NeedsRoot, false,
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
      {"one of two hard-linked names, its earlier text longer than the save", Always, false,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/a.mcf", {getuid(), getgid()}, 0644,
                                              std::string(64 * 1024, 'e'));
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
      {"the caller's own link to a file in another folder", Always, false,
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
      {"a save killed while it writes (file size limit)", Always, false,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0644);
         return Arranged{file, file, {folder}, FileSizeLimit(true), ""};
       },
       Outcome::kKilledUnchanged, nullptr},
      {"names of the target's hidden form: a killed save's, a running save's, another user's",
       Always, false,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0644);
         const std::string leftover = ".x.mcf.save-00112233445566ff";
         vexa_test::WriteTextFile(folder + "/" + leftover, "cut sh");
         // A save that runs holds its file locked: here this process, through a description
         // of its own.
         const std::string running = folder + "/.x.mcf.save-0123456789abcdef";
         vexa_test::WriteTextFile(running, "running");
         Arranged arranged{file, file, {folder}, nullptr, leftover};
         arranged.held = ::open(running.c_str(), O_RDWR | O_CLOEXEC);
         struct flock lock {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         EXPECT_EQ(0, fcntl(arranged.held, F_OFD_SETLK, &lock));
         if (IsRoot()) earlierFile(folder + "/.x.mcf.save-fedcba9876543210", kOtherUser, 0644);
         vexa_test::WriteTextFile(folder + "/.x.mcf.save-12345.0", "a name of another form");
         return arranged;
       },
       Outcome::kHoldsTheSave, nullptr},
      {"a 1777 folder where another user planted links of hidden names for the saving process",
       NeedsRoot, false,
       [](const std::string& folder) {
         const std::string sticky = folder + "/sticky";
         vexa_test::MakeDirectories(sticky);
         EXPECT_EQ(0, chmod(sticky.c_str(), 01777));
         const std::string file = earlierFile(sticky + "/x.mcf", {0, 0}, 0644);
         for (int n = 0; n < 100; ++n) {
           const std::string planted =
               sticky + "/.x.mcf.save-" + std::to_string(getpid()) + "." + std::to_string(n);
           EXPECT_EQ(0, symlink("x.mcf", planted.c_str()));
           EXPECT_EQ(0, lchown(planted.c_str(), kOtherUser.uid, kOtherUser.gid));
         }
         return Arranged{file, file, {sticky}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_NE(before.st_ino, StatusOf(arranged.file).st_ino) << "replaced by a rename";
       }},
      {"a 0640 file with an access ACL (group r--, a named user rw-, mask rw-)", Always, true,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0640);
         EXPECT_TRUE(RunTool("/usr/bin/setfacl -m g::r,u:65534:rw,m::rw " + Quoted(file)));
         return Arranged{file, file, {folder}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_NE(std::string::npos, Carried(arranged.file).find("user:65534:rw-"));
         EXPECT_NE(before.st_ino, StatusOf(arranged.file).st_ino) << "replaced by a rename";
       }},
      {"a 0660 file without ACL in a folder with a default ACL", Always, true,
       [](const std::string& folder) {
         const std::string inheriting = folder + "/inheriting";
         vexa_test::MakeDirectories(inheriting);
         const std::string file = earlierFile(inheriting + "/x.mcf", {getuid(), getgid()}, 0660);
         EXPECT_TRUE(
             RunTool("/usr/bin/setfacl -d -m u::rw,g::r,o::-,u:65534:r " + Quoted(inheriting)));
         return Arranged{file, file, {inheriting}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat&) {
         EXPECT_EQ(std::string::npos, Carried(arranged.file).find("user:65534"));
       }},
      {"a file with a user.* extended attribute", Always, true,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0644);
         EXPECT_TRUE(RunTool("/usr/bin/setfattr -n user.origin -v camera-7 " + Quoted(file)));
         return Arranged{file, file, {folder}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_NE(std::string::npos, Carried(arranged.file).find("user.origin=0x"));
         EXPECT_NE(before.st_ino, StatusOf(arranged.file).st_ino) << "replaced by a rename";
       }},
      {"a file with the no-dump attribute flag: a save sets no flags", Always, true,
       [](const std::string& folder) {
         const std::string file = earlierFile(folder + "/x.mcf", {getuid(), getgid()}, 0644);
         EXPECT_TRUE(RunTool("/usr/bin/chattr +d " + Quoted(file)));
         return Arranged{file, file, {folder}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat& before) {
         EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino) << "written in place";
         EXPECT_NE(std::string::npos, Carried(arranged.file).find("# flags: ------d"));
       }},
      {"a file in an append-only folder, saved 50 times", NeedsRoot, true,
       [](const std::string& folder) {
         const std::string appendOnly = folder + "/append-only";
         vexa_test::MakeDirectories(appendOnly);
         const std::string file = earlierFile(appendOnly + "/x.mcf", {getuid(), getgid()}, 0644);
         EXPECT_TRUE(RunTool("/usr/bin/chattr +a " + Quoted(appendOnly)));
         return Arranged{file, file, {appendOnly}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [this](const Arranged& arranged, const struct stat& before) {
         for (int n = 1; n < 50; ++n) EXPECT_EQ(0, save(arranged.file)) << "save " << n;
         EXPECT_EQ(std::vector<std::string>{"x.mcf"},
                   vexa_test::FolderEntries(arranged.folders[0]));
         EXPECT_EQ(before.st_ino, StatusOf(arranged.file).st_ino);
         EXPECT_TRUE(RunTool("/usr/bin/chattr -a " + Quoted(arranged.folders[0])));
       }},
      {"a link to a FIFO that a reader holds open", Always, false,
       [](const std::string& folder) {
         const std::string fifo = folder + "/fifo";
         EXPECT_EQ(0, mkfifo(fifo.c_str(), 0666));
         EXPECT_EQ(0, symlink("fifo", (folder + "/x.mcf").c_str()));
         Arranged arranged{folder + "/x.mcf", fifo, {folder}, nullptr, ""};
         arranged.held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_LE(0, arranged.held);
         return arranged;
       },
       Outcome::kRefusedUnread,
       [](const Arranged& arranged, const struct stat&) {
         // A writer that came and went leaves the reader a hang-up.
         pollfd reader{arranged.held, POLLIN, 0};
         EXPECT_EQ(0, poll(&reader, 1, 0)) << "the FIFO was opened";
       }},
      {"a dangling link", Always, false,
       [](const std::string& folder) {
         EXPECT_EQ(0, symlink("x.mcf", (folder + "/link.mcf").c_str()));
         return Arranged{folder + "/link.mcf", folder + "/x.mcf", {folder}, nullptr, ""};
       },
       Outcome::kHoldsTheSave,
       [](const Arranged& arranged, const struct stat&) {
         EXPECT_TRUE(S_ISLNK(StatusOf(arranged.saved).st_mode));
       }},
      {"a save through a dangling link that fails (file size limit)", Always, false,
       [](const std::string& folder) {
         EXPECT_EQ(0, symlink("x.mcf", (folder + "/link.mcf").c_str()));
         return Arranged{
             folder + "/link.mcf", folder + "/x.mcf", {folder}, FileSizeLimit(false), ""};
       },
       Outcome::kRefusedEmpty, nullptr},
      {"a save of a path where no file is, killed while it writes (file size limit)", Always, false,
       [](const std::string& folder) {
         return Arranged{folder + "/x.mcf", folder + "/x.mcf", {folder}, FileSizeLimit(true), ""};
       },
       Outcome::kKilledNoFile, nullptr},
  };

  std::vector<std::string> skipped;
  std::unique_ptr<AttributeFolder> attributes;  // made for the first case that needs it
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string reason = cases[i].unavailable();
    std::string base = folder_.Path();
    if (reason.empty() && cases[i].needsAttributes) {
      if (!attributes) attributes = std::make_unique<AttributeFolder>(folder_ / "attributes");
      reason = attributes->unavailable();
      base = attributes->path();
    }
    if (!reason.empty()) {
      skipped.push_back(std::string(cases[i].what) + ": " + reason);
      continue;
    }
    run(cases[i], base + "/case" + std::to_string(i));
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& each : skipped) list += "\n  " + each;
    GTEST_SKIP() << "cases not run:" << list;
  }
}

// `text` without the lines of the keys a load does not read.
std::string WithoutUnreadKeys(const std::string& text) {
  static const char* const kUnread[] = {"LoadAppletId=",
                                        "FG_CXP_STATUS=",
                                        "FG_TRIGGER_EVENT_COUNT=",
                                        "FG_TRIGGER_ACKNOWLEDGEMENT_COUNT=",
                                        "FG_TRIGGER_WAVE_VIOLATION=",
                                        "FG_DEBUGSOURCE=",
                                        "FG_DEBUGINENABLE=",
                                        "FG_DEBUGOUTENABLE=",
                                        "FG_CAMERASIMULATOR_ACTIVE=",
                                        "FG_CAMERASIMULATOR_PASSIVE="};
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    if (std::none_of(std::begin(kUnread), std::end(kUnread),
                     [&](const char* key) { return line.rfind(key, 0) == 0; })) {
      kept += line;
    }
  }
  return kept;
}

// Saves on real full disks (small loop-mounted ext2, ext4 and btrfs images: no block left, or
// no block and no inode) over a file with one name and one with a second name, holding a text
// the applet loads that is shorter than the save's (the keys a load does not read left out) or
// longer (lines a load ignores added): a save that answers -5001 leaves the old file byte for
// byte with no other name and the next load answers 0; one that answers 0 leaves the save's
// text; a longer text is refused. Once space is freed, the next save answers 0.
TEST_F(AppletConfigFileSaveTargets, AFullDiskRefusesTheSaveAndKeepsTheOldFile) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (loop-mounted ext2, ext4 and btrfs images)";
  // 1 KiB blocks, so the longer text needs blocks the old one lacks; no blocks kept for root.
  const struct {
    const char* name;
    const char* size;
    const char* make;
  } fileSystems[] = {
      {"ext2", "8M", "/usr/sbin/mkfs.ext2 -q -F -b 1024 -m 0 -N 256"},
      {"ext4", "8M", "/usr/sbin/mkfs.ext4 -q -F -b 1024 -m 0 -N 256"},
      {"btrfs", "128M", "/usr/sbin/mkfs.btrfs -q -f"},
  };
  const std::string shorter = WithoutUnreadKeys(reference_);
  const std::string longer = reference_ + "FG_NOTE='" + std::string(900, 'o') + "';\r\n" +
                             "FG_NOTE2='" + std::string(900, 'o') + "';\r\n";
  ASSERT_LT(shorter.size() + 100, reference_.size());
  std::vector<std::string> skipped;
  for (const auto& system : fileSystems) {
    const vexa_test::LoopMountedImage image(folder_ / (std::string(system.name) + ".img"),
                                            system.size, system.make, folder_ / system.name);
    if (!image.mounted()) {
      skipped.push_back(system.name);
      continue;
    }
    const std::string& mountPoint = image.path();
    for (const std::string& old : {shorter, longer}) {
      for (const bool secondName : {false, true}) {
        for (const bool inodesToo : {false, true}) {
          SCOPED_TRACE(std::string(system.name) + ", " +
                       (old.size() < reference_.size() ? "a longer text" : "a shorter text") +
                       ", " + (secondName ? "a file with a second name" : "a file with one name") +
                       (inodesToo ? ", no block and no inode left" : ", no block left"));
          const std::string folder = mountPoint + "/case";
          vexa_test::MakeDirectories(folder);
          const std::string file = folder + "/x.mcf";
          vexa_test::WriteTextFile(file, old);
          ASSERT_EQ(0, Fg_loadConfig(record_, file.c_str()));
          if (secondName) {
            ASSERT_EQ(0, link(file.c_str(), (folder + "/second.mcf").c_str()));
          }
          const std::vector<std::string> names = vexa_test::FolderEntries(folder);
          const ino_t inode = StatusOf(file).st_ino;
          // The filler's inode is made before the inodes run out.
          const int filler =
              ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          ASSERT_LE(0, filler);
          if (inodesToo) {
            EXPECT_TRUE(vexa_test::UseAllInodes(mountPoint + "/inodes"));
          }
          EXPECT_TRUE(vexa_test::UseAllBlocks(filler));
          ::close(filler);

          const std::int32_t result = save(file);
          if (result == 0) {
            EXPECT_EQ(reference_, vexa_test::ReadTextFile(file));
          } else {
            EXPECT_EQ(-5001, result);
            EXPECT_EQ(old, vexa_test::ReadTextFile(file));
            EXPECT_EQ(inode, StatusOf(file).st_ino);
          }
          if (old.size() < reference_.size()) {
            EXPECT_EQ(-5001, result);
          }
          EXPECT_EQ(names, vexa_test::FolderEntries(folder));
          EXPECT_EQ(0, Fg_loadConfig(record_, file.c_str()));

          EXPECT_TRUE(RunTool("/usr/bin/rm -rf " + Quoted(mountPoint + "/filler") + " " +
                              Quoted(mountPoint + "/inodes")));
          EXPECT_EQ(0, save(file));
          EXPECT_EQ(reference_, vexa_test::ReadTextFile(file));
          EXPECT_EQ(names, vexa_test::FolderEntries(folder));
          EXPECT_EQ(0, Fg_loadConfig(record_, file.c_str()));
          EXPECT_TRUE(RunTool("/usr/bin/rm -rf " + Quoted(folder)));
        }
      }
    }
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& each : skipped) list += " " + each;
    GTEST_SKIP() << "file systems that cannot be loop-mounted here:" << list;
  }
}

}  // namespace
}  // namespace applet_test
