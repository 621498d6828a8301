// Image files written in place, as the one save writes a file that has a second hard link, or
// another account's file that the caller may write: killed at each of its system calls, the file
// holds the old image byte for byte, the new one, or a file whose header is blank, which the
// library's readers and ImageMagick refuse, never a picture that is neither image; failing at each
// call, a write that answers a failure leaves the old image byte for byte. A large old file is
// given back in memory bounded by buffers, not by the file. Under a file size limit that a plain
// write of the image keeps, the write in place writes it (tmpfs, and btrfs where it can be made).
// Another program's write lock holds a write for a minute, its read lock a write in place briefly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using pixfile_test::ReadBytes;
using pixfile_test::TempDir;

constexpr uid_t kOtherUser = 4323;

// An image of 1026 x 1000 bytes, whose old bytes a write keeps in memory (as a usual camera's), and
// a BMP file of more pieces (rows and their padding) than one vectored write takes. The formats
// write as many rows of kWidth bytes as the pixels they are handed hold.
constexpr int32_t kWidth = 1026;
constexpr int32_t kHeight = 1000;

// The rows of pixels handed to a write.
int32_t Rows(const std::vector<uint8_t>& pixels) {
  return static_cast<int32_t>(pixels.size() / kWidth);
}

// An image format as an application writes and reads it; `outsideReader` tells whether
// ImageMagick knows the format.
struct Format {
  const char* name;
  const char* extension;
  std::function<int32_t(const std::string& path, const std::vector<uint8_t>& pixels)> write;
  // The pixels the library reads from the file, empty where it refuses it.
  std::function<std::vector<uint8_t>(const std::string& path)> read;
  bool outsideReader;
};

std::vector<uint8_t> Copied(const void* data, size_t bytes) {
  const auto* first = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(first, first + bytes);
}

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"IoWriteBmp", ".bmp",
       [](const std::string& path, const std::vector<uint8_t>& pixels) {
         return IoWriteBmp(path.c_str(), pixels.data(), kWidth, Rows(pixels), 8);
       },
       [](const std::string& path) {
         unsigned char* data = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         BmpImage* image = IoReadBmp(path.c_str(), &data, &width, &height, &bits);
         if (image == nullptr) return std::vector<uint8_t>();
         std::vector<uint8_t> pixels =
             Copied(data, static_cast<size_t>(width) * static_cast<size_t>(height));
         IoCloseBmp(image);
         return pixels;
       },
       true},
      {"IoWriteTiff", ".tif",
       [](const std::string& path, const std::vector<uint8_t>& pixels) {
         return IoWriteTiff(path.c_str(), pixels.data(), kWidth, Rows(pixels), 8, 1);
       },
       [](const std::string& path) {
         void* data = nullptr;
         int32_t width = 0, height = 0, bits = 0, samples = 0;
         if (IoReadTiff(path.c_str(), &data, &width, &height, &bits, &samples) == nullptr) {
           return std::vector<uint8_t>();
         }
         std::vector<uint8_t> pixels =
             Copied(data, static_cast<size_t>(width) * static_cast<size_t>(height));
         IoFreeTiff(data);
         return pixels;
       },
       true},
      {"IoWriteRaw", ".raw",
       [](const std::string& path, const std::vector<uint8_t>& pixels) {
         return IoWriteRaw(path.c_str(), pixels.data(), kWidth, Rows(pixels), 8);
       },
       [](const std::string& path) {
         void* data = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         if (IoReadRaw(path.c_str(), &data, &width, &height, &bits) != IO_OK) {
           return std::vector<uint8_t>();
         }
         std::vector<uint8_t> pixels =
             Copied(data, static_cast<size_t>(width) * static_cast<size_t>(height));
         IoFreeRaw(data);
         return pixels;
       },
       false},
  };
  return formats;
}

const std::vector<uint8_t>& OldPixels() {
  static const std::vector<uint8_t> pixels = pixfile_test::Pattern(size_t{kWidth} * kHeight, 5);
  return pixels;
}

const std::vector<uint8_t>& NewPixels() {
  static const std::vector<uint8_t> pixels = pixfile_test::Pattern(size_t{kWidth} * kHeight, 6);
  return pixels;
}

