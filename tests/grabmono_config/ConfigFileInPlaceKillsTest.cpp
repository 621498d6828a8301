// Saves in place (the file has a second name) killed at each of their system calls in turn: a
// seccomp filter hands every call to the test, which kills the saving process while the call
// waits. Texts shorter and longer than the old one, on tmpfs, ext4, ext2 (which has no
// fallocate: room is reserved by writing) and btrfs (copy-on-write: the overwrite takes new
// room). Whatever moment the kill ends the save at, the next load answers 0 with the old values
// or the new ones: between its system calls a save in place leaves nothing that loads as
// neither, never an empty file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "InPlaceSupport.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/SystemCallStepper.h"

namespace {

using grabmono_config_test::kLengths;
using grabmono_config_test::Lengths;
using grabmono_config_test::PaddedValues;
using grabmono_config_test::ReadPaddedValues;
using grabmono_config_test::SavedFile;
using grabmono_config_test::SaveInChild;
using grabmono_config_test::ScratchPlaces;

// What a load of the file answers, and the values it read.
std::int32_t LoadValues(const std::string& path, PaddedValues& read) {
  return grabmono::loadConfigFile(
             path.c_str(), "Grabmono",
             [&](grabmono::Fg_ConfigFileParser& p) { return ReadPaddedValues(p, read); })
      .result;
}

// Kills a save of `lengths.newLines` lines over a file of `lengths.oldLines` lines, in `base`,
// at each of its system calls in turn.
void KillEveryCall(const std::string& base, const Lengths& lengths) {
  for (std::size_t at = 0;; ++at) {
    const SavedFile file(base + "/case", lengths.oldLines, true);
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at, [](long) { return vexa_test::kKillAtCall; },
        [&] { return SaveInChild(file.path(), lengths.newLines, 'n'); });
    SCOPED_TRACE(std::string(lengths.what) + ", killed at call " + std::to_string(at) + " (" +
                 std::to_string(run.stoppedAt) + ")");
    PaddedValues read;
    EXPECT_EQ(0, LoadValues(file.path(), read));
    const bool old = read.lines == lengths.oldLines && read.pad == 'o';
    const bool fresh = read.lines == lengths.newLines && read.pad == 'n';
    EXPECT_TRUE(old || fresh) << read.lines << " lines of '" << read.pad << "'";
    EXPECT_EQ(file.names, vexa_test::FolderEntries(file.folder));
    if (run.stoppedAt < 0) {
      EXPECT_TRUE(run.exited && run.status == 0 && fresh) << "the save ran to its end";
      // The look at the path, the open, the lock, the reading of the old text, the
      // reservation, the write, the cut and the flush, at least.
      EXPECT_LT(8u, run.calls);
      return;
    }
    EXPECT_FALSE(run.exited);
  }
}

TEST(ConfigFileInPlaceKills, AKilledSaveLeavesTheOldValuesOrTheNewOnes) {
  const ScratchPlaces scratch("grabmono-in-place-kills", {"ext4", "ext2", "btrfs"});
  for (const ScratchPlaces::Place& place : scratch.places()) {
    for (const Lengths& lengths : kLengths) {
      SCOPED_TRACE(place.system);
      KillEveryCall(place.folder, lengths);
    }
  }
  if (!scratch.skipped.empty()) std::printf("not run on:%s\n", scratch.skipped.c_str());
}

}  // namespace
