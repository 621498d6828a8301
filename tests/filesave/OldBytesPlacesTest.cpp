// Where a write in place keeps the old bytes it gives back should it fail: in an unnamed file in
// the folder the user chose for temporary files ($TMPDIR), else the system's (/tmp), where that
// is on a disk, else beside the file; never in a folder the machine holds in memory (tmpfs) but
// the file's own. Seen from inside the write (the visit of its text runs while the copy is open),
// in a private mount namespace with /tmp on a tmpfs or on a disk of its own and small ext4 disks;
// and a write refused where no such folder has room for the copy, saying why, the file as it was.
// Old bytes that would be kept in memory are kept in such a file where that memory cannot be had.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "filesave/FileReasons.h"
#include "filesave/FileSave.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"

namespace {

// Longer than the old bytes a write in place keeps in memory (16 MiB).
constexpr std::size_t kTextBytes = 17 * 1024 * 1024;

const filesave::Blank kBlank{'\0', 1 << 30, 0};

// The folder of the unnamed file this process holds open (an O_TMPFILE file reads as
// "<folder>/#<inode> (deleted)"), empty where it holds none.
std::string UnnamedFileFolder() {
  std::string folder;
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return folder;
  while (const dirent* entry = readdir(descriptors)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string name(target, static_cast<std::size_t>(length));
    const std::size_t mark = name.rfind("/#");
    if (mark != std::string::npos && name.size() > 10 &&
        name.compare(name.size() - 10, 10, " (deleted)") == 0) {
      folder = name.substr(0, mark);
    }
  }
  closedir(descriptors);
  return folder;
}

// Bytes in use on the file system of `folder`.
unsigned long long UsedBytes(const std::string& folder) {
  struct statvfs system {};
  if (statvfs(folder.c_str(), &system) != 0) return 0;
  return static_cast<unsigned long long>(system.f_blocks - system.f_bfree) * system.f_frsize;
}

// True where a block of the file at `path` is shared with another file (a reflinked copy), as
// FIEMAP tells once the file's data are on the disk.
bool SharesBlocks(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  constexpr unsigned kExtents = 64;
  std::vector<char> room(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(room.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kExtents;
  bool shared = false;
  if (ioctl(file, FS_IOC_FIEMAP, map) == 0) {
    for (unsigned extent = 0; extent < map->fm_mapped_extents; ++extent) {
      shared = shared || (map->fm_extents[extent].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    }
  }
  close(file);
  return shared;
}

// A text in one piece whose visit notes where the write keeps the old bytes, how much the file
// system of /tmp holds meanwhile, and whether the file being written (`target`, where given)
// shares a block with another file.
class NotingText final : public filesave::TextPieces {
 public:
  explicit NotingText(char fill, std::string target = "", std::size_t bytes = kTextBytes)
      : text_(bytes, fill), target_(std::move(target)) {}
  std::size_t size() const override { return text_.size(); }
  bool visit(const Put& put) const override {
    keptIn_ = UnnamedFileFolder();
    tmpUsed_ = UsedBytes("/tmp");
    if (!target_.empty()) targetShares_ = SharesBlocks(target_);
    return put(text_);
  }
  const std::string& text() const { return text_; }
  const std::string& keptIn() const { return keptIn_; }
  unsigned long long tmpUsed() const { return tmpUsed_; }
  bool targetShares() const { return targetShares_; }

 private:
  std::string text_;
  std::string target_;
  mutable std::string keptIn_;
  mutable unsigned long long tmpUsed_ = 0;
  mutable bool targetShares_ = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the old text at `path`, with a second name beside it so that the save writes in place.
void MakeFileWithTwoNames(const std::string& path, std::size_t bytes = kTextBytes) {
  unlink(path.c_str());
  unlink((path + ".second").c_str());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'o');
  ASSERT_EQ(0, link(path.c_str(), (path + ".second").c_str()));
}

// Sets TMPDIR to `folder`, or removes it where `folder` is empty.
void ChooseTemporaryFolder(const std::string& folder) {
  if (folder.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", folder.c_str(), 1);
  }
}

// Enters a private mount namespace, where the mounts of the body go with its process.
void EnterPrivateMounts() {
  ASSERT_EQ(0, unshare(CLONE_NEWNS));
  ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
}

TEST(OldBytesPlaces, KeptOnADiskInTheChosenFolderElseBesideTheFileNeverInATmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateMounts());
    const vexa_test::ImagesFolder images;
    ASSERT_TRUE(images.made());
    ASSERT_EQ(0, mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m"));
    const vexa_test::LoopMountedExt4 diskA(images / "a.img", "64M", "", "/tmp/disk-a");
    const vexa_test::LoopMountedExt4 diskB(images / "b.img", "64M", "", "/tmp/disk-b");
    ASSERT_TRUE(diskA.mounted() && diskB.mounted());
    ASSERT_EQ(0, mkdir("/tmp/memory", 0700));
    struct Case {
      const char* name;
      std::string chosen;  // TMPDIR, none where empty
      std::string folder;  // where the file is
      std::string keptIn;  // where its old bytes are kept
    };
    const Case cases[] = {
        {"TMPDIR on a disk", diskB.path(), diskA.path(), diskB.path()},
        {"TMPDIR on the file's own disk", diskA.path(), diskA.path(), diskA.path()},
        {"TMPDIR and /tmp on a tmpfs", "/tmp/memory", diskA.path(), diskA.path()},
        {"no TMPDIR, /tmp on a tmpfs", "", diskA.path(), diskA.path()},
        {"the file itself on a tmpfs", "", "/tmp/memory", "/tmp/memory"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = c.folder + "/file";
      ASSERT_NO_FATAL_FAILURE(MakeFileWithTwoNames(path));
      const unsigned long long tmpBefore = UsedBytes("/tmp");
      const NotingText text('n');
      ChooseTemporaryFolder(c.chosen);
      const filesave::SaveOutcome outcome =
          filesave::SaveFilePieces(path.c_str(), text, kBlank, filesave::Flush::kLikeAPlainWrite);
      ChooseTemporaryFolder("");
      EXPECT_TRUE(outcome.saved);
      EXPECT_EQ(c.keptIn, text.keptIn());
      EXPECT_TRUE(text.text() == ReadFile(path + ".second")) << "not written in place";
      // The machine's memory: the tmpfs holds no copy of the old bytes, but where the file is.
      if (c.keptIn != "/tmp/memory") {
        EXPECT_GT(tmpBefore + 64 * 1024, text.tmpUsed()) << "bytes in the tmpfs /tmp";
      }
    }
  }));
}

// With /tmp itself on a disk and no TMPDIR, the system's folder takes the copy, not the file's.
TEST(OldBytesPlaces, KeptInTmpWhereItIsOnADisk) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateMounts());
    const vexa_test::ImagesFolder images;
    ASSERT_TRUE(images.made());
    const vexa_test::LoopMountedExt4 tmp(images / "tmp.img", "64M", "", "/tmp");
    const vexa_test::LoopMountedExt4 disk(images / "a.img", "64M", "", "/tmp/disk-a");
    ASSERT_TRUE(tmp.mounted() && disk.mounted());
    const std::string path = disk.path() + "/file";
    ASSERT_NO_FATAL_FAILURE(MakeFileWithTwoNames(path));
    ChooseTemporaryFolder("");
    const NotingText text('n');
    EXPECT_TRUE(
        filesave::SaveFilePieces(path.c_str(), text, kBlank, filesave::Flush::kLikeAPlainWrite)
            .saved);
    EXPECT_EQ("/tmp", text.keptIn());
    EXPECT_TRUE(text.text() == ReadFile(path));
  }));
}

