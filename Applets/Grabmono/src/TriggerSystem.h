// What the trigger system's setters, checks and sequencing share: its codes, its clock and the
// values of its mode and state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AppletCodes.h"

namespace vexa::wrapper {

class FgFkWrapperImpl;

// The trigger logic's clock period in seconds (3.2 ns).
inline constexpr double kTriggerTickSeconds = 3.2e-9;

// The trigger input debounce in microseconds: 1 to 63 steps of 3 ticks. The shortest accepted
// value is 1 step as written (0.0096) and as read back (0.009600000000000001).
inline constexpr double kShortestDebounce = 0.0096;
inline constexpr double kLongestDebounce = 0.6048000000000001;

// Area trigger modes and trigger states.
inline constexpr std::uint32_t kGeneratorMode = 1;   // ATM_GENERATOR
inline constexpr std::uint32_t kExternalMode = 2;    // ATM_EXTERNAL
inline constexpr std::uint32_t kSoftwareMode = 4;    // ATM_SOFTWARE
inline constexpr std::uint32_t kActiveState = 0;     // TS_ACTIVE
inline constexpr std::uint32_t kAsyncStopState = 1;  // TS_ASYNC_STOP
inline constexpr std::uint32_t kSyncStopState = 2;   // TS_SYNC_STOP

// The SDK id of FG_SENDSOFTWARETRIGGER, read only while the mode is external.
inline constexpr std::int32_t kSendSoftwareTriggerId = 8800;

// Pulse-form generators of the design.
inline constexpr std::size_t kPulseFormGenerators = 4;

// The value that pulses a mode operator (a clear) once.
inline constexpr std::uint32_t kModePulse = 2;
// The type code of the operators' 32-bit values.
inline constexpr std::int32_t kTriggerValueType = 2;

// A generated operator setter or getter of the applet object.
using OperatorWriter = void (FgFkWrapperImpl::*)(const void*, std::uint32_t, std::int32_t, bool);
using OperatorReader = void (FgFkWrapperImpl::*)(void*, std::uint32_t, std::int32_t, bool);

// Writes a 32-bit value through an operator setter (DMA 0); a failing write throws its code.
void WriteOperatorWord(FgFkWrapperImpl& self, OperatorWriter write, std::uint32_t value);
// Reads an operator with type 2 into a 64-bit value that starts at 0; a failure throws its code.
std::uint64_t ReadOperatorWord(FgFkWrapperImpl& self, OperatorReader read);

}  // namespace vexa::wrapper