// Images of 1026 x 17 x 1024 bytes, longer than the old bytes a write keeps in memory, whose old
// bytes are kept in a file of their own.
constexpr size_t kLongImageBytes = size_t{kWidth} * 17 * 1024;

const std::vector<uint8_t>& LongOldPixels() {
  static const std::vector<uint8_t> pixels = pixfile_test::Pattern(kLongImageBytes, 5);
  return pixels;
}

const std::vector<uint8_t>& LongNewPixels() {
  static const std::vector<uint8_t> pixels = pixfile_test::Pattern(kLongImageBytes, 6);
  return pixels;
}

// Who writes the file in place.
enum class Writer {
  kRootThroughASecondName,  // root, the file having a second hard link
  kAnotherAccount,          // another account, the file root's (0666) in root's folder
};

// The file a case writes over: root's, with the old image, and a second name where root writes.
std::string ArrangeOldFile(const TempDir& dir, const Format& format, Writer writer,
                           const std::vector<uint8_t>& oldPixels = OldPixels()) {
  const std::string path = dir / (std::string("image") + format.extension);
  const std::string secondName = path + ".link";
  unlink(path.c_str());
  unlink(secondName.c_str());
  EXPECT_EQ(IO_OK, format.write(path, oldPixels));
  EXPECT_EQ(0, chmod(path.c_str(), 0666));
  if (writer == Writer::kRootThroughASecondName) {
    EXPECT_EQ(0, link(path.c_str(), secondName.c_str()));
  }
  return path;
}

// In the child: takes the other account's ids where the case asks for them, then writes.
int WriteAs(Writer writer, const Format& format, const std::string& path,
            const std::vector<uint8_t>& newPixels = NewPixels()) {
  if (writer == Writer::kAnotherAccount &&
      (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
       setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)) {
    return 100;
  }
  const int32_t answer = format.write(path, newPixels);
  return answer == IO_OK ? 0 : 1;
}

// True where ImageMagick reads the file as an image.
bool OutsideReaderTakes(const std::string& path) {
  int status = 0;
  pixfile_test::Run("/usr/bin/identify '" + path + "' >/dev/null 2>&1", &status);
  return status == 0;
}

// What is wrong with the file at `path` after a write that was stopped: empty where it holds the
// old file's bytes, the new file's, or a file that every reader refuses.
std::string WhatIsWrong(const Format& format, const std::string& path,
                        const std::vector<uint8_t>& oldBytes, const std::vector<uint8_t>& newBytes,
                        const std::vector<uint8_t>& oldPixels) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  if (bytes == oldBytes || bytes == newBytes) return "";
  const std::vector<uint8_t> read = format.read(path);
  if (read == oldPixels) return "the old pixels in other bytes";
  if (!read.empty()) return "a picture that is neither image";
  if (format.outsideReader && OutsideReaderTakes(path)) return "ImageMagick reads an image";
  return "";
}

TEST(InPlaceWrite, KilledOrFailingAtEachCallLeavesOldNewOrAFileNoReaderTakes) {
  if (geteuid() != 0) GTEST_SKIP() << "another account needs root";
  TempDir dir;
  ASSERT_EQ(0, chmod((dir / "").c_str(), 0755));
  struct Case {
    const Format& format;
    const std::vector<uint8_t>& oldPixels;
    const std::vector<uint8_t>& newPixels;
  };
  std::vector<Case> cases;
  for (const Format& format : Formats()) cases.push_back({format, OldPixels(), NewPixels()});
  for (const Case& c : cases) {
    const Format& format = c.format;
    const std::string reference = dir / (std::string("new") + format.extension);
    ASSERT_EQ(IO_OK, format.write(reference, c.newPixels));
    const std::vector<uint8_t> newBytes = ReadBytes(reference);
    for (const Writer writer : {Writer::kRootThroughASecondName, Writer::kAnotherAccount}) {
      SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(c.oldPixels.size()) + " bytes" +
                   (writer == Writer::kAnotherAccount ? ", another account" : ", a second name"));
      int stopped = 0;
      for (size_t at = 0;; ++at) {
        // Killed at the call.
        std::string path = ArrangeOldFile(dir, format, writer, c.oldPixels);
        const std::vector<uint8_t> oldBytes = ReadBytes(path);
        const vexa_test::SteppedRun killed = vexa_test::StopAtCall(
            at, [](long) { return vexa_test::kKillAtCall; },
            [&] { return WriteAs(writer, format, path, c.newPixels); });
        EXPECT_EQ("", WhatIsWrong(format, path, oldBytes, newBytes, c.oldPixels))
            << "killed at call " << at << " (" << killed.stoppedAt << ")";
        if (killed.stoppedAt < 0) {
          EXPECT_TRUE(killed.exited && killed.status == 0) << "the write ran to its end";
          EXPECT_TRUE(newBytes == ReadBytes(path)) << "not the new file";
          break;
        }
        // Failing at the call (EIO): an answer of failure leaves the old bytes.
        path = ArrangeOldFile(dir, format, writer, c.oldPixels);
        const vexa_test::SteppedRun failed = vexa_test::StopAtCall(
            at, [](long) { return EIO; },
            [&] { return WriteAs(writer, format, path, c.newPixels); });
        ASSERT_TRUE(failed.exited) << "failing at call " << at;
        EXPECT_TRUE((failed.status == 0 ? newBytes : oldBytes) == ReadBytes(path))
            << "failing at call " << at << " (" << failed.stoppedAt << "), answer "
            << failed.status;
        ++stopped;
      }
      // The look, the open, the lock, the keeping of the old bytes, the writes and the cut.
      EXPECT_LT(10, stopped);
    }
  }
}

