// Saves stopped at each of their system calls in turn, whatever the call: a seccomp filter hands
// every call to the test, which counts them, and at call k makes it fail, kills the saving
// process or acts on the file while it waits, for every k. A save over a file with one name
// (replaced), a new path and a file with a second name (written in place) leaves the file with
// exactly its old text or the new one, an answer of 0 only with the new one and -5001 only with
// the old one, no other name, and what the file carries as it was; a change that another process
// makes meanwhile stays. Also: the work that planted hidden names add to a save, a locked hidden
// file kept where /proc opens FIFOs, and a write in place on a real full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SaveSupport.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallFilter.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using grabmono_config_test::kIdentity;

// A text longer than the earlier text of every file below.
void WriteSections(grabmono::Fg_ConfigFileParser& parser) {
  parser.writePortSection(0);
  parser.writeConfigFileIntKey("FG_WIDTH", 1024);
  parser.writeConfigFileIntKey("FG_HEIGHT", 768);
}

std::int32_t Save(const std::string& path) {
  return grabmono::saveConfigFile(path.c_str(), kIdentity, WriteSections).result;
}

// The exit status of a child that saved: 0 for an answer of 0, 1 for -5001, 2 otherwise.
int SaveInChild(const std::string& path) {
  const std::int32_t result = Save(path);
  return result == 0 ? 0 : result == -5001 ? 1 : 2;
}

// The exit status of a child that could not make the exchange of two names fail with EINVAL.
constexpr int kNotFiltered = 3;

// SaveInChild where the exchange of two names is refused (EINVAL), as on a file system that
// offers none, when `exchanges` is false.
int SaveInChild(const std::string& path, bool exchanges) {
  if (!exchanges && !vexa_test::FailSystemCall(__NR_renameat2, EINVAL)) return kNotFiltered;
  return SaveInChild(path);
}

bool IsRoot() {
  return geteuid() == 0;
}

constexpr uid_t kNobody = 65534;
constexpr const char* kEarlier = "earlier\r\n";

// An access ACL in the kernel's extended attribute form: owner rw-, a named user (nobody) with
// `named` where given, group r--, mask r--, others ---.
std::string AccessAcl(bool withNamedUser) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  std::vector<Entry> entries = {{0x01, 6, std::numeric_limits<std::uint32_t>::max()}};
  if (withNamedUser) entries.push_back({0x02, 4, kNobody});
  entries.push_back({0x04, 4, std::numeric_limits<std::uint32_t>::max()});
  entries.push_back({0x10, 4, std::numeric_limits<std::uint32_t>::max()});
  entries.push_back({0x20, 0, std::numeric_limits<std::uint32_t>::max()});
  const std::uint32_t version = 2;
  std::string value(reinterpret_cast<const char*>(&version), sizeof(version));
  value.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(Entry));
  return value;
}

// Owner, group, permission bits and every extended attribute (the ACL among them) with its
// value: what a save must keep.
std::map<std::string, std::string> Carried(const std::string& path) {
  std::map<std::string, std::string> carried;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return carried;
  carried["owner"] = std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
  carried["mode"] = std::to_string(status.st_mode);
  char names[4096];
  const ssize_t length = listxattr(path.c_str(), names, sizeof(names));
  for (ssize_t at = 0; at < length;) {
    const std::string name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    char value[4096];
    const ssize_t size = getxattr(path.c_str(), name.c_str(), value, sizeof(value));
    carried[name] = size < 0 ? "unreadable" : std::string(value, static_cast<std::size_t>(size));
  }
  return carried;
}

// What the save writes, as a save of a new path leaves it.
std::string SavedText() {
  const vexa_test::TemporaryFolder folder("grabmono-save-calls-text");
  EXPECT_EQ(0, Save(folder / "x.mcf"));
  return vexa_test::ReadTextFile(folder / "x.mcf");
}

enum class Target {
  kSoleName,    // a 0640 file with an ACL and a user attribute (nobody's, as root): renamed
  kNewPath,     // no file: the finished new file takes the name
  kSecondName,  // the same file with a second name: written in place
};

