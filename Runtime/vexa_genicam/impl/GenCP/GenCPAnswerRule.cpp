/*
 * Sorts GenCP answer statuses into kinds and meters the waits that repeated answers may cost. Each
 * budget's deadline is fixed by the first call that needs it, so later calls only count down what
 * is left.
 */
#include "GenCP/GenCPAnswerRule.h"

#include <algorithm>

#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam::gencp {

namespace {

using templates::platform::GetMonotonicMilliseconds;
using templates::platform::SleepMilliseconds;

constexpr uint16_t kFirstRefusal = 0x8001;  // not implemented
constexpr uint16_t kLastRefusal = 0x8006;   // access denied

// What is left of a budget that ends at deadline (set now when 0); 0 once it is spent.
uint64_t Left(uint64_t* deadline, uint64_t budget) {
  const uint64_t now = GetMonotonicMilliseconds();
  // A deadline of 0 means not yet started.
  if (*deadline == 0) *deadline = now + budget;
  // Compared before subtracting, so the unsigned difference cannot wrap once the deadline has
  // passed.
  return *deadline > now ? *deadline - now : 0;
}

}  // namespace

StatusKind KindOfStatus(uint16_t status) {
  if (status == 0) return StatusKind::kDone;
  if (status >= kFirstRefusal && status <= kLastRefusal) return StatusKind::kRefused;
  if (status == kStatusBusy) return StatusKind::kBusy;
  // For example, 0x8008 or 0x0001 lands here.
  return StatusKind::kFailedTry;
}

bool AnswerWaits::NextBusyPause(uint32_t* pauseMs) {
  const uint64_t left = Left(&busyDeadlineMs_, kBusyBudgetMs);
  // Checked before the pause grows, so a spent budget leaves busyPauseMs_ unchanged.
  if (left == 0) return false;
  // Successive pauses run 10, 20, 40, 80, 160, 200, 200 ms.
  busyPauseMs_ =
      busyPauseMs_ == 0 ? kFirstBusyPauseMs : std::min(2 * busyPauseMs_, kLongestBusyPauseMs);
  *pauseMs = static_cast<uint32_t>(std::min<uint64_t>(busyPauseMs_, left));
  return true;
}

bool AnswerWaits::PauseAfterBusy() {
  uint32_t pauseMs = 0;
  if (!NextBusyPause(&pauseMs)) return false;
  SleepMilliseconds(pauseMs);
  return true;
}

bool AnswerWaits::PendingWait(uint32_t askedMs, uint32_t* waitMs) {
  const uint64_t left = Left(&pendingDeadlineMs_, kPendingBudgetMs);
  if (left == 0) return false;
  *waitMs = static_cast<uint32_t>(std::min<uint64_t>(askedMs, left));
  return true;
}

}  // namespace vexa::genicam::gencp