// The largest resident memory of the calling process so far, in KiB.
long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A raw image of 256 MiB written in place over a file of that length (a second hard link), once
// written whole, and once failing at the cut that follows its last byte (EIO), which gives the
// whole old file back: the peak memory of the writing process grows by less than 16 MiB, a few
// buffers, not by the old file; the failed write leaves the old file byte for byte.
TEST(InPlaceWrite, ALargeFileIsKeptAndGivenBackInBoundedMemory) {
  TempDir dir;
  const std::string path = dir / "large.raw";
  const std::string link = dir / "large.raw.link";
  constexpr int32_t kSide = 16384;  // 16384 x 16384 bytes
  const auto arrange = [&] {
    unlink(path.c_str());
    unlink(link.c_str());
    const std::vector<uint8_t> pixels(size_t{kSide} * kSide, 0x11);
    ASSERT_EQ(IO_OK, IoWriteRaw(path.c_str(), pixels.data(), kSide, kSide, 8));
    ASSERT_EQ(0, ::link(path.c_str(), link.c_str()));
  };
  // In the child: the growth of its peak memory over the write in MiB, 255 where the write did not
  // answer `expected`.
  const auto write = [&](int32_t expected) {
    const std::vector<uint8_t> pixels(size_t{kSide} * kSide, 0x22);
    const long before = PeakKiB();
    if (IoWriteRaw(path.c_str(), pixels.data(), kSide, kSide, 8) != expected) return 255;
    return static_cast<int>(std::min(254L, (PeakKiB() - before) / 1024));
  };
  arrange();
  const vexa_test::SteppedRun whole = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, [&] { return write(IO_OK); });
  ASSERT_TRUE(whole.exited);
  EXPECT_GT(16, whole.status) << "MiB of peak memory";
  // The cut: the first ftruncate once the old bytes are kept and room is reserved (fallocate).
  const auto reserved = std::find(whole.numbers.begin(), whole.numbers.end(), __NR_fallocate);
  const auto cut = std::find(reserved, whole.numbers.end(), __NR_ftruncate);
  ASSERT_NE(whole.numbers.end(), cut);
  arrange();
  const std::vector<uint8_t> oldBytes = ReadBytes(path);
  const vexa_test::SteppedRun failed = vexa_test::StopAtCall(
      static_cast<size_t>(cut - whole.numbers.begin()), [](long) { return EIO; },
      [&] { return write(IO_ERROR_WRITE_FAILED); });
  ASSERT_TRUE(failed.exited);
  EXPECT_EQ(__NR_ftruncate, failed.stoppedAt);
  EXPECT_GT(16, failed.status) << "MiB of peak memory";
  EXPECT_TRUE(oldBytes == ReadBytes(path)) << "the old file is not given back byte for byte";
}