const char* NameOf(Target target) {
  switch (target) {
    case Target::kSoleName:
      return "a file with one name";
    case Target::kNewPath:
      return "a new path";
    case Target::kSecondName:
      return "a file with a second name";
  }
  return "";
}

// The folder of one stopped save, and what it held before.
class Scene {
 public:
  explicit Scene(Target target) : target_(target) {
    vexa_test::MakeDirectories(folder());
    if (target != Target::kNewPath) {
      vexa_test::WriteTextFile(path(), kEarlier);
      EXPECT_EQ(0, chmod(path().c_str(), 0640));
      const std::string acl = AccessAcl(true);
      EXPECT_EQ(0, setxattr(path().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0));
      EXPECT_EQ(0, setxattr(path().c_str(), "user.note", "kept", 4, 0));
      if (IsRoot()) {
        EXPECT_EQ(0, chown(path().c_str(), kNobody, kNobody));
      }
    }
    if (target == Target::kSecondName) {
      EXPECT_EQ(0, link(path().c_str(), (folder() + "/second.mcf").c_str()));
    }
    namesBefore_ = vexa_test::FolderEntries(folder());
    carriedBefore_ = Carried(path());
  }

  std::string folder() const { return root_ / "d"; }
  std::string path() const { return folder() + "/x.mcf"; }
  const std::map<std::string, std::string>& carriedBefore() const { return carriedBefore_; }

  // The file holds the new text where the save answered 0 (`status`), its old text where it
  // answered -5001 (where no file was, none is), one of them where its answer was lost.
  void expectText(const std::string& text, std::optional<int> status) const {
    const bool exists = vexa_test::PathExists(path());
    const std::string now = exists ? vexa_test::ReadTextFile(path()) : "";
    const bool oldText = target_ == Target::kNewPath ? !exists : now == kEarlier;
    if (!status) {
      EXPECT_TRUE(oldText || now == text) << "left: " << now;
    } else if (*status == 0) {
      EXPECT_EQ(text, now);
    } else {
      EXPECT_EQ(1, *status);
      EXPECT_TRUE(oldText) << "-5001 left: " << now;
    }
  }

  // No other name is in the folder than it held before and the target's, and a second name
  // still names the file.
  void expectNoOtherName() const {
    std::vector<std::string> names = namesBefore_;
    if (target_ == Target::kNewPath && vexa_test::PathExists(path())) names = {"x.mcf"};
    EXPECT_EQ(names, vexa_test::FolderEntries(folder()));
    if (target_ == Target::kSecondName) {
      struct stat one {};
      struct stat two {};
      EXPECT_EQ(0, stat(path().c_str(), &one));
      EXPECT_EQ(0, stat((folder() + "/second.mcf").c_str(), &two));
      EXPECT_EQ(one.st_ino, two.st_ino);
    }
  }

  void expectOldOrNew(const std::string& text, int status) const {
    expectText(text, status);
    expectNoOtherName();
  }

  // The names in the folder besides those it held before and the target's.
  std::vector<std::string> namesBeside() const {
    std::vector<std::string> names;
    for (const std::string& name : vexa_test::FolderEntries(folder())) {
      if (name != "x.mcf" &&
          std::find(namesBefore_.begin(), namesBefore_.end(), name) == namesBefore_.end()) {
        names.push_back(name);
      }
    }
    return names;
  }

 private:
  Target target_;
  vexa_test::TemporaryFolder root_{"grabmono-save-calls"};
  std::vector<std::string> namesBefore_;
  std::map<std::string, std::string> carriedBefore_;
};

// Runs `each(k)` for every call k of a save of `target`, until a run finds fewer calls.
void ForEveryCall(Target target, const std::function<vexa_test::SteppedRun(std::size_t)>& each) {
  std::size_t calls = 0;
  for (std::size_t at = 0;; ++at) {
    const vexa_test::SteppedRun run = each(at);
    ASSERT_TRUE(run.exited) << NameOf(target) << ", call " << at;
    if (run.stoppedAt < 0) {
      calls = run.calls;
      break;
    }
  }
  // A save makes at least its look at the path, an open and a write.
  EXPECT_LT(3u, calls) << NameOf(target);
}

