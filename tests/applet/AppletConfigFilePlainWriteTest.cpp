// Saves through the board record leave a file as a plain write of it leaves it where the caller
// is not what the save's decisions could foresee: the kernel's removal of set-uid, set-gid and
// a file capability on a write (compared with a plain write of a twin file, by the same user),
// files whose owner or group the saver's user namespace does not map (in namespaces with chosen
// maps, the overflow id mapped to someone), and a process that sees no /proc, or FIFOs there.
// Each runs in a child process: as another user, in a namespace of its own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfigFileTestSupport.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/UserNamespace.h"

namespace applet_test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr const char* kEarlier = "earlier\r\n";
constexpr const char* kCapability = "security.capability";
// What a child that could not become what its case needs exits with.
constexpr int kChildNotReady = 99;

bool IsRoot() {
  return geteuid() == 0;
}

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs `work` in a child process after `enter` made it ready; its exit status (kChildNotReady
// where `enter` failed), -1 where it did not exit.
int InChild(const std::function<bool()>& enter, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(enter() ? work() : kChildNotReady);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Writes a whole text into a file as "w" opens it.
bool PlainWrite(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

// A file capability (cap_net_raw in the permitted and effective sets) in the kernel's form.
std::string NetRawCapability() {
  vfs_cap_data data{};
  data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  data.data[0].permitted = 1u << CAP_NET_RAW;
  return std::string(reinterpret_cast<const char*>(&data), sizeof(data));
}

bool HasCapability(const std::string& path) {
  return getxattr(path.c_str(), kCapability, nullptr, 0) > 0;
}

// The owner, group and permission bits of a file, and whether it has a file capability.
std::string Carried(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "missing";
  char text[64];
  std::snprintf(text, sizeof(text), "%u:%u %04o%s", status.st_uid, status.st_gid,
                status.st_mode & 07777, HasCapability(path) ? " with a capability" : "");
  return text;
}

// Writes one line into a file of /proc/self (a user namespace's maps).
bool WriteProcFile(const char* path, const std::string& line) {
  const int file = ::open(path, O_WRONLY | O_CLOEXEC);
  const bool written =
      file >= 0 && ::write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (file >= 0) ::close(file);
  return written;
}

// Enters a user namespace of its own that maps only root (0) to the caller's root, as
// `unshare -U --map-user=0 --map-group=0` does: nobody is not mapped there.
bool EnterUserNamespaceOfRootAlone() {
  return unshare(CLONE_NEWUSER) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", "0 0 1") &&
         WriteProcFile("/proc/self/gid_map", "0 0 1");
}

class AppletConfigFilePlainWrite : public BoardSavingFiles {
 protected:
  AppletConfigFilePlainWrite() : BoardSavingFiles("grabmono-config-plain-write") {}

  // Exit status of a child's save: 0 for an answer of 0, 1 for -5001, 2 otherwise.
  int saveStatus(const std::string& path) {
    const std::int32_t result = save(path);
    return result == 0 ? 0 : result == -5001 ? 1 : 2;
  }

  // A folder of `owner`'s, `name` in the case folder.
  std::string folderOf(const std::string& name, uid_t owner, gid_t group) const {
    const std::string folder = folder_ / name;
    vexa_test::MakeDirectories(folder);
    EXPECT_EQ(0, chown(folder.c_str(), owner, group));
    return folder;
  }

  // A file holding earlier text with its owner, group, mode and, where given, a capability;
  // false where the capability cannot be set (no CAP_SETFCAP, a file system without it).
  static bool earlierFile(const std::string& path, uid_t owner, gid_t group, mode_t mode,
                          bool capability) {
    vexa_test::WriteTextFile(path, kEarlier);
    EXPECT_EQ(0, chown(path.c_str(), owner, group));
    EXPECT_EQ(0, chmod(path.c_str(), mode));
    const std::string value = NetRawCapability();
    return !capability || setxattr(path.c_str(), kCapability, value.data(), value.size(), 0) == 0;
  }
};

// Set-uid, set-gid and a file capability: the saved file ends with what a plain write of a twin
// file (same owner, group, mode and capability), by the same user, leaves: the kernel removes
// set-uid, set-gid where the group may execute, unless the writer has CAP_FSETID, and a
// capability always.
TEST_F(AppletConfigFilePlainWrite, SetIdsAndCapabilitiesEndAsAPlainWriteLeavesThem) {
  enum class Saver {
    kUnprivileged,  // nobody in a child, saving its own file (or the caller, not root)
    kRoot,
    kRootOfAUserNamespace,  // root in a user namespace that maps root alone: no CAP_FSETID
                            // where the kernel asks for it
  };
  const struct {
    const char* what;
    Saver saver;
    mode_t mode;
    bool capability;
  } cases[] = {
      {"the saver's own 06755 file", Saver::kUnprivileged, 06755, false},
      {"the saver's own 02644 file (set-gid, the group may not execute)", Saver::kUnprivileged,
       02644, false},
      {"the saver's own 0755 file with a file capability", Saver::kUnprivileged, 0755, true},
      {"root's 06755 file, saved by root", Saver::kRoot, 06755, false},
      {"root's 0755 file with a file capability, saved by root", Saver::kRoot, 0755, true},
      {"root's 06755 file, saved by root in a user namespace", Saver::kRootOfAUserNamespace, 06755,
       false},
  };
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.saver != Saver::kUnprivileged || c.capability) && !IsRoot()) {
      skipped.push_back(std::string(c.what) + ": needs root");
      continue;
    }
    std::function<bool()> enter;
    if (c.saver == Saver::kRootOfAUserNamespace) enter = EnterUserNamespaceOfRootAlone;
    if (c.saver == Saver::kUnprivileged && IsRoot()) enter = BecomeNobody;
    const bool nobody = enter && c.saver == Saver::kUnprivileged;
    const uid_t owner = nobody ? kNobody : geteuid();
    const gid_t group = nobody ? kNogroup : getegid();
    const std::string folder =
        folderOf(std::string("case-") + std::to_string(&c - cases), owner, group);
    const std::string saved = folder + "/x.mcf";
    const std::string twin = folder + "/twin.mcf";
    if (!earlierFile(saved, owner, group, c.mode, c.capability) ||
        !earlierFile(twin, owner, group, c.mode, c.capability)) {
      skipped.push_back(std::string(c.what) + ": a file capability cannot be set here");
      continue;
    }
    ASSERT_EQ(Carried(saved), Carried(twin));
    const auto saveBoth = [&] { return PlainWrite(twin, reference_) ? saveStatus(saved) : 3; };
    const int status = enter ? InChild(enter, saveBoth) : saveBoth();
    if (status == kChildNotReady) {
      skipped.push_back(std::string(c.what) + ": no user namespace can be made here");
      continue;
    }
    EXPECT_EQ(0, status);
    EXPECT_EQ(reference_, vexa_test::ReadTextFile(saved));
    EXPECT_EQ(Carried(twin), Carried(saved));
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& each : skipped) list += "\n  " + each;
    GTEST_SKIP() << "cases not run:" << list;
  }
}

