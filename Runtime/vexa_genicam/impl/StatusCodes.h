// Named status codes of the camera-control library: the codes of the error table
// (ErrorTable.cpp) that the board and camera model, the link controllers, the link profiles, the
// discovery record and the C interface answer with. 0 is success; every failure is negative.
#pragma once

#include <cstdint>

namespace vexa::genicam::status {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kInvalidCamera = -1000;        // "Invalid camera handle"
inline constexpr int32_t kInvalidBoard = -1001;         // "Invalid board handle"
inline constexpr int32_t kFileNotFound = -1002;         // "File not found"
inline constexpr int32_t kInvalidFilename = -1003;      // "Invalid filename"
inline constexpr int32_t kFileAccess = -1006;           // "Error when accessing the file"
inline constexpr int32_t kNoData = -1008;               // "No data at function argument given"
inline constexpr int32_t kValueOutOfRange = -1009;      // "Value out of range"
inline constexpr int32_t kNoCxpInterface = -1010;       // "No CXP Interface"
inline constexpr int32_t kBoardTypeNoGenICam = -1011;   // "Board type does not support GenICam ..."
inline constexpr int32_t kBufferTooSmall = -1012;       // "Buffer to small to store all ..."
inline constexpr int32_t kAccessDenied = -1013;         // "Access denied"
inline constexpr int32_t kInvalidBuffer = -1014;        // "Invalid or missing data"
inline constexpr int32_t kNoEventHandler = -1016;       // "No event handler registered"
inline constexpr int32_t kInvalidPointer = -1017;       // "Invalid pointer"
inline constexpr int32_t kNoMemory = -1018;             // "Not enough memory"
inline constexpr int32_t kBoardLockUnusable = -1019;    // "The board's register lock cannot be ..."
inline constexpr int32_t kLockRetry = -1020;            // "CXP: The link kept showing errors ..."
inline constexpr int32_t kNoGenICamConnection = -1100;  // "No GenICam connection"
inline constexpr int32_t kUnknownProperty = -1101;      // "Tried to access an unknown property"
inline constexpr int32_t kInvalidFeature = -1102;       // "Invalid GenICam feature requested"
inline constexpr int32_t kReadFromWriteOnly = -1104;    // read of a write-only feature
inline constexpr int32_t kWriteToReadOnly = -1105;      // write of a read-only feature
inline constexpr int32_t kGenICamException = -1198;     // "GenICam layer threw an exception, ..."
inline constexpr int32_t kInvalidLinkSpeed = -1200;     // "Tried to set an invalid link speed"
inline constexpr int32_t kInvalidLinkIndex = -1201;     // "Invalid link index"
// The camera's link is not synchronised, or could not be brought up or configured.
inline constexpr int32_t kLinkNotUp = -1202;  // "Camera link not synchronised, or it could ..."
inline constexpr int32_t kStreamPacketSizeRefused = -1205;  // "Stream packet size is not ..."
inline constexpr int32_t kLayoutMismatch = -1206;   // "Desired link layout does not match"
inline constexpr int32_t kLinkTimeout = -1207;      // "Timeout when establishing link"
inline constexpr int32_t kInvalidPortMask = -1208;  // "... invalid port mask or port index"
inline constexpr int32_t kNoCamera = -1210;         // "Automatic discovery didn't find any camera"
inline constexpr int32_t kNoPhysicalLink = -1211;   // "No physical layer connection"
inline constexpr int32_t kNoMaster = -1212;         // "No master was detected or set for ..."
inline constexpr int32_t kIncompleteDiscovery = -1213;  // "The camera discovery info is incomplete"
inline constexpr int32_t kXCoreNoMessage = -1501;       // "No command word available in the X-Core"
inline constexpr int32_t kXCoreBufferFull = -1502;      // "An transmission buffer was full, ..."
inline constexpr int32_t kXCoreReceiveError = -1503;    // "XCore failed receiving a message ..."
inline constexpr int32_t kXCoreBusyTimeout = -1504;     // "XCore TX Busy time out (CLHS)"
inline constexpr int32_t kXCoreSendFailed = -1505;      // "XCore failed Sending a message ..."
inline constexpr int32_t kDeviceIdRejected = -1506;     // "LLDeviceID Rejected by camera (CLHS)"
inline constexpr int32_t kDeviceIdReadBack = -1507;     // "LLDeviceID read back from camera failed"
inline constexpr int32_t kGenCPRetriesExhausted = -1602;  // "Timeout occurred after 3 retrials"
inline constexpr int32_t kGenCPInvalidPacket = -1603;     // "Invalid GenCP packet received"
inline constexpr int32_t kGenCPTooFewData = -1606;        // "Too few data received at a read ..."
inline constexpr int32_t kGenCPForeignRequestId = -1609;  // "Acknowledge of another ReqId ..."
inline constexpr int32_t kGenCPUnknownStatus = -1610;     // "An unknown GenCP error code ..."
inline constexpr int32_t kGenCPUnexpectedAck = -1611;     // "An unexpected type of acknowledge ..."
inline constexpr int32_t kInvalidDataType = -1990;        // "Invalid data type for void pointer"
inline constexpr int32_t kInvalidArgument = -1991;        // "Invalid function argument"
inline constexpr int32_t kInternal = -1998;               // "An internal error occurred"
inline constexpr int32_t kException = -1999;       // "Exception occurred when calling function"
inline constexpr int32_t kNotImplemented = -2000;  // "Not implemented"

inline constexpr int32_t kNoFreeCameraSlot = -2500;  // "No free camera slot"

}  // namespace vexa::genicam::status
