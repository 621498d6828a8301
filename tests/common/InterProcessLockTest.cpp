#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa::templates::platform::InterProcessLock;
using vexa::templates::platform::InterProcessLockGuard;
using vexa_test::ForkedChild;

// The shared-memory object of a lock name: "/" + the tests' prefix + the name.
std::string ObjectName(const std::string& name) {
  const char* prefix = std::getenv("VEXA_TEST_LOCK_PREFIX");
  return "/" + std::string(prefix != nullptr ? prefix : "") + name;
}

class InterProcessLockTest : public ::testing::Test {
 protected:
  void TearDown() override { shm_unlink(ObjectName(name_).c_str()); }
  const std::string name_ = "vexa-test-lock-" + std::to_string(getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

std::string ConstructionError(const char* name, bool recursive) {
  try {
    InterProcessLock lock(name, recursive);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST_F(InterProcessLockTest, RefusesNonRecursiveLocksAndUnusableNames) {
  EXPECT_EQ("Windows non-recursive locks are not implemented",
            ConstructionError(name_.c_str(), false));
  EXPECT_EQ("can not open the requested lock", ConstructionError("a/b", true));
  EXPECT_EQ("can not open the requested lock", ConstructionError("", true));
}

// Other processes find the lock by its name alone; the tests' prefix, where it is set, goes in
// front of it.
TEST_F(InterProcessLockTest, SharedObjectIsNamedAfterTheLock) {
  const auto makesObject = [this](const std::string& prefix) {
    return [this, prefix] {
      { InterProcessLock lock(name_.c_str(), true); }
      const std::string object = "/" + prefix + name_;
      EXPECT_TRUE(vexa_test::PathExists("/dev/shm" + object)) << object;
      shm_unlink(object.c_str());
    };
  };
  EXPECT_TRUE(vexa_test::RunInFreshProcess(makesObject(""), {{}, {"VEXA_TEST_LOCK_PREFIX"}}));
  EXPECT_TRUE(vexa_test::RunInFreshProcess(makesObject("other-"),
                                           {{{"VEXA_TEST_LOCK_PREFIX", "other-"}}, {}}));
}

TEST_F(InterProcessLockTest, HolderInAnotherProcessExcludesUsUntilItIsKilled) {
  ForkedChild holder([this](ForkedChild::Channel& channel) {
    InterProcessLock lock(name_.c_str(), true);
    lock.Lock();
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(30000));
  InterProcessLock lock(name_.c_str(), true);
  EXPECT_FALSE(lock.TryLock(0));
  EXPECT_FALSE(lock.TryLock(50));

  holder.Kill();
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

}  // namespace
