#pragma once

#include <cstdint>

namespace vexa::wrapper {

// Status codes of the applet, also kept as an applet object's last error.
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

// Parameter ids: above kOperatorIdBase an operator id of grabcore (the id less the base);
// above kRegisterIdBase, with direct register access on, a design register's index.
inline constexpr std::int32_t kOperatorIdBase = 2000000;
inline constexpr std::int32_t kRegisterIdBase = 1000000;

}  // namespace vexa::wrapper