// Inside a user namespace that maps root alone (a rootless container), root saves nobody's
// 0666 file in root's folder: the namespace's CAP_CHOWN cannot give a new file an owner the
// namespace does not map, so the file is written in place, as a plain write does: saved, with
// its owner, group, mode and inode kept.
TEST_F(AppletConfigFilePlainWrite, AFileOfAnOwnerTheNamespaceDoesNotMapIsSaved) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (another user's file, a user namespace of root's)";
  const std::string folder = folderOf("namespace", 0, 0);
  const std::string path = folder + "/x.mcf";
  earlierFile(path, kNobody, kNogroup, 0666, false);
  struct stat before {};
  ASSERT_EQ(0, stat(path.c_str(), &before));
  const int status = InChild(EnterUserNamespaceOfRootAlone, [&] {
    const int first = saveStatus(path);
    return first == 0 ? saveStatus(path) : first;
  });
  if (status == kChildNotReady) GTEST_SKIP() << "no user namespace can be made here";
  EXPECT_EQ(0, status);
  EXPECT_EQ(reference_, vexa_test::ReadTextFile(path));
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
  EXPECT_EQ(Carried(path), std::string("65534:65534 0666"));
  EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder));
}

// Inside user namespaces with chosen maps, root saves 0666 files whose owner or group the
// namespace does not map: the kernel shows such an id as the overflow id (65534), which the
// namespace may itself map to someone (the caller, or another user). Each file ends as a plain
// write of a twin file (same owner, group and mode, in the same folder) by the same caller
// leaves it: its owner and group never given to the caller or to whoever the overflow id
// names, the text saved as the plain write saved it, no other name left, and another unmapped
// user's file of a leftover's name kept (it too shows as the overflow id). Sticky folders are
// world-writable and of another user, so fs.protected_regular is 0 for the plain write.
TEST_F(AppletConfigFilePlainWrite, FilesOfIdsTheNamespaceDoesNotMapEndAsAPlainWriteLeavesThem) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (other users' files, a user namespace's maps)";
  const vexa_test::KernelSetting unprotected("/proc/sys/fs/protected_regular", "0");
  if (!unprotected.applied()) GTEST_SKIP() << "fs.protected_regular cannot be set here";
  // Root is the overflow id there: nobody's files show as the caller's.
  const std::string rootAsOverflow = "65534 0 1\n";
  // Root is root; the overflow id is host user 1234 (a rootless container's map).
  const std::string overflowMapped = "0 0 1\n65534 1234 1\n";
  constexpr uid_t kUnmapped = 4321;
  constexpr uid_t kOtherUnmapped = 4322;
  const std::string leftover = ".x.mcf.save-0123456789abcdef";
  enum class Folder { kTheFilesOwners, kRoots, kSticky };
  const struct {
    const char* what;
    const std::string& map;
    uid_t owner;
    gid_t group;
    Folder folder;
  } cases[] = {
      {"root as the overflow id; nobody's file in nobody's folder", rootAsOverflow, kNobody,
       kNogroup, Folder::kTheFilesOwners},
      {"root as the overflow id; nobody's file in root's folder", rootAsOverflow, kNobody, kNogroup,
       Folder::kRoots},
      {"root as the overflow id; nobody's file in a sticky folder", rootAsOverflow, kNobody,
       kNogroup, Folder::kSticky},
      {"the overflow id mapped; an unmapped user's file in its folder", overflowMapped, kUnmapped,
       kUnmapped, Folder::kTheFilesOwners},
      {"the overflow id mapped; an unmapped user's file in root's folder", overflowMapped,
       kUnmapped, kUnmapped, Folder::kRoots},
      {"the overflow id mapped; an unmapped user's file in a sticky folder", overflowMapped,
       kUnmapped, kUnmapped, Folder::kSticky},
      {"the overflow id mapped; an unmapped owner, root's group", overflowMapped, kUnmapped, 0,
       Folder::kRoots},
      {"the overflow id mapped; root's file of an unmapped group", overflowMapped, 0, kUnmapped,
       Folder::kRoots},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("unmapped-") + std::to_string(&c - cases);
    std::string folder;
    switch (c.folder) {
      case Folder::kTheFilesOwners:
        folder = folderOf(name, c.owner, c.group);
        break;
      case Folder::kRoots:
        folder = folderOf(name, 0, 0);
        break;
      case Folder::kSticky:
        folder = folderOf(name, 4000, 4000);
        ASSERT_EQ(0, chmod(folder.c_str(), 01777));
        break;
    }
    const std::string saved = folder + "/x.mcf";
    const std::string twin = folder + "/twin.mcf";
    earlierFile(saved, c.owner, c.group, 0666, false);
    earlierFile(twin, c.owner, c.group, 0666, false);
    // What looks like a killed save's leftover, of another user whom the namespace does not
    // map either: it shows as the overflow id too, yet is not the target owner's.
    earlierFile(folder + "/" + leftover, kOtherUnmapped, kOtherUnmapped, 0644, false);
    // 0 or 4 for the plain write (written or not), plus the save's status (0 for 0).
    const int status = vexa_test::RunInUserNamespace(c.map, c.map, [&](const auto&) {
      return (PlainWrite(twin, reference_) ? 0 : 4) + saveStatus(saved);
    });
    if (status == vexa_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made";
    EXPECT_EQ(0, status) << "4: the plain write failed; 1: the save answered -5001";
    EXPECT_TRUE(vexa_test::ReadTextFile(twin) == reference_) << "the plain write wrote";
    EXPECT_TRUE(vexa_test::ReadTextFile(saved) == reference_) << "the save wrote";
    EXPECT_EQ(Carried(twin), Carried(saved));
    EXPECT_EQ((std::vector<std::string>{leftover, "twin.mcf", "x.mcf"}),
              vexa_test::FolderEntries(folder));
  }
}

