#pragma once

#include <string>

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

// A small ext4 file system of `size` (a size as truncate takes it) made with mkfs.ext4
// `options` in the image file `image` and loop-mounted on `mountPoint`, which is made, for the
// life of the object (root only; mkfs.ext4, truncate and mount from the system).
class LoopMountedExt4 {
 public:
  LoopMountedExt4(const std::string& image, const std::string& size, const std::string& options,
                  std::string mountPoint);
  ~LoopMountedExt4();
  LoopMountedExt4(const LoopMountedExt4&) = delete;
  LoopMountedExt4& operator=(const LoopMountedExt4&) = delete;

  // False when the image could not be made or mounted.
  bool mounted() const { return mounted_; }
  const std::string& path() const { return mountPoint_; }

 private:
  std::string mountPoint_;
  bool mounted_ = false;
};

}  // namespace vexa_test
