// A user's hold of a thing that several programs share (InterProcessUse): the kernel's flocks of
// open files of each user's own, so that users of one process and of others see each other, a
// killed user or a fork's child holds nothing, a wait for a user that holds the thing alone is
// bounded, and the file is found and refused as a lock's file is.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "vexa/templates/platform/InterProcessUse.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/PrivateLockFolders.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"
#include "vexa_test/TestNames.h"

namespace {

using vexa::templates::platform::InterProcessLockError;
using vexa::templates::platform::InterProcessUse;
using vexa_test::ForkedChild;

class InterProcessUseTest : public ::testing::Test {
 protected:
  // Removes the files whose names start with the test's name from the users' lock folder.
  void TearDown() override {
    const std::string start = vexa_test::ScratchName(name_);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(vexa_test::LockFolder())) {
      if (entry.path().filename().string().rfind(start, 0) == 0) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }

  const std::string name_ =
      std::string("use-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

enum class Kind { kShared, kAlone };

// Takes the thing that way, at once; false where it was not had.
bool Take(InterProcessUse& use, Kind kind) {
  return kind == Kind::kAlone ? use.TakeAlone() : use.Share(0);
}

// A process that holds the thing of that name that way, tells it is ready and holds it until it
// is killed.
std::unique_ptr<ForkedChild> UserOf(const std::string& name, Kind kind) {
  return std::make_unique<ForkedChild>([name, kind](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no holder outlives a test that fails hard
    InterProcessUse use(name);
    if (!Take(use, kind)) return 1;
    channel.Ready();
    pause();
    return 0;
  });
}

// Whether another process could take the thing alone at once.
bool OtherProcessTakesAlone(const std::string& name) {
  ForkedChild other([&](ForkedChild::Channel&) {
    InterProcessUse use(name);
    return use.TakeAlone() ? 1 : 0;
  });
  return other.Wait() == 1;
}

std::uint64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

// A failed step of a child's body: its text goes to standard error, its code is the result.
int Failed(int code, const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return code;
}

// The objects of one process are users of their own: each sees the others' holds. Alone excludes
// every other hold, shared only an alone one; a TakeAlone that fails from a shared hold keeps that
// hold, and one from a shared hold succeeds once nobody else holds the thing. The file is named
// after the thing (the test's prefix in front), a users' file open to every user for reading.
TEST_F(InterProcessUseTest, TwoObjectsOfOneProcessSeeEachOthersHolds) {
  InterProcessUse first(name_);
  InterProcessUse second(name_);
  EXPECT_EQ(vexa_test::LockFilePath(name_), first.GetObjectPath());
  struct stat status {};
  ASSERT_EQ(0, lstat(first.GetObjectPath().c_str(), &status));
  EXPECT_EQ(0444u, status.st_mode & 07777) << std::oct << status.st_mode;
  EXPECT_FALSE(first.Holds());

  ASSERT_TRUE(first.TakeAlone());
  EXPECT_TRUE(first.HoldsAlone());
  EXPECT_FALSE(second.TakeAlone());
  EXPECT_FALSE(second.Share(0)) << "shared beside an alone hold";
  EXPECT_FALSE(second.Holds());
  ASSERT_TRUE(first.Share(0));
  EXPECT_TRUE(first.Holds());
  EXPECT_FALSE(first.HoldsAlone());
  ASSERT_TRUE(second.Share(0));

  EXPECT_FALSE(first.TakeAlone()) << "alone beside a shared hold";
  EXPECT_TRUE(first.Holds());
  EXPECT_FALSE(first.HoldsAlone());
  second.Leave();
  EXPECT_FALSE(second.Holds());
  EXPECT_FALSE(OtherProcessTakesAlone(name_)) << "the failed TakeAlone lost the shared hold";
  EXPECT_FALSE(second.TakeAlone());
  ASSERT_TRUE(first.TakeAlone()) << "alone from shared, once nobody else holds it";
  first.Leave();
  EXPECT_TRUE(OtherProcessTakesAlone(name_));
  EXPECT_TRUE(second.TakeAlone());
}

// Another process's hold, of either kind, keeps this process from holding the thing alone (an
// alone one from sharing it too, and the holder is named), until that process is killed.
TEST_F(InterProcessUseTest, AnotherProcesssHoldCountsUntilItIsKilled) {
  for (const Kind kind : {Kind::kShared, Kind::kAlone}) {
    SCOPED_TRACE(kind == Kind::kAlone ? "alone" : "shared");
    const auto holder = UserOf(name_, kind);
    ASSERT_TRUE(holder->WaitReady(30000));
    InterProcessUse use(name_);
    EXPECT_FALSE(use.TakeAlone());
    if (kind == Kind::kAlone) {
      EXPECT_FALSE(use.Share(0));
      const std::string named = use.DescribeAloneHolder();
      EXPECT_EQ(0u, named.rfind("process ", 0)) << named;
      EXPECT_NE(std::string::npos, named.find(" of user ")) << named;
    } else {
      EXPECT_TRUE(use.Share(0));
      use.Leave();
    }
    holder->Kill();
    EXPECT_TRUE(use.TakeAlone()) << "the killed holder's hold is still there";
  }
}

// A fork's child holds none of its parent's holds: it holds nothing, cannot take the thing alone
// beside its parent's hold, its Leave lets nothing of the parent's go, and once the parent is
// killed the thing is free while the child lives on.
TEST_F(InterProcessUseTest, AForkedChildKeepsNoneOfItsParentsHolds) {
  for (const Kind kind : {Kind::kShared, Kind::kAlone}) {
    SCOPED_TRACE(kind == Kind::kAlone ? "alone" : "shared");
    int childPid[2];
    ASSERT_EQ(0, pipe(childPid));
    ForkedChild parent([&](ForkedChild::Channel& channel) {
      InterProcessUse use(name_);
      if (!Take(use, kind)) return 1;
      const pid_t child = fork();
      if (child == 0) {
        int seen = use.Holds() ? 1 : 0;
        if (use.TakeAlone()) seen |= 2;
        use.Leave();  // holds nothing: lets nothing go
        if (write(childPid[1], &seen, sizeof seen) != sizeof seen) _exit(2);
        sleep(60);  // killed by the test long before
        _exit(0);
      }
      int seen = -1;
      if (read(childPid[0], &seen, sizeof seen) != sizeof seen) return 2;
      if (seen != 0) return Failed(3, "the child held its parent's hold, or took the thing");
      if (OtherProcessTakesAlone(name_)) return 4;  // the child's Leave let the parent's go
      if (write(childPid[1], &child, sizeof child) != sizeof child) return 5;
      channel.Ready();
      pause();
      return 0;
    });
    ASSERT_TRUE(parent.WaitReady(30000)) << parent.Wait();
    pid_t child = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof child), read(childPid[0], &child, sizeof child));
    EXPECT_FALSE(OtherProcessTakesAlone(name_));
    parent.Kill();
    EXPECT_TRUE(OtherProcessTakesAlone(name_)) << "the child kept its dead parent's hold";
    kill(child, SIGKILL);
    close(childPid[0]);
    close(childPid[1]);
  }
}

// Share waits for a user that holds the thing alone until that user shares it or is gone, and no
// longer than its bound.
TEST_F(InterProcessUseTest, ShareWaitsForAnAloneHolderAndEndsWithItsBound) {
  enum class End { kShares, kDies };
  for (const End end : {End::kShares, End::kDies}) {
    SCOPED_TRACE(end == End::kShares ? "shares" : "dies");
    int go[2];
    ASSERT_EQ(0, pipe(go));
    ForkedChild holder([&](ForkedChild::Channel& channel) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      InterProcessUse use(name_);
      if (!use.TakeAlone()) return 1;
      channel.Ready();
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) return 2;
      if (end == End::kDies) _exit(0);
      if (!use.Share(0)) return 3;
      pause();
      return 0;
    });
    ASSERT_TRUE(holder.WaitReady(30000));
    InterProcessUse use(name_);
    auto shared = std::async(std::launch::async,
                             [&] { return use.Share(vexa::templates::patterns::kWaitForever); });
    EXPECT_EQ(std::future_status::timeout, shared.wait_for(std::chrono::milliseconds(200)))
        << "it took the thing beside the alone hold";
    ASSERT_EQ(1, write(go[1], "g", 1));
    EXPECT_TRUE(shared.get());
    EXPECT_TRUE(use.Holds());
    holder.Kill();
    close(go[0]);
    close(go[1]);
  }
  const auto holder = UserOf(name_, Kind::kAlone);
  ASSERT_TRUE(holder->WaitReady(30000));
  InterProcessUse use(name_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(use.Share(300));
  EXPECT_GE(ElapsedMs(start), 300u);
  EXPECT_FALSE(use.Holds());
}

