#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"
#include "vexa_test/TestNames.h"

namespace {

using vexa::templates::platform::InterProcessLock;
using vexa::templates::platform::InterProcessLockError;
using vexa::templates::platform::InterProcessLockGuard;
using vexa_test::ForkedChild;

// The shared-memory object of a lock name: the libraries of a build with tests put the test's
// name prefix in front of it.
std::string ObjectPath(const std::string& name) {
  return "/dev/shm/" + vexa_test::ScratchName(name);
}

class InterProcessLockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : {name_, name_ + "-other"}) {
      std::error_code ignored;
      std::filesystem::remove(ObjectPath(name), ignored);
    }
  }

  const std::string name_ =
      std::string("lock-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// What opening the lock throws: the error's what() and Description(); both empty when it opens.
struct OpenError {
  std::string what;
  std::string description;
};
OpenError OpenErrorOf(const std::string& name) {
  try {
    InterProcessLock lock(name.c_str(), true);
  } catch (const InterProcessLockError& error) {
    return {error.what(), error.Description()};
  }
  return {};
}

std::string ConstructionError(const char* name, bool recursive) {
  try {
    InterProcessLock lock(name, recursive);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// A process that takes the lock of that name, tells it is ready and holds the lock until it is
// killed.
std::unique_ptr<ForkedChild> HolderOf(const std::string& name) {
  return std::make_unique<ForkedChild>([name](ForkedChild::Channel& channel) {
    InterProcessLock lock(name.c_str(), true);
    lock.Lock();
    channel.Ready();
    pause();
    return 0;
  });
}

std::string FileBytes(const std::string& path) {
  return vexa_test::ReadTextFile(path);
}

// Changes the bytes of a file at an offset.
void Overwrite(const std::string& path, off_t offset, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), offset));
  close(fd);
}

TEST_F(InterProcessLockTest, RefusesNonRecursiveLocksAndUnusableNames) {
  EXPECT_EQ("Windows non-recursive locks are not implemented",
            ConstructionError(name_.c_str(), false));
  EXPECT_EQ("can not open the requested lock", ConstructionError("a/b", true));
  EXPECT_EQ("can not open the requested lock", ConstructionError("", true));
  EXPECT_EQ("can not open the requested lock", ConstructionError(nullptr, true));
}

// Other processes find the lock by its name alone; in a build with tests, the test's prefix,
// where it is set, goes in front of it. Whatever the maker's umask, every user may open the
// object for reading and writing.
TEST_F(InterProcessLockTest, SharedObjectIsNamedAfterTheLockAndOpenToEveryUser) {
  const std::string own = vexa_test::ScratchName("");
  const mode_t umaskBefore = umask(077);
  for (const std::string& prefix : {own, own + "other-"}) {
    SCOPED_TRACE(prefix);
    ASSERT_EQ(0, setenv("VEXA_TEST_LOCK_PREFIX", prefix.c_str(), 1));
    InterProcessLock lock(name_.c_str(), true);
    EXPECT_EQ("/dev/shm/" + prefix + name_, lock.GetObjectPath());
    struct stat status {};
    EXPECT_EQ(0, lstat(lock.GetObjectPath().c_str(), &status)) << lock.GetObjectPath();
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0666u, status.st_mode & 07777) << std::oct << status.st_mode;
    unlink(lock.GetObjectPath().c_str());
  }
  umask(umaskBefore);
  ASSERT_EQ(0, setenv("VEXA_TEST_LOCK_PREFIX", own.c_str(), 1));
}

