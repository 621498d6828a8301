// Register addresses of the simulated camera: the CoaXPress bootstrap registers and the
// feature registers that its GenICam description (camera/VexaSimCxpCamera.xml) names.
#pragma once

#include <cstdint>

namespace vexa_sim::cxp::reg {

// Bootstrap registers of the CoaXPress standard.
constexpr uint32_t kStandard = 0x0000;
constexpr uint32_t kRevision = 0x0004;
constexpr uint32_t kXmlManifestSize = 0x0008;
constexpr uint32_t kXmlManifestSelector = 0x000C;
constexpr uint32_t kXmlVersion = 0x0010;
constexpr uint32_t kXmlSchemaVersion = 0x0014;
constexpr uint32_t kXmlUrlAddress = 0x0018;
constexpr uint32_t kIidc2Address = 0x001C;
constexpr uint32_t kDeviceVendorName = 0x2000;        // 32 bytes
constexpr uint32_t kDeviceModelName = 0x2020;         // 32 bytes
constexpr uint32_t kDeviceManufacturerInfo = 0x2040;  // 48 bytes
constexpr uint32_t kDeviceVersion = 0x2070;           // 32 bytes
constexpr uint32_t kDeviceFirmwareVersion = 0x2090;   // 32 bytes
constexpr uint32_t kDeviceSerialNumber = 0x20B0;      // 16 bytes
constexpr uint32_t kDeviceUserId = 0x20C0;            // 16 bytes
constexpr uint32_t kConnectionReset = 0x4000;
constexpr uint32_t kDeviceConnectionId = 0x4004;
constexpr uint32_t kMasterHostConnectionId = 0x4008;
constexpr uint32_t kControlPacketSizeMax = 0x400C;
constexpr uint32_t kStreamPacketSizeMax = 0x4010;
constexpr uint32_t kConnectionConfig = 0x4014;
constexpr uint32_t kConnectionConfigDefault = 0x4018;
constexpr uint32_t kTestMode = 0x401C;
constexpr uint32_t kTestErrorCountSelector = 0x4020;
constexpr uint32_t kTestErrorCount = 0x4024;
constexpr uint32_t kTestPacketCountTx = 0x4028;  // 8 bytes
constexpr uint32_t kTestPacketCountRx = 0x4030;  // 8 bytes
constexpr uint32_t kVersionsSupported = 0x4044;
constexpr uint32_t kVersionUsed = 0x4048;

constexpr uint32_t kStandardMagic = 0xC0A79AE5;

// Feature registers (manufacturer-specific area).
constexpr uint32_t kWidth = 0x6000;
constexpr uint32_t kHeight = 0x6004;
constexpr uint32_t kOffsetX = 0x6008;
constexpr uint32_t kOffsetY = 0x600C;
constexpr uint32_t kPixelFormat = 0x6010;
constexpr uint32_t kAcquisitionMode = 0x6014;
constexpr uint32_t kAcquisitionStart = 0x6018;
constexpr uint32_t kAcquisitionStop = 0x601C;
constexpr uint32_t kExposureTimeRaw = 0x6020;  // 0.1 us units
constexpr uint32_t kGain = 0x6024;             // IEEE 754 single, dB
constexpr uint32_t kTriggerSelector = 0x6028;
constexpr uint32_t kSensorWidth = 0x602C;
constexpr uint32_t kSensorHeight = 0x6030;
constexpr uint32_t kAcquisitionStatus = 0x6034;
constexpr uint32_t kTriggerModeBase = 0x6040;    // + 0x10 per trigger selector value
constexpr uint32_t kTriggerSourceBase = 0x6044;  // + 0x10 per trigger selector value
constexpr uint32_t kTriggerStride = 0x10;
constexpr uint32_t kTriggerSelectorCount = 2;  // FrameStart, AcquisitionStart
constexpr uint32_t kDescriptionUrl = 0x7000;   // 128 bytes, the "Local:" URL
constexpr uint32_t kDescriptionFile = 0x00100000;
constexpr uint32_t kTestPattern = 0x6100;        // 2-byte register in a 4-byte word
constexpr uint32_t kScratchMemory = 0x00200000;  // plain read-write memory
constexpr uint32_t kScratchMemorySize = 0x20000;

}  // namespace vexa_sim::cxp::reg