// Where another user takes the thing alone in the instant in which a failed TakeAlone takes its
// shared hold back (a caller that does not serialise its turns as it must), the object holds
// nothing, and says so. Here a process holds the thing shared while another's TakeAlone fails from
// its shared hold; at the call that would take it back, the first lets go and a third takes the
// thing alone.
TEST_F(InterProcessUseTest, AnAloneHoldTakenAsAFailedTakeAloneTakesItsHoldBackLeavesItNothing) {
  auto sharer = UserOf(name_, Kind::kShared);
  ASSERT_TRUE(sharer->WaitReady(30000));
  const auto work = [&] {
    InterProcessUse use(name_);
    if (!use.Share(0)) return 10;
    if (use.TakeAlone()) return 11;
    _exit(use.Holds() ? 1 : 0);  // the object's end lets go with a flock of its own
  };
  const vexa_test::SteppedRun alone = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, work);
  ASSERT_TRUE(alone.exited);
  ASSERT_EQ(1, alone.status) << "alone, the failed TakeAlone did not keep its shared hold";
  // The last flock of the run takes the shared hold back.
  const auto last = std::find(alone.numbers.rbegin(), alone.numbers.rend(), long{__NR_flock});
  ASSERT_NE(alone.numbers.rend(), last);
  std::unique_ptr<ForkedChild> taker;
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<std::size_t>(alone.numbers.rend() - last - 1),
      [&](long) {
        sharer->Kill();
        taker = UserOf(name_, Kind::kAlone);
        return taker->WaitReady(30000) ? 0 : EIO;
      },
      work);
  ASSERT_EQ(__NR_flock, run.stoppedAt);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(0, run.status) << "it says it holds the thing beside another's alone hold";
}

