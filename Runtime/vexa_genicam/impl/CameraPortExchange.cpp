#include "CameraPortExchange.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "ProgramPortObjects.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

// A port's turn in this program, shared by every CameraPortExchange of the port: one per board
// index and port for the life of the process (ProgramPortObjects), so that a fork's child finds
// every turn without a lock (its parent's threads may have held one).
struct PortTurn {
  FairLock lock;
  // The port's state during a hold; the state this program left the port in at its last hold's
  // end; and the state that the port's file kept as this program last found or wrote it. The
  // turn's holder's.
  uint32_t state GUARDED_BY(lock) = 0;
  uint32_t own GUARDED_BY(lock) = 0;
  uint32_t kept GUARDED_BY(lock) = 0;
  // The port's file refused the last state this program wrote: the state is this program's.
  bool refused GUARDED_BY(lock) = false;
};

namespace {

using PortTurns = ProgramPortObjects<PortTurn>;

// In a fork's child, before any other thread runs: no turn is held or waited for.
void ForgetParentsTurnsInChild() {
  PortTurns::ForEach([](PortTurn& turn) { turn.lock.ForgetThreadsInChild(); });
}

// Readied as the library is loaded, before any thread can take a turn.
[[maybe_unused]] const int forkHandling =
    pthread_atfork(nullptr, nullptr, &ForgetParentsTurnsInChild);

// The count of answers owed that says only that the port is out of step (StateKind::kAnswersOwed).
constexpr uint32_t kOutOfStep = 1;

NamedLockTexts TextsOf(uint32_t boardIndex, uint32_t port) {
  return {"The exchange lock of camera port " + std::to_string(port) + " of board " +
              std::to_string(boardIndex),
          "one command to the camera and its answer"};
}

}  // namespace

CameraPortExchange::CameraPortExchange(uint32_t boardIndex, uint32_t port, uint32_t waitMs,
                                       tools::logging::Logger* logger, StateKind kind)
    : port_(port),
      kind_(kind),
      turn_(PortTurns::Of(boardIndex, port)),
      lock_(LockName(boardIndex, port), TextsOf(boardIndex, port), waitMs, logger,
            NamedLock::Keeps::kAValue),
      waitMs_(waitMs),
      logger_(logger) {}

// The bodies are not checked: the turn and the named lock are held together, which the analysis
// takes as given.

std::string CameraPortExchange::Take(uint32_t waitMs,
                                     const std::string& consequence) NO_THREAD_SAFETY_ANALYSIS {
  const auto start = std::chrono::steady_clock::now();
  if (!turn_.lock.TryLockFor(waitMs)) {
    const uint32_t holder = turn_.lock.Holder();
    return lock_.RecordNotLetGo(waitMs,
                                holder != 0
                                    ? "thread " + std::to_string(holder) + " of this program"
                                    : "the threads of this program that asked before",
                                consequence);
  }
  const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  const uint32_t left = waitMs - static_cast<uint32_t>(std::clamp<int64_t>(waited, 0, waitMs));
  std::string failure = lock_.TakeWithin(left, consequence);
  if (!failure.empty()) {
    turn_.lock.Unlock();
    return failure;
  }
  const uint32_t found = static_cast<uint32_t>(
      std::min<uint64_t>(lock_.GetHeldValue(), std::numeric_limits<uint32_t>::max()));
  const bool untouched = found == turn_.kept;
  turn_.kept = found;
  if (kind_ == StateKind::kAsLeft) {
    // A state the file refused is still this program's; beside what another program may have
    // written since, the further out of step of the two is taken (which costs at most a wait).
    turn_.state = turn_.refused ? std::max(turn_.own, found) : found;
  } else if (untouched) {
    turn_.state = turn_.own;
  } else {
    turn_.state = std::max(std::min(turn_.own, kOutOfStep), std::min(found, kOutOfStep));
  }
  return "";
}

bool CameraPortExchange::TryLockFor(uint32_t waitMs,
                                    const std::string& consequence) NO_THREAD_SAFETY_ANALYSIS {
  return Take(waitMs, consequence).empty();
}

void CameraPortExchange::Lock() NO_THREAD_SAFETY_ANALYSIS {
  const std::string failure = Take(waitMs_, "the call gives up");
  if (!failure.empty()) {
    throw templates::platform::InterProcessLockError("can not take the requested lock", failure);
  }
}

void CameraPortExchange::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  turn_.own = turn_.state;
  Publish();
  lock_.Unlock();
  turn_.lock.Unlock();
}

uint32_t CameraPortExchange::GetState() const NO_THREAD_SAFETY_ANALYSIS {
  return turn_.state;
}

void CameraPortExchange::SetState(uint32_t state) NO_THREAD_SAFETY_ANALYSIS {
  turn_.state = state;
}

void CameraPortExchange::Publish() NO_THREAD_SAFETY_ANALYSIS {
  if (turn_.state == turn_.kept) return;
  const std::string failure = lock_.SetHeldValue(turn_.state);
  turn_.refused = !failure.empty();
  if (failure.empty()) {
    turn_.kept = turn_.state;
  } else if (logger_ != nullptr) {
    tools::logging::LogThreadRecord(logger_, tools::logging::kLevelError,
                                    "The state " + std::to_string(turn_.state) +
                                        " of camera port " + std::to_string(port_) +
                                        " cannot be kept for other programs: " + failure +
                                        "; a program that takes the port next does not know it");
  }
}

CameraPortExchangesHold::CameraPortExchangesHold(uint32_t portCount, uint32_t mask,
                                                 ExchangeOf exchangeOf)
    : portCount_(portCount), exchangeOf_(std::move(exchangeOf)) {
  for (uint32_t port = 0; port < portCount_; ++port) {
    if ((mask & (1u << port)) == 0) continue;
    try {
      exchangeOf_(port).Lock();
    } catch (...) {
      Release();
      throw;
    }
    held_ |= 1u << port;
  }
}

CameraPortExchangesHold::~CameraPortExchangesHold() {
  Release();
}

void CameraPortExchangesHold::Release() {
  for (uint32_t port = portCount_; port-- > 0;) {
    if ((held_ & (1u << port)) != 0) exchangeOf_(port).Unlock();
  }
  held_ = 0;
}

}  // namespace vexa::genicam