// An image longer than the old bytes a write keeps in memory, written in place where no
// folder has room for a copy of the old file: /tmp on a tmpfs (passed over: the machine's memory),
// no TMPDIR, and the image on a full ext4 disk. Each writer
// answers its code of a write whose bytes could not be written, with one error record naming the
// file and saying that its old bytes could not be kept aside; the old file stays byte for byte.
TEST(InPlaceWrite, NoRoomToKeepTheOldImageRefusesTheWriteSayingWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts in a private mount namespace need root";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_EQ(0, unshare(CLONE_NEWNS));
    ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
    const vexa_test::ImagesFolder images;
    ASSERT_TRUE(images.made());
    // Its library loaded before the tmpfs hides a build under /tmp.
    pixfile_test::RecordCapture capture;
    ASSERT_EQ(0, mount("tmpfs", "/tmp", "tmpfs", 0, "size=16m"));
    {
      const vexa_test::LoopMountedExt4 disk(images / "small.img", "32M", "-m 0", "/tmp/small");
      ASSERT_TRUE(disk.mounted());
      unsetenv("TMPDIR");
      const std::pair<const Format*, int32_t> writers[] = {
          {&Formats()[0], IO_ERROR_WRITE_FAILED},
          {&Formats()[1], IO_ERROR_TIFF_WRITE_SCANLINE},
          {&Formats()[2], IO_ERROR_WRITE_FAILED}};
      for (const auto& [format, code] : writers) {
        SCOPED_TRACE(format->name);
        const std::string path = disk.path() + "/image" + format->extension;
        ASSERT_EQ(IO_OK, format->write(path, LongOldPixels()));
        ASSERT_EQ(0, link(path.c_str(), (path + ".link").c_str()));
        const int filler =
            open((disk.path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_TRUE(vexa_test::UseAllBlocks(filler));
        close(filler);
        const std::vector<uint8_t> oldBytes = ReadBytes(path);
        capture.Clear();
        EXPECT_EQ(code, format->write(path, LongNewPixels()));
        int saying = 0;
        for (const pixfile_test::Record& record : capture.Records()) {
          if (record.level == 5 &&
              record.text.find(path + " not written: it is written in place, and its old bytes, "
                                      "kept aside until the new ones are whole, could not be "
                                      "kept") != std::string::npos &&
              record.text.find("(No space left on device)") != std::string::npos) {
            ++saying;
          }
        }
        EXPECT_EQ(1, saying) << "records saying why";
        EXPECT_TRUE(oldBytes == ReadBytes(path)) << "the old file changed";
        unlink((disk.path() + "/filler").c_str());
        unlink(path.c_str());
        unlink((path + ".link").c_str());
      }
    }
    umount2("/tmp", MNT_DETACH);
  }));
}