// Root's file, made while a program on a users' file of the name holds it, splits nothing: a
// program on root's file holds the users' files it sees as it holds root's (it cannot take the
// thing alone beside that program's shared hold, and its alone hold keeps the users' file too),
// and the program on the users' file moves to root's file at its next take.
TEST_F(InterProcessUseTest, ProgramsOnRootsFileAndOnAUsersFileOfBeforeSeeEachOther) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, a file of root)";
  ForkedChild world([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string file = vexa_test::ScratchName(name_);
    const std::string usersFile = "/run/lock/" + file;
    const std::string rootsFile = vexa_test::RootLockFolder() + "/" + file;
    int go[2];
    int said[2];
    if (pipe(go) != 0 || pipe(said) != 0) return 11;
    ForkedChild before([&](ForkedChild::Channel& channel) {
      InterProcessUse use(name_);
      if (use.GetObjectPath() != usersFile || !use.Share(0)) return 1;
      channel.Ready();
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) return 2;
      use.Leave();
      int answer = use.TakeAlone() ? 1 : 0;
      if (use.GetObjectPath() != rootsFile) answer |= 2;
      if (write(said[1], &answer, sizeof answer) != sizeof answer) return 3;
      pause();
      return 0;
    });
    if (!before.WaitReady(30000)) return Failed(12, std::to_string(before.Wait()));
    const std::string made = vexa_test::MakeRootLockFiles({name_});
    if (!made.empty()) return Failed(13, made);
    InterProcessUse onRoots(name_);
    if (onRoots.GetObjectPath() != rootsFile) return Failed(14, onRoots.GetObjectPath());
    if (onRoots.TakeAlone()) return Failed(15, "alone beside a shared hold of the users' file");
    const int roots = open(rootsFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool rootsFree = flock(roots, LOCK_SH | LOCK_NB) == 0;
    close(roots);
    if (!rootsFree) return Failed(21, "the failed TakeAlone kept root's file alone");
    if (!onRoots.Share(0)) return 16;
    int answer = -1;
    if (write(go[1], "g", 1) != 1 || read(said[0], &answer, sizeof answer) != sizeof answer) {
      return 17;
    }
    if (answer != 0) {
      return Failed(18, "the program of before answered " + std::to_string(answer) +
                            " (1: it took the thing alone, 2: it kept its users' file)");
    }
    if (!onRoots.TakeAlone()) return 19;
    const int users = open(usersFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool keptOut = flock(users, LOCK_SH | LOCK_NB) != 0;
    close(users);
    return keptOut ? 0 : Failed(20, "an alone hold of root's file left the users' file free");
  });
  EXPECT_EQ(0, world.Wait());
}

