// What a BMP write that fails leaves at its path: the new file it made is removed; whatever else
// stands there stays as it was: a device node, a FIFO, a file that another program put at the
// path between the write's open and its failure, or in a new folder of the path's folder's name
// while the write removed its file. A file that is there, and a link's target, are written as a
// whole: on a full disk each keeps its old data byte for byte, with the answer the documents give
// for each bit depth. A close that fails says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using pixfile_test::ReadBytes;
using pixfile_test::TempDir;
using pixfile_test::WriteBytes;

constexpr int32_t kSide = 4;
const std::vector<uint8_t> kPixels(kSide* kSide, 0x5A);
const std::vector<uint8_t> kOthersBytes = {'o', 't', 'h', 'e', 'r'};

// How a write in a child went, as the child's answer.
enum Written { kWritten, kWriteFailed, kOtherAnswer };

Written WriteInChild(const std::string& path) {
  std::signal(SIGPIPE, SIG_IGN);
  switch (IoWriteBmp(path.c_str(), kPixels.data(), kSide, kSide, 8)) {
    case IO_OK:
      return kWritten;
    case IO_ERROR_WRITE_FAILED:
      return kWriteFailed;
    default:
      return kOtherAnswer;
  }
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path << ": " << std::strerror(errno);
  return status;
}

// One case: what stands at the path before the write, what happens while the write's first
// vectored write waits (answering the error it fails with, 0 to let it run), and what must stand
// at the path afterwards.
struct Case {
  const char* what;
  std::function<void(const std::string& path)> arrange;
  std::function<int(const std::string& path)> atTheWrite;
  std::function<void(const std::string& path)> check;
};

TEST(FailedBmpWrite, RemovesOnlyTheNewFileItMade) {
  TempDir dir;
  int fifoReader = -1;
  const Case cases[] = {
      {"a file the write made", [](const std::string&) {},
       [](const std::string&) { return ENOSPC; },
       [](const std::string& path) { EXPECT_FALSE(pixfile_test::FileExists(path)); }},
      {"a file another program put at the path after the open", [](const std::string&) {},
       [](const std::string& path) {
         WriteBytes(path + ".other", kOthersBytes);
         EXPECT_EQ(0, rename((path + ".other").c_str(), path.c_str()));
         return ENOSPC;
       },
       [](const std::string& path) { EXPECT_EQ(kOthersBytes, ReadBytes(path)); }},
      // The FIFO's only reader goes away while the write waits: the write meets EPIPE.
      {"a FIFO whose reader went away",
       [&fifoReader](const std::string& path) {
         ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
         fifoReader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(fifoReader, 0);
       },
       [&fifoReader](const std::string&) {
         close(fifoReader);
         fifoReader = -1;
         return 0;
       },
       [](const std::string& path) { EXPECT_TRUE(S_ISFIFO(StatusOf(path).st_mode)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "image.bmp";
    // Counted once without a failure, to find the first vectored write.
    c.arrange(path);
    const auto work = [&path, &fifoReader] {
      if (fifoReader >= 0) close(fifoReader);  // the child's copy: only the test's is a reader
      return static_cast<int>(WriteInChild(path));
    };
    const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
        SIZE_MAX, [](long) { return 0; }, work);
    ASSERT_TRUE(counted.exited && counted.status == kWritten) << "the write without a failure";
    const auto write = std::find(counted.numbers.begin(), counted.numbers.end(), __NR_writev);
    ASSERT_NE(counted.numbers.end(), write);
    if (fifoReader >= 0) close(fifoReader);
    unlink(path.c_str());

    c.arrange(path);
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        static_cast<size_t>(write - counted.numbers.begin()),
        [&c, &path](long) { return c.atTheWrite(path); }, work);
    EXPECT_EQ(__NR_writev, run.stoppedAt);
    EXPECT_TRUE(run.exited && run.status == kWriteFailed)
        << "the write did not fail as a write does: " << run.status;
    c.check(path);
    unlink(path.c_str());
  }
}

// The folder of the path moved away, and another program's file put at the path in a new folder
// of that name, while the failed write removes its file: the write removes the file it made, in
// the folder it made it in, and the other program's file stays. The write fails at the file size
// limit (in a child that ignores the limit's signal).
TEST(FailedBmpWrite, AFolderReplacedWhileTheFileIsRemovedKeepsTheNewFile) {
  TempDir dir;
  const std::string folder = dir / "images";
  const std::string path = folder + "/image.bmp";
  const auto work = [&path] {
    const rlimit limit{64, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return static_cast<int>(kOtherAnswer);
    std::signal(SIGXFSZ, SIG_IGN);
    return static_cast<int>(WriteInChild(path));
  };
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, work);
  ASSERT_TRUE(counted.exited && counted.status == kWriteFailed) << counted.status;
  ASSERT_FALSE(pixfile_test::FileExists(path));
  const auto removal = std::find(counted.numbers.rbegin(), counted.numbers.rend(), __NR_unlinkat);
  ASSERT_NE(counted.numbers.rend(), removal);

  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<size_t>(counted.numbers.rend() - removal - 1),
      [&](long) {
        EXPECT_EQ(0, rename(folder.c_str(), (dir / "moved").c_str()));
        EXPECT_EQ(0, mkdir(folder.c_str(), 0755));
        WriteBytes(path, kOthersBytes);
        return 0;
      },
      work);
  EXPECT_EQ(__NR_unlinkat, run.stoppedAt);
  EXPECT_TRUE(run.exited && run.status == kWriteFailed) << run.status;
  EXPECT_EQ(kOthersBytes, ReadBytes(path));
  EXPECT_FALSE(pixfile_test::FileExists(dir / "moved/image.bmp"));
}

