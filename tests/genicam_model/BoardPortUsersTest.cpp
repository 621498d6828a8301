// A board handle's use of its board's camera ports (BoardPortUsers), as every handle of every
// program of the board index sees it: a set-up gets only the ports nobody else uses, a handle finds
// alone only the ports it uses that nobody else uses, a second handle waits for a set-up under way
// and takes the port as it is once the set-up is recorded completed, a setter that dies in the
// middle leaves the port to the next handle to set up, a holder that never set a port up has it
// refused with a record that names it (the board's say coming before a record another user may
// have written), a leaving handle's last steps run only on ports nobody else uses, and a wait for
// another's set-up is bounded.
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

// A set-up that sets every port it is given up.
uint32_t SetsUp(uint32_t aloneMask, uint32_t /*recordedMask*/) {
  return aloneMask;
}

// The masks that set-ups and last steps were given, in turn.
class Given {
 public:
  // A set-up that notes the ports it is given and sets them up.
  BoardPortUsers::SetUp NoteSetUp() {
    return [this](uint32_t mask, uint32_t recorded) {
      const std::lock_guard<std::mutex> hold(lock_);
      masks_.push_back(mask);
      recorded_.push_back(recorded);
      return mask;
    };
  }
  // Last steps that note the ports they are given.
  std::function<void(uint32_t)> Note() {
    return [this](uint32_t mask) {
      const std::lock_guard<std::mutex> hold(lock_);
      masks_.push_back(mask);
    };
  }
  // The ports whose record said set up, of each set-up in turn.
  std::vector<uint32_t> Recorded() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return recorded_;
  }
  std::vector<uint32_t> Masks() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return masks_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<uint32_t> masks_;
  std::vector<uint32_t> recorded_;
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

// Writes port 1's set-up record as any user may; true when written.
bool WriteRecord(uint64_t value) NO_THREAD_SAFETY_ANALYSIS {
  vexa::genicam::NamedLock record(BoardPortUsers::SetUpRecordName(kBoard, 1), {"", ""}, 0, nullptr,
                                  vexa::genicam::NamedLock::Keeps::kAValue);
  if (!record.TryLockQuietly(1000)) return false;
  const bool written = record.SetHeldValue(value).empty();
  record.Unlock();
  return written;
}

