// Saves and loads of one file on several threads (ThreadSanitizer build too): a file with a
// second name, which saves write in place under a lock, also where the application holds a lockf
// lock on it; and a save from a thread that outlives the main one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SaveSupport.h"
#include "filesave/FileSave.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/SavesBesideLoads.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"

namespace {

using grabmono_config_test::kIdentity;

// Texts of two lengths: the long one spans several memory pages and carries a key beyond the
// short one's end, so a file made of the short text and the long text's tail, or of a part of
// either, as a read beside a write may see it, tells itself apart.
grabmono::ConfigSectionWriter TextOfKind(std::int32_t kind) {
  return [kind](grabmono::Fg_ConfigFileParser& parser) {
    parser.writePortSection(0);
    parser.writeConfigFileIntKey("FG_KIND", kind);
    if (kind == 2) {
      for (int line = 0; line < 16; ++line) {
        parser.writeConfigFile(("FG_PAD" + std::to_string(line)).c_str(),
                               std::string(900, 'p').c_str());
      }
      parser.writeConfigFileIntKey("FG_LONG_ONLY", 1);
    }
    parser.writeConfigFileIntKey("FG_END", kind);
  };
}

// True when the file read holds one whole text of TextOfKind.
bool ReadsOneWholeText(grabmono::Fg_ConfigFileParser& parser) {
  std::int32_t kind = 0;
  std::int32_t end = 0;
  std::int32_t longOnly = 0;
  const bool hasLongOnly = parser.parseIntKey(0, "FG_LONG_ONLY", longOnly) == 0;
  return parser.parseIntKey(0, "FG_KIND", kind) == 0 && parser.parseIntKey(0, "FG_END", end) == 0 &&
         kind == end && (kind == 1 || kind == 2) && hasLongOnly == (kind == 2);
}

// Two threads save texts of different lengths into a file with a second name (so both write in
// place) while a third loads it over and over: the saves' lock keeps each text whole, so every
// save and every load answers 0, every load reads one whole text and the file ends as one.
TEST(ConfigFileThreads, TwoSavesInPlaceAndALoadEachSeeOneWholeText) {
  const vexa_test::TemporaryFolder folder("grabmono-config-in-place");
  const std::string path = folder / "x.mcf";
  ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(1)).result);
  ASSERT_EQ(0, link(path.c_str(), (folder / "second.mcf").c_str()));

  const vexa_test::SavesBesideLoads counts = vexa_test::RunTwoSaversBesideALoader(
      150,
      [&](int saver) {
        return grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(saver + 1)).result == 0;
      },
      [&] {
        return grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result == 0;
      });
  EXPECT_EQ(0, counts.failedSaves);
  EXPECT_EQ(0, counts.failedLoads) << "of " << counts.loads << " loads";
  EXPECT_EQ(0, grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result);
  struct stat one {};
  struct stat two {};
  ASSERT_EQ(0, stat(path.c_str(), &one));
  ASSERT_EQ(0, stat((folder / "second.mcf").c_str(), &two));
  EXPECT_EQ(one.st_ino, two.st_ino) << "written in place";
  EXPECT_EQ((std::vector<std::string>{"second.mcf", "x.mcf"}),
            vexa_test::FolderEntries(folder.Path()));
}

// Two threads save a file with one name 1000 times each (each save replaces it), texts of two
// lengths made beforehand, with nothing between two saves, while the main thread loads it over and
// over, on tmpfs: each load answers 0 with one whole text, none gives up on saves that keep
// replacing the file.
TEST(ConfigFileThreads, ALoadBesideBusySaversOfTheSameFileReadsOneOfTheirTexts) {
  const vexa_test::TmpfsFolder folder("grabmono-config-busy-saver");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/x.mcf";
  std::string texts[2];
  for (std::int32_t kind = 1; kind <= 2; ++kind) {
    ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(kind)).result);
    texts[kind - 1] = vexa_test::ReadTextFile(path);
  }
  std::atomic<int> saving{2};
  std::atomic<int> failedSaves{0};
  const auto saves = [&](const std::string& text) {
    for (int round = 0; round < 1000; ++round) {
      if (!filesave::SaveFileText(path.c_str(), text, {'\n', 1 << 20}).saved) ++failedSaves;
    }
    --saving;
  };
  std::thread saver(saves, texts[0]);
  std::thread other(saves, texts[1]);
  int loads = 0;
  int failedLoads = 0;
  while (saving > 0) {
    ++loads;
    if (grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result != 0) {
      ++failedLoads;
    }
  }
  saver.join();
  other.join();
  EXPECT_EQ(0, failedSaves.load());
  EXPECT_EQ(0, failedLoads) << "of " << loads << " loads";
}

