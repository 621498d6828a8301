#include "BoardPortUsers.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "Locks.h"

namespace vexa::genicam {

using templates::platform::InterProcessLockError;
using templates::platform::InterProcessUse;

// One port: the handle's hold of it, and the lock that runs the object's calls on the port one at
// a time, which is held for each whole call; the hold is used under it only (Holds, which reads
// an atomic, aside).
struct BoardPortUsers::Port {
  explicit Port(const std::string& name) : use(name) {}

  Mutex call;
  InterProcessUse use;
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

namespace {

// What the records call a port's users' file, and what a program holds it alone for.
NamedLockTexts TextsOf(uint32_t boardIndex, uint32_t port) {
  return {"The users' file of camera port " + std::to_string(port) + " of board " +
              std::to_string(boardIndex),
          "setting the port up as its only user, seconds at a time"};
}

}  // namespace

BoardPortUsers::BoardPortUsers(uint32_t boardIndex, uint32_t portCount, ExchangeOf exchangeOf,
                               tools::logging::Logger* logger, uint32_t setUpWaitMs)
    : boardIndex_(boardIndex),
      portCount_(std::min<uint32_t>(portCount, 32)),
      exchangeOf_(std::move(exchangeOf)),
      logger_(logger),
      setUpWaitMs_(setUpWaitMs) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    ports_.push_back(std::make_unique<Port>(UsersName(boardIndex_, port)));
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

uint32_t BoardPortUsers::TakeUnused(uint32_t mask, uint32_t* shared, uint32_t* pending) {
  uint32_t unused = 0;
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((mask & (1u << port)) != 0 && !ports_[port]->use.Holds()) unused |= 1u << port;
  }
  // One look at them all, under all their exchanges: two handles that set the same ports up at
  // once never share them out between them (each then alone on some, and none on all).
  const CameraPortExchangesHold exchanges(portCount_, unused, exchangeOf_);
  uint32_t alone = 0;
  try {
    for (uint32_t port = 0; port < portCount_; ++port) {
      const uint32_t bit = 1u << port;
      InterProcessUse& use = ports_[port]->use;
      if ((unused & bit) == 0) continue;
      if (use.TakeAlone()) {
        alone |= bit;
      } else if (use.Share(0)) {
        *shared |= bit;
      } else {
        *pending |= bit;  // another sets it up
      }
    }
  } catch (...) {
    LetGo(alone | *shared);
    throw;
  }
  return alone;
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

void BoardPortUsers::ShareWhenSetUp(uint32_t mask) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(setUpWaitMs_);
  uint32_t shared = 0;
  try {
    for (uint32_t port = 0; port < portCount_; ++port) {
      const uint32_t bit = 1u << port;
      if ((mask & bit) == 0) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      InterProcessUse& use = ports_[port]->use;
      if (use.Share(static_cast<uint32_t>(std::max<int64_t>(left, 0)))) {
        shared |= bit;
        continue;
      }
      throw InterProcessLockError(
          "can not take the requested lock",
          RecordNotLetGo(logger_, TextsOf(boardIndex_, port), use.GetObjectPath(), setUpWaitMs_,
                         use.DescribeAloneHolder(),
                         "the ports that the handle took for the call are given back"));
    }
  } catch (...) {
    LetGo(shared);
    throw;
  }
}

void BoardPortUsers::LetGo(uint32_t mask) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((mask & (1u << port)) != 0) ports_[port]->use.Leave();
  }
}

uint32_t BoardPortUsers::SetUpAlone(uint32_t portMask,
                                    const std::function<void(uint32_t aloneMask)>& setUp) {
  const CallHold calls(*this, portMask);
  uint32_t shared = 0;
  uint32_t pending = 0;
  const uint32_t alone = TakeUnused(portMask, &shared, &pending);
  std::exception_ptr failure;
  try {
    setUp(alone);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    TurnShared(alone);
  } catch (...) {
    LetGo(alone | shared);
    throw;
  }
  // The ports given to setUp stay used where it failed.
  if (failure) std::rethrow_exception(failure);
  try {
    ShareWhenSetUp(pending);
  } catch (...) {
    LetGo(alone | shared);
    throw;
  }
  return alone;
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
  ShareWhenSetUp(lost);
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
