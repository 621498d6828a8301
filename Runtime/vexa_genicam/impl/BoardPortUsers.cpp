#include "BoardPortUsers.h"

#include <algorithm>
#include <exception>
#include <string>

#include "Locks.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

using templates::platform::InterProcessLockError;
using templates::platform::InterProcessUse;

namespace {

// What a port's set-up record says once its setter completed the set-up; anything else (0 where
// nobody wrote it since a boot, a set-up that began anew, what another user wrote) is not that.
constexpr uint64_t kRecordedSetUp = 1;
constexpr char kCannotTake[] = "can not take the requested lock";

std::string PortText(uint32_t boardIndex, uint32_t port) {
  return "camera port " + std::to_string(port) + " of board " + std::to_string(boardIndex);
}

// What the records call a port's users' file, and what a program holds it alone for.
NamedLockTexts TextsOf(uint32_t boardIndex, uint32_t port) {
  return {"The users' file of " + PortText(boardIndex, port),
          "setting the port up as its only user, seconds at a time"};
}

}  // namespace

// One port: the handle's hold of it, the record of its set-up, and the lock that runs the
// object's calls on the port one at a time, which is held for each whole call; the hold and the
// record are used under it only (Holds, which reads an atomic, aside).
struct BoardPortUsers::Port {
  Port(uint32_t boardIndex, uint32_t port, tools::logging::Logger* logger)
      : use(UsersName(boardIndex, port)),
        record(SetUpRecordName(boardIndex, port),
               {"The set-up record of " + PortText(boardIndex, port),
                "reading or writing the record, an instant at a time"},
               0, logger, NamedLock::Keeps::kAValue) {}

  Mutex call;
  InterProcessUse use;
  NamedLock record;
};

// Holds the call locks of the ports of a mask for a scope, taken in the ports' order, so that two
// calls on overlapping masks never wait for each other both ways. Not checked by the analysis: the
// set of locks is the mask's.
class BoardPortUsers::CallHold {
 public:
  CallHold(BoardPortUsers& users, uint32_t mask) NO_THREAD_SAFETY_ANALYSIS : users_(users),
                                                                             mask_(mask) {
    for (uint32_t port = 0; port < users_.portCount_; ++port) {
      if ((mask_ & (1u << port)) != 0) users_.ports_[port]->call.Lock();
    }
  }
  ~CallHold() NO_THREAD_SAFETY_ANALYSIS {
    for (uint32_t port = users_.portCount_; port-- > 0;) {
      if ((mask_ & (1u << port)) != 0) users_.ports_[port]->call.Unlock();
    }
  }
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  BoardPortUsers& users_;
  const uint32_t mask_;
};

BoardPortUsers::BoardPortUsers(uint32_t boardIndex, uint32_t portCount, ExchangeOf exchangeOf,
                               tools::logging::Logger* logger, uint32_t setUpWaitMs,
                               TakenAsSetUp takenAsSetUp)
    : boardIndex_(boardIndex),
      portCount_(std::min<uint32_t>(portCount, 32)),
      exchangeOf_(std::move(exchangeOf)),
      logger_(logger),
      setUpWaitMs_(setUpWaitMs),
      takenAsSetUp_(std::move(takenAsSetUp)) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    ports_.push_back(std::make_unique<Port>(boardIndex_, port, logger_));
  }
}

BoardPortUsers::~BoardPortUsers() {
  for (const std::unique_ptr<Port>& port : ports_) port->use.Leave();
}

uint32_t BoardPortUsers::Used() const {
  uint32_t used = 0;
  for (uint32_t port = 0; port < portCount_; ++port) {
    if (ports_[port]->use.Holds()) used |= 1u << port;
  }
  return used;
}

bool BoardPortUsers::RecordedSetUp(uint32_t port) {
  NamedLock& record = ports_[port]->record;
  // Every reader holds the port's exchange, every writer the exchange or the port alone: the
  // record's lock is nobody else's to wait for, and one that another holds is not waited for.
  if (!record.TryLockFor(0, "the port's set-up is taken as not known done")) return false;
  const NamedLockGuard hold(record, kAdoptLock);
  return record.GetHeldValue() == kRecordedSetUp;
}

