// A board handle's use of its board's camera ports (BoardPortUsers), as every handle of every
// program of the board index sees it: a set-up gets only the ports nobody else uses, a handle finds
// alone only the ports it uses that nobody else uses, a second handle waits for a set-up under way
// and takes the port as it is, a leaving handle's last steps run only on ports nobody else uses,
// and a wait for another's set-up is bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BoardPortUsers.h"
#include "CameraPortExchange.h"
#include "vexa/templates/platform/InterProcessUse.h"
#include "vexa/tools/logging/Logging.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace {

using vexa::genicam::BoardPortUsers;
using vexa::genicam::CameraPortExchange;
using vexa::templates::platform::InterProcessLockError;
using vexa::templates::platform::InterProcessUse;
using vexa_test::ForkedChild;

// A board index no simulated board of the tests has, with four ports.
constexpr uint32_t kBoard = 96;
constexpr uint32_t kPorts = 4;

// The exchanges of the board's ports, as a board handle's controller has them.
class Exchanges {
 public:
  explicit Exchanges(uint32_t waitMs = 2000) {
    for (uint32_t port = 0; port < kPorts; ++port) {
      ports_.push_back(std::make_unique<CameraPortExchange>(kBoard, port, waitMs, nullptr));
    }
  }
  BoardPortUsers::ExchangeOf Of() {
    return [this](uint32_t port) -> CameraPortExchange& { return *ports_[port]; };
  }

 private:
  std::vector<std::unique_ptr<CameraPortExchange>> ports_;
};

// The masks that set-ups and last steps were given, in turn.
class Given {
 public:
  std::function<void(uint32_t)> Note() {
    return [this](uint32_t mask) {
      const std::lock_guard<std::mutex> hold(lock_);
      masks_.push_back(mask);
    };
  }
  std::vector<uint32_t> Masks() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return masks_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<uint32_t> masks_;
};

// Whether this thread takes the exchange at once.
bool TakesAtOnce(CameraPortExchange& exchange) NO_THREAD_SAFETY_ANALYSIS {
  if (!exchange.TryLockFor(0, "the test goes on")) return false;
  exchange.Unlock();
  return true;
}

// Holds the exchange of port 1 without letting it go (in a process of its own).
bool HoldPortOnesExchange(CameraPortExchange& exchange) NO_THREAD_SAFETY_ANALYSIS {
  return exchange.TryLockFor(0, "the test goes on");
}

// A process of the board index that uses the ports of mask (setting up those nobody else uses),
// tells it is ready and uses them until it is killed.
std::unique_ptr<ForkedChild> ProgramUsing(uint32_t mask) {
  return std::make_unique<ForkedChild>([mask](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Exchanges exchanges;
    BoardPortUsers users(kBoard, kPorts, exchanges.Of(), nullptr);
    users.SetUpAlone(mask, [](uint32_t) {});
    if (users.Used() != mask) return 1;
    channel.Ready();
    pause();
    return 0;
  });
}

// Two handles of one board index: the second's set-up gets no port that the first uses, and
// leaving, each handle's last steps get only the ports that the other does not use.
TEST(BoardPortUsers, AHandlesSetUpAndLastStepsGetOnlyThePortsNobodyElseUses) {
  Exchanges exchanges;
  BoardPortUsers first(kBoard, kPorts, exchanges.Of(), nullptr);
  BoardPortUsers second(kBoard, kPorts, exchanges.Of(), nullptr);
  Given setUps;
  EXPECT_EQ(0b0011u, first.SetUpAlone(0b0011, setUps.Note()));
  EXPECT_EQ(0b0100u, second.SetUpAlone(0b0111, setUps.Note()));
  EXPECT_EQ(0u, second.SetUpAlone(0b0110, setUps.Note())) << "ports it uses set up again";
  EXPECT_EQ((std::vector<uint32_t>{0b0011, 0b0100, 0}), setUps.Masks());
  EXPECT_EQ(0b0011u, first.Used());
  EXPECT_EQ(0b0111u, second.Used());

  Given lastSteps;
  second.Leave(0b0101, lastSteps.Note());
  EXPECT_EQ(0b0010u, second.Used());
  first.Leave(0b0011, lastSteps.Note());
  second.Leave(0b0010, lastSteps.Note());
  EXPECT_EQ((std::vector<uint32_t>{0b0100, 0b0001, 0b0010}), lastSteps.Masks());
  EXPECT_EQ(0u, first.Used() | second.Used());
}