// Every call of a save failing in turn, with EIO, ENOSPC and EPERM (the errors of a failing
// disk, a full one, and a refused change of owner, mode, attributes or names); a file with one
// name also where the exchange of two names is refused, so that a rename replaces it.
TEST(ConfigFileSaveCalls, AnyCallFailingLeavesTheOldTextUnlessTheSaveAnswersZero) {
  const std::string text = SavedText();
  const struct {
    Target target;
    bool exchanges;
  } ways[] = {{Target::kSoleName, true},
              {Target::kSoleName, false},
              {Target::kNewPath, true},
              {Target::kSecondName, true}};
  for (const auto& way : ways) {
    for (const int error : {EIO, ENOSPC, EPERM}) {
      ForEveryCall(way.target, [&](std::size_t at) {
        const Scene scene(way.target);
        const vexa_test::SteppedRun run = vexa_test::StopAtCall(
            at, [error](long) { return error; },
            [&] { return SaveInChild(scene.path(), way.exchanges); });
        SCOPED_TRACE(std::string(NameOf(way.target)) + (way.exchanges ? "" : " without exchanges") +
                     ", call " + std::to_string(at) + " (" + std::to_string(run.stoppedAt) +
                     ") fails with " + std::strerror(error));
        if (run.exited && run.status != kNotFiltered) {
          scene.expectOldOrNew(text, run.status);
          if (way.target != Target::kNewPath) {
            EXPECT_EQ(scene.carriedBefore(), Carried(scene.path()));
          }
        }
        return run;
      });
    }
  }
}

// Every call of a save killed in turn, while it waits (a file with one name, replaced, and a new
// path): the name gives the old text or the new one (nothing or the new text where no file was),
// carrying what the file carried, and at most one name of the save's own hidden form is left
// beside it; the next save answers 0 and removes that name.
TEST(ConfigFileSaveCalls, AKilledSaveLeavesTheOldTextOrTheNewOneAndTheNextSaveItsName) {
  const std::string text = SavedText();
  for (const Target target : {Target::kSoleName, Target::kNewPath}) {
    for (std::size_t at = 0;; ++at) {
      const Scene scene(target);
      const vexa_test::SteppedRun run = vexa_test::StopAtCall(
          at, [](long) { return vexa_test::kKillAtCall; },
          [&] { return SaveInChild(scene.path()); });
      SCOPED_TRACE(std::string(NameOf(target)) + ", killed at call " + std::to_string(at) + " (" +
                   std::to_string(run.stoppedAt) + ")");
      scene.expectText(text, run.exited ? std::optional<int>(run.status) : std::nullopt);
      if (target == Target::kSoleName) {
        EXPECT_EQ(scene.carriedBefore(), Carried(scene.path()));
      }
      const std::vector<std::string> left = scene.namesBeside();
      EXPECT_GE(1u, left.size());
      for (const std::string& name : left) {
        EXPECT_EQ(0u, name.rfind(".x.mcf.save-", 0)) << name;
      }
      if (!left.empty()) {
        EXPECT_EQ(0, Save(scene.path()));
      }
      scene.expectNoOtherName();
      if (run.stoppedAt < 0) {
        EXPECT_TRUE(run.exited && run.status == 0) << "the save ran to its end";
        break;
      }
      EXPECT_FALSE(run.exited);
    }
  }
}

