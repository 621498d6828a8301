// Saves and loads of one applet object on several threads while other threads get and set its
// parameters (ThreadSanitizer build), debug saves of the file beside its saves and loads (also
// while another program keeps replacing the file), a save held by a lease on its file while the
// parameters change and another thread saves the file (through its own name or a second hard
// link), a save held by another program's lock while that program replaces the file, and the
// parameter calls beside a debug save that waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFileTestSupport.h"
#include "vexa_test/FileLease.h"
#include "vexa_test/SavesBesideLoads.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"

namespace applet_test {
namespace {

using Clock = std::chrono::steady_clock;

// FG_DEBUGSAVECONFIG, whose write grabcore hands back to the applet's save.
constexpr std::int32_t kDebugSaveConfig = 900013;

// Another program that holds a write lock of the whole file at `path` (an open-file-description
// lock) until the object ends.
class OthersWriteLock {
 public:
  explicit OthersWriteLock(const std::string& path)
      : holder_([path](vexa_test::ForkedChild::Channel& channel) {
          const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
          struct flock lock {};
          lock.l_type = F_WRLCK;
          lock.l_whence = SEEK_SET;
          if (file < 0 || fcntl(file, F_OFD_SETLK, &lock) != 0) return 1;
          channel.Ready();
          for (;;) pause();
        }) {
    EXPECT_TRUE(holder_.WaitReady(30000)) << "the lock was not taken";
  }
  ~OthersWriteLock() { holder_.Kill(); }

 private:
  vexa_test::ForkedChild holder_;
};

// Another program's replacement of the file at `path` by rename, with the text `text`.
void ReplaceByRename(const std::string& path, const std::string& text) {
  const std::string fresh = path + ".fresh";
  vexa_test::WriteTextFile(fresh, text);
  EXPECT_EQ(0, std::rename(fresh.c_str(), path.c_str()));
}

// A board whose applet holds settings of every kind, saved to one file.
class AppletConfigFileThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = Fg_Init("Grabmono", 0);
    ASSERT_NE(nullptr, record_) << Fg_getLastErrorNumber(nullptr);
    ApplyAll(record_, SavedSettings());
    ApplyAll(record_, SimulatorSettings(0));
    ASSERT_EQ(0, Fg_saveConfig(record_, saved_.c_str()));
  }
  void TearDown() override {
    if (record_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(record_));
    }
  }

  Fg_Struct* record_ = nullptr;
  vexa_test::TemporaryFolder folder_{"grabmono-config-threads"};
  const std::string saved_ = folder_ / "saved.mcf";
};

