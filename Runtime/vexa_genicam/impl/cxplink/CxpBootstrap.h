// Camera bootstrap registers of the CoaXPress standard that the link code uses, and the reset
// states and LED modes it writes.
#pragma once

#include <cstdint>

namespace vexa::genicam::cxplink {

constexpr uint32_t kRegStandard = 0x0000;
constexpr uint32_t kRegRevision = 0x0004;
constexpr uint32_t kRegConnectionReset = 0x4000;
constexpr uint32_t kRegDeviceConnectionId = 0x4004;
constexpr uint32_t kRegMasterHostConnectionId = 0x4008;
constexpr uint32_t kRegControlPacketSizeMax = 0x400C;
constexpr uint32_t kRegStreamPacketSizeMax = 0x4010;
constexpr uint32_t kRegConnectionConfig = 0x4014;
constexpr uint32_t kRegConnectionConfigDefault = 0x4018;

constexpr uint32_t kStandardMagic = 0xC0A79AE5;

// Control-core reset states written by the link code.
constexpr uint32_t kCoreResetFull = 7;
constexpr uint32_t kCoreResetHold = 6;
constexpr uint32_t kCoreResetReceive = 2;
constexpr uint32_t kCoreRunning = 0;

// Port LED modes.
constexpr int32_t kLedLinkReset = 3;
constexpr int32_t kLedNoCamera = 5;
constexpr int32_t kLedCamera = 8;

}  // namespace vexa::genicam::cxplink
