// What a GenCP camera's answer means for the command it answers: one rule for every GenCP link
// (Camera Link over the serial channel, Camera Link HS over the X-Core), used by every register
// and memory access of both.
//
// - Status 0: the command is done.
// - Not implemented (0x8001), invalid parameter (0x8002), invalid address (0x8003), write
//   protect (0x8004), bad alignment (0x8005), access denied (0x8006): the camera refuses the
//   command. Final: sending it again would not help, and the camera's status is the answer.
// - Busy (0x8007): the camera has not carried the command out. It goes out again as a new
//   command after a pause (AnswerWaits::PauseAfterBusy), for as long as the busy budget lasts;
//   past it the command fails with the busy status.
// - A pending acknowledgement: the camera needs more time for its answer. It is waited for as
//   long as it asks, within the pending budget (AnswerWaits::PendingWait); past it the command
//   fails as unanswered.
// - Any other status (message time-out, invalid header, wrong configuration, generic error, a
//   status GenCP does not name): this try failed, as one without an answer; the command is sent
//   again (as a resend) while its tries last.
#pragma once

#include <cstdint>

namespace vexa::genicam::gencp {

// The camera's "busy" status.
constexpr uint16_t kStatusBusy = 0x8007;

enum class StatusKind {
  kDone,       // 0: carried out
  kRefused,    // final: the camera's answer
  kBusy,       // try again after a pause
  kFailedTry,  // this try failed; send again while tries last
};

StatusKind KindOfStatus(uint16_t status);

// Whether a status (a GenCP status, or one carried by an exception) is the camera's refusal.
inline bool IsRefusal(uint32_t status) {
  return status <= 0xFFFF && KindOfStatus(static_cast<uint16_t>(status)) == StatusKind::kRefused;
}

// The waits that the "try again" answers of one command may cost: one object per command (with
// its resends and repeats), used on the caller's thread only.
class AnswerWaits {
 public:
  // Busy answers are repeated for this long after the first one.
  static constexpr uint64_t kBusyBudgetMs = 2000;
  // The pause before the first repeat; it doubles with each busy answer up to the longest.
  static constexpr uint32_t kFirstBusyPauseMs = 10;
  static constexpr uint32_t kLongestBusyPauseMs = 200;
  // Pending acknowledgements are waited for this long after the first one, in all.
  static constexpr uint64_t kPendingBudgetMs = 10000;

  // After a busy answer: the pause before the command goes out again (cut to what is left of the
  // busy budget) and true; false once the budget is spent.
  bool NextBusyPause(uint32_t* pauseMs);
  // NextBusyPause with the pause slept. The caller holds no lock that others need while it
  // pauses.
  bool PauseAfterBusy();
  // After a pending acknowledgement that asks for askedMs: the time to wait for the next answer,
  // cut to what is left of the pending budget; false once the budget is spent.
  bool PendingWait(uint32_t askedMs, uint32_t* waitMs);

 private:
  uint64_t busyDeadlineMs_ = 0;     // 0 until the first busy answer
  uint32_t busyPauseMs_ = 0;        // the last pause
  uint64_t pendingDeadlineMs_ = 0;  // 0 until the first pending acknowledgement
};

}  // namespace vexa::genicam::gencp
