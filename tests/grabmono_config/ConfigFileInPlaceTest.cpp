// Saves that write a file in place (it has a second name): every system call of such a save
// failed in turn, on a file system with fallocate and on one without (ext2); real full disks
// (ext2, ext4 and btrfs images: no block left, no block and no inode, a few blocks left) under
// a file with one name and one with a second name, texts shorter and longer than the old one,
// several MB on btrfs; a nearly full btrfs disk with room for a shorter new text, or none beside
// the old one; a full btrfs disk under a longer text, the save killed at each call; btrfs quota
// groups limited below what an overwrite takes; every later step of a save failing, so that the old
// text cannot be given back; a read lock that another user's process keeps; a file moved during a
// save. A save that answers -5001 leaves the old text byte for byte, and the next load reads it,
// unless it says the file is damaged (the damaged-file answer, -5001 with the shortfall kDamaged),
// where neither text could be left whole; a save that answers 0 leaves the new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "InPlaceSupport.h"
#include "ScratchPlaces.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallFilter.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using grabmono_config_test::Answered;
using grabmono_config_test::InodeOf;
using grabmono_config_test::kAnsweredDamaged;
using grabmono_config_test::kAnsweredRefused;
using grabmono_config_test::kAnsweredZero;
using grabmono_config_test::kLengths;
using grabmono_config_test::Lengths;
using grabmono_config_test::Load;
using grabmono_config_test::Save;
using grabmono_config_test::SavedFile;
using grabmono_config_test::SaveInChild;
using grabmono_config_test::SaveStatus;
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
      : image_(folder + ".img", "128M", folder) {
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
  vexa_test::LoopMountedBtrfs image_;
  std::optional<SavedFile> file_;
};

