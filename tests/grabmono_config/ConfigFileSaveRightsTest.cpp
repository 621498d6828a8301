// What a save's new file carries when the target changes under it, and the name it has while it
// is written: root gives a user's file to another group or owner and narrows its mode while
// the user's save waits at any of its system calls (a seccomp filter hands each call to the
// test), and the file is never left more open than root left it; an owner that the saver's user
// namespace does not map, given in the last moment, is kept; the hidden name of a new file stays
// short and whole UTF-8 for a target name of 255 bytes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "SaveSupport.h"
#include "filesave/SaveSteps.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/SystemCallStepper.h"
#include "vexa_test/UserNamespace.h"

namespace {

using grabmono_config_test::SaveShortText;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr const char* kEarlier = "earlier\r\n";

// Drops every right of root for nobody's (in a child process).
bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// What a save writes, as a save of a new path leaves it.
std::string SavedText() {
  const vexa_test::TemporaryFolder folder("grabmono-save-rights-text");
  EXPECT_EQ(0, SaveShortText(folder / "x.mcf"));
  return vexa_test::ReadTextFile(folder / "x.mcf");
}

// Nobody saves its own 0644 file in its own folder while root, at call k of the save, gives the
// file (whichever file the name gives then) to root's group, or to root, and makes it 0640: for
// every k, the name ends with the old text or the new one (the new one where the save answered
// 0), no other name is left, and the file is no more open than root left it: others have no
// rights, and group rights only the read right root left, and only for root's group. Where the
// rename comes after root's change and the group could not be kept, group rights are gone.
// Where nobody keeps the file, a change the save sees before its rename makes it start again
// and write in place, as a plain write would: only a change at the rename itself answers -5001.
TEST(ConfigFileSaveRights, AGroupOrOwnerChangedInTheLastMomentLeavesTheFileNoMoreOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (another user's save, chown and chgrp)";
  const std::string text = SavedText();
  const struct {
    const char* what;
    uid_t owner;  // -1: kept
  } changes[] = {{"chgrp 0; chmod 640", static_cast<uid_t>(-1)}, {"chown 0:0; chmod 640", 0}};
  const long renames[] = {SYS_rename, SYS_renameat, SYS_renameat2};
  for (const auto& change : changes) {
    std::size_t calls = 0;
    for (std::size_t at = 0;; ++at) {
      const vexa_test::TemporaryFolder root("grabmono-save-rights");
      ASSERT_EQ(0, chmod(root.Path().c_str(), 0755));
      const std::string folder = root / "d";
      vexa_test::MakeDirectories(folder);
      ASSERT_EQ(0, chown(folder.c_str(), kNobody, kNogroup));
      const std::string path = folder + "/x.mcf";
      vexa_test::WriteTextFile(path, kEarlier);
      ASSERT_EQ(0, chown(path.c_str(), kNobody, kNogroup));
      ASSERT_EQ(0, chmod(path.c_str(), 0644));
      bool changed = false;
      const vexa_test::SteppedRun run = vexa_test::StopAtCall(
          at,
          [&](long) {
            changed = chown(path.c_str(), change.owner, 0) == 0 && chmod(path.c_str(), 0640) == 0;
            return 0;
          },
          [&] {
            if (!BecomeNobody()) return 3;
            const std::int32_t result = SaveShortText(path);
            return result == 0 ? 0 : result == -5001 ? 1 : 2;
          });
      SCOPED_TRACE(std::string(change.what) + " at call " + std::to_string(at) + " (" +
                   std::to_string(run.stoppedAt) + ")");
      ASSERT_TRUE(run.exited);
      ASSERT_GE(1, run.status);
      if (run.status != 0 && change.owner != 0) {
        EXPECT_NE(std::end(renames),
                  std::find(std::begin(renames), std::end(renames), run.stoppedAt));
      }
      const std::string now = vexa_test::ReadTextFile(path);
      if (run.status == 0) {
        EXPECT_EQ(text, now);
      } else {
        EXPECT_TRUE(now == kEarlier || now == text) << "left: " << now;
      }
      EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder));
      struct stat status {};
      ASSERT_EQ(0, stat(path.c_str(), &status));
      if (changed) {
        EXPECT_EQ(0u, status.st_mode & 07007) << std::oct << status.st_mode;
        const mode_t groupRights = status.st_gid == 0 ? 070 & ~040 : 070;
        EXPECT_EQ(0u, status.st_mode & groupRights) << std::oct << status.st_mode;
      }
      if (run.stoppedAt < 0) {
        calls = run.calls;
        break;
      }
    }
    EXPECT_LT(10u, calls) << change.what;
  }
}

