#pragma once

#include <cstdint>

#include "vexa/tools/codes/CodeNotes.h"

namespace vexa::wrapper {

// Status codes of the applet, also kept as an applet object's last error; kAppletCodeTable
// (codes/AppletCodeTable.h) says what each means, outside/FrameGrabberCodes.h gives their texts.
inline constexpr std::int32_t kInvalidHandle = -2001;         // null grabber handle
inline constexpr std::int32_t kGrabcoreEntryMissing = -12;    // entry or inner handle missing
inline constexpr std::int32_t kGrabcoreNotLoaded = -2031;     // no grabcore or no init function
inline constexpr std::int32_t kImageNotOpened = -100;         // no hardware image
inline constexpr std::int32_t kInvalidArgument = -2070;       // null value, unknown name or id
inline constexpr std::int32_t kWrongStringType = -2078;       // string free of another type
inline constexpr std::int32_t kNotSupported = -2130;          // not supported
inline constexpr std::int32_t kBufferTooSmall = -500;         // no or too small a buffer
inline constexpr std::int32_t kNoParameterInfo = -2075;       // no parameter tree for the port
inline constexpr std::int32_t kConfigurationNotRead = -5000;  // configuration file not read
inline constexpr std::int32_t kConfigurationNotWritten = -5001;
inline constexpr std::int32_t kConfigurationPathInvalid = -2076;  // no ".mcf" path to load
inline constexpr std::int32_t kReadOnlyParameter = -12;  // a write to a read-only parameter
// Refused values answer this code unless the parameter names another.
inline constexpr std::int32_t kValueRefused = -6000;
inline constexpr std::int32_t kNotMultipleOfEight = -7080;  // FG_WIDTH or FG_XOFFSET
// A delay, width or frame rate that would put a pulse outside the trigger period.
inline constexpr std::int32_t kPulseOutsidePeriod = -2079;
// A pulse-form generator downscale that would put a pulse outside the trigger period.
inline constexpr std::int32_t kDownscaleOutsidePeriod = -2078;
// A software trigger outside the software mode, outside the active state, or while busy.
inline constexpr std::int32_t kNotSoftwareMode = -2140;
inline constexpr std::int32_t kTriggerNotActive = -2141;
inline constexpr std::int32_t kSoftwareTriggerBusy = -60;

// Parameter ids: above kOperatorIdBase an operator id of grabcore (the id less the base);
// above kRegisterIdBase, with direct register access on, a design register's index.
inline constexpr std::int32_t kOperatorIdBase = 2000000;
inline constexpr std::int32_t kRegisterIdBase = 1000000;

// Notes (CodeNotes.h) a negative result that an export answers, or that a call into grabcore
// answered the applet (which passes grabcore's codes on), and hands it back.
template <typename Result>
Result NoteAnswered(Result result) noexcept {
  return tools::codes::NoteResult("Grabmono", tools::codes::CodeFlow::kAnswered, result);
}
template <typename Result>
Result NoteReceived(Result result) noexcept {
  return tools::codes::NoteResult("Grabmono", tools::codes::CodeFlow::kReceived, result);
}

}  // namespace vexa::wrapper
