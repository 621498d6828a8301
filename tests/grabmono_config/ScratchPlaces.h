// Folders for a test on the file systems it runs on: tmpfs, and small loop-mounted images.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"

namespace grabmono_config_test {

// Folders on the file systems a test runs on, for the life of the object: one on tmpfs, and as
// root one on a small loop-mounted image of each file system named (mkfs.<name> -q -F -b 1024 of
// 8 MB; btrfs: mkfs.btrfs -q -f of the 128 MB it asks for). What could not be had is told in
// `skipped`.
class ScratchPlaces {
 public:
  struct Place {
    std::string system;
    std::string folder;
  };

  ScratchPlaces(const std::string& prefix, const std::vector<std::string>& imageSystems)
      : tmpfs_(prefix), images_(prefix) {
    if (!tmpfs_.path().empty()) {
      places_.push_back({"tmpfs", tmpfs_.path()});
    } else {
      skipped += " tmpfs (no /dev/shm)";
    }
    for (const std::string& system : imageSystems) {
      if (geteuid() != 0) {
        skipped += " " + system + " (loop-mounted images need root)";
        continue;
      }
      const bool btrfs = system == "btrfs";
      mounted_.push_back(std::make_unique<vexa_test::LoopMountedImage>(
          images_ / (system + ".img"), btrfs ? "128M" : "8M",
          btrfs ? "/usr/sbin/mkfs.btrfs -q -f" : "/usr/sbin/mkfs." + system + " -q -F -b 1024",
          images_ / system));
      if (mounted_.back()->mounted()) {
        places_.push_back({system, mounted_.back()->path()});
      } else {
        skipped += " " + system + " (not loop-mounted)";
      }
    }
  }

  const std::vector<Place>& places() const { return places_; }

  std::string skipped;

 private:
  vexa_test::TmpfsFolder tmpfs_;
  vexa_test::TemporaryFolder images_;
  std::vector<std::unique_ptr<vexa_test::LoopMountedImage>> mounted_;
  std::vector<Place> places_;
};

}  // namespace grabmono_config_test