// On btrfs, where the kernel's copy of a file shares its blocks, the copy beside the file is read
// and written: while the file is written in place it shares none of its blocks with the copy, so
// that emptying it would give them back.
TEST(OldBytesPlaces, ACopyBesideTheFileSharesNoBlockWithIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateMounts());
    const vexa_test::ImagesFolder images;
    ASSERT_TRUE(images.made());
    ASSERT_EQ(0, mount("tmpfs", "/tmp", "tmpfs", 0, "size=16m"));
    const vexa_test::LoopMountedBtrfs disk(images / "btrfs.img", "256M", "/tmp/btrfs");
    if (!disk.mounted()) GTEST_SKIP() << "no btrfs disk could be made";
    const std::string path = disk.path() + "/file";
    ASSERT_NO_FATAL_FAILURE(MakeFileWithTwoNames(path));
    vexa_test::SyncFileSystem(path);
    ChooseTemporaryFolder("");
    const NotingText text('n', path);
    EXPECT_TRUE(
        filesave::SaveFilePieces(path.c_str(), text, kBlank, filesave::Flush::kLikeAPlainWrite)
            .saved);
    EXPECT_EQ(disk.path(), text.keptIn());
    EXPECT_FALSE(text.targetShares()) << "the copy shares the file's blocks";
    EXPECT_TRUE(text.text() == ReadFile(path));
  }));
}

