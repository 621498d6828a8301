#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/templates/patterns/GuardedSingleton.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa::core::plex::LibraryInitController;
using vexa::core::plex::LibraryInitGuard;
using vexa::templates::patterns::GuardedSingleton;

std::vector<std::string> events;

void InitA() {
  events.push_back("init A");
}
void ReleaseA() {
  events.push_back("release A");
}
void ReleaseB() {
  events.push_back("release B");
}

class CountedSingleton : public GuardedSingleton<CountedSingleton> {
 public:
  static inline int alive = 0;
  CountedSingleton() { ++alive; }
  ~CountedSingleton() override {
    --alive;
    events.push_back("singleton destroyed");
  }
  void OnLibraryDeinit() override { events.push_back("singleton told"); }
};

class LibraryLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    ASSERT_EQ(0, LibraryInitController::GetUseCount());
  }
  void TearDown() override { EXPECT_EQ(0, LibraryInitController::GetUseCount()); }
};

TEST_F(LibraryLifetimeTest, ReleaseRunsCallbacksThenSingletonsInOrderAtTheLastDeinit) {
  LibraryInitController::Init();
  LibraryInitController::Register(&InitA, &ReleaseA);
  LibraryInitController::Register(nullptr, &ReleaseB);
  LibraryInitController::Register(nullptr, &ReleaseA);  // the same function may stand twice
  CountedSingleton* first = CountedSingleton::Instance();
  EXPECT_EQ(first, CountedSingleton::Instance());
  LibraryInitController::Init();
  LibraryInitController::Deinit();
  EXPECT_EQ(1, LibraryInitController::GetUseCount());
  EXPECT_EQ(std::vector<std::string>{"init A"}, events);

  LibraryInitController::Deinit();
  EXPECT_EQ((std::vector<std::string>{"init A", "release A", "release B", "release A",
                                      "singleton told", "singleton destroyed"}),
            events);
  EXPECT_EQ(nullptr, CountedSingleton::PublishedInstance());
  EXPECT_EQ(0, CountedSingleton::alive);

  // The next use creates a fresh singleton; created while released, it is never destroyed.
  CountedSingleton::Instance();
  EXPECT_EQ(1, CountedSingleton::alive);
  LibraryInitController::Init();
  LibraryInitController::Deinit();
  EXPECT_EQ(1, CountedSingleton::alive);
}

TEST_F(LibraryLifetimeTest, RegisterWhileReleasedCallsInitButNeverTheReleaseCallback) {
  LibraryInitController::Register(&InitA, &ReleaseA);
  LibraryInitController::Init();
  LibraryInitController::Deinit();
  EXPECT_EQ(std::vector<std::string>{"init A"}, events);
}

TEST_F(LibraryLifetimeTest, DeinitAtZeroDoesNothingAndTheNextInitStartsAfresh) {
  LibraryInitController::Deinit();
  EXPECT_EQ(0, LibraryInitController::GetUseCount());
  LibraryInitController::Init();
  EXPECT_EQ(1, LibraryInitController::GetUseCount());
  LibraryInitController::Register(nullptr, &ReleaseA);
  LibraryInitController::Deinit();
  EXPECT_EQ(std::vector<std::string>{"release A"}, events);
}

// The board initialisation as first user registers the library's own init and deinit pair;
// the application's later deinit runs the release, whose callback deinits once more.
void LibraryInit() {
  LibraryInitController::Init();
  events.push_back("library init");
}
void LibraryDeinit() {
  LibraryInitController::Deinit();
  events.push_back("library deinit");
}

TEST_F(LibraryLifetimeTest, ReleaseCallbackThatDeinitsDoesNotDriveTheCountNegative) {
  {
    LibraryInitGuard board;
    if (LibraryInitController::GetUseCount() == 1) {
      LibraryInitController::Register(&LibraryInit, &LibraryDeinit);
    }
    board.Dismiss();
  }
  EXPECT_EQ(2, LibraryInitController::GetUseCount());
  LibraryInitController::Deinit();  // the board is freed
  EXPECT_EQ(1, LibraryInitController::GetUseCount());
  LibraryDeinit();  // the application's deinit: the release runs the registered deinit
  EXPECT_EQ(0, LibraryInitController::GetUseCount());
  EXPECT_EQ((std::vector<std::string>{"library init", "library deinit", "library deinit"}), events);

  events.clear();
  LibraryInitController::Init();
  LibraryInitController::Register(nullptr, &ReleaseB);
  LibraryInitController::Deinit();
  EXPECT_EQ(std::vector<std::string>{"release B"}, events) << "a fresh instance after the release";
}

TEST_F(LibraryLifetimeTest, GuardReturnsItsCountUnlessDismissed) {
  { LibraryInitGuard failed; }
  EXPECT_EQ(0, LibraryInitController::GetUseCount());
  {
    LibraryInitGuard kept;
    kept.Dismiss();
  }
  EXPECT_EQ(1, LibraryInitController::GetUseCount());
  LibraryInitController::Deinit();
}

// A singleton whose initialisation waits until another thread holds the controller's lock and
// asks for the same singleton: the two lock orders meet.
std::atomic<bool> initializing{false};
std::atomic<bool> controllerLockHeld{false};

class SlowSingleton : public GuardedSingleton<SlowSingleton> {
 protected:
  void Initialize() override {
    initializing = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!controllerLockHeld && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

void AskForSlowSingleton() {
  controllerLockHeld = true;
  SlowSingleton::Instance();
}

TEST_F(LibraryLifetimeTest, SingletonCreationAndControllerLockTakenInEitherOrderDoNotDeadlock) {
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        LibraryInitController::Init();
        SlowSingleton* created = nullptr;
        std::thread creator([&] { created = SlowSingleton::Instance(); });
        while (!initializing) std::this_thread::yield();
        // The creator holds the creation lock; ask for the singleton with the controller's
        // lock held.
        LibraryInitController::Register(&AskForSlowSingleton, nullptr);
        creator.join();
        EXPECT_EQ(created, SlowSingleton::PublishedInstance());
        LibraryInitController::Deinit();
        EXPECT_EQ(nullptr, SlowSingleton::PublishedInstance()) << "it was registered";
      },
      {{}, {}, 60}));
}

// Of the guards taken together while the library has no user, exactly one is the first user
// (a count read after taking it would show every one of them a count above 1).
TEST_F(LibraryLifetimeTest, OfRacingFirstUsersExactlyOneIsTold) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> waiting{kThreads};
    std::atomic<int> firstUsers{0};
    std::atomic<int> holding{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
        LibraryInitGuard useCount;
        if (useCount.IsFirstUser()) ++firstUsers;
        ++holding;
        while (holding.load() < kThreads) std::this_thread::yield();
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(1, firstUsers.load()) << "round " << round;
    ASSERT_EQ(0, LibraryInitController::GetUseCount());
  }
}

}  // namespace
