// Saves that write a file in place (it has a second name): every system call of such a save
// failed in turn, on a file system with fallocate and on one without (ext2); real full disks
// (ext2, ext4 and btrfs images: no block left, no block and no inode, a few blocks left) under
// a file with one name and one with a second name, texts shorter and longer than the old one,
// several MB on btrfs; a nearly full btrfs disk with room for a shorter new text only (saved,
// and killed before its cut); a read lock that another user's process keeps; a file moved during
// a save. A save that answers -5001 leaves the old text byte for byte, and the next load reads
// it; a save that answers 0 leaves the new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "InPlaceSupport.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using grabmono_config_test::Answered;
using grabmono_config_test::InodeOf;
using grabmono_config_test::kAnsweredRefused;
using grabmono_config_test::kAnsweredZero;
using grabmono_config_test::kLengths;
using grabmono_config_test::kLineBytes;
using grabmono_config_test::Lengths;
using grabmono_config_test::PaddedValues;
using grabmono_config_test::Save;
using grabmono_config_test::SavedFile;
using grabmono_config_test::SaveInChild;
using grabmono_config_test::TextOf;
constexpr uid_t kNobody = 65534;

bool IsRoot() {
  return geteuid() == 0;
}

// Every call of a save in place, in folders under `base`, failing in turn with EIO and ENOSPC.
void EveryCallFailing(const std::string& base) {
  for (const Lengths& lengths : kLengths) {
    const std::string newText = TextOf(lengths.newLines, 'n');
    for (const int error : {EIO, ENOSPC}) {
      std::size_t calls = 0;
      for (std::size_t at = 0;; ++at) {
        const SavedFile file(base + "/case", lengths.oldLines, true);
        const vexa_test::SteppedRun run = vexa_test::StopAtCall(
            at, [error](long) { return error; },
            [&] { return SaveInChild(file.path(), lengths.newLines, 'n'); });
        SCOPED_TRACE(std::string(lengths.what) + ", call " + std::to_string(at) + " (" +
                     std::to_string(run.stoppedAt) + ") fails with " + std::strerror(error));
        ASSERT_TRUE(run.exited);
        file.expectOldOrNew(run.status, newText);
        if (run.stoppedAt < 0) {
          calls = run.calls;
          break;
        }
      }
      // The look at the path, the open, the lock, the reading of the old text, the
      // reservation, the write, the cut and the flush, at least.
      EXPECT_LT(8u, calls) << lengths.what;
    }
  }
}

TEST(ConfigFileInPlace, AnyCallFailingLeavesTheOldTextOrTheNewOne) {
  const vexa_test::TemporaryFolder folder("grabmono-in-place-calls");
  EveryCallFailing(folder.Path());
}

// On ext2 fallocate answers EOPNOTSUPP, so the save reserves its room by writing zeros past the
// end, which a failure cuts off again.
TEST(ConfigFileInPlace, AnyCallFailingOnAFileSystemWithoutFallocate) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a loop-mounted ext2 image)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-ext2");
  const vexa_test::LoopMountedImage image(folder / "ext2.img", "4M",
                                          "/usr/sbin/mkfs.ext2 -q -F -b 1024", folder / "ext2");
  if (!image.mounted()) GTEST_SKIP() << "an ext2 image cannot be loop-mounted here";
  EveryCallFailing(image.path());
}

// Fills the file system of the open file `filler` until no block is left, then gives `left`
// bytes back: they are held by a file `spare` beside the filler while it fills, and that file is
// removed (a removal, unlike a cut, needs no room of its own on a full btrfs).
void UseAllBlocksBut(int filler, const std::string& spare, off_t left) {
  if (left > 0) vexa_test::WriteTextFile(spare, std::string(static_cast<std::size_t>(left), 's'));
  EXPECT_TRUE(vexa_test::UseAllBlocks(filler));
  if (left > 0) {
    EXPECT_EQ(0, unlink(spare.c_str()));
    syncfs(filler);
  }
}

enum class Fill { kBlocks, kBlocksAndInodes, kAlmostAllBlocks };

const char* NameOf(Fill fill) {
  switch (fill) {
    case Fill::kBlocks:
      return "no block left";
    case Fill::kBlocksAndInodes:
      return "no block and no inode left";
    case Fill::kAlmostAllBlocks:
      return "a few blocks left";
  }
  return "";
}

struct FileSystem {
  const char* name;
  const char* size;
  const char* make;  // the mkfs program with its options
  Lengths shorter;   // the old and the new text, in lines of 900 bytes
  Lengths longer;
  off_t almostFull;  // the bytes left where a few blocks are left
  // Blocks are used up before the inodes: btrfs gives its metadata what room is left, and
  // chunks it took for metadata stay metadata once the names are removed, so the data's room
  // is taken first and comes back whole. On ext the names need folder blocks, so the inodes go
  // first.
  bool blocksFirst;
  // What gives the room of removed files back to new text, each command with the mount point
  // appended; none where removing them does. btrfs gives back the blocks of removed files when
  // its transaction commits.
  std::vector<std::string> giveBack;
};