// A file on a disk with no room left for a copy of its old bytes, /tmp on a tmpfs and no TMPDIR:
// the write in place is refused before anything changes, saying that the old bytes could not be
// kept aside (no room), where a plain write takes the text.
TEST(OldBytesPlaces, NoRoomForTheOldBytesRefusesTheWriteAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateMounts());
    const vexa_test::ImagesFolder images;
    ASSERT_TRUE(images.made());
    ASSERT_EQ(0, mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m"));
    const vexa_test::LoopMountedExt4 disk(images / "small.img", "32M", "-m 0", "/tmp/small");
    ASSERT_TRUE(disk.mounted());
    const std::string path = disk.path() + "/file";
    ASSERT_NO_FATAL_FAILURE(MakeFileWithTwoNames(path));
    const std::string filler = disk.path() + "/filler";
    const int fill = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_LE(0, fill);
    ASSERT_TRUE(vexa_test::UseAllBlocks(fill));
    close(fill);
    ChooseTemporaryFolder("");
    const std::string old = ReadFile(path);
    const NotingText text('n');
    const filesave::SaveOutcome outcome =
        filesave::SaveFilePieces(path.c_str(), text, kBlank, filesave::Flush::kLikeAPlainWrite);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(filesave::NotSavedBecause::kOldBytesNotKept, outcome.because);
    EXPECT_EQ(ENOSPC, outcome.systemError);
    EXPECT_NE(std::string::npos,
              filesave::SaveFailureReason(outcome).find(
                  "its old bytes, kept aside until the new ones are whole, could not be kept"));
    EXPECT_TRUE(old == ReadFile(path)) << "the file changed";
    // A plain write, which keeps nothing aside, takes the text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.text();
    EXPECT_TRUE(text.text() == ReadFile(path));
  }));
}

// A file within the bound of the old bytes kept in memory, where that memory cannot be had (the
// allocation asked for without throwing fails): its old bytes are kept in a file in the chosen
// folder instead, and the text is written in place.
TEST(OldBytesPlaces, KeptInAFileWhereTheirMemoryCannotBeHad) {
  const vexa_test::TemporaryFolder folder("old-bytes-chosen");
  const std::string chosen = folder / "";
  const std::string path = folder / "file";
  ASSERT_NO_FATAL_FAILURE(MakeFileWithTwoNames(path, 1024 * 1024));
  const NotingText text('n', "", 1024 * 1024);
  ChooseTemporaryFolder(chosen);
  alloc_test::FailNothrowAllocation(0);
  const filesave::SaveOutcome outcome =
      filesave::SaveFilePieces(path.c_str(), text, kBlank, filesave::Flush::kLikeAPlainWrite);
  EXPECT_TRUE(alloc_test::StopFailing()) << "no memory asked for the old bytes";
  ChooseTemporaryFolder("");
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(chosen.substr(0, chosen.size() - 1), text.keptIn());
  EXPECT_TRUE(text.text() == ReadFile(path + ".second")) << "not written in place";
}

}  // namespace
