// Status codes that the Camera Link HS controller answers with, besides the shared ones of
// StatusCodes.h. Each has its text in the library's error table.
#pragma once

#include <cstdint>

#include "StatusCodes.h"

namespace vexa::genicam::clhs {

inline constexpr int32_t kBufferTooSmall = -1012;     // "Buffer to small to store all ..."
inline constexpr int32_t kAccessDenied = -1013;       // "Access denied"
inline constexpr int32_t kXCoreNoMessage = -1501;     // "No command word available in the X-Core"
inline constexpr int32_t kXCoreBufferFull = -1502;    // "An transmission buffer was full, ..."
inline constexpr int32_t kXCoreReceiveError = -1503;  // "XCore failed receiving a message ..."
inline constexpr int32_t kXCoreBusyTimeout = -1504;   // "XCore TX Busy time out (CLHS)"
inline constexpr int32_t kXCoreSendFailed = -1505;    // "XCore failed Sending a message ..."
inline constexpr int32_t kDeviceIdRejected = -1506;   // "LLDeviceID Rejected by camera (CLHS)"
inline constexpr int32_t kDeviceIdReadBack = -1507;   // "LLDeviceID read back from camera failed"
inline constexpr int32_t kGenCPRetriesExhausted = -1602;  // "Timeout occurred after 3 retrials"
inline constexpr int32_t kGenCPInvalidPacket = -1603;     // "Invalid GenCP packet received"
inline constexpr int32_t kGenCPTooFewData = -1606;        // "Too few data received at a read ..."
inline constexpr int32_t kGenCPForeignRequestId = -1609;  // "Acknowledge of another ReqId ..."
inline constexpr int32_t kGenCPUnknownStatus = -1610;     // "An unknown GenCP error code ..."
inline constexpr int32_t kGenCPUnexpectedAck = -1611;     // "An unexpected type of acknowledge ..."

}  // namespace vexa::genicam::clhs