// A nearly full btrfs disk (copy-on-write: every overwrite takes new blocks) under an old text of
// about 6 MB, saved as one of about 450 KB. A file with a second name is written in place, over
// the old text where the disk has room for the new text beside it, else as a plain write writes
// it (emptied first, which gives its blocks back): the save answers 0 with the new text whether
// the disk has room for it beside the old one or none at all, as `cat >` of the file on a disk
// made alike does. A file with one name is replaced by a new file written beside
// it: with room for the new text the save answers 0, with none -5001 and the file holds the old
// text.
TEST(ConfigFileInPlace, ANearlyFullCopyOnWriteDiskTakesATextAPlainWriteTakes) {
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
      {"no room, a file with a second name", true, 0, kAnsweredZero},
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

// The bytes the quota group of the btrfs subvolume `subvolume` counts as its own once what was
// written there is committed; 0 where btrfs does not tell.
std::uint64_t QuotaGroupBytes(const std::string& subvolume) {
  vexa_test::SyncFileSystem(subvolume);
  const std::string command = "/usr/bin/btrfs qgroup show --raw -f '" + subvolume + "' 2>/dev/null";
  FILE* listing = popen(command.c_str(), "r");
  if (listing == nullptr) return 0;
  unsigned long long referenced = 0;
  char line[512];
  while (std::fgets(line, sizeof(line), listing) != nullptr) {
    if (std::strncmp(line, "0/", 2) == 0 && std::sscanf(line, "%*s %llu", &referenced) == 1) break;
  }
  pclose(listing);
  return referenced;
}

// A loop-mounted btrfs image with quotas enabled, whose cases each get a subvolume of their own.
class BtrfsWithQuotas {
 public:
  explicit BtrfsWithQuotas(const std::string& folder) : image_(folder + ".img", "1G", folder) {
    quotas_ = image_.mounted() && Run("/usr/bin/btrfs quota enable '" + folder + "'");
  }

  bool usable() const { return quotas_; }

  // A new subvolume `name` holding case/x.mcf with `oldLines` lines (a second name beside it
  // where asked), its quota group limited to what it counts then and `headroom` bytes more.
  SavedFile limited(const std::string& name, int oldLines, bool secondName,
                    std::uint64_t headroom) const {
    const std::string subvolume = image_.path() + "/" + name;
    EXPECT_TRUE(Run("/usr/bin/btrfs subvolume create '" + subvolume + "'"));
    SavedFile file(subvolume + "/case", oldLines, secondName);
    const std::uint64_t used = QuotaGroupBytes(subvolume);
    EXPECT_LT(0u, used);
    EXPECT_TRUE(Run("/usr/bin/btrfs qgroup limit " + std::to_string(used + headroom) + " '" +
                    subvolume + "'"));
    return file;
  }

  // The texts of a case: the new one, also in a file of its own for `cat >`, and the length of
  // the larger of the old and the new text.
  struct Texts {
    Texts(const Lengths& lengths, const std::string& newFile)
        : newText(TextOf(lengths.newLines, 'n')),
          newFile(newFile),
          larger(std::max(TextOf(lengths.oldLines, 'o').size(), newText.size())) {
      vexa_test::WriteTextFile(newFile, newText);
    }
    std::string newText;
    std::string newFile;
    std::uint64_t larger;
  };

  // True when `cat >` of the new text takes it over a file of `oldLines` lines in a new subvolume
  // `name` limited as `limited` limits it.
  bool plainWriteTakes(const std::string& name, int oldLines, std::uint64_t headroom,
                       const Texts& texts) const {
    const SavedFile catted = limited(name, oldLines, true, headroom);
    const int plainWrite = std::system(
        ("/bin/cat <'" + texts.newFile + "' >'" + catted.path() + "' 2>/dev/null").c_str());
    return plainWrite == 0 && vexa_test::ReadTextFile(catted.path()) == texts.newText;
  }

 private:
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  vexa_test::LoopMountedBtrfs image_;
  bool quotas_ = false;
};

// Texts saved over others on btrfs (copy-on-write: an overwrite takes new room, which a quota
// group counts) with a quota group limit for each case: what the old text's subvolume counts and a
// headroom of a twentieth to nine tenths of the larger text, below what writing the new text over
// the old one would take. The texts: 2000 lines saved as 500, 500 as 2000, 1000 as 900, 900 as
// 1000. Every answer of 0 leaves the new text, every -5001 the old text byte for byte, unless it
// is the damaged-file answer (with the shortfall kDamaged). A file with a second name is written
// in place, over the old text where a trial finds room for the new text beside it, else in a
// plain write's order: it takes the new text wherever `cat >` of it, in a subvolume made alike,
// leaves the new text. A file with one name is replaced by a new file written beside it, which
// needs room for the new text beside the old.
TEST(ConfigFileInPlace, AQuotaOnACopyOnWriteDiskLeavesTheOldTextOrTheNewOne) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a loop-mounted btrfs image with quotas)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-quota");
  const BtrfsWithQuotas disk(folder / "btrfs");
  if (!disk.usable()) GTEST_SKIP() << "no btrfs image with quotas can be loop-mounted here";
  const Lengths lengths[] = {{"2000 lines saved as 500", 2000, 500},
                             {"500 lines saved as 2000", 500, 2000},
                             {"1000 lines saved as 900", 1000, 900},
                             {"900 lines saved as 1000", 900, 1000}};
  int subvolumes = 0;
  for (const Lengths& each : lengths) {
    const BtrfsWithQuotas::Texts texts(each, folder / "new.mcf");
    const std::string& newText = texts.newText;
    for (const double share : {0.05, 0.3, 0.6, 0.9}) {
      const auto headroom = static_cast<std::uint64_t>(share * static_cast<double>(texts.larger));
      const bool catTookIt = disk.plainWriteTakes("cat" + std::to_string(++subvolumes),
                                                  each.oldLines, headroom, texts);
      for (const bool secondName : {true, false}) {
        SCOPED_TRACE(std::string(each.what) + ", a headroom of " + std::to_string(headroom) +
                     " bytes, " +
                     (secondName ? "a file with a second name" : "a file with one name"));
        const SavedFile file = disk.limited("save" + std::to_string(++subvolumes), each.oldLines,
                                            secondName, headroom);
        const grabmono::ConfigFileStatus status = SaveStatus(file.path(), each.newLines, 'n');
        const std::int32_t result = status.result;
        const int answered = Answered(status);
        std::printf("%s, headroom %llu, %s: save %d, cat > %s\n", each.what,
                    static_cast<unsigned long long>(headroom),
                    secondName ? "second name" : "one name", result,
                    catTookIt ? "took the new text" : "failed");
        if (answered == kAnsweredDamaged) {
          EXPECT_FALSE(vexa_test::ReadTextFile(file.path()) == file.text)
              << "the old text is whole: the answer is -5001 without damage";
        } else {
          file.expectOldOrNew(answered, newText);
        }
        if (secondName && catTookIt) {
          EXPECT_EQ(kAnsweredZero, answered) << "a plain write took the new text";
        }
      }
    }
  }
}

