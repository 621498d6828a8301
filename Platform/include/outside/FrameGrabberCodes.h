// The status codes of the frame-grabber library that its applets answer too, with the texts that
// the library's error descriptions give (getErrorDescription, Fg_getErrorDescription). An applet
// returns them from its exports and keeps them as its last error; grabcore hands them on to the
// application unchanged and describes them. The one place that gives their texts.
//
// Row: X(code, text)
#pragma once

#include <cstdint>

// clang-format off
#define VEXA_FRAME_GRABBER_CODES(X) \
  X(-1, "Operation failed") \
  X(-12, "Function not available, or parameter read-only") \
  X(-60, "Software trigger busy") \
  X(-100, "Hardware image not opened") \
  X(-500, "Buffer missing or too small") \
  X(-2001, "Invalid grabber handle") \
  X(-2031, "Frame-grabber library or design not reachable") \
  X(-2070, "Invalid parameter") \
  X(-2075, "No parameter information") \
  X(-2076, "Invalid configuration file name") \
  X(-2078, "Downscale not allowed by the trigger period, or wrong text type") \
  X(-2079, "Pulse timing not allowed by the trigger period") \
  X(-2130, "Not supported") \
  X(-2140, "Trigger mode is not software trigger") \
  X(-2141, "Trigger is not active") \
  X(-5000, "Configuration file not read") \
  X(-5001, "Configuration file not written") \
  X(-6000, "Value out of range") \
  X(-7080, "Value not a multiple of 8")
// clang-format on

namespace vexa::outside {

// The text of a code of the list above, or null for any other code.
constexpr const char* FrameGrabberCodeText(int32_t code) {
#define VEXA_FRAME_GRABBER_CODE_CASE(value, text) \
  if (code == (value)) return text;
  VEXA_FRAME_GRABBER_CODES(VEXA_FRAME_GRABBER_CODE_CASE)
#undef VEXA_FRAME_GRABBER_CODE_CASE
  return nullptr;
}

}  // namespace vexa::outside
