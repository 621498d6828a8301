/*
 * Pauses grow 500, 1000, 2000 ms on failures in a row, then stay at 2000.
 */
#include "model/RetryPause.h"

#include <algorithm>

namespace vexa::genicam {

void RetryPause::Failed(uint64_t nowMs) {
  pauseMs_ = pauseMs_ == 0 ? kFirstPauseMs : std::min(2 * pauseMs_, kLongestPauseMs);
  retryAtMs_ = nowMs + pauseMs_;
}

}  // namespace vexa::genicam
