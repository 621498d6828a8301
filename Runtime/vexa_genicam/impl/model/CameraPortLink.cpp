#include "model/CameraPortLink.h"

#include <pthread.h>

#include <cstdlib>
#include <string>

#include "ProgramPortObjects.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

namespace {

using PortLinks = ProgramPortObjects<CameraPortLink>;

// In a fork's child, before any other thread runs: no link work or reset is held or waited for.
void ForgetParentsLinkWorkInChild() NO_THREAD_SAFETY_ANALYSIS {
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

uint32_t CameraLinkWork::WaitMs() {
  static constexpr uint32_t kWaitMs = 120000;
#ifdef VEXA_TEST_LINK_WORK_WAIT
  // A test's bound, so that a test of a hold past it does not take minutes.
  static const uint32_t waitMs = [] {
    std::string text;
    if (!templates::platform::GetEnvironmentText("VEXA_TEST_LINK_WORK_WAIT_MS", &text)) {
      return kWaitMs;
    }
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
  return WaitMs() / 2;
}

CameraLinkWork::CameraLinkWork(uint32_t boardIndex, uint32_t portMask,
                               tools::logging::Logger* logger) NO_THREAD_SAFETY_ANALYSIS
    : boardIndex_(boardIndex) {
  for (uint32_t port = 0; port < 32; ++port) {
    if ((portMask >> port & 1) == 0) continue;
    FairLock& work = CameraPortLink::Of(boardIndex, port).work;
    FairLock::Hold overlong;
    if (!work.TryLockUnlessHeldFor(WaitMs(), &overlong)) {
      const std::string text =
          "The link work of camera port " + std::to_string(port) + " of board " +
          std::to_string(boardIndex) + " was not let go: thread " +
          std::to_string(overlong.thread) + " of this program has held it for " +
          std::to_string(overlong.heldMs) + " ms, longer than a wait for it waits out (" +
          std::to_string(WaitMs()) +
          " ms); the call gives up. A port scan, a camera's link connection or its link "
          "configuration holds it while it runs: let it end, then call again";
      tools::logging::LogThreadRecord(logger, tools::logging::kLevelError, text);
      Release();
      throw templates::platform::InterProcessLockError("can not take the requested lock", text);
    }
    held_ |= 1u << port;
  }
}

CameraLinkWork::~CameraLinkWork() {
  Release();
}

void CameraLinkWork::Release() NO_THREAD_SAFETY_ANALYSIS {
  for (uint32_t port = 32; port-- > 0;) {
    if ((held_ >> port & 1) != 0) CameraPortLink::Of(boardIndex_, port).work.Unlock();
  }
  held_ = 0;
}

}  // namespace vexa::genicam
