// Board event callbacks of several simulated CoaXPress boards, through the public header, as the
// header allows them to be used when the boards' cameras lose power at once:
// - on two and on three boards, each callback registers a callback with new user data on the
//   next board while that board's callback still runs with its old user data; the old user data
//   is freed exactly when the header says it is out of use: when a callback with the new
//   registration starts, and when a registration from the test's thread returns. AddressSanitizer
//   reports any use of freed user data;
// - callbacks that free boards in a chain (board 0's frees board 1 while board 1's frees board
//   2), and a callback that waits for threads that register callbacks on another board and on
//   its own: every call returns.
// A wait that never ends (a deadlock) ends the test program after a deadline: the boards' release
// would wait for their monitoring threads for ever.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kCameraPort = 0x1;  // port mask of each board's camera
constexpr uint32_t kPowerOff = 0;
constexpr uint32_t kPowerOn = 1;
constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kDiscoveryMs = 1000;
// Far above what any wait here takes when it ends at all.
constexpr auto kDeadline = std::chrono::seconds(60);
// How long a callback goes on after it let another thread go, so that a wait for it is seen.
constexpr auto kHold = milliseconds(300);

// Waits up to the deadline for counter to reach wanted; true when it did.
bool WaitFor(const std::atomic<int>& counter, int wanted) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (counter.load() < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  return counter.load() >= wanted;
}

// Ends the program when a wait did not end: the threads that wait for each other cannot be
// stopped, and the boards' release would wait for them.
void EndedOrAbort(bool ended, const char* what) {
  if (ended) return;
  std::fprintf(stderr, "%s did not end: deadlock\n", what);
  std::abort();
}

// Threads that wait, up to the deadline, until all of them have arrived; a callback that waited
// in vain is counted.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  void ArriveAndWait() {
    ++arrived_;
    if (!WaitFor(arrived_, count_)) ++missed_;
  }
  int Missed() const { return missed_.load(); }

 private:
  const int count_;
  std::atomic<int> arrived_{0};
  std::atomic<int> missed_{0};
};

// A board of the board file whose camera on port 0 is watched once Connect has run.
class WatchedBoard : public board_kinds_test::BoardOfFile {
 public:
  using BoardOfFile::BoardOfFile;

  // The camera's power on, the board scanned and the camera's link connected: it is watched.
  bool Connect() const {
    VgcCameraHandle* camera = nullptr;
    return Vgc_powerSwitchExt(Handle(), kCameraPort, kPowerOn) == 0 &&
           Vgc_scanPorts(Handle(), kAllPorts, kDiscoveryMs, 0) == 0 &&
           Vgc_getCamera(Handle(), 0, &camera) == 0 && Vgc_LinkConnect(Handle(), camera) == 0;
  }
  // The camera's power cut: its link is lost and reported.
  bool CutPower() const { return Vgc_powerSwitchExt(Handle(), kCameraPort, kPowerOff) == 0; }
};

class BoardEvents : public ::testing::Test {
 protected:
  // Connected cameras are watched at once, not after the default grace period.
  void SetUp() override { setenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS", "0", 1); }
  void TearDown() override { unsetenv("VEXA_VGC_SYNC_MONITOR_INITIAL_WAIT_IN_MS"); }

  // Opens the first count boards and connects their cameras.
  void OpenBoards(int count) {
    for (int index = 0; index < count; ++index) {
      boards.push_back(std::make_unique<WatchedBoard>(static_cast<uint32_t>(index)));
      ASSERT_TRUE(boards.back()->Opened());
      ASSERT_TRUE(boards.back()->Connect()) << "board " << index;
    }
  }
  void ConnectAll() {
    for (const auto& board : boards) ASSERT_TRUE(board->Connect()) << "board " << board->Index();
  }
  void CutAllPower() {
    for (const auto& board : boards) ASSERT_TRUE(board->CutPower()) << "board " << board->Index();
  }
  // Registers callback with user on every open board and keeps their handles in handles.
  void RegisterOnAll(VgcEventCallback callback, void* user, VgcBoardHandle** handles) {
    for (size_t index = 0; index < boards.size(); ++index) {
      handles[index] = boards[index]->Handle();
      ASSERT_EQ(0, Vgc_RegisterEventCallback(handles[index], callback, user));
    }
  }

  std::vector<std::unique_ptr<WatchedBoard>> boards;
};

// --- user data replaced from another board's callback -----------------------------------------

struct Handover;

// A registration's user data, which the callbacks holding it write to.
struct UserData {
  Handover* handover;
  int board;
  // The user data that this registration replaced, freed when its callback first starts.
  UserData* replaced;
  int uses = 0;
};

// Boards in a ring: each board's first callback registers a second one on the next board.
struct Handover {
  explicit Handover(int count) : boards(count), inside(count), registered(count) {}