// Inside a user namespace that maps root and maps the overflow id to host user 1234 (a rootless
// container's map), root saves its own 0644 file, which a rename replaces. Once the new file has
// root's owner and group and holds the text, root outside the namespace gives the file to user
// 4321, whom the namespace does not map (it shows as the overflow id), and makes it 0666. The new
// file is never given that id, which would name host user 1234: the save starts again and
// writes in place, and the file ends as a plain write leaves it, 4321's with the new text.
TEST(ConfigFileSaveRights, AnOwnerTheNamespaceDoesNotMapGivenInTheLastMomentIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a user namespace's maps, chown)";
  constexpr uid_t kUnmapped = 4321;
  const std::string text = SavedText();
  const vexa_test::TemporaryFolder folder("grabmono-save-rights-unmapped");
  const std::string path = folder / "x.mcf";
  vexa_test::WriteTextFile(path, kEarlier);
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  const std::string map = "0 0 1\n65534 1234 1\n";
  const int status = vexa_test::RunInUserNamespace(
      map, map,
      [&](const vexa_test::OutsideCall& giveAway) {
        bool given = false;
        filesave::SetSaveStepHook([&](filesave::SaveStep step) {
          if (step == filesave::SaveStep::kNewFileWritten && !given) given = giveAway();
        });
        const std::int32_t result = SaveShortText(path);
        if (!given) return 3;
        return result == 0 ? 0 : result == -5001 ? 1 : 2;
      },
      [&] {
        EXPECT_EQ(0, chown(path.c_str(), kUnmapped, kUnmapped));
        EXPECT_EQ(0, chmod(path.c_str(), 0666));
      });
  if (status == vexa_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
  EXPECT_EQ(0, status) << "1: -5001, 3: the save made no new file";
  EXPECT_EQ(text, vexa_test::ReadTextFile(path));
  struct stat saved {};
  ASSERT_EQ(0, stat(path.c_str(), &saved));
  EXPECT_EQ(kUnmapped, saved.st_uid);
  EXPECT_EQ(kUnmapped, saved.st_gid);
  EXPECT_EQ(0666u, saved.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder.Path()));
}

// A target name of 255 bytes, in UTF-8 whose two-byte letters straddle where the hidden name
// cuts the target's name: the new file's hidden name, seen just before the rename, is short and
// whole UTF-8, and the file saves twice (made, then replaced).
TEST(ConfigFileSaveRights, ATargetNameOf255BytesSavesAgain) {
  const vexa_test::TemporaryFolder folder("grabmono-save-long-name");
  std::string name = "a";
  while (name.size() + 2 + 4 <= 255) name += "\xc3\xa4";  // a-umlaut
  name += std::string(255 - 4 - name.size(), 'b') + ".mcf";
  ASSERT_EQ(255u, name.size());
  const std::string path = folder / name;
  std::vector<std::string> seen;
  filesave::SetSaveStepHook([&](filesave::SaveStep step) {
    if (step == filesave::SaveStep::kNewFileNamed) seen = vexa_test::FolderEntries(folder.Path());
  });
  EXPECT_EQ(0, SaveShortText(path));
  struct stat first {};
  ASSERT_EQ(0, stat(path.c_str(), &first));
  EXPECT_EQ(0, SaveShortText(path));
  filesave::SetSaveStepHook(nullptr);
  struct stat second {};
  ASSERT_EQ(0, stat(path.c_str(), &second));
  EXPECT_NE(first.st_ino, second.st_ino) << "replaced by a rename";
  EXPECT_EQ(std::vector<std::string>{name}, vexa_test::FolderEntries(folder.Path()));
  ASSERT_EQ(2u, seen.size());
  const std::string hidden = seen[0] == name ? seen[1] : seen[0];
  EXPECT_GE(55u, hidden.size()) << hidden;
  EXPECT_EQ(0u, hidden.rfind(".a\xc3\xa4", 0)) << hidden;
  // Whole UTF-8: no lead byte without its continuation byte.
  for (std::size_t at = 0; at < hidden.size(); ++at) {
    if ((static_cast<unsigned char>(hidden[at]) & 0xe0) == 0xc0) {
      ASSERT_LT(at + 1, hidden.size());
      EXPECT_EQ(0x80, static_cast<unsigned char>(hidden[at + 1]) & 0xc0) << hidden;
    }
  }
}

}  // namespace