// A handle finds alone only the ports that it uses and that nobody else uses, another handle of
// the program or another program; the ports stay used and shared, so another handle's set-up never
// gets them.
TEST(BoardPortUsers, AHandleFindsAloneOnlyThePortsItUsesThatNobodyElseUses) {
  Exchanges exchanges;
  BoardPortUsers first(kBoard, kPorts, exchanges.Of(), nullptr);
  BoardPortUsers second(kBoard, kPorts, exchanges.Of(), nullptr);
  first.SetUpAlone(0b0111, [](uint32_t) {});
  second.SetUpAlone(0b0010, [](uint32_t) {});
  const std::unique_ptr<ForkedChild> other = ProgramUsing(0b0100);
  ASSERT_TRUE(other->WaitReady(30000));
  EXPECT_EQ(0b0001u, first.UsedAlone(0b1111));
  EXPECT_EQ(0u, second.UsedAlone(0b0011));
  EXPECT_EQ(0b0111u, first.Used());
  EXPECT_EQ(0b0010u, second.Used());
  Given setUps;
  EXPECT_EQ(0u, second.SetUpAlone(0b0001, setUps.Note())) << "a port looked at stays shared";
  second.Leave(0b0011);
  other->Kill();
  EXPECT_EQ(0b0111u, first.UsedAlone(0b0111));
}

// A set-up under way makes another handle's SetUpAlone of the port wait until it has ended, and
// that handle then takes the port as it is; so does another thread's call through the same handle.
// The set-up holds no exchange meanwhile.
TEST(BoardPortUsers, ASecondHandleWaitsForASetUpUnderWayAndTakesThePortAsItIs) {
  Exchanges exchanges;
  BoardPortUsers first(kBoard, kPorts, exchanges.Of(), nullptr);
  BoardPortUsers second(kBoard, kPorts, exchanges.Of(), nullptr);
  std::promise<void> settingUp;
  std::promise<void> go;
  std::mutex orderLock;
  std::string order;
  auto setUp = std::async(std::launch::async, [&] {
    return first.SetUpAlone(0b0001, [&](uint32_t) {
      settingUp.set_value();
      go.get_future().wait();
      const std::lock_guard<std::mutex> hold(orderLock);
      order += "set up;";
    });
  });
  settingUp.get_future().wait();
  auto other = std::async(std::launch::async, [&] {
    const uint32_t alone = second.SetUpAlone(0b0011, [](uint32_t) {});
    const std::lock_guard<std::mutex> hold(orderLock);
    order += "taken;";
    return alone;
  });
  auto again = std::async(std::launch::async, [&] {
    const uint32_t alone = first.SetUpAlone(0b0001, [](uint32_t) {});
    const std::lock_guard<std::mutex> hold(orderLock);
    order += "taken;";
    return alone;
  });
  EXPECT_EQ(std::future_status::timeout, other.wait_for(std::chrono::milliseconds(300)))
      << "it took a port that another handle sets up";
  EXPECT_EQ(std::future_status::timeout, again.wait_for(std::chrono::milliseconds(0)))
      << "another thread of the handle took the port it sets up";
  EXPECT_TRUE(std::async(std::launch::async, [&] { return TakesAtOnce(exchanges.Of()(0)); }).get())
      << "the set-up holds the port's exchange";
  go.set_value();
  EXPECT_EQ(0b0001u, setUp.get());
  EXPECT_EQ(0b0010u, other.get()) << "the port set up by the first is the first's";
  EXPECT_EQ(0u, again.get());
  EXPECT_EQ("set up;taken;taken;", order);
  EXPECT_EQ(0b0011u, second.Used());
}

// Across programs the same: another program's ports are not set up again, and not left with
// last steps; a program that ends, however it ends, uses nothing any more.
TEST(BoardPortUsers, AnotherProgramsPortsAreTakenAsTheyAreUntilItEnds) {
  const auto program = ProgramUsing(0b0011);
  ASSERT_TRUE(program->WaitReady(30000));
  Exchanges exchanges;
  BoardPortUsers users(kBoard, kPorts, exchanges.Of(), nullptr);
  EXPECT_EQ(0b0100u, users.SetUpAlone(0b0111, [](uint32_t) {}));
  Given lastSteps;
  users.Leave(0b0001, lastSteps.Note());
  program->Kill();
  users.Leave(0b0110, lastSteps.Note());
  EXPECT_EQ((std::vector<uint32_t>{0, 0b0110}), lastSteps.Masks());
  EXPECT_EQ(0b0011u, users.SetUpAlone(0b0011, [](uint32_t) {}));
}

