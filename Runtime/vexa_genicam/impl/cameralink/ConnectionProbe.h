// Whether a camera answers on a serial port at the port's current baud rate: one GenCP read sent
// and its answer awaited a short while, with every answer of the protocol taken as the camera's
// presence at this rate. It is the step of a port's discovery that a camera which does not
// answer makes costly, so its wait is short and bounded, and it is never repeated for long.
#pragma once

#include <cstdint>

namespace vexa::genicam {

class GenCPConnection;

// What the camera answered a probe.
enum class ProbeAnswer {
  kNone,      // nothing: no camera at this rate (or one that did not answer)
  kTryAgain,  // only "try again" (busy, pending): the camera is there but carried nothing out
  kFinal,     // a final answer (done, refused, an error status, no data): the camera talks here
};

// Wait for one probe's answer: long enough for a command and its answer at 9600 baud (some
// 60 ms on the wire) and the camera's own time, short enough that the eight rates of a port
// whose camera does not answer cost a few seconds.
constexpr uint32_t kProbeWaitMs = 250;

// Sends a read of the camera's serial bootstrap pointer up to tries times (each a new command,
// each answer awaited kProbeWaitMs), until an answer comes; the best answer heard. A final answer
// ends the wait at once. The tries are one exchange of the port (GenCPSender::TakeExchange).
// Throws the connection's exceptions when it takes no command (no camera attached, a closed
// connection, the port's exchange not had within its bound).
ProbeAnswer ProbeCamera(GenCPConnection& connection, uint16_t tries);

}  // namespace vexa::genicam