  const int boards;
  VgcBoardHandle* handles[3] = {};
  UserData* first[3] = {};
  std::atomic<UserData*> second[3] = {};
  Meeting inside;      // every board's first callback runs
  Meeting registered;  // and each has registered on the next board
  std::atomic<int> firstReturned{0};
  std::atomic<int> secondStarted{0};

  static int32_t First(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent*, void* user) {
    auto* data = static_cast<UserData*>(user);
    Handover& self = *data->handover;
    self.inside.ArriveAndWait();
    // The next board's callback runs with its first user data meanwhile: that data is out of
    // use only once a callback with this registration starts there.
    const int next = (data->board + 1) % self.boards;
    auto* handed = new UserData{&self, next, self.first[next]};
    self.second[next] = handed;
    EXPECT_EQ(0, Vgc_RegisterEventCallback(self.handles[next], &Second, handed));
    // This board's registration has been replaced too; its callback, this one, goes on with
    // the user data it started with.
    self.registered.ArriveAndWait();
    ++data->uses;
    ++self.firstReturned;
    return 0;
  }

  static int32_t Second(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent*, void* user) {
    auto* data = static_cast<UserData*>(user);
    // A callback with the new registration has started: the user data it replaced is out of use.
    delete std::exchange(data->replaced, nullptr);
    ++data->handover->secondStarted;
    // The test's thread registers on this board now: that waits until this callback returns.
    std::this_thread::sleep_for(kHold);
    ++data->uses;
    return 0;
  }
};

class ReplacedUserData : public BoardEvents, public ::testing::WithParamInterface<int> {};

TEST_P(ReplacedUserData, IsFreedWhenTheHeaderSaysItIsOutOfUse) {
  const int count = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenBoards(count));
  Handover handover(count);
  for (int index = 0; index < count; ++index) {
    handover.handles[index] = boards[index]->Handle();
    handover.first[index] = new UserData{&handover, index, nullptr};
    ASSERT_EQ(0, Vgc_RegisterEventCallback(handover.handles[index], &Handover::First,
                                           handover.first[index]));
  }

  // Every board's first callback registers on the next board while that board's runs too.
  ASSERT_NO_FATAL_FAILURE(CutAllPower());
  EndedOrAbort(WaitFor(handover.firstReturned, count),
               "The callbacks registering on each other's boards");
  EXPECT_EQ(0, handover.inside.Missed()) << "the callbacks did not all run at once";

  // The next losses go to the new registrations, whose callbacks free the replaced user data.
  ASSERT_NO_FATAL_FAILURE(ConnectAll());
  ASSERT_NO_FATAL_FAILURE(CutAllPower());
  EndedOrAbort(WaitFor(handover.secondStarted, count), "The second callbacks");