// A btrfs quota group limit swept in steps of 4 KiB (a block) from what the old text's subvolume
// counts upwards, for a file with a second name (written in place) of 20 lines saved as 80, 80
// saved as 20 and 30 as 70: wherever `cat >` of the new text into a subvolume made alike takes it,
// the save answers 0 with the new text; elsewhere -5001 with the old text byte for byte. What the
// trials take is given back before the save needs it, and costs no more than the writes they stand
// for.
TEST(ConfigFileInPlace, AQuotaSweptInSmallStepsTakesATextWhereverAPlainWriteTakesIt) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a loop-mounted btrfs image with quotas)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-quota-sweep");
  const BtrfsWithQuotas disk(folder / "btrfs");
  if (!disk.usable()) GTEST_SKIP() << "no btrfs image with quotas can be loop-mounted here";
  constexpr std::uint64_t kStep = 4 * 1024;
  const Lengths lengths[] = {
      {"20 lines saved as 80", 20, 80}, {"80 lines saved as 20", 80, 20}, {"30 as 70", 30, 70}};
  int subvolumes = 0;
  for (const Lengths& each : lengths) {
    const BtrfsWithQuotas::Texts texts(each, folder / "new.mcf");
    const std::string& newText = texts.newText;
    int taken = 0;
    for (std::uint64_t headroom = 0; headroom <= texts.larger + 2 * kStep; headroom += kStep) {
      SCOPED_TRACE(std::string(each.what) + ", a headroom of " + std::to_string(headroom));
      const bool catTookIt = disk.plainWriteTakes("cat" + std::to_string(++subvolumes),
                                                  each.oldLines, headroom, texts);
      const SavedFile file =
          disk.limited("save" + std::to_string(++subvolumes), each.oldLines, true, headroom);
      const std::int32_t result = Save(file.path(), each.newLines, 'n');
      std::printf("%s, headroom %llu: save %d, cat > %s\n", each.what,
                  static_cast<unsigned long long>(headroom), result,
                  catTookIt ? "took the new text" : "failed");
      file.expectOldOrNew(Answered(result), newText);
      if (catTookIt) {
        ++taken;
        EXPECT_EQ(0, result) << "a plain write took the new text";
      } else {
        EXPECT_EQ(-5001, result);
      }
    }
    EXPECT_LT(0, taken) << "no headroom took the new text";
  }
}

// A file size limit (RLIMIT_FSIZE) for a save in place, on tmpfs and on btrfs (copy-on-write: a
// trial finds room for the overwrite first), with SIGXFSZ's default action (which ends the
// process) and ignored. Above the new text the save answers 0 with the new text and no signal,
// also where the old text is longer than the limit (its rest beyond the limit is cut, never
// blanked). Below both texts the save ends as a plain write of the text ends, by SIGXFSZ or with
// -5001 where it is ignored, but with the old text byte for byte, where a plain write would have
// emptied the file first.
TEST(ConfigFileInPlace, AFileSizeLimitEndsNoSaveThatAPlainWriteTakes) {
  const grabmono_config_test::ScratchPlaces scratch("grabmono-in-place-size-limit", {"btrfs"});
  const struct {
    const char* what;
    Lengths lengths;
    bool aboveTheNewText;  // else below both texts
  } cases[] = {
      {"a longer text, the limit just above it", {"", 20, 30}, true},
      {"a shorter text, the limit just above it, below the old", {"", 80, 20}, true},
      {"a longer text, the limit below both", {"", 20, 30}, false},
      {"a shorter text, the limit below both", {"", 30, 20}, false},
  };
  for (const grabmono_config_test::ScratchPlaces::Place& place : scratch.places()) {
    for (const auto& c : cases) {
      for (const bool ignored : {false, true}) {
        SCOPED_TRACE(place.system + ", " + c.what + (ignored ? ", SIGXFSZ ignored" : ""));
        const std::string newText = TextOf(c.lengths.newLines, 'n');
        const SavedFile file(place.folder + "/limit", c.lengths.oldLines, true);
        const std::size_t shorter = std::min(newText.size(), file.text.size());
        const rlim_t limit = c.aboveTheNewText ? newText.size() + 1 : shorter - 1;
        vexa_test::ForkedChild saver([&](vexa_test::ForkedChild::Channel&) {
          std::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
          const rlimit limited{limit, RLIM_INFINITY};
          if (setrlimit(RLIMIT_FSIZE, &limited) != 0) return 100;
          return SaveInChild(file.path(), c.lengths.newLines, 'n');
        });
        const int answered = saver.Wait();
        if (c.aboveTheNewText) {
          EXPECT_EQ(kAnsweredZero, answered) << "-1: the save was ended by a signal";
          file.expectOldOrNew(answered, newText);
        } else {
          EXPECT_EQ(ignored ? kAnsweredRefused : -1, answered);
          file.expectOldOrNew(kAnsweredRefused, newText);
        }
      }
    }
  }
  if (!scratch.skipped.empty()) std::printf("not run on:%s\n", scratch.skipped.c_str());
}

