// The benchmarks' reference of a camera port's exchange: as it was before the exchange became the
// port's, a fair lock of each board handle's own per port with the handle's own state of the
// port, and no lock that other handles or programs take. Linked into the "before" module in place
// of the library's CameraPortExchange (the linker takes no object of the library that defines what
// this file defines), never into a library: a register read of that module costs what it cost
// before, the register lock around the packet-sent poll included.
#include <cstdint>
#include <string>

#include "CameraPortExchange.h"

namespace vexa::genicam {

struct PortTurn {
  FairLock lock;
  uint32_t state = 0;
  uint32_t kept = 0;
};

// The handle's own turn, kept for the life of the benchmark. The named lock is opened, as the
// class has one, but never taken.
CameraPortExchange::CameraPortExchange(uint32_t boardIndex, uint32_t port, uint32_t waitMs,
                                       tools::logging::Logger* logger, StateKind kind)
    : port_(port),
      kind_(kind),
      turn_(*new PortTurn),
      lock_(LockName(boardIndex, port), {"The port's lock", "nothing"}, waitMs, logger,
            NamedLock::Keeps::kAValue),
      waitMs_(waitMs),
      logger_(logger) {}

bool CameraPortExchange::TryLockFor(uint32_t, const std::string&) NO_THREAD_SAFETY_ANALYSIS {
  turn_.lock.Lock();
  return true;
}

void CameraPortExchange::Lock() NO_THREAD_SAFETY_ANALYSIS {
  turn_.lock.Lock();
}

void CameraPortExchange::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  turn_.lock.Unlock();
}

uint32_t CameraPortExchange::GetState() const NO_THREAD_SAFETY_ANALYSIS {
  return turn_.state;
}

void CameraPortExchange::SetState(uint32_t state) NO_THREAD_SAFETY_ANALYSIS {
  turn_.state = state;
}

void CameraPortExchange::Publish() NO_THREAD_SAFETY_ANALYSIS {}

}  // namespace vexa::genicam