// Something at the lock's name that is not a lock of this library is named with its owner and
// mode, and left as it is: it is neither waited on nor made into a lock.
TEST_F(InterProcessLockTest, AnObjectThatIsNoLockIsReportedAndLeftAlone) {
  { InterProcessLock made((name_ + "-other").c_str(), true); }
  const std::string lock = FileBytes(ObjectPath(name_ + "-other"));
  ASSERT_FALSE(lock.empty());
  const std::string path = ObjectPath(name_);
  const struct {
    const char* what;
    std::function<void()> make;
    const char* problem;
  } cases[] = {
      {"folder", [&] { mkdir(path.c_str(), 0755); }, "it is not a lock of this library (a folder)"},
      {"link to a lock", [&] { symlink(ObjectPath(name_ + "-other").c_str(), path.c_str()); },
       "(a link)"},
      {"empty file", [&] { vexa_test::WriteTextFile(path, ""); }, "(0 bytes, a lock has "},
      {"short file", [&] { vexa_test::WriteTextFile(path, "0123456789"); },
       "(10 bytes, a lock has "},
      {"a lock's size without the ready mark",
       [&] { vexa_test::WriteTextFile(path, std::string(lock.size(), '\0')); }, "(no ready mark)"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    entry.make();
    const std::string before = FileBytes(path);
    const OpenError error = OpenErrorOf(name_);
    EXPECT_EQ("can not open the requested lock", error.what);
    EXPECT_NE(std::string::npos, error.description.find("the lock object " + path + " (owner "))
        << error.description;
    EXPECT_NE(std::string::npos, error.description.find(entry.problem)) << error.description;
    EXPECT_NE(std::string::npos, error.description.find("remove it (rm " + path + ")"))
        << error.description;
    EXPECT_EQ(before, FileBytes(path)) << "the object was changed";
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

// A lock object that this user may not open for writing (another user's, of mode 0600; as
// another user than root, one of mode 0000) is named with its owner and mode and what to do.
TEST_F(InterProcessLockTest, AnObjectThisUserMayNotOpenIsReportedWithItsOwnerAndMode) {
  { InterProcessLock made(name_.c_str(), true); }
  const std::string path = ObjectPath(name_);
  const bool root = geteuid() == 0;
  constexpr uid_t kOwner = 40003;
  constexpr uid_t kOpener = 40002;
  ASSERT_EQ(0, root ? chown(path.c_str(), kOwner, kOwner) : 0);
  ASSERT_EQ(0, chmod(path.c_str(), root ? 0600 : 0));
  int text[2];
  ASSERT_EQ(0, pipe(text));
  ForkedChild opener([&](ForkedChild::Channel&) {
    close(text[0]);
    if (root && (setgroups(0, nullptr) != 0 || setresgid(kOpener, kOpener, kOpener) != 0 ||
                 setresuid(kOpener, kOpener, kOpener) != 0)) {
      return 1;
    }
    const OpenError error = OpenErrorOf(name_);
    const std::string answer = error.what + "\n" + error.description;
    return write(text[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0
                                                                                               : 2;
  });
  close(text[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(text[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  close(text[0]);
  ASSERT_EQ(0, opener.Wait());
  const std::string owner =
      root ? "(owner uid 40003, mode 0600)" : "uid " + std::to_string(geteuid());
  for (const std::string& part : {"can not open the requested lock\nthe lock object " + path, owner,
                                  std::string(root ? ", mode 0600)" : ", mode 0000)"),
                                  std::string("cannot be opened for reading and writing: "
                                              "Permission denied"),
                                  "have its owner or root remove it (rm " + path + ")"}) {
    EXPECT_NE(std::string::npos, answer.find(part)) << part << "\n" << answer;
  }
}

// Two processes that make the same lock at the same moment share one mutex: the one that finds
// the name taken when it names its own object opens the other's. Here this process makes the
// lock, and holds it, while the other waits at the call that would name its own object.
TEST_F(InterProcessLockTest, AProcessThatFindsTheNameTakenOpensTheOtherProcesssLock) {
  const auto openAndTry = [&] {
    InterProcessLock lock(name_.c_str(), true);
    return lock.TryLock(0) ? 1 : 0;
  };
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, openAndTry);
  ASSERT_TRUE(counted.exited);
  ASSERT_EQ(1, counted.status) << "alone, it takes the lock it made";
  unlink(ObjectPath(name_).c_str());
  const auto naming = std::find(counted.numbers.begin(), counted.numbers.end(), __NR_linkat);
  ASSERT_NE(counted.numbers.end(), naming) << "no call names the object";

  std::unique_ptr<InterProcessLock> first;
  const vexa_test::SteppedRun run = vexa_test::StopAtCall(
      static_cast<std::size_t>(naming - counted.numbers.begin()),
      [&](long) {
        first = std::make_unique<InterProcessLock>(name_.c_str(), true);
        first->Lock();
        return 0;
      },
      openAndTry);
  ASSERT_EQ(__NR_linkat, run.stoppedAt);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(0, run.status) << "it took a lock of its own while the other process held the lock";
  first->Unlock();
}

// A process killed at any step of making a lock leaves either no object at the name or a whole
// lock, which the next process opens.
TEST_F(InterProcessLockTest, AProcessKilledWhileMakingTheLockLeavesNoUnfinishedObject) {
  const std::string path = ObjectPath(name_);
  const auto make = [&] {
    InterProcessLock lock(name_.c_str(), true);
    return 0;
  };
  for (std::size_t at = 0;; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    const vexa_test::SteppedRun run = vexa_test::StopAtCall(
        at, [](long) { return vexa_test::kKillAtCall; }, make);
    if (run.stoppedAt < 0) {
      EXPECT_TRUE(run.exited);
      EXPECT_LT(2u, run.calls);
      break;
    }
    EXPECT_FALSE(run.exited);
    if (vexa_test::PathExists(path)) {
      EXPECT_EQ("", OpenErrorOf(name_).description);
      unlink(path.c_str());
    }
  }
}

TEST_F(InterProcessLockTest, HolderInAnotherProcessExcludesUsUntilItIsKilled) {
  const auto holder = HolderOf(name_);
  ASSERT_TRUE(holder->WaitReady(30000));
  InterProcessLock lock(name_.c_str(), true);
  EXPECT_FALSE(lock.TryLock(0));
  EXPECT_FALSE(lock.TryLock(50));

  holder->Kill();
  // The owner died while holding the lock: that counts as acquired.
  ASSERT_TRUE(lock.TryLock(0));
  EXPECT_TRUE(lock.TryLock(0)) << "recursive for its owner";
  lock.Unlock();
  lock.Unlock();
}

TEST_F(InterProcessLockTest, OurHoldExcludesAnotherProcessUntilReleased) {
  InterProcessLock lock(name_.c_str(), true);
  {
    InterProcessLockGuard guard(&lock);
    {
      InterProcessLockGuard nested(&lock);  // recursive for its owner
    }
    ForkedChild tryer([this](ForkedChild::Channel&) {
      InterProcessLock other(name_.c_str(), true);
      return other.TryLock(0) ? 1 : 0;
    });
    EXPECT_EQ(0, tryer.Wait()) << "the other process got the lock we hold";
  }
  ForkedChild waiter([this](ForkedChild::Channel&) {
    InterProcessLock other(name_.c_str(), true);
    return other.TryLock(30000) ? 0 : 1;
  });
  EXPECT_EQ(0, waiter.Wait());
}

// A lock object whose mutex was spoilt after it was made: a mutex that cannot be taken at all
// is reported when it is taken; one that tells of a holder that is gone without the system
// knowing it (the bytes of another process's held lock, copied) keeps a wait with a time-out
// waiting only that long.
TEST_F(InterProcessLockTest, ASpoiltMutexIsReportedOrWaitedForOnlyAsLongAsTheTimeOut) {
  const std::string path = ObjectPath(name_);
  const std::string other = name_ + "-other";
  { InterProcessLock made(name_.c_str(), true); }
  const std::string whole = FileBytes(path);
  // The ready mark, which a lock object starts with, stays; the mutex after it is garbage.
  Overwrite(path, 4, std::string(whole.size() - 4, '\xff'));
  {
    InterProcessLock garbage(name_.c_str(), true);
    const std::function<void()> takes[] = {[&] { garbage.Lock(); }, [&] { garbage.TryLock(0); },
                                           [&] { garbage.TryLock(100); }};
    for (const auto& take : takes) {
      try {
        take();
        ADD_FAILURE() << "a garbage mutex was taken";
      } catch (const InterProcessLockError& error) {
        EXPECT_STREQ("can not take the requested lock", error.what());
        EXPECT_NE(std::string::npos, error.Description().find("the lock object " + path + " ("))
            << error.Description();
        EXPECT_NE(std::string::npos, error.Description().find("the object was spoilt"))
            << error.Description();
      }
    }
  }

  const auto holder = HolderOf(other);
  ASSERT_TRUE(holder->WaitReady(30000));
  const std::string held = FileBytes(ObjectPath(other));
  holder->Kill();
  Overwrite(path, 0, held);
  InterProcessLock copy(name_.c_str(), true);
  EXPECT_FALSE(copy.TryLock(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(copy.TryLock(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