// A write in place whose every later step fails, so that the old text cannot be given back:
// the save answers the damaged-file answer (-5001, the shortfall kDamaged). The same failure where
// the old text stands whole again answers -5001 alone. On a file system that writes in place (the
// test's folder): every cut fails, so a longer new text stays beyond the old text written back
// (damaged), while a shorter one's file keeps the old length (-5001); a file that nobody may
// write but not read (as nobody, root only), whose old text the save cannot read to give back, is
// damaged by the failing cut of a shorter text too. On btrfs (written as a plain write, root only)
// every write fails once the file is emptied: damaged, the file empty.
TEST(ConfigFileInPlace, AGiveBackThatFailsAnswersTheFileIsDamaged) {
  const vexa_test::TemporaryFolder folder("grabmono-in-place-damaged");
  ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
  std::unique_ptr<vexa_test::LoopMountedBtrfs> btrfs;
  if (IsRoot()) {
    btrfs = std::make_unique<vexa_test::LoopMountedBtrfs>(folder / "btrfs.img", "128M",
                                                          folder / "btrfs");
  }
  const struct {
    const char* what;
    bool onBtrfs;
    bool writeOnlyAsNobody;
    long failing;  // the system call that fails from the save on
    int error;
    Lengths lengths;
    int answered;  // Answered
  } cases[] = {
      {"every cut fails, a longer text",
       false,
       false,
       __NR_ftruncate,
       EIO,
       {"", 2, 5},
       kAnsweredDamaged},
      {"every cut fails, a shorter text",
       false,
       false,
       __NR_ftruncate,
       EIO,
       {"", 5, 2},
       kAnsweredRefused},
      {"every cut fails, a shorter text over an old text the save cannot read",
       false,
       true,
       __NR_ftruncate,
       EIO,
       {"", 5, 2},
       kAnsweredDamaged},
      {"btrfs, every write fails",
       true,
       false,
       __NR_pwrite64,
       ENOSPC,
       {"", 5, 2},
       kAnsweredDamaged},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.onBtrfs && (!btrfs || !btrfs->mounted())) || (c.writeOnlyAsNobody && !IsRoot())) {
      skipped += std::string(" (") + c.what + ")";
      continue;
    }
    const SavedFile file((c.onBtrfs ? btrfs->path() : folder.Path()) + "/case", c.lengths.oldLines,
                         true);
    if (c.writeOnlyAsNobody) {
      ASSERT_EQ(0, chown(file.path().c_str(), kNobody, kNobody));
      ASSERT_EQ(0, chmod(file.path().c_str(), 0200));
    }
    vexa_test::ForkedChild saver([&](vexa_test::ForkedChild::Channel&) {
      if (c.writeOnlyAsNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 101;
      if (!vexa_test::FailSystemCall(c.failing, c.error)) return 100;
      return Answered(SaveStatus(file.path(), c.lengths.newLines, 'n'));
    });
    const int answered = saver.Wait();
    EXPECT_EQ(c.answered, answered);
    const std::string now = vexa_test::ReadTextFile(file.path());
    if (answered == kAnsweredRefused) {
      EXPECT_TRUE(now == file.text) << "the old text is not whole";
      EXPECT_EQ(0, Load(file.path()));
    } else {
      EXPECT_FALSE(now == file.text || now == TextOf(c.lengths.newLines, 'n'));
    }
  }
  if (!skipped.empty()) std::printf("not run (they need root):%s\n", skipped.c_str());
}

// On btrfs a save in place writes over the old text only where a trial finds room for the new
// text beside it; on a nearly full disk it writes as a plain write does: it empties the file and
// writes the text. Where that write is refused (another program took the room meanwhile), the old
// text is written anew from memory: -5001, and the file holds the old text byte for byte.
TEST(ConfigFileInPlace, ACopyOnWriteSaveRefusedOnceTheFileIsEmptiedGivesTheOldTextBack) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (loop-mounted btrfs images)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-emptied");
  constexpr int kOldLines = 6700;
  constexpr int kNewLines = 500;
  const auto save = [](const SavedFile& file) {
    return [&file] { return SaveInChild(file.path(), kNewLines, 'n'); };
  };
  const NearlyFullBtrfs counting(folder / "counting", kOldLines, true, 0);
  if (!counting.mounted()) GTEST_SKIP() << "a btrfs image cannot be loop-mounted here";
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, save(counting.file()));
  ASSERT_TRUE(counted.exited && counted.status == kAnsweredZero);
  const auto emptying =
      std::find(counted.numbers.begin(), counted.numbers.end(), long{__NR_ftruncate});
  ASSERT_NE(counted.numbers.end(), emptying);
  const auto write = std::find(emptying + 1, counted.numbers.end(), long{__NR_pwrite64});
  ASSERT_NE(counted.numbers.end(), write) << "no write after the emptying";

  const NearlyFullBtrfs full(folder / "full", kOldLines, true, 0);
  ASSERT_TRUE(full.mounted());
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<std::size_t>(write - counted.numbers.begin()), [](long) { return ENOSPC; },
      save(full.file()));
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(__NR_pwrite64, run.stoppedAt);
  full.file().expectOldOrNew(run.status, TextOf(kNewLines, 'n'));
  EXPECT_EQ(kAnsweredRefused, run.status);
}

