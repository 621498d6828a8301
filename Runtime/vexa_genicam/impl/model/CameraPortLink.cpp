/*
 * Keeps the per-program link state of each camera port, and takes and gives back the link work of
 * a mask of ports. For each port, in ascending order, CameraLinkWork takes the in-program turn
 * (work) and then the port's named cross-program lock, which is opened at first use and kept. The
 * first failure gives back everything taken and throws. The destructor releases in descending
 * order. A fork handler makes a child forget the holders and waiters of its parent's turns and
 * MDIO locks.
 */
#include "model/CameraPortLink.h"

#include <pthread.h>

#include <cstdlib>
#include <string>

#include "CameraPortExchange.h"
#include "ProgramPortObjects.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

namespace {

using PortLinks = ProgramPortObjects<CameraPortLink>;

// In a fork's child, before any other thread runs: no link work or reset is held or waited for.
void ForgetParentsLinkWorkInChild() NO_THREAD_SAFETY_ANALYSIS {
  // Registered as the child handler only. The prepare and parent handlers are null.
  PortLinks::ForEach([](CameraPortLink& link) {
    link.work.ForgetThreadsInChild();
    link.mdio.ForgetThreadsInChild();
  });
}

// Readied as the library is loaded, before any thread can take a port's link.
[[maybe_unused]] const int forkHandling =
    pthread_atfork(nullptr, nullptr, &ForgetParentsLinkWorkInChild);

}  // namespace

CameraPortLink& CameraPortLink::Of(uint32_t boardIndex, uint32_t port) {
  return PortLinks::Of(boardIndex, port);
}

std::string CameraPortLink::LinkWorkName(uint32_t boardIndex, uint32_t port) {
  return CameraPortExchange::LockName(boardIndex, port) + ".linkwork";
}

uint32_t CameraLinkWork::WaitMs() {
  static constexpr uint32_t kWaitMs = 120000;
#ifdef VEXA_TEST_LINK_WORK_WAIT
  // A test's bound, so that a test of a hold past it does not take minutes.
  static const uint32_t waitMs = [] {
    std::string text;
    if (!templates::platform::GetEnvironmentText("VEXA_TEST_LINK_WORK_WAIT_MS", &text)) {
      return kWaitMs;
    }
    // Takes the variable only when it is wholly decimal and between 1 and kWaitMs. Example: "5000"
    // gives 5000, while "5000ms", "0" or "300000" give 120000.
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && value > 0 && value <= kWaitMs
               ? static_cast<uint32_t>(value)
               : kWaitMs;
  }();
  return waitMs;
#else
  return kWaitMs;
#endif
}

uint32_t CameraLinkWork::ScanLinkWaitLimitMs() {
  // Example: 120000 ms gives 60000 ms.
  return WaitMs() / 2;
}

CameraLinkWork::CameraLinkWork(uint32_t boardIndex, uint32_t portMask,
                               tools::logging::Logger* logger)
    : boardIndex_(boardIndex) {
  // Every holder takes ports in ascending order, so two holders with overlapping masks take their
  // shared ports in the same order.
  for (uint32_t port = 0; port < 32; ++port) {
    if ((portMask >> port & 1) == 0) continue;
    const std::string failure = Take(port, logger);
    if (!failure.empty()) {
      // Gives back every port already taken, including the turn of a port whose named lock failed.
      Release();
      throw templates::platform::InterProcessLockError("can not take the requested lock", failure);
    }
  }
}

CameraLinkWork::~CameraLinkWork() {
  Release();
}

std::string CameraLinkWork::Take(uint32_t port,
                                 tools::logging::Logger* logger) NO_THREAD_SAFETY_ANALYSIS {
  CameraPortLink& link = CameraPortLink::Of(boardIndex_, port);
  const std::string title =
      "The link work of camera port " + std::to_string(port) + " of board " +
      std::to_string(boardIndex_);
  const auto record = [&](const std::string& text) {
    tools::logging::LogThreadRecord(logger, tools::logging::kLevelError, text);
    return text;
  };
  const auto notLetGo = [&](const std::string& holder, uint64_t heldMs) {
    return record(title + " was not let go: " + holder + " has held it for " +
                  std::to_string(heldMs) + " ms, longer than a wait for it waits out (" +
                  std::to_string(WaitMs()) +
                  " ms); the call gives up. A port scan, a camera's link connection or its link "
                  "configuration holds it while it runs: let it end, then call again");
  };
  FairLock::Hold overlong;
  if (!link.work.TryLockUnlessHeldFor(WaitMs(), &overlong)) {
    return notLetGo("thread " + std::to_string(overlong.thread) + " of this program",
                    overlong.heldMs);
  }
  // Recorded before the named lock is tried, so Release gives the turn back even when that lock
  // fails.
  turns_ |= 1u << port;
  try {
    // Opened under the turn that guards it. Later holders reuse it.
    if (!link.shared) {
      link.shared = std::make_unique<NamedLock>(
          CameraPortLink::LinkWorkName(boardIndex_, port),
          NamedLockTexts{"The link-work lock of camera port " + std::to_string(port) +
                             " of board " + std::to_string(boardIndex_),
                         "a port scan, or a camera's link connection or configuration"},
          WaitMs(), logger);
    }
    std::string holder;
    // The named lock gives no hold time here, so the message reports WaitMs().
    if (!link.shared->TryLockUnlessHeldFor(WaitMs(), &holder)) return notLetGo(holder, WaitMs());
  } catch (const templates::platform::InterProcessLockError& error) {
    return record(title + " cannot be taken: " + error.Description() + "; the call gives up");
  }
  held_ |= 1u << port;
  return "";
}

void CameraLinkWork::Release() NO_THREAD_SAFETY_ANALYSIS {
  // Reverse of the taking order. For each port the named lock goes before the turn, so the next
  // thread of this program gets its turn with the named lock already free.
  for (uint32_t port = 32; port-- > 0;) {
    CameraPortLink* link = nullptr;
    if (((held_ | turns_) >> port & 1) != 0) link = &CameraPortLink::Of(boardIndex_, port);
    if ((held_ >> port & 1) != 0) link->shared->Unlock();
    if ((turns_ >> port & 1) != 0) link->work.Unlock();
  }
  // Cleared, so a second Release gives nothing back.
  held_ = 0;
  turns_ = 0;
}

}  // namespace vexa::genicam
