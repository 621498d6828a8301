#include "model/CameraPortLink.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "ProgramPortObjects.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

namespace {

using PortLinks = ProgramPortObjects<CameraPortLink>;

// In a fork's child, before any other thread runs: no link work or reset is held or waited for.
void ForgetParentsLinkWorkInChild() NO_THREAD_SAFETY_ANALYSIS {
  PortLinks::ForEach([](CameraPortLink& link) {
    link.work.ForgetThreadsInChild();
    link.resets.ForgetThreadsInChild();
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

CameraLinkWork::CameraLinkWork(uint32_t boardIndex, uint32_t portMask,
                               tools::logging::Logger* logger) NO_THREAD_SAFETY_ANALYSIS
    : boardIndex_(boardIndex) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (uint32_t port = 0; port < 32; ++port) {
    if ((portMask >> port & 1) == 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    FairLock& work = CameraPortLink::Of(boardIndex, port).work;
    if (!work.TryLockFor(static_cast<uint32_t>(std::max<int64_t>(left, 0)))) {
      const uint32_t holder = work.Holder();
      const std::string text =
          "The link work of camera port " + std::to_string(port) + " of board " +
          std::to_string(boardIndex) + " was not let go within " + std::to_string(kWaitMs) +
          " ms: it is held by " +
          (holder != 0 ? "thread " + std::to_string(holder) + " of this program"
                       : "the threads of this program that asked before") +
          "; the call gives up. A port scan, a camera's link connection or its link "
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
