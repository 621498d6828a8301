// Firmware registers of the CoaXPress designs, found by name in the design loaded on the
// board. Per-port registers are named by a stem and the port index 0 to 3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::genicam {

enum class CxpReg : uint32_t {
  kPowerEnableWrite,
  kPowerEnableRead,
  kPowerStatus,
  kPowerSense,
  kPowerVin,
  kPowerAdIn,
  kPowerShuntVoltage,
  kPowerBusVoltage,
  kGtxRxReset,
  kRxPllDetect,
  kRxResetDone,
  kNotInTable,
  kDisparityError,
  kDrpAddress,
  kDrpWriteData,
  kSetBitRate,
  kDrpReady,
  kSetBitRateDone,
  kRxStatus,
  kTransceiverStatus,
  kControlCoreReset,
  kCommandWrite,
  kAckRead,
  kPacketSent,
  kDiscoverySelectWrite,
  kDiscoverySelectRead,
  kAppletMasterId,
  kAppletExtensionId,
  kStreamPacketSize,
  kLedModeWrite,
  kLedModeRead,
  kDownLinkBitRate,
  kUpLinkBitRate,
  kCount
};

struct CxpRegisterEntry {
  const char* name;  // register name, or the stem of per-port names
  uint32_t count;    // 1, or 4 for per-port registers
};

// The table in lookup order, indexed by CxpReg.
const CxpRegisterEntry& CxpRegisterTableEntry(CxpReg reg);

// Fallback names of the control-core reset registers ("CxpReset_0".."CxpReset_3").
constexpr const char* kCxpFallbackCoreResetStem = "CxpReset_";

}  // namespace vexa::genicam
