// Where a write in place keeps the old bytes it gives back should it fail: in an unnamed file in
// the folder the user chose for temporary files ($TMPDIR), else the system's (/tmp), where that
// is on a disk, else beside the file; never in a folder the machine holds in memory (tmpfs) but
// the file's own. Seen from inside the write (the visit of its text runs while the copy is open),
// in a private mount namespace with /tmp on a tmpfs or on a disk of its own and small ext4 disks;
// and a write refused where no such folder has room for the copy, saying why, the file as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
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

#include "filesave/FileReasons.h"
#include "filesave/FileSave.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"

namespace {

// Longer than the old bytes a write in place keeps in memory.
constexpr std::size_t kTextBytes = 1024 * 1024;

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

// A text in one piece whose visit notes where the write keeps the old bytes, and how much the
// file system of /tmp holds meanwhile.
class NotingText final : public filesave::TextPieces {
 public:
  explicit NotingText(char fill) : text_(kTextBytes, fill) {}
  std::size_t size() const override { return text_.size(); }
  bool visit(const Put& put) const override {
    keptIn_ = UnnamedFileFolder();
    tmpUsed_ = UsedBytes("/tmp");
    return put(text_);
  }
  const std::string& text() const { return text_; }
  const std::string& keptIn() const { return keptIn_; }
  unsigned long long tmpUsed() const { return tmpUsed_; }

 private:
  std::string text_;
  mutable std::string keptIn_;
  mutable unsigned long long tmpUsed_ = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the old text at `path`, with a second name beside it so that the save writes in place.
void MakeFileWithTwoNames(const std::string& path) {
  unlink(path.c_str());
  unlink((path + ".second").c_str());
  std::ofstream(path, std::ios::binary) << std::string(kTextBytes, 'o');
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

// A folder for the disks' images in the test's working folder (in the build), away from /tmp,
// which the cases replace, so that nothing the disks write lands in the tmpfs they measure.
// Removed with its images when it ends, after the disks.
class ImagesFolder {
 public:
  ImagesFolder() {
    char pattern[] = "old-bytes-images-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = std::filesystem::absolute(pattern).string();
  }
  ~ImagesFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(OldBytesPlaces, KeptOnADiskInTheChosenFolderElseBesideTheFileNeverInATmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateMounts());
    const ImagesFolder images;
    ASSERT_EQ(0, mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m"));
    const vexa_test::LoopMountedExt4 diskA(images / "a.img", "32M", "", "/tmp/disk-a");
    const vexa_test::LoopMountedExt4 diskB(images / "b.img", "32M", "", "/tmp/disk-b");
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
    const ImagesFolder images;
    const vexa_test::LoopMountedExt4 tmp(images / "tmp.img", "32M", "", "/tmp");
    const vexa_test::LoopMountedExt4 disk(images / "a.img", "32M", "", "/tmp/disk-a");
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

// A file on a disk with no room left for a copy of its old bytes, /tmp on a tmpfs and no TMPDIR:
// the write in place is refused before anything changes, saying that the old bytes could not be
// kept aside (no room), where a plain write takes the text.
TEST(OldBytesPlaces, NoRoomForTheOldBytesRefusesTheWriteAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateMounts());
    const ImagesFolder images;
    ASSERT_EQ(0, mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m"));
    const vexa_test::LoopMountedExt4 disk(images / "small.img", "8M", "-m 0", "/tmp/small");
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

}  // namespace