// ext2 (no fallocate) and ext4 with 1 KiB blocks and no blocks kept for root, so a longer text
// needs blocks the old one lacks; btrfs (copy-on-write: an overwrite needs new blocks, which
// fallocate does not reserve) with texts of several MB.
const FileSystem kFileSystems[] = {
    {"ext2",
     "8M",
     "/usr/sbin/mkfs.ext2 -q -F -b 1024 -m 0 -N 256",
     {"a shorter text", 7, 3},
     {"a longer text", 7, 14},
     4 * 1024,
     false,
     {}},
    {"ext4",
     "8M",
     "/usr/sbin/mkfs.ext4 -q -F -b 1024 -m 0 -N 256",
     {"a shorter text", 7, 3},
     {"a longer text", 7, 14},
     4 * 1024,
     false,
     {}},
    {"btrfs",
     "128M",
     "/usr/sbin/mkfs.btrfs -q -f",
     {"a shorter text", 6700, 5000},
     {"a longer text", 6700, 7800},
     1024 * 1024,
     true,
     {"/usr/bin/btrfs filesystem sync"}},
};

// Saves on real full disks: every -5001 leaves the old text byte for byte and the next load
// reads it; an answer of 0 leaves the new text; a longer text on a disk with no block left is
// refused. Once room is freed, the next save answers 0 with the new text.
TEST(ConfigFileInPlace, AFullDiskLeavesTheOldTextOrTheNewOne) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (loop-mounted ext2, ext4 and btrfs images)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-full");
  std::set<std::string> skipped;
  int cases = 0;
  for (const FileSystem& system : kFileSystems) {
    for (const Lengths& lengths : {system.shorter, system.longer}) {
      const std::string newText = TextOf(lengths.newLines, 'n');
      for (const bool secondName : {false, true}) {
        for (const Fill fill : {Fill::kBlocks, Fill::kBlocksAndInodes, Fill::kAlmostAllBlocks}) {
          SCOPED_TRACE(std::string(system.name) + ", " + lengths.what + ", " +
                       (secondName ? "a file with a second name" : "a file with one name") + ", " +
                       NameOf(fill));
          // A new file system for each case: btrfs keeps the chunks that filling gave its
          // metadata for a while, so a case run after another could find less room.
          const std::string name = system.name + std::to_string(++cases);
          const vexa_test::LoopMountedImage image(folder / (name + ".img"), system.size,
                                                  system.make, folder / name);
          if (!image.mounted()) {
            skipped.insert(system.name);
            continue;
          }
          const std::string& mountPoint = image.path();
          const SavedFile file(mountPoint + "/case", lengths.oldLines, secondName);
          // The filler's inode is made before the inodes run out.
          const int filler =
              ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          ASSERT_LE(0, filler);
          const bool inodesToo = fill == Fill::kBlocksAndInodes;
          if (inodesToo && !system.blocksFirst) {
            EXPECT_TRUE(vexa_test::UseAllInodes(mountPoint + "/inodes"));
          }
          UseAllBlocksBut(filler, mountPoint + "/spare",
                          fill == Fill::kAlmostAllBlocks ? system.almostFull : 0);
          ::close(filler);
          if (inodesToo && system.blocksFirst) {
            EXPECT_TRUE(vexa_test::UseAllInodes(mountPoint + "/inodes"));
          }

          const std::int32_t result = Save(file.path(), lengths.newLines, 'n');
          std::printf("%s, %s, %s, %s: %d\n", system.name, lengths.what,
                      secondName ? "second name" : "one name", NameOf(fill), result);
          file.expectOldOrNew(Answered(result), newText);
          if (fill != Fill::kAlmostAllBlocks && lengths.newLines > lengths.oldLines) {
            EXPECT_EQ(-5001, result);
          }

          std::filesystem::remove_all(mountPoint + "/filler");
          std::filesystem::remove_all(mountPoint + "/inodes");
          if (!system.giveBack.empty()) vexa_test::SyncFileSystem(mountPoint);
          for (const std::string& command : system.giveBack) {
            EXPECT_EQ(0, std::system((command + " '" + mountPoint + "' >/dev/null 2>&1").c_str()))
                << command;
          }
          EXPECT_EQ(0, Save(file.path(), lengths.newLines, 'n'));
          file.expectOldOrNew(kAnsweredZero, newText);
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

// A loop-mounted btrfs image whose file `case/x.mcf` holds an old text (a second name beside it
// where asked), its disk then filled but for `left` bytes.
class NearlyFullBtrfs {
 public:
  NearlyFullBtrfs(const std::string& folder, int oldLines, bool secondName, off_t left)
      : image_(folder + ".img", "128M", "/usr/sbin/mkfs.btrfs -q -f", folder) {
    if (!image_.mounted()) return;
    file_.emplace(folder + "/case", oldLines, secondName);
    const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_LE(0, filler);
    UseAllBlocksBut(filler, folder + "/spare", left);
    ::close(filler);
  }

  bool mounted() const { return image_.mounted(); }
  const SavedFile& file() const { return *file_; }

 private:
  vexa_test::LoopMountedImage image_;
  std::optional<SavedFile> file_;
};

// A nearly full btrfs disk (copy-on-write: every overwrite takes new blocks) under an old text of
// about 6 MB, saved as one of about 450 KB. Where the disk has room for the new text, the save
// answers 0 with it, as a plain write (`cat >`) of the file on a disk made alike does: the line
// ends that would blank the old text's rest find no room, so the text is written alone and the
// file cut. Where it has no room for the new text either, the save answers -5001 and the file
// holds the old text. A file with a second name is written in place, one with one name replaced.
TEST(ConfigFileInPlace, ANearlyFullCopyOnWriteDiskTakesATextItHasRoomFor) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (loop-mounted btrfs images)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-cow");
  constexpr int kOldLines = 6700;
  constexpr int kNewLines = 500;
  const std::string newText = TextOf(kNewLines, 'n');
  const std::string newFile = folder / "new.mcf";
  vexa_test::WriteTextFile(newFile, newText);
  const struct {
    const char* what;
    bool secondName;
    off_t left;
    int saved;  // Answered
  } cases[] = {
      {"room for the new text, a file with a second name", true, 1 << 20, kAnsweredZero},
      {"room for the new text, a file with one name", false, 1 << 20, kAnsweredZero},
      {"no room, a file with a second name", true, 0, kAnsweredRefused},
      {"no room, a file with one name", false, 0, kAnsweredRefused},
  };
  int images = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NearlyFullBtrfs saved(folder / ("btrfs" + std::to_string(++images)), kOldLines,
                                c.secondName, c.left);
    if (!saved.mounted()) GTEST_SKIP() << "a btrfs image cannot be loop-mounted here";
    const int answered = Answered(Save(saved.file().path(), kNewLines, 'n'));
    EXPECT_EQ(c.saved, answered);
    saved.file().expectOldOrNew(answered, newText);
    if (c.saved != kAnsweredZero) continue;
    const NearlyFullBtrfs written(folder / ("btrfs" + std::to_string(++images)), kOldLines,
                                  c.secondName, c.left);
    const std::string plainWrite = "/bin/cat <'" + newFile + "' >'" + written.file().path() + "'";
    EXPECT_EQ(0, std::system(plainWrite.c_str())) << "a plain write failed too";
    EXPECT_TRUE(vexa_test::ReadTextFile(written.file().path()) == newText);
  }
}

// A load that reads the keys of a padded text, each from its first line, as the applet's load
// reads its keys: FG_LINES, FG_END and that many pad lines of one pad. What it read, where it
// answered 0.
std::int32_t LoadKeys(const std::string& path, PaddedValues& read) {
  const auto readKeys = [&](grabmono::Fg_ConfigFileParser& parser) {
    std::int32_t lines = 0;
    std::int32_t end = 0;
    if (parser.parseIntKey(0, "FG_LINES", lines) != 0 ||
        parser.parseIntKey(0, "FG_END", end) != 0 || lines != end || lines <= 0) {
      return false;
    }
    std::string first;
    for (int line = 0; line < lines; ++line) {
      std::string value;
      if (parser.parseKey(0, ("FG_PAD" + std::to_string(line)).c_str(), value) != 0) return false;
      if (line == 0) first = value;
      if (value.size() != static_cast<std::size_t>(kLineBytes) || value != first) return false;
    }
    read = {lines, first.front()};
    return true;
  };
  return grabmono::loadConfigFile(path.c_str(), "Grabmono", readKeys).result;
}

// The save of the nearly full btrfs disk above, killed at its cut, after the write that found
// no room for the line ends over the old text's rest: the file holds the new text whole, line
// ends, then the rest of the old text, and a load that takes each key from its first line reads
// the new text's values.
TEST(ConfigFileInPlace, ASaveKilledBeforeItsCutOnANearlyFullCopyOnWriteDiskLeavesTheNewValues) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (loop-mounted btrfs images)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-cow-killed");
  constexpr int kOldLines = 6700;
  constexpr int kNewLines = 500;
  const std::string newText = TextOf(kNewLines, 'n');
  const auto save = [](const NearlyFullBtrfs& disk) {
    return [&disk] { return SaveInChild(disk.file().path(), kNewLines, 'n'); };
  };
  // A first save tells at which call it cuts.
  const NearlyFullBtrfs counting(folder / "counting", kOldLines, true, 1 << 20);
  if (!counting.mounted()) GTEST_SKIP() << "a btrfs image cannot be loop-mounted here";
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, save(counting));
  ASSERT_TRUE(counted.exited && counted.status == kAnsweredZero);
  const auto cut = std::find(counted.numbers.begin(), counted.numbers.end(), long{__NR_ftruncate});
  ASSERT_NE(counted.numbers.end(), cut);

  const NearlyFullBtrfs killed(folder / "killed", kOldLines, true, 1 << 20);
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<std::size_t>(cut - counted.numbers.begin()),
      [](long) { return vexa_test::kKillAtCall; }, save(killed));
  EXPECT_EQ(__NR_ftruncate, run.stoppedAt);
  const std::string& old = killed.file().text;
  const std::string now = vexa_test::ReadTextFile(killed.file().path());
  ASSERT_EQ(old.size(), now.size());
  EXPECT_TRUE(now.compare(0, newText.size(), newText) == 0) << "the new text is not whole";
  const std::size_t rest = now.find_first_not_of('\n', newText.size());
  ASSERT_NE(std::string::npos, rest) << "the line ends reached the old text's end";
  EXPECT_TRUE(now.compare(rest, std::string::npos, old, rest) == 0)
      << "the old text's rest is not as it was";
  PaddedValues read;
  EXPECT_EQ(0, LoadKeys(killed.file().path(), read));
  EXPECT_EQ(kNewLines, read.lines);
  EXPECT_EQ('n', read.pad);
}

