#include "vexa_test/ScratchSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "vexa_test/InstallTree.h"

namespace vexa_test {
namespace {

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

}  // namespace

KernelSetting::KernelSetting(std::string path, const std::string& value) : path_(std::move(path)) {
  before_ = ReadTextFile(path_);
  applied_ = !before_.empty() && write(value) && ReadTextFile(path_) == value + "\n";
}

KernelSetting::~KernelSetting() {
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
  mounted_ = Run("/usr/bin/truncate -s " + size + " " + Quoted(image)) &&
             Run(makeFileSystem + " " + Quoted(image)) &&
             Run("/usr/bin/mount -o loop " + Quoted(image) + " " + Quoted(mountPoint_));
}

LoopMountedImage::~LoopMountedImage() {
  if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace vexa_test