// An image too large for a BMP file (2 GiB at most) is refused before anything is opened: a file
// there keeps its data, and no file is made.
TEST(FailedBmpWrite, AnImageTooLargeForTheFormatTouchesNoFile) {
  TempDir dir;
  const std::string there = dir / "there.bmp";
  const std::string fresh = dir / "fresh.bmp";
  WriteBytes(there, kOthersBytes);
  for (const std::string& path : {there, fresh}) {
    SCOPED_TRACE(path);
    // The pixels are never read: the size is refused first.
    EXPECT_EQ(IO_ERROR_FAILED, IoWriteBmp(path.c_str(), kPixels.data(), 40000, 40000, 24));
  }
  EXPECT_EQ(kOthersBytes, ReadBytes(there));
  EXPECT_FALSE(pixfile_test::FileExists(fresh));
}

// A close that fails after every byte was written (as a network file system's may): the write
// answers IO_ERROR_CLOSE_FAILED with one error record naming the file and the system's reason.
TEST(FailedBmpWrite, ACloseThatFailsAnswersAndSaysWhy) {
  TempDir dir;
  const std::string path = dir / "image.bmp";
  pixfile_test::RecordCapture capture;
  enum Answer { kCloseFailedAndSaidWhy, kWrittenWhole, kOther };
  const auto work = [&capture, &path] {
    capture.Clear();
    const int32_t result = IoWriteBmp(path.c_str(), kPixels.data(), kSide, kSide, 8);
    if (result == IO_OK) return static_cast<int>(kWrittenWhole);
    std::vector<std::string> errors;
    for (const pixfile_test::Record& record : capture.Records()) {
      if (record.level == 5) errors.push_back(record.text);
    }
    const std::string why = "cannot close " + path + ": " + std::strerror(EIO);
    const bool saidWhy = errors.size() == 1 && errors[0].find(why) != std::string::npos;
    if (!saidWhy)
      std::fprintf(stderr, "%zu error records: %s\n", errors.size(),
                   errors.empty() ? "" : errors[0].c_str());
    return static_cast<int>(result == IO_ERROR_CLOSE_FAILED && saidWhy ? kCloseFailedAndSaidWhy
                                                                       : kOther);
  };
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, work);
  ASSERT_TRUE(counted.exited && counted.status == kWrittenWhole) << "the write without a failure";
  const auto write = std::find(counted.numbers.begin(), counted.numbers.end(), __NR_writev);
  const auto close = std::find(write, counted.numbers.end(), __NR_close);
  ASSERT_NE(counted.numbers.end(), close);
  unlink(path.c_str());

  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<size_t>(close - counted.numbers.begin()), [](long) { return EIO; }, work);
  EXPECT_EQ(__NR_close, run.stoppedAt);
  EXPECT_TRUE(run.exited && run.status == kCloseFailedAndSaidWhy) << run.status;
}

// A device node that fails every write (as /dev/full does), made in a tmpfs of a private mount
// namespace: the write fails with ENOSPC and the node stays, the same device. Each step's
// failure is the child's answer.
TEST(FailedBmpWrite, LeavesADeviceNodeAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "a device node in a mount namespace needs root";
  TempDir dir;
  const std::string mountPoint = dir / "devices";
  ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
  enum Step { kNodeKept, kNoNamespace, kNoTmpfs, kNoNode, kNotFailed, kNodeChanged };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      _exit(kNoNamespace);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) _exit(kNoTmpfs);
    const std::string node = mountPoint + "/full.bmp";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) _exit(kNoNode);
    if (WriteInChild(node) != kWriteFailed) _exit(kNotFailed);
    struct stat status {};
    const bool same = lstat(node.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
                      status.st_rdev == makedev(1, 7);
    _exit(same ? kNodeKept : kNodeChanged);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(kNodeKept, WEXITSTATUS(status))
      << "1: no mount namespace, 2: no tmpfs, 3: no node, 4: the write did not fail, "
         "5: the node is gone or changed";
}

}  // namespace