// A process of the board index that uses the ports of mask (setting up those nobody else uses),
// tells it is ready and uses them until it is killed.
std::unique_ptr<ForkedChild> ProgramUsing(uint32_t mask) {
  return std::make_unique<ForkedChild>([mask](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Exchanges exchanges;
    BoardPortUsers users(kBoard, kPorts, exchanges.Of(), nullptr);
    users.SetUpAlone(mask, &SetsUp);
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
  EXPECT_EQ(0b0011u, first.SetUpAlone(0b0011, setUps.NoteSetUp()));
  EXPECT_EQ(0b0100u, second.SetUpAlone(0b0111, setUps.NoteSetUp()));
  EXPECT_EQ(0u, second.SetUpAlone(0b0110, setUps.NoteSetUp())) << "ports it uses set up again";
  EXPECT_EQ((std::vector<uint32_t>{0b0011, 0b0100}), setUps.Masks());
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
  first.SetUpAlone(0b0111, &SetsUp);
  second.SetUpAlone(0b0010, &SetsUp);
  const std::unique_ptr<ForkedChild> other = ProgramUsing(0b0100);
  ASSERT_TRUE(other->WaitReady(30000));
  EXPECT_EQ(0b0001u, first.UsedAlone(0b1111));
  EXPECT_EQ(0u, second.UsedAlone(0b0011));
  EXPECT_EQ(0b0111u, first.Used());
  EXPECT_EQ(0b0010u, second.Used());
  Given setUps;
  EXPECT_EQ(0u, second.SetUpAlone(0b0001, setUps.NoteSetUp())) << "a port looked at stays shared";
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
    return first.SetUpAlone(0b0001, [&](uint32_t alone, uint32_t) {
      settingUp.set_value();
      go.get_future().wait();
      const std::lock_guard<std::mutex> hold(orderLock);
      order += "set up;";
      return alone;
    });
  });
  settingUp.get_future().wait();
  auto other = std::async(std::launch::async, [&] {
    const uint32_t alone = second.SetUpAlone(0b0011, &SetsUp);
    const std::lock_guard<std::mutex> hold(orderLock);
    order += "taken;";
    return alone;
  });
  auto again = std::async(std::launch::async, [&] {
    const uint32_t alone = first.SetUpAlone(0b0001, &SetsUp);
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
  EXPECT_EQ(0b0100u, users.SetUpAlone(0b0111, &SetsUp));
  Given lastSteps;
  users.Leave(0b0001, lastSteps.Note());
  program->Kill();
  users.Leave(0b0110, lastSteps.Note());
  EXPECT_EQ((std::vector<uint32_t>{0, 0b0110}), lastSteps.Masks());
  EXPECT_EQ(0b0011u, users.SetUpAlone(0b0011, &SetsUp));
}

// A set-up that throws leaves the ports it was given used and shared, and not recorded set up:
// another handle refuses them while the first uses them, and sets them up once it is alone, told
// that their last set-up was not completed; the set-up after a completed one is told it was.
TEST(BoardPortUsers, ASetUpThatThrowsLeavesItsPortsUsedAndNotRecordedSetUp) {
  Exchanges exchanges;
  BoardPortUsers first(kBoard, kPorts, exchanges.Of(), nullptr);
  first.SetUpAlone(0b0001, &SetsUp);
  first.Leave(0b0001);
  Given setUps;
  EXPECT_THROW(first.SetUpAlone(0b0001,
                                [&](uint32_t alone, uint32_t recorded) -> uint32_t {
                                  setUps.NoteSetUp()(alone, recorded);
                                  throw std::runtime_error("no");
                                }),
               std::runtime_error);
  EXPECT_EQ(0b0001u, first.Used());
  BoardPortUsers second(kBoard, kPorts, exchanges.Of(), nullptr);
  EXPECT_THROW(second.SetUpAlone(0b0001, setUps.NoteSetUp()), InterProcessLockError);
  EXPECT_EQ(0u, second.Used());
  first.Leave(0b0001);
  EXPECT_EQ(0b0001u, second.SetUpAlone(0b0001, setUps.NoteSetUp()));
  second.Leave(0b0001);
  EXPECT_EQ(0b0001u, second.SetUpAlone(0b0001, setUps.NoteSetUp()));
  EXPECT_EQ((std::vector<uint32_t>{0b0001, 0b0001, 0b0001}), setUps.Masks());
  EXPECT_EQ((std::vector<uint32_t>{0b0001, 0, 0b0001}), setUps.Recorded());
}

// A program that dies in the middle of its set-up of a port while two handles wait for it: one of
// the two sets the port up, told that the port's last set-up was not completed, and the other
// takes the port as it is once that set-up is recorded completed.
TEST(BoardPortUsers, ASetterThatDiesInTheMiddleLeavesThePortToTheNextToSetUp) {
  ForkedChild setter([](ForkedChild::Channel& channel) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Exchanges exchanges;
    BoardPortUsers users(kBoard, kPorts, exchanges.Of(), nullptr);
    users.SetUpAlone(0b0001, [&](uint32_t alone, uint32_t) {
      channel.Ready();
      pause();
      return alone;
    });
    return 0;
  });
  ASSERT_TRUE(setter.WaitReady(30000));
  Exchanges exchanges;
  BoardPortUsers first(kBoard, kPorts, exchanges.Of(), nullptr);
  BoardPortUsers second(kBoard, kPorts, exchanges.Of(), nullptr);
  Given setUps;
  auto one = std::async(std::launch::async,
                        [&] { return first.SetUpAlone(0b0001, setUps.NoteSetUp()); });
  auto two = std::async(std::launch::async,
                        [&] { return second.SetUpAlone(0b0001, setUps.NoteSetUp()); });
  EXPECT_EQ(std::future_status::timeout, one.wait_for(std::chrono::milliseconds(300)));
  setter.Kill();
  const uint32_t setUpByOne = one.get();
  const uint32_t setUpByTwo = two.get();
  EXPECT_EQ(0b0001u, setUpByOne | setUpByTwo);
  EXPECT_EQ(0u, setUpByOne & setUpByTwo);
  EXPECT_EQ(std::vector<uint32_t>{0b0001}, setUps.Masks());
  EXPECT_EQ(std::vector<uint32_t>{0}, setUps.Recorded());
  EXPECT_EQ(0b0001u, first.Used() & second.Used());
}

// A port that another program holds without having set it up (keeping its users' file locked
// shared) is refused, with an error record that names the port, its users' file and the holder,
// and nothing of the call stays held; the ports that nobody else uses are not set up for it. A
// record of a completed set-up that such a program wrote itself counts only where the board tells
// nothing of the set-up: where it does, its say comes first.
TEST(BoardPortUsers, APortHeldWithoutItsSetUpIsRefusedWithARecordNamingTheHolder) {
  vexa_test::LogCapture records(std::string(std::getenv("VEXA_STAGE_DIR")) +
                                "/bin/liblogrelay-dispatcher.so");
  vexa::tools::logging::Logger* logger =
      vexa::tools::logging::Logging::GetLogger("vexa.genicam.test");
  records.SetLevel("vexa.genicam.test", 5);
  enum class Board { kTellsNothing, kShowsNoSetUp, kShowsTheSetUp };
  struct Case {
    const char* name;
    bool recordWritten;  // by the holder
    Board board;
    bool taken;
  };
  const Case cases[] = {
      {"no record", false, Board::kTellsNothing, false},
      {"no record, the board showing a set-up", false, Board::kShowsTheSetUp, false},
      {"a record the holder wrote", true, Board::kTellsNothing, true},
      {"a record the holder wrote, the board showing none", true, Board::kShowsNoSetUp, false},
      {"a record the holder wrote, the board showing the set-up", true, Board::kShowsTheSetUp,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForkedChild holder([&](ForkedChild::Channel& channel) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      InterProcessUse use(BoardPortUsers::UsersName(kBoard, 1));
      if (!use.Share(0) || !WriteRecord(c.recordWritten ? 1 : 0)) return 1;
      channel.Ready();
      pause();
      return 0;
    });
    ASSERT_TRUE(holder.WaitReady(30000));
    records.Clear();
    Exchanges exchanges;
    BoardPortUsers::TakenAsSetUp board;
    if (c.board != Board::kTellsNothing) {
      board = [shows = c.board == Board::kShowsTheSetUp](uint32_t mask, uint32_t recorded) {
        return shows ? mask & recorded : 0;
      };
    }
    BoardPortUsers users(kBoard, kPorts, exchanges.Of(), logger, 2000, board);
    Given setUps;
    if (c.taken) {
      EXPECT_EQ(0b0001u, users.SetUpAlone(0b0011, setUps.NoteSetUp()));
      EXPECT_EQ(0b0011u, users.Used());
      users.Leave(0b0011);
    } else {
      std::string description;
      try {
        users.SetUpAlone(0b0011, setUps.NoteSetUp());
        ADD_FAILURE() << "taken";
      } catch (const InterProcessLockError& error) {
        EXPECT_STREQ("can not take the requested lock", error.what());
        description = error.Description();
      }
      EXPECT_EQ(0u, users.Used());
      EXPECT_TRUE(setUps.Masks().empty()) << "set up for an opening that is refused";
      const std::string named = "The users' file of camera port 1 of board 96 " +
                                vexa_test::LockFilePath(BoardPortUsers::UsersName(kBoard, 1)) +
                                " is held by process " + std::to_string(holder.Pid()) + " (";
      EXPECT_EQ(0u, description.find(named)) << description;
      const char* why = c.recordWritten ? "the board does not show it set up"
                                        : "its record does not say it was completed";
      EXPECT_NE(std::string::npos, description.find(why)) << description;
      EXPECT_NE(std::string::npos, description.find("gives back the ports it took")) << description;
      const std::vector<std::string> texts = records.Texts("vexa.genicam.test", 5);
      ASSERT_EQ(1u, texts.size());
      EXPECT_NE(std::string::npos, texts[0].find("|" + description)) << texts[0];
      InterProcessUse other(BoardPortUsers::UsersName(kBoard, 0));
      EXPECT_TRUE(other.TakeAlone()) << "the port taken for the call is held still";
    }
    holder.Kill();
  }
}

// A set-up that does not end with a port set up (the board does not show it so) has the opening
// refused, with a record, and nothing of the call held.
TEST(BoardPortUsers, ASetUpThatLeavesAPortNotSetUpIsRefused) {
  Exchanges exchanges;
  BoardPortUsers users(kBoard, kPorts, exchanges.Of(), nullptr);
  std::string description;
  try {
    users.SetUpAlone(0b0011, [](uint32_t alone, uint32_t) { return alone & 0b0001; });
  } catch (const InterProcessLockError& error) {
    description = error.Description();
  }
  EXPECT_EQ(0u, description.find("The set-up of camera port 1 of board 96 did not leave the port "
                                 "set up"))
      << description;
  EXPECT_EQ(0u, users.Used());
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
      users.SetUpAlone(0b0011, setUps.NoteSetUp());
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