TEST_F(AppletConfigFileThreads, SavesAndLoadsRunBesideGetsAndSets) {
  Fg_Struct* const record = record_;

  constexpr int kRounds = 20;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int saver = 0; saver < 2; ++saver) {
    threads.emplace_back([&, saver] {
      const std::string own = folder_ / ("thread" + std::to_string(saver) + ".mcf");
      for (int round = 0; round < kRounds; ++round) {
        if (Fg_saveConfig(record, own.c_str()) != 0) ++unexpected;
        if (Fg_loadConfig(record, saved_.c_str()) != 0) ++unexpected;
      }
    });
  }
  for (int setter = 0; setter < 2; ++setter) {
    threads.emplace_back([&, setter] {
      for (int round = 0; round < kRounds * 5; ++round) {
        std::uint32_t pattern = 1 + static_cast<std::uint32_t>(round + setter) % 3;
        if (Fg_setParameterWithType(record, 200326, &pattern, 0, 2) != 0) ++unexpected;
        std::uint32_t timeout = 1000 + static_cast<std::uint32_t>(round);
        if (Fg_setParameterWithType(record, 600, &timeout, 0, 2) != 0) ++unexpected;
        std::uint32_t width = 0;
        if (Fg_getParameterWithType(record, 100, &width, 0, 2) != 0 || width != 2048) {
          ++unexpected;
        }
        double rate = 0;
        if (Fg_getParameterWithType(record, 200352, &rate, 0, 5) != 0) ++unexpected;
        // The trigger system: its input polarity, a pulse width and the generator's rate.
        std::uint32_t polarity = static_cast<std::uint32_t>(round + setter) % 2;
        if (Fg_setParameterWithType(record, 8116, &polarity, 0, 2) != 0) ++unexpected;
        double pulseWidth = 4.0 + (round + setter) % 3;
        if (Fg_setParameterWithType(record, 300223, &pulseWidth, 0, 5) != 0) ++unexpected;
        double triggerRate = 0;
        if (Fg_getParameterWithType(record, 90, &triggerRate, 0, 5) != 0) ++unexpected;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, unexpected.load());
}

// Two threads save one file while a third loads it over and over: a save replaces the file
// whole or starts again where the other save replaced it first, so every load reads one whole
// text and every save and load answers 0.
TEST_F(AppletConfigFileThreads, TwoSavesOfOneFileAndItsLoadAllSucceed) {
  Fg_Struct* const record = record_;
  const std::string& saved = saved_;

  const vexa_test::SavesBesideLoads counts = vexa_test::RunTwoSaversBesideALoader(
      150, [&](int) { return Fg_saveConfig(record, saved.c_str()) == 0; },
      [&] { return Fg_loadConfig(record, saved.c_str()) == 0; });
  EXPECT_EQ(0, counts.failedSaves);
  EXPECT_EQ(0, counts.failedLoads) << "of " << counts.loads << " loads";
  EXPECT_EQ(std::vector<std::string>{"saved.mcf"}, vexa_test::FolderEntries(folder_.Path()));
}

// A debug save (FG_DEBUGSAVECONFIG, whose write grabcore hands back to the applet's save) of the
// file on one thread beside Fg_saveConfig of it on another, while a third loads it over and over:
// every save and load answers 0 (the debug save writes the applet's configuration, in the file's
// turn), and the file ends loadable.
TEST_F(AppletConfigFileThreads, DebugSavesBesideSavesAndLoadsLeaveAFileThatLoads) {
  Fg_Struct* const record = record_;
  const std::string& saved = saved_;
  const vexa_test::SavesBesideLoads counts = vexa_test::RunTwoSaversBesideALoader(
      150,
      [&](int saver) {
        return (saver == 0
                    ? Fg_saveConfig(record, saved.c_str())
                    : Fg_setParameterWithType(record, kDebugSaveConfig, saved.c_str(), 0, 6)) == 0;
      },
      [&] { return Fg_loadConfig(record, saved.c_str()) == 0; });
  EXPECT_EQ(0, counts.failedSaves);
  EXPECT_EQ(0, counts.failedLoads) << "of " << counts.loads << " loads";
  EXPECT_EQ(0, Fg_loadConfig(record, saved.c_str()));
}

// For 40 s, a debug save of the file on one thread, Fg_saveConfig of it on another and
// Fg_loadConfig of it on a third, over and over, while another program replaces the file by
// rename every 2 ms (with a text of the applet's own): no call waits past the bound of a wait for
// the file (a minute), and every load answers 0.
TEST_F(AppletConfigFileThreads, DebugSavesBesideSavesAndLoadsOfAFileRenamedEvery2msAllAnswer) {
  Fg_Struct* const record = record_;
  const std::string& saved = saved_;
  const std::string another = vexa_test::ReadTextFile(saved);
  const auto until = Clock::now() + std::chrono::seconds(40);
  struct Calls {
    const char* what;
    std::function<std::int32_t()> call;
    int made = 0;
    int failed = 0;
    double longest = 0;  // seconds
  };
  Calls calls[] = {
      {"debug saves",
       [&] { return Fg_setParameterWithType(record, kDebugSaveConfig, saved.c_str(), 0, 6); }},
      {"saves", [&] { return Fg_saveConfig(record, saved.c_str()); }},
      {"loads", [&] { return Fg_loadConfig(record, saved.c_str()); }},
  };
  std::atomic<bool> calling{true};
  int renames = 0;
  std::thread renamer([&] {
    while (calling) {
      ReplaceByRename(saved, another);
      ++renames;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> threads;
  for (Calls& each : calls) {
    threads.emplace_back([&each, until] {
      while (Clock::now() < until) {
        const auto start = Clock::now();
        if (each.call() != 0) ++each.failed;
        ++each.made;
        each.longest =
            std::max(each.longest, std::chrono::duration<double>(Clock::now() - start).count());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  calling = false;
  renamer.join();
  for (const Calls& each : calls) {
    std::printf("%d %s, %d not 0, the longest %.3f s; ", each.made, each.what, each.failed,
                each.longest);
    EXPECT_GT(60.0, each.longest) << each.what << " waited past the bound";
  }
  std::printf("%d renames\n", renames);
  EXPECT_EQ(0, calls[2].failed) << "of " << calls[2].made << " loads";
  EXPECT_EQ(0, Fg_loadConfig(record, saved.c_str()));
}

// Five rounds each: the timeout is 1001, the file saved, and another program holds a write lock
// on it; thread A saves the configuration (Fg_saveConfig, or a debug save), which waits for that
// lock (given a moment); the other program replaces the file by rename (with a text of the
// timeout 1001); the timeout is set to 1002 and thread B saves the file through the same name,
// given a moment; the lock is let go. Both answer 0 and the file holds 1002, B's newer text.
TEST_F(AppletConfigFileThreads, ASaveWaitingForALockComesBeforeALaterSaveAfterARename) {
  Fg_Struct* const record = record_;
  const std::string path = folder_ / "order.mcf";
  const auto setTimeout = [record](std::uint32_t seconds) {
    return Fg_setParameterWithType(record, 600, &seconds, 0, 2);
  };
  const struct {
    const char* what;
    std::function<std::int32_t()> save;
  } firsts[] = {
      {"Fg_saveConfig", [&] { return Fg_saveConfig(record, path.c_str()); }},
      {"a debug save",
       [&] { return Fg_setParameterWithType(record, kDebugSaveConfig, path.c_str(), 0, 6); }},
  };
  for (const auto& first : firsts) {
    int older = 0;
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(first.what) + ", round " + std::to_string(round));
      ASSERT_EQ(0, setTimeout(1001));
      ASSERT_EQ(0, Fg_saveConfig(record, path.c_str()));
      const std::string another = vexa_test::ReadTextFile(path);
      auto lock = std::make_unique<OthersWriteLock>(path);
      std::future<std::int32_t> saveA = std::async(std::launch::async, first.save);
      // A moment: the save opens the file and waits for the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ReplaceByRename(path, another);
      std::future<std::int32_t> newer =
          std::async(std::launch::async, [&] { return setTimeout(1002); });
      const bool set = newer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      EXPECT_TRUE(set) << "the parameter write waited for the save";
      std::future<std::int32_t> saveB;
      if (set) {
        saveB = std::async(std::launch::async, [&] { return Fg_saveConfig(record, path.c_str()); });
        // Where the later save answers meanwhile, it did not wait for the first.
        saveB.wait_for(std::chrono::milliseconds(300));
      }
      lock.reset();
      EXPECT_EQ(0, saveA.get());
      EXPECT_EQ(0, newer.get());
      if (!set) continue;
      EXPECT_EQ(0, saveB.get());
      if (vexa_test::ReadTextFile(path).find("FG_TIMEOUT=1002;") == std::string::npos) ++older;
    }
    EXPECT_EQ(0, older) << first.what << ": rounds of 5 that kept the older text";
  }
}

// The longest of 20 parameter gets and of 20 sets, each on its own, in seconds.
double LongestParameterCall(Fg_Struct* record) {
  double longest = 0;
  const auto timed = [&longest](const std::function<std::int32_t()>& call) {
    const auto called = Clock::now();
    EXPECT_EQ(0, call());
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - called).count());
  };
  for (int round = 0; round < 20; ++round) {
    std::uint32_t width = 0;
    timed([&] { return Fg_getParameterWithType(record, 100, &width, 0, 2); });
    std::uint32_t timeout = 1000 + static_cast<std::uint32_t>(round);
    timed([&] { return Fg_setParameterWithType(record, 600, &timeout, 0, 2); });
  }
  return longest;
}

// A debug save waits 3 s for another program's write lock on its file; meanwhile parameter gets
// and sets on another thread answer, all of them before the save does: the save takes the
// parameters' lock for its snapshot only. Once the lock is let go, the save answers 0.
TEST_F(AppletConfigFileThreads, ADebugSaveWaitingForALockHoldsNoParameterCall) {
  Fg_Struct* const record = record_;
  const std::string& saved = saved_;
  const double alone = LongestParameterCall(record);
  auto lock = std::make_unique<OthersWriteLock>(saved);
  const auto start = Clock::now();
  std::future<std::int32_t> save = std::async(std::launch::async, [&] {
    return Fg_setParameterWithType(record, kDebugSaveConfig, saved.c_str(), 0, 6);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::future<double> beside =
      std::async(std::launch::async, [record] { return LongestParameterCall(record); });
  const bool answered = beside.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the parameter calls waited for the debug save";
  EXPECT_NE(std::future_status::ready, save.wait_for(std::chrono::seconds(0)))
      << "the debug save did not wait for the lock";
  std::this_thread::sleep_until(start + std::chrono::seconds(3));
  lock.reset();
  EXPECT_EQ(0, save.get());
  std::printf(
      "the longest parameter call beside the waiting debug save: %.3f ms (alone: %.3f ms)\n",
      beside.get() * 1000, alone * 1000);
}

// Rounds in a folder of the machine's temporary folder and, as root, on loop-mounted ext4 and
// btrfs: the timeout is 1001; thread A saves the configuration and its open waits for a lease
// that another process holds on the file (its text made); the timeout is set to 1002 and thread B
// saves too, through the file's own name (thirty rounds) and through a second hard link of the
// file (ten rounds); the lease is let go. Both answer 0 and the file holds 1002, B's newer text.
TEST_F(AppletConfigFileThreads, ASaveHeldByALeaseIsNotOverwrittenByAnOlderText) {
  Fg_Struct* const record = record_;
  std::vector<std::string> folders = {folder_.Path()};
  std::unique_ptr<vexa_test::LoopMountedExt4> ext4;
  std::unique_ptr<vexa_test::LoopMountedBtrfs> btrfs;
  if (geteuid() == 0) {
    ext4 = std::make_unique<vexa_test::LoopMountedExt4>(folder_ / "ext4.img", "16M", "-b 1024",
                                                        folder_ / "ext4");
    if (ext4->mounted()) folders.push_back(ext4->path());
    btrfs = std::make_unique<vexa_test::LoopMountedBtrfs>(folder_ / "btrfs.img", "128M",
                                                          folder_ / "btrfs");
    if (btrfs->mounted()) folders.push_back(btrfs->path());
  }
  const auto setTimeout = [record](std::uint32_t seconds) {
    return Fg_setParameterWithType(record, 600, &seconds, 0, 2);
  };
  struct SecondName {
    const char* what;
    const char* name;  // of the second save: order.mcf itself, or a hard link of it
    int rounds;
  };
  for (const std::string& folder : folders) {
    for (const SecondName& secondName : {SecondName{"its own name", "order.mcf", 30},
                                         SecondName{"a second hard link", "link.mcf", 10}}) {
      const std::string path = folder + "/order.mcf";
      const std::string secondPath = folder + "/" + secondName.name;
      ASSERT_EQ(0, Fg_saveConfig(record, path.c_str()));
      if (secondPath != path) {
        unlink(secondPath.c_str());
        ASSERT_EQ(0, link(path.c_str(), secondPath.c_str()));
      }
      int older = 0;
      for (int round = 0; round < secondName.rounds; ++round) {
        SCOPED_TRACE(folder + ", " + secondName.what + ", round " + std::to_string(round));
        ASSERT_EQ(0, setTimeout(1001));
        ASSERT_EQ(0, Fg_saveConfig(record, path.c_str()));
        vexa_test::FileLease lease(path, F_RDLCK);
        ASSERT_TRUE(lease.taken());
        std::future<std::int32_t> first =
            std::async(std::launch::async, [&] { return Fg_saveConfig(record, path.c_str()); });
        EXPECT_TRUE(lease.WaitBroken(30000)) << "the first save did not open the file";
        ASSERT_EQ(0, setTimeout(1002));
        std::future<std::int32_t> second = std::async(
            std::launch::async, [&] { return Fg_saveConfig(record, secondPath.c_str()); });
        // Where the second save answers meanwhile, it did not wait for the first.
        second.wait_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(lease.LetGo());
        EXPECT_EQ(0, first.get());
        EXPECT_EQ(0, second.get());
        if (vexa_test::ReadTextFile(path).find("FG_TIMEOUT=1002;") == std::string::npos) ++older;
      }
      EXPECT_EQ(0, older) << folder << ", " << secondName.what << ": rounds of "
                          << secondName.rounds << " that kept the older text";
      if (secondPath != path) unlink(secondPath.c_str());
    }
  }
}

}  // namespace
}  // namespace applet_test
