// Saves in place (the file has a second name) killed at each of their system calls in turn: a
// seccomp filter hands every call to the test, which kills the saving process while the call
// waits. Texts shorter and longer than the old one, on tmpfs, ext4 and ext2 (which has no
// fallocate: room is reserved by writing). Whatever moment the kill ends the save at, the next
// load answers 0 with the old values or the new ones: between its system calls a save in place
// leaves nothing that loads as neither. On btrfs, where a save in place writes as a plain write
// does, a killed save leaves what a killed plain write leaves, never a mix of the two texts.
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
using grabmono_config_test::TextOf;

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
  const ScratchPlaces scratch("grabmono-in-place-kills", {"ext4", "ext2"});
  for (const ScratchPlaces::Place& place : scratch.places()) {
    for (const Lengths& lengths : kLengths) {
      SCOPED_TRACE(place.system);
      KillEveryCall(place.folder, lengths);
    }
  }
  if (!scratch.skipped.empty()) std::printf("not run on:%s\n", scratch.skipped.c_str());
}

// On btrfs a save in place writes in a plain write's order (an overwrite there takes new room):
// killed at any of its calls, it leaves what a killed plain write leaves, the old text, the new
// one, or, once the file was emptied, the new text's start (none of it included); never the new
// text over the old one.
TEST(ConfigFileInPlaceKills, AKilledSaveOnACopyOnWriteDiskLeavesWhatAKilledPlainWriteLeaves) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a loop-mounted btrfs image)";
  const vexa_test::TemporaryFolder folder("grabmono-in-place-kills-cow");
  const vexa_test::LoopMountedBtrfs image(folder / "btrfs.img", "128M", folder / "btrfs");
  if (!image.mounted()) GTEST_SKIP() << "a btrfs image cannot be loop-mounted here";
  for (const Lengths& lengths : kLengths) {
    const std::string newText = TextOf(lengths.newLines, 'n');
    for (std::size_t at = 0;; ++at) {
      const SavedFile file(image.path() + "/case", lengths.oldLines, true);
      const vexa_test::SteppedRun run = vexa_test::StopAtCall(
          at, [](long) { return vexa_test::kKillAtCall; },
          [&] { return SaveInChild(file.path(), lengths.newLines, 'n'); });
      SCOPED_TRACE(std::string(lengths.what) + ", killed at call " + std::to_string(at) + " (" +
                   std::to_string(run.stoppedAt) + ")");
      const std::string now = vexa_test::ReadTextFile(file.path());
      EXPECT_TRUE(now == file.text || newText.compare(0, now.size(), now) == 0)
          << now.size() << " bytes that are neither the old text nor the new text's start";
      EXPECT_EQ(file.names, vexa_test::FolderEntries(file.folder));
      if (run.stoppedAt < 0) {
        EXPECT_TRUE(run.exited && run.status == 0 && now == newText) << "the save ran to its end";
        break;
      }
      EXPECT_FALSE(run.exited);
    }
  }
}

}  // namespace
