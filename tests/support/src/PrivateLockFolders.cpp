/*
 * Gives a test process its own view of the shared lock and scratch folders: it leaves the host's
 * mount namespace and mounts fresh tmpfs on /run, /var/tmp and /dev/shm, with an empty sticky,
 * world-writable /run/lock. MakeRootLockFiles then makes lock files with the test's names in the
 * root lock folder. Each step answers an empty string on success, or a text naming the failed step
 * and errno.
 */
#include "vexa_test/PrivateLockFolders.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vexa_test/TestNames.h"

namespace vexa_test {
namespace {

std::string Failed(const std::string& step) {
  // Reads errno at once, so it must be called right after the failing call.
  return step + ": " + std::strerror(errno);
}

}  // namespace

std::string RootLockFolder() {
  return VEXA_ROOT_LOCK_FOLDER;
}

std::string EnterPrivateLockFolders() {
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare");
  // Without making every mount private first, the tmpfs mounts below would propagate to the host's
  // shared mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("private /");
  if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=8m") != 0) {
    return Failed("tmpfs on /run");
  }
  // mkdir applies the umask, so chmod sets mode 1777 afterwards.
  if (mkdir("/run/lock", 0755) != 0 || chmod("/run/lock", 01777) != 0) return Failed("/run/lock");
  for (const char* folder : {"/var/tmp", "/dev/shm"}) {
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=8m") != 0) {
      return Failed(std::string("tmpfs on ") + folder);
    }
  }
  return "";
}

std::string MakeRootLockFiles(const std::vector<std::string>& names) {
  const std::string folder = RootLockFolder();
  if ((mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) || chmod(folder.c_str(), 0755) != 0) {
    return Failed(folder);
  }
  for (const std::string& name : names) {
    const std::string path = folder + "/" + ScratchName(name);
    // Names ending in ".value" with at least one character before it get mode 0666, the others
    // 0444; "a.value" gives 0666, ".value" alone 0444.
    const bool value = name.size() > 6 && name.compare(name.size() - 6, 6, ".value") == 0;
    const mode_t mode = value ? 0666 : 0444;
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return Failed(path);
    close(fd);
    // chmod follows open because the create mode is reduced by the umask and an existing file
    // keeps its old mode.
    if (chmod(path.c_str(), mode) != 0) return Failed(path);
  }
  return "";
}

}  // namespace vexa_test