// A set-up that throws leaves the ports it was given used and shared: another handle takes them
// as they are.
TEST(BoardPortUsers, ASetUpThatThrowsLeavesItsPortsUsedAndShared) {
  Exchanges exchanges;
  BoardPortUsers first(kBoard, kPorts, exchanges.Of(), nullptr);
  EXPECT_THROW(first.SetUpAlone(0b0001, [](uint32_t) { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(0b0001u, first.Used());
  BoardPortUsers second(kBoard, kPorts, exchanges.Of(), nullptr);
  EXPECT_EQ(0u, second.SetUpAlone(0b0001, [](uint32_t) {}));
}

// A wait that runs out, for another program's set-up or for a port's exchange, ends with the
// error (-1019 at the C interface) and, for a set-up, an error record that names the port, its
// users' file and who sets it up; nothing of the call is held then.
TEST(BoardPortUsers, AWaitThatRunsOutGivesTheRecordAndTheErrorWithNothingHeld) {
  vexa_test::LogCapture records(std::string(std::getenv("VEXA_STAGE_DIR")) +
                                "/bin/liblogrelay-dispatcher.so");
  vexa::tools::logging::Logger* logger =
      vexa::tools::logging::Logging::GetLogger("vexa.genicam.test");
  records.SetLevel("vexa.genicam.test", 5);
  const auto portFree = [](uint32_t port) {
    InterProcessUse use(BoardPortUsers::UsersName(kBoard, port));
    return use.TakeAlone();
  };
  enum class Holder { kSetUp, kExchange };
  for (const Holder holder : {Holder::kSetUp, Holder::kExchange}) {
    SCOPED_TRACE(holder == Holder::kSetUp ? "a set-up" : "an exchange");
    ForkedChild other([holder](ForkedChild::Channel& channel) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      InterProcessUse use(BoardPortUsers::UsersName(kBoard, 1));
      CameraPortExchange exchange(kBoard, 1, 2000, nullptr);
      if (holder == Holder::kSetUp ? !use.TakeAlone() : !HoldPortOnesExchange(exchange)) return 1;
      channel.Ready();
      pause();
      return 0;
    });
    ASSERT_TRUE(other.WaitReady(30000));
    records.Clear();
    Exchanges exchanges(200);
    BoardPortUsers users(kBoard, kPorts, exchanges.Of(), logger, 300);
    Given setUps;
    std::string description;
    try {
      users.SetUpAlone(0b0011, setUps.Note());
    } catch (const InterProcessLockError& error) {
      EXPECT_STREQ("can not take the requested lock", error.what());
      description = error.Description();
    }
    EXPECT_EQ(0u, users.Used());
    EXPECT_TRUE(portFree(0)) << "the port taken for the call is held still";
    if (holder == Holder::kExchange) {
      EXPECT_TRUE(setUps.Masks().empty()) << "a set-up ran without its ports";
      EXPECT_NE(std::string::npos, description.find(" was not let go within 200 ms"))
          << description;
    } else {
      EXPECT_EQ(std::vector<uint32_t>{0b0001}, setUps.Masks());
      const std::string named = "The users' file of camera port 1 of board 96 " +
                                vexa_test::LockFilePath(BoardPortUsers::UsersName(kBoard, 1)) +
                                " was not let go within 300 ms: it is held by process ";
      EXPECT_EQ(0u, description.find(named)) << description;
      EXPECT_NE(std::string::npos,
                description.find("; the ports that the handle took for the call are given back. "
                                 "A program holds it for setting the port up as its only user"))
          << description;
      const std::vector<std::string> texts = records.Texts("vexa.genicam.test", 5);
      ASSERT_EQ(1u, texts.size());
      EXPECT_NE(std::string::npos, texts[0].find("|" + description)) << texts[0];
    }
    other.Kill();
  }
}

}  // namespace