void BoardPortUsers::Record(uint32_t port, bool setUp) {
  NamedLock& record = ports_[port]->record;
  const std::string unwritten = setUp ? "the port's set-up is not recorded done"
                                      : "the port's set-up is not recorded begun anew";
  if (!record.TryLockFor(0, unwritten)) return;
  const NamedLockGuard hold(record, kAdoptLock);
  const std::string failure = record.SetHeldValue(setUp ? kRecordedSetUp : 0);
  if (!failure.empty() && logger_ != nullptr) {
    tools::logging::LogThreadRecord(logger_, tools::logging::kLevelError,
                                    "The set-up record of " + PortText(boardIndex_, port) +
                                        " cannot be written: " + failure + "; " + unwritten);
  }
}

BoardPortUsers::Look BoardPortUsers::LookAt(uint32_t mask) {
  Look look;
  // One look at them all, under all their exchanges: two handles that set the same ports up at
  // once never share them out between them (each then alone on some, and none on all).
  const CameraPortExchangesHold exchanges(portCount_, mask, exchangeOf_);
  try {
    uint32_t recordedShared = 0;
    for (uint32_t port = 0; port < portCount_; ++port) {
      const uint32_t bit = 1u << port;
      InterProcessUse& use = ports_[port]->use;
      if ((mask & bit) == 0) continue;
      if (use.TakeAlone()) {
        look.alone |= bit;
        // Cleared before the set-up touches the port: a setter that ends in the middle leaves it
        // so.
        if (RecordedSetUp(port)) {
          look.recorded |= bit;
          Record(port, false);
        }
      } else if (use.Share(0)) {
        look.shared |= bit;
        if (RecordedSetUp(port)) recordedShared |= bit;
      } else {
        look.pending |= bit;  // another sets it up
      }
    }
    const uint32_t taken = look.shared == 0 ? 0
                           : takenAsSetUp_
                               ? takenAsSetUp_(look.shared, recordedShared) & look.shared
                               : recordedShared;
    look.refused = look.shared & ~taken;
    look.refusedRecorded = look.refused & recordedShared;
    LetGo(look.refused);
    look.shared = taken;
  } catch (...) {
    LetGo(look.alone | look.shared);
    throw;
  }
  return look;
}

std::exception_ptr BoardPortUsers::RunSetUp(const Look& look, const SetUp& setUp,
                                            uint32_t* notInEffect) {
  uint32_t inEffect = 0;
  std::exception_ptr failure;
  try {
    inEffect = setUp(look.alone, look.recorded) & look.alone;
  } catch (...) {
    failure = std::current_exception();
  }
  // Recorded by the setter at the end of its set-up, while it still holds the ports alone.
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((inEffect & (1u << port)) != 0) Record(port, true);
  }
  TurnShared(look.alone);
  *notInEffect = look.alone & ~inEffect;
  return failure;
}

void BoardPortUsers::TurnShared(uint32_t mask) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((mask & (1u << port)) == 0) continue;
    CameraPortExchange& exchange = exchangeOf_(port);
    // Without the exchange, another handle that tried to take the port alone in the instant of
    // the turn could take it, and set it up again under this one; but kept alone, the port would
    // keep every other handle out for good. It is turned all the same, after the exchange's
    // record.
    if (exchange.TryLockFor(exchange.GetWaitMs(),
                            "the port is turned from set up alone to shared without it")) {
      const CameraPortExchangeGuard hold(exchange, kAdoptLock);
      ports_[port]->use.Share(0);
    } else {
      ports_[port]->use.Share(0);
    }
  }
}