// Another process changes the file's rights while the save waits at any of its calls (the mode
// to 0600, the named user's ACL entry removed): the change stays, whichever file the name
// gives at the end.
TEST(ConfigFileSaveCalls, RightsRevokedDuringASaveStayRevoked) {
  const std::string text = SavedText();
  const std::string revokedAcl = AccessAcl(false);
  const struct {
    const char* what;
    std::function<void(const std::string&)> revoke;
  } changes[] = {
      {"chmod 600", [](const std::string& path) { EXPECT_EQ(0, chmod(path.c_str(), 0600)); }},
      {"the ACL entry of nobody removed",
       [&](const std::string& path) {
         EXPECT_EQ(0, setxattr(path.c_str(), "system.posix_acl_access", revokedAcl.data(),
                               revokedAcl.size(), 0));
       }},
  };
  for (const auto& change : changes) {
    ForEveryCall(Target::kSoleName, [&](std::size_t at) {
      const Scene scene(Target::kSoleName);
      std::map<std::string, std::string> revoked;
      const vexa_test::SteppedRun run = vexa_test::StopAtCall(
          at,
          [&](long) {
            change.revoke(scene.path());
            revoked = Carried(scene.path());
            return 0;
          },
          [&] { return SaveInChild(scene.path()); });
      SCOPED_TRACE(std::string(change.what) + " at call " + std::to_string(at) + " (" +
                   std::to_string(run.stoppedAt) + ")");
      if (run.exited) {
        scene.expectOldOrNew(text, run.status);
        EXPECT_EQ(0, run.status);
        if (run.stoppedAt >= 0) {
          EXPECT_EQ(revoked, Carried(scene.path()));
        }
      }
      return run;
    });
  }
}

// A save through a dangling link that fails (writes beyond 16 bytes refused), while another
// program makes the link's target at any of the save's calls: the other program's file stays.
TEST(ConfigFileSaveCalls, AFailedSaveNeverRemovesAFileAnotherProgramMade) {
  ForEveryCall(Target::kNewPath, [&](std::size_t at) {
    const vexa_test::TemporaryFolder folder("grabmono-save-calls-link");
    const std::string made = folder / "made.mcf";
    EXPECT_EQ(0, symlink("made.mcf", (folder / "link.mcf").c_str()));
    bool otherMadeIt = false;
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at,
        [&](long) {
          const int file = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          otherMadeIt = file >= 0 && ::write(file, "other", 5) == 5;
          if (file >= 0) ::close(file);
          return 0;
        },
        [&] {
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{16, RLIM_INFINITY};
          return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? SaveInChild(folder / "link.mcf") : 3;
        });
    SCOPED_TRACE("the link's target made at call " + std::to_string(at) + " (" +
                 std::to_string(run.stoppedAt) + ")");
    if (run.exited) {
      EXPECT_EQ(1, run.status);
      if (otherMadeIt) {
        EXPECT_EQ("other", vexa_test::ReadTextFile(made));
      }
      std::vector<std::string> names = vexa_test::FolderEntries(folder.Path());
      EXPECT_LE(names.size(), 2u) << "no name of the save's own is left";
    }
    return run;
  });
}

// A hidden name of the form a killed save leaves, written as a save writes it.
std::string HiddenName(unsigned number) {
  char name[32];
  std::snprintf(name, sizeof(name), ".x.mcf.save-%016x", number);
  return name;
}