// A child that holds a lock of `type` (a record lock, as another program takes one with fcntl) on
// the whole file at `path` until the pipe it is handed closes; its process id.
pid_t HoldLock(const std::string& path, short type, int& release) {
  int ready[2];
  int hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    close(hold[1]);
    const int file = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    const char locked = file >= 0 && fcntl(file, F_SETLK, &lock) == 0 ? 1 : 0;
    if (write(ready[1], &locked, 1) != 1 || locked == 0) _exit(1);
    char end = 0;
    while (read(hold[0], &end, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char locked = 0;
  if (holder < 0 || read(ready[0], &locked, 1) != 1 || locked != 1) {
    close(hold[1]);
    holder = -1;
  }
  close(ready[0]);
  release = hold[1];
  return holder;
}

// Another program's locks, as the documents say: beside its write lock, a BMP write over a file
// with one name (replaced by rename) and over one with a second name (written in place) each
// answers IO_ERROR_WRITE_FAILED once the minute has passed, with one error record saying why, the
// old file byte for byte; beside its read lock, the write in place writes the image.
TEST(InPlaceWrite, AnotherProgramsLocksAreWaitedForAsTheDocumentsSay) {
  TempDir dir;
  const Format& bmp = Formats()[0];
  const std::string oneName = dir / "one.bmp";
  const std::string twoNames = dir / "two.bmp";
  ASSERT_EQ(IO_OK, bmp.write(oneName, OldPixels()));
  ASSERT_EQ(IO_OK, bmp.write(twoNames, OldPixels()));
  ASSERT_EQ(0, link(twoNames.c_str(), (dir / "two.bmp.link").c_str()));
  const std::vector<uint8_t> oldBytes = ReadBytes(oneName);
  // Both writes beside a write lock, each in a child of its own, at once.
  std::vector<std::pair<pid_t, int>> holders;
  std::vector<pid_t> writers;
  for (const std::string& path : {oneName, twoNames}) {
    int release = -1;
    const pid_t holder = HoldLock(path, F_WRLCK, release);
    ASSERT_LT(0, holder);
    holders.emplace_back(holder, release);
    const pid_t writer = fork();
    ASSERT_LE(0, writer);
    if (writer == 0) {
      pixfile_test::RecordCapture capture;
      if (bmp.write(path, NewPixels()) != IO_ERROR_WRITE_FAILED) _exit(1);
      int records = 0;
      for (const pixfile_test::Record& record : capture.Records()) {
        if (record.level != 5) continue;
        ++records;
        if (record.text.find(path) == std::string::npos ||
            record.text.find("locked for writing for a minute") == std::string::npos) {
          std::fprintf(stderr, "%s\n", record.text.c_str());
          _exit(2);
        }
      }
      _exit(records == 1 ? 0 : 3);
    }
    writers.push_back(writer);
  }
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(writer, waitpid(writer, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // The last first: each holder has copies of the pipes of those made before it.
  for (auto held = holders.rbegin(); held != holders.rend(); ++held) {
    close(held->second);
    waitpid(held->first, nullptr, 0);
  }
  EXPECT_TRUE(oldBytes == ReadBytes(oneName));
  EXPECT_TRUE(oldBytes == ReadBytes(twoNames));
  // Beside a read lock, the write in place writes (after its short wait).
  int release = -1;
  const pid_t reader = HoldLock(twoNames, F_RDLCK, release);
  ASSERT_LT(0, reader);
  EXPECT_EQ(IO_OK, bmp.write(twoNames, NewPixels()));
  close(release);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(NewPixels(), bmp.read(twoNames));
}

// A raw image of 1998 bytes written in place over a smaller one (a second hard link) under file
// size limits from its own length to the end of its block: each writes it, as `cat >` does, on
// tmpfs and on btrfs (a small image loop-mounted in a child's mount namespace, where mkfs.btrfs
// is there).
TEST(InPlaceWrite, AFileSizeLimitAPlainWriteKeepsWritesTheImage) {
  if (geteuid() != 0) GTEST_SKIP() << "a btrfs disk in a mount namespace needs root";
  TempDir dir;
  const pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      _exit(20);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    int failures = 0;
    {
      const vexa_test::TmpfsFolder tmpfs("pixfile-in-place-limit");
      const vexa_test::LoopMountedBtrfs btrfs(dir / "btrfs.img", "128M", dir / "btrfs");
      const std::vector<uint8_t> oldPixels(1000, 0x44);
      const std::vector<uint8_t> newPixels(1998 - 16, 0x55);
      for (const std::string& folder : {tmpfs.path(), btrfs.mounted() ? btrfs.path() : ""}) {
        if (folder.empty()) continue;
        for (const rlim_t limit : {rlim_t{1998}, rlim_t{3000}, rlim_t{4095}}) {
          const std::string path = folder + "/limit.raw";
          const std::string link = path + ".link";
          unlink(path.c_str());
          unlink(link.c_str());
          const rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
          const rlimit limited = {limit, RLIM_INFINITY};
          setrlimit(RLIMIT_FSIZE, &none);
          if (IoWriteRaw(path.c_str(), oldPixels.data(), 1000, 1, 8) != IO_OK ||
              ::link(path.c_str(), link.c_str()) != 0) {
            _exit(21);
          }
          vexa_test::SyncFileSystem(path);
          setrlimit(RLIMIT_FSIZE, &limited);
          const int32_t answer = IoWriteRaw(path.c_str(), newPixels.data(), 1982, 1, 8);
          setrlimit(RLIMIT_FSIZE, &none);
          if (answer != IO_OK || ReadBytes(path).size() != 1998) {
            std::fprintf(stderr, "%s, limit %lu: answer %d, %zu bytes\n", folder.c_str(),
                         static_cast<unsigned long>(limit), answer, ReadBytes(path).size());
            ++failures;
          }
        }
      }
      if (!btrfs.mounted()) std::printf("not run on btrfs\n");
    }  // the folders go before the child ends
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