void BoardPortUsers::WaitUntilNotAlone(uint32_t mask, std::chrono::steady_clock::time_point end,
                                       bool keep) {
  uint32_t held = 0;
  for (uint32_t port = 0; port < portCount_; ++port) {
    const uint32_t bit = 1u << port;
    if ((mask & bit) == 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    InterProcessUse& use = ports_[port]->use;
    if (use.Share(static_cast<uint32_t>(std::max<int64_t>(left, 0)))) {
      held |= bit;
      continue;
    }
    LetGo(held);
    throw InterProcessLockError(
        kCannotTake, RecordNotLetGo(logger_, TextsOf(boardIndex_, port), use.GetObjectPath(),
                                    setUpWaitMs_, use.DescribeAloneHolder(),
                                    "the ports that the handle took for the call are given back"));
  }
  // Looked at again under the exchanges: a port whose setter ended in the middle is the look's
  // to take alone.
  if (!keep) LetGo(held);
}

InterProcessLockError BoardPortUsers::Refusal(const Look& look, uint32_t notInEffect) {
  std::string text;
  for (uint32_t port = 0; port < portCount_; ++port) {
    const uint32_t bit = 1u << port;
    if (((look.refused | notInEffect) & bit) == 0) continue;
    const std::string path = ports_[port]->use.GetObjectPath();
    if ((notInEffect & bit) != 0) {
      text += "The set-up of " + PortText(boardIndex_, port) +
              " did not leave the port set up (the board does not show it so at its end)";
    } else {
      text += "The users' file of " + PortText(boardIndex_, port) + " " + path + " is held by " +
              ports_[port]->use.DescribeUsers() +
              ", and the port's set-up is not known to be in effect (" +
              ((look.refusedRecorded & bit) != 0
                   ? "the board does not show it set up: reset since, a design loaded, say"
                   : "its record does not say it was completed") +
              ")";
    }
    text += "; ";
  }
  text +=
      "the opening does not take the ports as they are, and gives back the ports it took. A "
      "program that holds a port whose set-up was not completed (one that never set it up, or "
      "one that began using it as the program setting it up ended in the middle) keeps every "
      "program from setting it up, which takes the port alone: end it, then open the board again";
  if (logger_ != nullptr) {
    tools::logging::LogThreadRecord(logger_, tools::logging::kLevelError, text);
  }
  return InterProcessLockError(kCannotTake, text);
}

void BoardPortUsers::LetGo(uint32_t mask) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((mask & (1u << port)) != 0) ports_[port]->use.Leave();
  }
}

uint32_t BoardPortUsers::SetUpAlone(uint32_t portMask, const SetUp& setUp) {
  const CallHold calls(*this, portMask);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(setUpWaitMs_);
  const uint32_t ports = portCount_ >= 32 ? ~0u : (1u << portCount_) - 1;
  uint32_t todo = portMask & ports & ~Used();
  uint32_t taken = 0;
  uint32_t setUpMask = 0;
  std::exception_ptr setUpFailure;
  try {
    while (todo != 0) {
      const Look look = LookAt(todo);
      taken |= look.alone | look.shared;
      if (look.refused != 0) throw Refusal(look, 0);
      if (look.alone != 0) {
        uint32_t notInEffect = 0;
        setUpFailure = RunSetUp(look, setUp, &notInEffect);
        // The ports given to setUp stay used where it failed.
        if (setUpFailure) break;
        if (notInEffect != 0) throw Refusal(look, notInEffect);
        setUpMask |= look.alone;
      }
      todo = look.pending;
      if (todo != 0) WaitUntilNotAlone(todo, end, false);
    }
  } catch (...) {
    LetGo(taken);
    throw;
  }
  if (setUpFailure) std::rethrow_exception(setUpFailure);
  return setUpMask;
}

uint32_t BoardPortUsers::UsedAlone(uint32_t portMask) {
  const CallHold calls(*this, portMask);
  const uint32_t used = portMask & Used();
  uint32_t alone = 0;
  uint32_t lost = 0;
  {
    const CameraPortExchangesHold exchanges(portCount_, used, exchangeOf_);
    for (uint32_t port = 0; port < portCount_; ++port) {
      const uint32_t bit = 1u << port;
      InterProcessUse& use = ports_[port]->use;
      if ((used & bit) == 0) continue;
      if (use.TakeAlone()) {
        alone |= bit;
        use.Share(0);
      } else if (!use.Holds()) {
        lost |= bit;  // another took it alone in the instant of the turn
      }
    }
  }
  if (lost != 0) {
    WaitUntilNotAlone(
        lost, std::chrono::steady_clock::now() + std::chrono::milliseconds(setUpWaitMs_), true);
  }
  return alone;
}

void BoardPortUsers::Leave(uint32_t portMask,
                           const std::function<void(uint32_t lastMask)>& lastUser) {
  const CallHold calls(*this, portMask);
  const uint32_t used = portMask & Used();
  try {
    if (lastUser) lastUser(TakeLast(used));
  } catch (...) {
    LetGo(used);
    throw;
  }
  LetGo(used);
}

uint32_t BoardPortUsers::TakeLast(uint32_t mask) {
  uint32_t last = 0;
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((mask & (1u << port)) == 0) continue;
    CameraPortExchange& exchange = exchangeOf_(port);
    if (!exchange.TryLockFor(exchange.GetWaitMs(),
                             "the port is left without its last user's steps")) {
      continue;
    }
    const CameraPortExchangeGuard hold(exchange, kAdoptLock);
    if (ports_[port]->use.TakeAlone()) last |= 1u << port;
  }
  return last;
}

}  // namespace vexa::genicam