// The system calls of one save of a file with one name, in a folder that also holds `count`
// regular files named `name(i)` (nobody's, as root).
std::size_t CallsOfASave(int count, const std::function<std::string(int)>& name) {
  const vexa_test::TemporaryFolder folder("grabmono-save-calls-names");
  vexa_test::WriteTextFile(folder / "x.mcf", kEarlier);
  for (int i = 0; i < count; ++i) {
    const int file =
        ::open((folder / name(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_LE(0, file);
    if (IsRoot()) {
      EXPECT_EQ(0, fchown(file, kNobody, kNobody));
    }
    ::close(file);
  }
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      std::numeric_limits<std::size_t>::max(), [](long) { return 0; },
      [&] { return SaveInChild(folder / "x.mcf"); });
  EXPECT_TRUE(run.exited && run.status == 0);
  return run.calls;
}

// 50 000 names of the form a killed save leaves, planted beside the target, add to a save no
// more than three times the work (system calls) that 50 000 other names add: the save examines
// only a few of them, once per save.
TEST(ConfigFileSaveCalls, PlantedHiddenNamesAddLittleToASave) {
  constexpr int kNames = 50000;
  const std::size_t alone = CallsOfASave(0, nullptr);
  const std::size_t others =
      CallsOfASave(kNames, [](int i) { return "other-" + std::to_string(i); });
  const std::size_t planted =
      CallsOfASave(kNames, [](int i) { return HiddenName(static_cast<unsigned>(i)); });
  std::printf(
      "system calls of a save: %zu alone, %zu beside other names, %zu beside planted "
      "hidden names\n",
      alone, others, planted);
  ASSERT_LT(alone, others);
  EXPECT_LE(planted - std::min(planted, alone), 3 * (others - alone));
}

// 1000 links planted under names of the form a killed save leaves do not use up what a save
// examines: it skips them by the folder's entry type and still removes a killed save's file.
TEST(ConfigFileSaveCalls, PlantedLinksDoNotHideALeftover) {
  const vexa_test::TemporaryFolder folder("grabmono-save-calls-links");
  vexa_test::WriteTextFile(folder / "x.mcf", kEarlier);
  for (unsigned i = 0; i < 1000; ++i) {
    EXPECT_EQ(0, symlink("x.mcf", (folder / HiddenName(i)).c_str()));
  }
  const std::string leftover = HiddenName(0xfeedu);
  vexa_test::WriteTextFile(folder / leftover, "a killed save's text");
  EXPECT_EQ(0, Save(folder / "x.mcf"));
  EXPECT_FALSE(vexa_test::PathExists(folder / leftover));
  EXPECT_EQ(1001u, vexa_test::FolderEntries(folder.Path()).size());
}

// Enters a mount namespace of its own whose /proc is a tmpfs where each path of an open file
// under /proc/thread-self/fd (descriptors 0 to 1023) is a FIFO that nothing writes.
bool EnterWithFifosForDescriptorPaths() {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) {
    return false;
  }
  for (const char* folder : {"/proc/thread-self", "/proc/thread-self/fd"}) {
    if (mkdir(folder, 0755) != 0) return false;
  }
  for (int descriptor = 0; descriptor < 1024; ++descriptor) {
    if (mkfifo(("/proc/thread-self/fd/" + std::to_string(descriptor)).c_str(), 0644) != 0) {
      return false;
    }
  }
  return true;
}

// A name of the form a killed save leaves, whose file another process holds locked (a save that
// runs), beside a file that a save replaces, in a process whose /proc opens a FIFO at each path
// of an open file: the save answers 0 and keeps that name, as it does where /proc is the
// kernel's: what it locks to tell a leftover is not the hidden file, so nothing is removed.
TEST(ConfigFileSaveCalls, ALockedHiddenFileIsKeptWhereProcOpensAFifo) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a mount namespace)";
  const vexa_test::TemporaryFolder folder("grabmono-save-calls-fake-proc");
  vexa_test::WriteTextFile(folder / "x.mcf", kEarlier);
  const std::string running = HiddenName(0xbeefu);
  vexa_test::WriteTextFile(folder / running, "a running save's text");
  vexa_test::ForkedChild holder([&](vexa_test::ForkedChild::Channel& channel) {
    const int file = ::open((folder / running).c_str(), O_WRONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (file < 0 || fcntl(file, F_OFD_SETLK, &lock) != 0) return 1;
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(10000)) << "the hidden file was not locked";
  constexpr int kNotEntered = 99;
  vexa_test::ForkedChild saver([&](vexa_test::ForkedChild::Channel&) {
    return EnterWithFifosForDescriptorPaths() ? SaveInChild(folder / "x.mcf") : kNotEntered;
  });
  const int saved = saver.Wait();
  holder.Kill();
  if (saved == kNotEntered) GTEST_SKIP() << "/proc cannot be replaced in a mount namespace here";
  EXPECT_EQ(0, saved);
  EXPECT_TRUE(vexa_test::PathExists(folder / running)) << "a locked hidden file was removed";
  EXPECT_EQ(SavedText(), vexa_test::ReadTextFile(folder / "x.mcf"));
  EXPECT_EQ((std::vector<std::string>{running, "x.mcf"}), vexa_test::FolderEntries(folder.Path()));
}

// Root saves its own file in its sticky world-writable folder while, at any of the save's
// calls, nobody's FIFO (a reader holding it open) takes the file's name; fs.protected_fifos is
// 1: the kernel refuses the FIFO to the save's open as it refuses it to a plain write, so the
// FIFO is never opened for writing.
TEST(ConfigFileSaveCalls, AFifoPutInPlaceOfTheTargetIsNeverOpenedForWriting) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (another user's FIFO, a kernel setting)";
  const vexa_test::KernelSetting protectedFifos("/proc/sys/fs/protected_fifos", "1");
  if (!protectedFifos.applied()) GTEST_SKIP() << "fs.protected_fifos cannot be set";
  const std::string text = SavedText();
  ForEveryCall(Target::kSoleName, [&](std::size_t at) {
    const vexa_test::TemporaryFolder folder("grabmono-save-calls-fifo");
    EXPECT_EQ(0, chmod(folder.Path().c_str(), 01777));
    const std::string target = folder / "x.mcf";
    vexa_test::WriteTextFile(target, kEarlier);
    const std::string fifo = folder / "fifo";
    EXPECT_EQ(0, mkfifo(fifo.c_str(), 0666));
    EXPECT_EQ(0, lchown(fifo.c_str(), kNobody, kNobody));
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_LE(0, reader);
    bool placed = false;
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at,
        [&](long) {
          placed = rename(fifo.c_str(), target.c_str()) == 0;
          return 0;
        },
        [&] { return SaveInChild(target); });
    SCOPED_TRACE("the FIFO put in place at call " + std::to_string(at) + " (" +
                 std::to_string(run.stoppedAt) + ")");
    // A writer that came and went leaves the reader a hang-up.
    pollfd waiting{reader, POLLIN, 0};
    EXPECT_EQ(0, poll(&waiting, 1, 0)) << "the FIFO was opened for writing";
    ::close(reader);
    struct stat now {};
    EXPECT_EQ(0, lstat(target.c_str(), &now));
    if (run.exited && run.status == 0 && S_ISREG(now.st_mode)) {
      EXPECT_EQ(text, vexa_test::ReadTextFile(target));
    }
    if (run.exited && !placed) {
      EXPECT_EQ(0, run.status);
    }
    return run;
  });
}