// Runs `work(0)`, `work(1)` and `work(2)` on three threads released together; each answers
// whether it did what it should.
bool RunTogether(const std::function<bool(int)>& work) {
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < 3; ++index) {
    threads.emplace_back([&, index] {
      ++ready;
      while (ready.load() < 3) std::this_thread::yield();
      if (!work(index)) ++failed;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return failed == 0;
}

// The application holds a lockf lock on its file, which has a second name (so saves write it in
// place), taken anew before each round (any close of the file in the process drops it). Its own
// lock is no one else's, so a save or load that meets it goes on without the file's lock. Two
// threads then save texts of two lengths while a third loads, 300 rounds: saves and loads of one
// file in this process still take turns, so each answers 0, each load reads one whole text, and
// so does a load after each round.
TEST(ConfigFileThreads, SavesAndLoadsPastTheCallersOwnLockTakeTurns) {
  const vexa_test::TemporaryFolder folder("grabmono-config-own-lock");
  const std::string path = folder / "x.mcf";
  ASSERT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(1)).result);
  ASSERT_EQ(0, link(path.c_str(), (folder / "second.mcf").c_str()));
  const int own = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_LE(0, own);
  const auto load = [&] {
    return grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsOneWholeText).result == 0;
  };
  int failedRounds = 0;
  int mixedFiles = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(0, lockf(own, F_TLOCK, 0));
    if (!RunTogether([&](int index) {
          return index == 2
                     ? load()
                     : grabmono::saveConfigFile(path.c_str(), kIdentity, TextOfKind(index + 1))
                               .result == 0;
        })) {
      ++failedRounds;
    }
    if (!load()) ++mixedFiles;
  }
  ::close(own);
  EXPECT_EQ(0, failedRounds) << "rounds of " << kRounds << " with a save or load that failed";
  EXPECT_EQ(0, mixedFiles) << "rounds of " << kRounds << " that left no whole text";
  struct stat one {};
  struct stat two {};
  ASSERT_EQ(0, stat(path.c_str(), &one));
  ASSERT_EQ(0, stat((folder / "second.mcf").c_str(), &two));
  EXPECT_EQ(one.st_ino, two.st_ino) << "written in place";
}

// Waits, for at most ten seconds, until the process's main thread has ended (a zombie).
bool MainThreadEnded() {
  const std::string status =
      "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) + "/stat";
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::ifstream file(status);
    std::string line;
    std::getline(file, line);
    const std::size_t end = line.rfind(") ");
    if (end == std::string::npos || line.compare(end + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A save from a thread after the main thread has ended: the paths of the save's
// own descriptors still resolve, so an existing file is replaced by rename (a new inode) and a
// new path is made, as from the main thread.
TEST(ConfigFileThreads, ASaveFromAThreadAfterTheMainThreadEndedRenames) {
  const vexa_test::TemporaryFolder folder("grabmono-config-late-thread");
  const std::string existing = folder / "existing.mcf";
  const std::string fresh = folder / "fresh.mcf";
  vexa_test::WriteTextFile(existing, "earlier\r\n");
  struct stat before {};
  ASSERT_EQ(0, stat(existing.c_str(), &before));
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    std::thread([&] {
      if (!MainThreadEnded()) _exit(3);
      struct stat after {};
      const bool saved =
          grabmono::saveConfigFile(existing.c_str(), kIdentity, TextOfKind(1)).result == 0 &&
          grabmono::saveConfigFile(fresh.c_str(), kIdentity, TextOfKind(2)).result == 0 &&
          stat(existing.c_str(), &after) == 0 && after.st_ino != before.st_ino;
      _exit(saved ? 0 : 1);
    }).detach();
    // The main thread ends as pthread_exit ends it, without unwinding the test's frames.
    syscall(SYS_exit, 0);
    return 2;
  });
  EXPECT_EQ(0, child.Wait());
  EXPECT_EQ(0, grabmono::loadConfigFile(existing.c_str(), "Grabmono", ReadsOneWholeText).result);
  EXPECT_EQ(0, grabmono::loadConfigFile(fresh.c_str(), "Grabmono", ReadsOneWholeText).result);
  EXPECT_EQ((std::vector<std::string>{"existing.mcf", "fresh.mcf"}),
            vexa_test::FolderEntries(folder.Path()));
}

}  // namespace
