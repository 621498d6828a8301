// Saves with each allocation failing in turn (the program's operator new is replaced): over a file
// with one name and over one with a second name, and of a new file that the save makes under its
// name and writes in place because it can neither make an unnamed file nor read the folder (no
// /proc, in a mount namespace of its own, as nobody in a folder it may write but not read: root
// only). Memory that runs out throws std::bad_alloc out of the save: the earlier file is then
// left byte for byte, and where no file was, none is; a save that answers 0 leaves the new text
// whole.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>

#include "SaveSupport.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using grabmono_config_test::SaveShortText;

constexpr const char* kEarlier = "[Kamerasektion]\r\n\r\nConfigFileVersion=2.0;\r\n";
constexpr uid_t kNobody = 65534;

// The text the save writes, as a save of a new path leaves it.
std::string ShortText() {
  const vexa_test::TemporaryFolder folder("grabmono-allocation-text");
  EXPECT_EQ(0, SaveShortText(folder / "x.mcf"));
  return vexa_test::ReadTextFile(folder / "x.mcf");
}

// Saves the short text at `path` with each allocation of the calling thread failing in turn,
// until the save makes no more: the number of saves that left something else than the rule above
// (the earlier text, `earlier`, or no file where it is null; the new text after 0). After each
// save the path is given back what it held.
int SavesThatBreakTheRule(const std::string& path, const char* earlier, const std::string& text) {
  int broken = 0;
  for (long index = 0;; ++index) {
    alloc_test::FailAllocation(index);
    std::int32_t result = -1;
    try {
      result = SaveShortText(path);
    } catch (const std::bad_alloc&) {
    }
    const bool reached = alloc_test::StopFailing();
    const bool exists = access(path.c_str(), F_OK) == 0;
    const std::string now = exists ? vexa_test::ReadTextFile(path) : std::string();
    if (result == 0) {
      broken += now == text ? 0 : 1;
    } else {
      broken += (earlier == nullptr ? !exists : exists && now == earlier) ? 0 : 1;
    }
    if (!reached) return broken + (result == 0 ? 0 : 1);
    if (earlier == nullptr) {
      unlink(path.c_str());
    } else {
      vexa_test::WriteTextFile(path, earlier);
    }
  }
}

TEST(ConfigFileAllocation, EachFailedAllocationLeavesTheEarlierFile) {
  const std::string text = ShortText();
  const vexa_test::TemporaryFolder folder("grabmono-allocation");
  const std::string single = folder / "single.mcf";
  const std::string linked = folder / "linked.mcf";
  vexa_test::WriteTextFile(single, kEarlier);
  vexa_test::WriteTextFile(linked, kEarlier);
  ASSERT_EQ(0, link(linked.c_str(), (folder / "second.mcf").c_str()));
  EXPECT_EQ(0, SavesThatBreakTheRule(single, kEarlier, text));
  EXPECT_EQ(0, SavesThatBreakTheRule(linked, kEarlier, text));
  EXPECT_EQ(0, SavesThatBreakTheRule(folder / "new.mcf", nullptr, text));
}

TEST(ConfigFileAllocation, ANewFileMadeUnderItsNameIsRemovedWhenMemoryRunsOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a mount namespace, and nobody's folder)";
  const std::string text = ShortText();
  const vexa_test::TemporaryFolder folder("grabmono-allocation-unread");
  ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
  const std::string unread = folder / "unread";
  vexa_test::MakeDirectories(unread);
  ASSERT_EQ(0, chown(unread.c_str(), kNobody, kNobody));
  ASSERT_EQ(0, chmod(unread.c_str(), 0333));
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) -> int {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || setgid(kNobody) != 0 ||
        setuid(kNobody) != 0) {
      return 100;
    }
    return SavesThatBreakTheRule(unread + "/x.mcf", nullptr, text);
  });
  EXPECT_EQ(0, child.Wait());
}

}  // namespace