// Another user's process (nobody's, where the test runs as root) holds a read lock on a file
// that saves write in place, and keeps it: the save waits its bounded time, then writes as a
// plain write would (0, the new text). The load beside it reads the new text.
TEST(ConfigFileInPlace, AReadLockOfAnotherProcessDelaysASaveInPlace) {
  const vexa_test::TemporaryFolder folder("grabmono-in-place-locked");
  const SavedFile file(folder / "d", 2, true);
  const std::string newText = TextOf(5, 'n');
  int ready[2];
  int release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  const pid_t holder = fork();
  ASSERT_LE(0, holder);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The file opened before the user is left, since nobody cannot reach the folder.
    const int reader = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) _exit(1);
    if (IsRoot() && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(reader, F_OFD_SETLK, &lock) != 0) _exit(3);
    char byte = 'l';
    if (::write(ready[1], &byte, 1) != 1) _exit(4);
    // Held until the test closes its end.
    while (::read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1)) << "the lock was not taken";
  EXPECT_EQ(0, Save(file.path(), 5, 'n'));
  file.expectOldOrNew(kAnsweredZero, newText);
  ::close(release[1]);
  int status = -1;
  ASSERT_EQ(holder, waitpid(holder, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
}

// At any call of a save of a file with a second name, another program moves the file to
// another name in its folder: the save answers 0, as a plain write does, and the new text is
// where the file now lies, or (moved before the save opened it) in a new file at the path.
TEST(ConfigFileInPlace, AFileMovedDuringASaveIsSavedWhereItNowLies) {
  const vexa_test::TemporaryFolder folder("grabmono-in-place-moved");
  const std::string newText = TextOf(5, 'n');
  for (std::size_t at = 0;; ++at) {
    const SavedFile file(folder / "d", 2, true);
    const std::string moved = file.folder + "/moved.mcf";
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at,
        [&](long) {
          EXPECT_EQ(0, rename(file.path().c_str(), moved.c_str()));
          return 0;
        },
        [&] { return SaveInChild(file.path(), 5, 'n'); });
    SCOPED_TRACE("moved at call " + std::to_string(at) + " (" + std::to_string(run.stoppedAt) +
                 ")");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(kAnsweredZero, run.status);
    if (run.stoppedAt < 0) break;
    EXPECT_EQ(file.inode, InodeOf(moved));
    EXPECT_EQ(file.inode, InodeOf(file.folder + "/second.mcf"));
    const bool savedWhereItLies = vexa_test::ReadTextFile(moved) == newText;
    const bool savedAtThePath = vexa_test::PathExists(file.path()) &&
                                vexa_test::ReadTextFile(file.path()) == newText &&
                                vexa_test::ReadTextFile(moved) == file.text;
    EXPECT_TRUE(savedWhereItLies || savedAtThePath);
  }
}

}  // namespace