// On a full btrfs disk that has no room even for what a longer text takes beyond the old one, a
// save in place is refused before the file is emptied: killed at each of its calls in turn, it
// leaves the old text (the new one never finds room), never an empty file; run to its end, it
// answers -5001 with the old text byte for byte.
TEST(ConfigFileInPlace, AFullCopyOnWriteDiskRefusesALongerTextBeforeTheFileIsEmptied) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a loop-mounted btrfs image)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-no-room-beyond");
  constexpr int kOldLines = 700;
  constexpr int kNewLines = 800;
  const std::string newText = TextOf(kNewLines, 'n');
  const NearlyFullBtrfs full(folder / "full", kOldLines, true, 0);
  if (!full.mounted()) GTEST_SKIP() << "a btrfs image cannot be loop-mounted here";
  for (std::size_t at = 0;; ++at) {
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at, [](long) { return vexa_test::kKillAtCall; },
        [&] { return SaveInChild(full.file().path(), kNewLines, 'n'); });
    SCOPED_TRACE("killed at call " + std::to_string(at) + " (" + std::to_string(run.stoppedAt) +
                 ")");
    if (run.stoppedAt < 0) {
      ASSERT_TRUE(run.exited);
      EXPECT_EQ(kAnsweredRefused, run.status);
      full.file().expectOldOrNew(run.status, newText);
      break;
    }
    EXPECT_FALSE(run.exited);
    full.file().expectOldOrNew(kAnsweredRefused, newText);
    if (::testing::Test::HasFailure()) break;
  }
}

// On btrfs with room for the new text beside the old, a save in place writes over the old text.
// Where that overwrite still runs out of room (another program took it after the trial), the
// save writes the file again in a plain write's order: it empties the file and writes the new
// text: 0, and the file holds the new text.
TEST(ConfigFileInPlace, ACopyOnWriteOverwriteThatRunsOutOfRoomIsWrittenAgainFromEmpty) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a loop-mounted btrfs image)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-overwrite");
  const vexa_test::LoopMountedBtrfs image(folder / "btrfs.img", "128M", folder / "btrfs");
  if (!image.mounted()) GTEST_SKIP() << "a btrfs image cannot be loop-mounted here";
  for (const Lengths& lengths : kLengths) {
    SCOPED_TRACE(lengths.what);
    const auto save = [&lengths](const SavedFile& file) {
      return [&file, &lengths] { return SaveInChild(file.path(), lengths.newLines, 'n'); };
    };
    const SavedFile counting(image.path() + "/counting", lengths.oldLines, true);
    const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
        SIZE_MAX, [](long) { return 0; }, save(counting));
    ASSERT_TRUE(counted.exited && counted.status == kAnsweredZero);
    // The trial writes its unnamed file first, which is then closed; the overwrite follows.
    const auto trial =
        std::find(counted.numbers.begin(), counted.numbers.end(), long{__NR_pwrite64});
    ASSERT_NE(counted.numbers.end(), trial);
    const auto dropped = std::find(trial, counted.numbers.end(), long{__NR_close});
    // The text, followed by the old text's rest blanked where the text is shorter, in one write.
    const auto overwrite = std::find_if(dropped, counted.numbers.end(), [](long number) {
      return number == __NR_pwrite64 || number == __NR_pwritev;
    });
    ASSERT_NE(counted.numbers.end(), overwrite);
    ASSERT_EQ(overwrite, std::find(trial, overwrite, long{__NR_ftruncate}))
        << "the file was emptied before the overwrite";

    const SavedFile file(image.path() + "/case", lengths.oldLines, true);
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        static_cast<std::size_t>(overwrite - counted.numbers.begin()), [](long) { return ENOSPC; },
        save(file));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(*overwrite, run.stoppedAt);
    EXPECT_EQ(kAnsweredZero, run.status);
    file.expectOldOrNew(run.status, TextOf(lengths.newLines, 'n'));
  }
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