// Enters a mount namespace of its own whose /proc is an empty tmpfs.
bool EnterWithoutProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0 &&
         access("/proc/thread-self/fd", F_OK) != 0;
}

// Enters a mount namespace of its own whose /proc is a tmpfs that holds FIFOs, which nothing
// writes, where the kernel's files that a save reads stand: the id maps and the overflow ids.
bool EnterWithFifosForProc() {
  if (!EnterWithoutProc()) return false;
  for (const char* folder : {"/proc/thread-self", "/proc/sys", "/proc/sys/kernel"}) {
    if (mkdir(folder, 0755) != 0) return false;
  }
  for (const char* fifo : {"/proc/thread-self/uid_map", "/proc/thread-self/gid_map",
                           "/proc/sys/kernel/overflowuid", "/proc/sys/kernel/overflowgid"}) {
    if (mkfifo(fifo, 0644) != 0) return false;
  }
  return true;
}

// With no /proc (an empty tmpfs over it, in a mount namespace), or with FIFOs where its files
// were: a new path is saved (the new file made under a hidden name, then linked as the target),
// and an existing file keeps its rename (the folder found from the path); each saved twice, no
// other name left. A FIFO is never waited for: a save that opened one to read it would wait for
// a writer for ever (the child's alarm then ends it).
TEST_F(AppletConfigFilePlainWrite, SavesWorkWithoutProc) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a mount namespace)";
  constexpr unsigned kLongerThanAnySave = 60;
  const struct {
    const char* what;
    bool (*enter)();
  } cases[] = {
      {"no /proc", EnterWithoutProc},
      {"FIFOs for the files of /proc", EnterWithFifosForProc},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = folderOf("no-proc" + std::to_string(++index), 0, 0);
    const std::string made = folder + "/made.mcf";
    const std::string existing = folder + "/existing.mcf";
    earlierFile(existing, 0, 0, 0640, false);
    // The earlier file stays held, so that no file made later takes its inode number (the
    // second save's would, now and then, once the first had freed it).
    const int earlier = ::open(existing.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(earlier, 0);
    struct stat before {};
    ASSERT_EQ(0, fstat(earlier, &before));
    const int status = InChild(c.enter, [&] {
      alarm(kLongerThanAnySave);
      for (int round = 0; round < 2; ++round) {
        for (const std::string& path : {made, existing}) {
          const int saved = saveStatus(path);
          if (saved != 0) return 10 * (round + 1) + saved;
        }
      }
      return 0;
    });
    if (status == kChildNotReady) {
      GTEST_SKIP() << "/proc cannot be hidden in a mount namespace here";
    }
    EXPECT_EQ(0, status) << "-1: the save hung";
    EXPECT_EQ(reference_, vexa_test::ReadTextFile(made));
    EXPECT_EQ(reference_, vexa_test::ReadTextFile(existing));
    struct stat after {};
    ASSERT_EQ(0, stat(existing.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a rename";
    ::close(earlier);
    EXPECT_EQ("0:0 0640", Carried(existing));
    EXPECT_EQ((std::vector<std::string>{"existing.mcf", "made.mcf"}),
              vexa_test::FolderEntries(folder));
  }
}

// The attribute flags of a file or folder (FS_IOC_GETFLAGS); nothing where they cannot be read.
std::optional<unsigned int> FlagsOf(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  unsigned int flags = 0;
  const bool read = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
  if (file >= 0) ::close(file);
  return read ? std::optional<unsigned int>(flags) : std::nullopt;
}

// Adds `flag` to the attribute flags of a file or folder.
bool AddFlag(const std::string& path, unsigned int flag) {
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  unsigned int flags = 0;
  const bool added = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= flag, ioctl(file, FS_IOC_SETFLAGS, &flags) == 0);
  if (file >= 0) ::close(file);
  return added;
}

// Attribute flags compared whole: a file with a flag that a new file in its folder would lack,
// and a file without a flag that a new file in its folder would get (no-dump on the temporary
// folder's file system, no-copy-on-write on btrfs, set on the folder after the file was made),
// are written in place: the saved file keeps its inode and exactly its flags.
TEST_F(AppletConfigFilePlainWrite, AFlagTheNewFileWouldLoseOrGainMeansAWriteInPlace) {
  std::unique_ptr<vexa_test::LoopMountedBtrfs> btrfs;
  if (IsRoot()) {
    btrfs = std::make_unique<vexa_test::LoopMountedBtrfs>(folder_ / "btrfs.img", "128M",
                                                          folder_ / "btrfs");
  }
  const struct {
    const char* what;
    bool onBtrfs;
    unsigned int flag;
    bool onFile;  // on the file (lost by a new file), else on its folder (gained)
  } cases[] = {
      {"a no-dump file", false, FS_NODUMP_FL, true},
      {"a file without flags in a no-dump folder", false, FS_NODUMP_FL, false},
      {"a no-copy-on-write file on btrfs", true, FS_NOCOW_FL, true},
      {"a file without flags in a no-copy-on-write folder on btrfs", true, FS_NOCOW_FL, false},
  };
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.onBtrfs && (!btrfs || !btrfs->mounted())) {
      skipped.push_back(std::string(c.what) + (btrfs ? ": a btrfs image cannot be loop-mounted here"
                                                     : ": needs root (a loop-mounted image)"));
      continue;
    }
    const std::string folder =
        (c.onBtrfs ? btrfs->path() : folder_.Path()) + "/flags-" + std::to_string(&c - cases);
    vexa_test::MakeDirectories(folder);
    const std::string path = folder + "/x.mcf";
    // No-copy-on-write is set on a file while it is empty.
    vexa_test::WriteTextFile(path, "");
    if (!AddFlag(c.onFile ? path : folder, c.flag)) {
      skipped.push_back(std::string(c.what) + ": the flag cannot be set here");
      continue;
    }
    vexa_test::WriteTextFile(path, kEarlier);
    const std::optional<unsigned int> flags = FlagsOf(path);
    ASSERT_TRUE(flags);
    EXPECT_EQ(c.onFile ? c.flag : 0u, *flags & c.flag);
    struct stat before {};
    ASSERT_EQ(0, stat(path.c_str(), &before));
    EXPECT_EQ(0, save(path));
    EXPECT_EQ(reference_, vexa_test::ReadTextFile(path));
    struct stat after {};
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
    EXPECT_EQ(flags, FlagsOf(path));
    EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder));
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& each : skipped) list += "\n  " + each;
    GTEST_SKIP() << "cases not run:" << list;
  }
}

}  // namespace
}  // namespace applet_test