  // A registration from this thread returns once the board's running callback has returned:
  // its user data may be freed then.
  for (int index = 0; index < count; ++index) {
    ASSERT_EQ(0, Vgc_RegisterEventCallback(handover.handles[index], nullptr, nullptr));
    EXPECT_EQ(1, handover.second[index].load()->uses) << "board " << index;
    delete handover.second[index].exchange(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, ReplacedUserData, ::testing::Values(2, 3));

// --- waits for other boards' callbacks that end -----------------------------------------------

// Board 0's callback frees board 1 while board 1's frees board 2: each release waits for a
// callback that does not wait for the one freeing.
struct FreeingChain {
  VgcBoardHandle* handles[3] = {};
  Meeting inside{3};
  std::atomic<int> freed{0};

  static int32_t Callback(VgcBoardHandle* board, VgcCameraHandle*, const VgcBoardEvent*,
                          void* user) {
    auto* self = static_cast<FreeingChain*>(user);
    self->inside.ArriveAndWait();
    for (int index = 0; index < 2; ++index) {
      if (board != self->handles[index]) continue;
      Vgc_freeBoard(self->handles[index + 1]);
      ++self->freed;
    }
    return 0;
  }
};

TEST_F(BoardEvents, CallbacksFreeingBoardsInAChainAllReturn) {
  ASSERT_NO_FATAL_FAILURE(OpenBoards(3));
  FreeingChain chain;
  ASSERT_NO_FATAL_FAILURE(RegisterOnAll(&FreeingChain::Callback, &chain, chain.handles));
  ASSERT_NO_FATAL_FAILURE(CutAllPower());
  EndedOrAbort(WaitFor(chain.freed, 2), "The callbacks' frees of the next board");
  boards[1]->Forget();
  boards[2]->Forget();
  EXPECT_EQ(0, chain.inside.Missed()) << "the callbacks did not all run at once";
}

// Board 0's callback starts two threads: one registers a callback on board 1, whose callback
// runs meanwhile, and board 0's callback waits for it; the other registers on board 0 itself,
// and board 0's callback does not wait for it.
struct RegisteringThreads {
  VgcBoardHandle* handles[2] = {};
  Meeting inside{2};
  std::thread ownBoard;
  std::atomic<int> returned{0};
  std::atomic<int> otherBoardResult{-1};
  std::atomic<int> ownBoardResult{-1};

  static int32_t Quiet(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent*, void*) { return 0; }

  static int32_t Callback(VgcBoardHandle* board, VgcCameraHandle*, const VgcBoardEvent*,
                          void* user) {
    auto* self = static_cast<RegisteringThreads*>(user);
    self->inside.ArriveAndWait();
    if (board == self->handles[0]) {
      std::thread otherBoard([self] {
        self->otherBoardResult = Vgc_RegisterEventCallback(self->handles[1], &Quiet, nullptr);
      });
      self->ownBoard = std::thread([self] {
        self->ownBoardResult = Vgc_RegisterEventCallback(self->handles[0], &Quiet, nullptr);
      });
      otherBoard.join();
    } else {
      std::this_thread::sleep_for(kHold);  // board 0's thread waits for this callback
    }
    ++self->returned;
    return 0;
  }
};

TEST_F(BoardEvents, ACallbackWaitsForThreadsThatRegisterOnBoardsWhoseCallbacksDoNotWaitForIt) {
  ASSERT_NO_FATAL_FAILURE(OpenBoards(2));
  RegisteringThreads threads;
  ASSERT_NO_FATAL_FAILURE(RegisterOnAll(&RegisteringThreads::Callback, &threads, threads.handles));
  ASSERT_NO_FATAL_FAILURE(CutAllPower());
  EndedOrAbort(WaitFor(threads.returned, 2), "The callbacks");
  threads.ownBoard.join();  // returned once board 0's callback had
  EXPECT_EQ(0, threads.otherBoardResult.load());
  EXPECT_EQ(0, threads.ownBoardResult.load());
  EXPECT_EQ(0, threads.inside.Missed()) << "the callbacks did not both run at once";
}

}  // namespace
