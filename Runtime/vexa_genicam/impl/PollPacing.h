// Pacing of a loop that polls a board register for a camera's answer.
#pragma once

#include <cstdint>

namespace vexa::genicam {

// The polls of the first millisecond follow each other at once: a camera that answers does so
// within them. After that each poll first sleeps a millisecond, so that a wait for a camera that
// does not answer (up to its time-out) leaves the board's register access to the cameras of its
// other ports instead of taking it over.
class PollPacing {
 public:
  PollPacing();

  // Called before each poll but the first.
  void BeforeNextPoll();
  // Whether the polls still follow each other at once (the first millisecond).
  bool Busy() const;

 private:
  const std::uint64_t startMicroseconds_;
};

}  // namespace vexa::genicam