// What is at the name is checked as a lock's file is: a folder, a link or a FIFO at the users'
// name, another user's file this user may not read, a file of a user in root's folder are refused
// (named, and left as they are); a folder of another user at root's folder's name is passed over
// for the users' file.
TEST_F(InterProcessUseTest, WhatIsAtTheNameIsCheckedAsALocksFileIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, files of others)";
  ForkedChild world([&](ForkedChild::Channel&) {
    const std::string entered = vexa_test::EnterPrivateLockFolders();
    if (!entered.empty()) return Failed(10, entered);
    const std::string file = vexa_test::ScratchName(name_);
    const std::string usersFile = "/run/lock/" + file;
    const std::string rootsFolder = vexa_test::RootLockFolder();
    const std::string rootsFile = rootsFolder + "/" + file;
    constexpr uid_t kOwner = 40001;
    constexpr uid_t kOpener = 40002;
    const struct {
      const char* what;
      std::function<int()> plant;
      uid_t opener;
      std::string path;
      const char* problem;  // nullptr: the users' file is used
    } cases[] = {
        {"a folder", [&] { return mkdir(usersFile.c_str(), 0755); }, 0, usersFile,
         "it is a folder, not a lock file"},
        {"a link", [&] { return symlink("/run/lock/elsewhere", usersFile.c_str()); }, 0, usersFile,
         "it is a symbolic link, not a lock file"},
        {"a FIFO", [&] { return mkfifo(usersFile.c_str(), 0666); }, 0, usersFile,
         "it is a FIFO, not a lock file"},
        {"another user's file of mode 0600",
         [&] {
           vexa_test::WriteTextFile(usersFile, "");
           return chown(usersFile.c_str(), kOwner, kOwner) || chmod(usersFile.c_str(), 0600);
         },
         kOpener, usersFile, "it cannot be opened for reading: Permission denied"},
        {"a user's file in root's folder",
         [&] {
           return !vexa_test::MakeRootLockFiles({name_}).empty() ||
                  chown(rootsFile.c_str(), kOwner, kOwner);
         },
         0, rootsFile, "it is not root's, and only root's files are lock files in "},
        {"another user's folder at root's folder's name",
         [&] {
           return !vexa_test::MakeRootLockFiles({name_}).empty() ||
                  chown(rootsFolder.c_str(), kOwner, kOwner);
         },
         0, usersFile, nullptr},
    };
    int code = 20;
    for (const auto& entry : cases) {
      if (entry.plant() != 0) return Failed(11, entry.what);
      struct stat planted {};
      lstat(entry.path.c_str(), &planted);
      ForkedChild user([&](ForkedChild::Channel&) {
        if (entry.opener != 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(entry.opener, entry.opener, entry.opener) ||
             setresuid(entry.opener, entry.opener, entry.opener))) {
          return 1;
        }
        try {
          InterProcessUse use(name_);
          if (entry.problem != nullptr) return Failed(2, "opened " + use.GetObjectPath());
          return use.GetObjectPath() == usersFile && use.TakeAlone()
                     ? 0
                     : Failed(3, "not taken alone at " + use.GetObjectPath());
        } catch (const InterProcessLockError& error) {
          if (entry.problem == nullptr) return Failed(4, error.Description());
          const std::string text = error.what() + std::string("\n") + error.Description();
          return text.find("can not open the requested lock\nthe lock file " + entry.path) == 0 &&
                         text.find(entry.problem) != std::string::npos
                     ? 0
                     : Failed(5, text);
        }
      });
      const int status = user.Wait();
      if (status != 0) return Failed(code, entry.what + std::string(": ") + std::to_string(status));
      struct stat after {};
      if (entry.problem != nullptr &&
          (lstat(entry.path.c_str(), &after) != 0 || after.st_ino != planted.st_ino ||
           after.st_mode != planted.st_mode)) {
        return Failed(code + 1, std::string(entry.what) + ": what was at the name changed");
      }
      std::filesystem::remove_all(usersFile);
      std::filesystem::remove_all(rootsFolder);
      ++code;
    }
    return 0;
  });
  EXPECT_EQ(0, world.Wait());
}

}  // namespace
