/*
 * Sets up parts of a system for tests: kernel settings restored afterwards, file system images
 * mounted through a loop device, a folder of images bind-mounted at /mnt, and scratch folders on
 * /dev/shm where it is tmpfs. Helpers fill a file system's inodes or blocks, sync it, and watch
 * whether a thread sleeps uninterruptibly. Each object records whether its set-up worked, and its
 * destructor undoes only that.
 */
#include "vexa_test/ScratchSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "vexa_test/InstallTree.h"
#include "vexa_test/TestNames.h"

namespace vexa_test {
namespace {

bool Run(const std::string& command) {
  // True only when the shell ran the command and it exited 0; its output is discarded.
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& path) {
  // Single quotes keep a path with spaces as one shell word.
  return "'" + path + "'";
}

}  // namespace

KernelSetting::KernelSetting(std::string path, const std::string& value) : path_(std::move(path)) {
  before_ = ReadTextFile(path_);
  // Applied only when the old value could be read, the write worked and reading back gives the
  // value with a trailing newline; writing "1" must read back "1\n".
  applied_ = !before_.empty() && write(value) && ReadTextFile(path_) == value + "\n";
}

KernelSetting::~KernelSetting() {
  // Writes back the text read before, trailing newline included.
  if (applied_) write(before_);
}

bool KernelSetting::write(const std::string& value) const {
  const int file = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  const bool written =
      file >= 0 && ::write(file, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  if (file >= 0) ::close(file);
  return written;
}

LoopMountedImage::LoopMountedImage(const std::string& image, const std::string& size,
                                   const std::string& makeFileSystem, std::string mountPoint)
    : mountPoint_(std::move(mountPoint)) {
  MakeDirectories(mountPoint_);
  // Each command runs only if the one before succeeded, and mounted_ decides whether the
  // destructor unmounts.
  mounted_ = Run("/usr/bin/truncate -s " + size + " " + Quoted(image)) &&
             Run(makeFileSystem + " " + Quoted(image)) &&
             Run("/usr/bin/mount -o loop " + Quoted(image) + " " + Quoted(mountPoint_));
}

LoopMountedImage::~LoopMountedImage() {
  // MNT_DETACH unmounts even while files on the mount are still open.
  if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
}

ImagesFolder::ImagesFolder() {
  constexpr char kReachedAt[] = "/mnt";
  // Made in the current working folder, whose descriptor is kept so the folder can be removed
  // later even if the working folder changes.
  char name[] = "disk-images-XXXXXX";
  if (mkdtemp(name) == nullptr) return;
  name_ = name;
  working_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The images are reached at /mnt through a bind mount of the new folder; when that fails, path_
  // stays empty.
  if (mount(name, kReachedAt, nullptr, MS_BIND, nullptr) == 0) path_ = kReachedAt;
}

ImagesFolder::~ImagesFolder() {
  std::error_code ignored;
  if (made()) {
    // Empties the folder through the mount first, since unlinkat with AT_REMOVEDIR removes only an
    // empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    umount2(path_.c_str(), MNT_DETACH);
  }
  if (working_ >= 0) {
    unlinkat(working_, name_.c_str(), AT_REMOVEDIR);
    ::close(working_);
  }
}

TmpfsFolder::TmpfsFolder(const std::string& prefix) {
  constexpr long kTmpfsMagic = 0x01021994;
  struct statfs shared {};
  // Only where /dev/shm is tmpfs; otherwise path_ stays empty and the destructor does nothing.
  if (statfs("/dev/shm", &shared) != 0 || shared.f_type != kTmpfsMagic) return;
  std::string pattern = "/dev/shm/" + ScratchName(prefix + "-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  EnterLiveScratchFolder(path_);
}

TmpfsFolder::~TmpfsFolder() {
  std::error_code ignored;
  if (path_.empty()) return;
  std::filesystem::remove_all(path_, ignored);
  LeaveLiveScratchFolder(path_);
}

bool UseAllInodes(const std::string& folder) {
  MakeDirectories(folder);
  // Creates empty files named 0, 1, 2, ... until one fails; true only when that failure is ENOSPC,
  // false for any other error or when a million files fit.
  for (int i = 0; i < 1000000; ++i) {
    const int file = ::open((folder + "/" + std::to_string(i)).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return errno == ENOSPC;
    ::close(file);
  }
  return false;
}

bool UseAllBlocks(int filler) {
  const std::string chunk(64 * 1024, 'f');
  bool full = true;
  // Writes 64 KiB chunks, then 1 KiB and then single bytes, each until it fails, so the last
  // partial space is filled too; full only when every size ended with ENOSPC.
  for (const std::size_t size : {chunk.size(), std::size_t{1024}, std::size_t{1}}) {
    while (::write(filler, chunk.data(), size) > 0) {
    }
    full = full && errno == ENOSPC;
  }
  fsync(filler);
  return full;
}

void SyncFileSystem(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  // syncfs flushes the whole file system the path is on, not only that file.
  syncfs(file);
  ::close(file);
}

bool SleepsUninterruptibly(pid_t tid) {
  // Looks only at threads of this process.
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  // Checks about once a millisecond, up to 10000 times, so it gives up after at least 10 s.
  for (int look = 0; look < 10000; ++look) {
    std::ifstream file(stat);
    std::string line;
    std::getline(file, line);
    // The state is the field after the last ") ", since the name in parentheses may hold ") "
    // itself; "42 (a) b) D 1" gives D.
    const std::size_t end = line.rfind(") ");
    if (end != std::string::npos && line.compare(end + 2, 1, "D") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace vexa_test
