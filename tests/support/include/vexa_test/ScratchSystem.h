#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

namespace vexa_test {

// A kernel setting (a file under /proc/sys) set for the life of the object and put back
// afterwards (root only).
class KernelSetting {
 public:
  KernelSetting(std::string path, const std::string& value);
  ~KernelSetting();
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;

  // False when the setting could not be read or set (the object then changes nothing).
  bool applied() const { return applied_; }

 private:
  bool write(const std::string& value) const;

  std::string path_;
  std::string before_;
  bool applied_ = false;
};

// A small file system of `size` (a size as truncate takes it) made by `makeFileSystem` (a mkfs
// program with its options, given the image's path last) in the image file `image` and
// loop-mounted on `mountPoint`, which is made, for the life of the object (root only; the mkfs
// program, truncate and mount from the system).
class LoopMountedImage {
 public:
  LoopMountedImage(const std::string& image, const std::string& size,
                   const std::string& makeFileSystem, std::string mountPoint);
  ~LoopMountedImage();
  LoopMountedImage(const LoopMountedImage&) = delete;
  LoopMountedImage& operator=(const LoopMountedImage&) = delete;

  // False when the image could not be made or mounted.
  bool mounted() const { return mounted_; }
  const std::string& path() const { return mountPoint_; }

 private:
  std::string mountPoint_;
  bool mounted_ = false;
};

// A LoopMountedImage of ext4, made with mkfs.ext4 `options`.
class LoopMountedExt4 : public LoopMountedImage {
 public:
  LoopMountedExt4(const std::string& image, const std::string& size, const std::string& options,
                  std::string mountPoint)
      : LoopMountedImage(image, size, "/usr/sbin/mkfs.ext4 -q -F " + options,
                         std::move(mountPoint)) {}
};

// A LoopMountedImage of btrfs (mkfs.btrfs -q -f), at least 128M as mkfs.btrfs asks.
class LoopMountedBtrfs : public LoopMountedImage {
 public:
  LoopMountedBtrfs(const std::string& image, const std::string& size, std::string mountPoint)
      : LoopMountedImage(image, size, "/usr/sbin/mkfs.btrfs -q -f", std::move(mountPoint)) {}
};

// A folder on tmpfs, /dev/shm where that is tmpfs, removed with everything in it when the object
// ends.
class TmpfsFolder {
 public:
  explicit TmpfsFolder(const std::string& prefix);
  ~TmpfsFolder();
  TmpfsFolder(const TmpfsFolder&) = delete;
  TmpfsFolder& operator=(const TmpfsFolder&) = delete;

  // Empty where no tmpfs folder could be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder for disk images, made in the test's working folder (in the build) and reached at /mnt
// through a bind mount, for a test in a private mount namespace of its own (root only): mounts the
// test then makes on /tmp hide it nowhere, wherever the build lies (under /tmp too), and nothing
// the disks write lands on what the test mounts there. Removed with its images when the object
// ends (after the disks made in it).
class ImagesFolder {
 public:
  ImagesFolder();
  ~ImagesFolder();
  ImagesFolder(const ImagesFolder&) = delete;
  ImagesFolder& operator=(const ImagesFolder&) = delete;

  // False when the folder could not be made and reached.
  bool made() const { return !path_.empty(); }
  // The path of `name` in the folder; a path under /nonexistent where the folder is not made.
  std::string operator/(const std::string& name) const {
    return (made() ? path_ : std::string("/nonexistent")) + "/" + name;
  }

 private:
  std::string name_;  // in the working folder
  int working_ = -1;  // the working folder (O_PATH), to remove it once /tmp hides its path
  std::string path_;
};

// Fills the file system of `folder` (made) with empty files until no inode is left (on btrfs,
// until its metadata is full). True when it ended at ENOSPC.
bool UseAllInodes(const std::string& folder);

// Writes the open file `filler` until its file system has no block left, then flushes it. True
// when every write ended at ENOSPC.
bool UseAllBlocks(int filler);

// Flushes the file system that holds `path` (syncfs), so that what was removed there is
// committed and its room can be had again.
void SyncFileSystem(const std::string& path);

// True once the thread `tid` of this process sleeps where no signal wakes it (state D), as a
// write waits on a frozen file system; false when it does not within ten seconds.
bool SleepsUninterruptibly(pid_t tid);

}  // namespace vexa_test