// A text of `lines` lines of 900 bytes `pad` each.
grabmono::ConfigSectionWriter PaddedText(int lines, char pad) {
  return [lines, pad](grabmono::Fg_ConfigFileParser& parser) {
    parser.writePortSection(0);
    for (int line = 0; line < lines; ++line) {
      parser.writeConfigFile(("FG_PAD" + std::to_string(line)).c_str(),
                             std::string(900, pad).c_str());
    }
  };
}

// A file with a second name, written in place, on a real full disk (a loop-mounted ext4 image
// with no block left), the new text longer than the old one by more than a memory page: the
// save answers -5001 before it overwrites an old byte; with space freed it answers 0.
TEST(ConfigFileSaveCalls, AFullDiskRefusesAWriteInPlaceBeforeAnOldByteChanges) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a loop-mounted ext4 image)";
  const vexa_test::TemporaryFolder folder("grabmono-save-calls-full");
  const vexa_test::LoopMountedExt4 image(folder / "full.img", "8M", "-b 1024 -m 0",
                                         folder / "full");
  if (!image.mounted()) GTEST_SKIP() << "an ext4 image cannot be loop-mounted here";
  const std::string path = image.path() + "/x.mcf";
  ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, PaddedText(7, 'o')).result);
  ASSERT_EQ(0, link(path.c_str(), (image.path() + "/second.mcf").c_str()));
  const std::string before = vexa_test::ReadTextFile(path);
  const std::string filler = image.path() + "/filler";
  const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_LE(0, file);
  EXPECT_TRUE(vexa_test::UseAllBlocks(file));
  ::close(file);

  EXPECT_EQ(-5001, grabmono::saveConfigFile(path.c_str(), kIdentity, PaddedText(14, 'n')).result);
  EXPECT_EQ(before, vexa_test::ReadTextFile(path));
  ASSERT_EQ(0, unlink(filler.c_str()));
  EXPECT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, PaddedText(14, 'n')).result);
  EXPECT_LT(before.size(), vexa_test::ReadTextFile(path).size());
}

}  // namespace
