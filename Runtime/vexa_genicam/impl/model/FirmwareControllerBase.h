// The link controller of one board: the one object through which the board reaches its camera
// links for discovery, register and memory access, power, link configuration and port mapping.
// The CoaXPress, Camera Link and Camera Link HS controllers derive from it; the board's
// controller factory creates one per board, and the board owns it.
//
// The 33 virtual operations keep this declaration order (controllers override them by name,
// and the order is part of the interface). All but seven have a default that a controller
// without the notion keeps: the defaults are answers, not errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <vexa/templates/platform/Clock.h>

#include "Locks.h"
#include "model/CameraInfoTexts.h"
#include "model/ModelLog.h"
#include "model/PortMapping.h"
#include "model/VgcTypes.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

namespace vexa::genicam {

class DiscoveryInfo;
class VGCInterface;

// Board property ids of SetBoardProperty / GetBoardProperty; value type 1 is a uint32, 2 a double.
enum BoardPropertyId : uint32_t {
  kPropClhsFecEnable = 1,
  kPropClhsSendRevisionMessage = 2,
  kPropClhsReadMdio = 3,
  kPropClhsWriteMdio = 4,
  kPropClhsLinkState = 5,
  kPropClhsLinkDetectionEnable = 6,
  kPropCxpPowerStatus = 7,
  kPropCxpPowerVin = 8,
  kPropCxpPowerSense = 9,
  kPropCxpPowerAdIn = 10,
  kPropCxpTransceiverNotInTable = 11,
  kPropCxpTransceiverDisparityError = 12,
};

constexpr uint32_t kBoardPropertyTypeUint32 = 1;
constexpr uint32_t kBoardPropertyTypeDouble = 2;

class FirmwareControllerBase;

// A controller of another board, held for its use: the board is not released while a copy
// lives (VGCBoardInterface::CollectPeerControllers).
using HeldController = std::shared_ptr<FirmwareControllerBase>;

class FirmwareControllerBase {
 public:
  // Stores the handles and the owner and reads board type, board index and firmware version
  // through the HAL. Controllers call it before building their own members.
  FirmwareControllerBase(VHalDevice* halDevice, KelDesign* designHandle, VGCInterface* owner);

  // --- virtual operations, in slot order ----------------------------------------------------
  // Arguments: port is a physical port index, portMask has bit i for physical port i, speed is a
  // bit rate in Mbit/s, timeout is in milliseconds (0: the controller's own setting), swap asks
  // to exchange the byte order of each 32-bit word, ackMode is 0 (acknowledged), 1 (optional)
  // or 2 (none expected).

  /* 0 */ virtual Logger* GetLogger();
  /* 1 */ virtual ~FirmwareControllerBase();
  /* 2 */ virtual void PostCreate();
  // Switch the camera power of the ports of portMask (all of them the board's): 0, or the code
  // of the hardware's refusal. A board without power over the camera cable switches nothing.
  /* 3 */ virtual int PowerOn(uint32_t portMask);
  /* 4 */ virtual int PowerOff(uint32_t portMask);
  /* 5 */ virtual int WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                  uint32_t length, uint8_t swap, uint32_t timeout) = 0;
  /* 6 */ virtual int WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer,
                                     uint32_t length, uint8_t swap, uint32_t timeout) = 0;
  /* 7 */ virtual int WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap,
                                    uint32_t ackMode, uint32_t timeout) = 0;
  /* 8 */ virtual int ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                 uint32_t timeout) = 0;
  /* 9 */ virtual int ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                    uint8_t swap, uint32_t timeout) = 0;
  // The controller's discovery information; refresh re-reads the applet's operator assignment.
  /* 10 */ virtual DiscoveryInfo* GetDiscoveryInfo(bool refresh) = 0;
  /* 11 */ virtual int LockLinks(uint32_t portMask, uint32_t speed);
  // A null info means the controller's own discovery information.
  /* 12 */ virtual int SetLinkConfig(uint32_t masterId, uint32_t speed, uint32_t linkCount,
                                     DiscoveryInfo* info);
  /* 13 */ virtual int ResetControlCore(uint32_t portMask);
  // index is an applet port.
  /* 14 */ virtual int GetAppletExtensionId(uint32_t index);
  /* 15 */ virtual int GetAppletMasterId(uint32_t index);
  /* 16 */ virtual int SetPortMapping(PortMapping mapping);
  /* 17 */ virtual PortMapping GetPortMapping();
  /* 18 */ virtual int GetStreamPacketSize(uint32_t port, uint32_t* out);
  // -1101 where the controller cannot set a camera's stream packet size (as here).
  /* 19 */ virtual int SetStreamPacketSize(uint32_t port, uint32_t value);
  /* 20 */ virtual int GetControlPacketSizeMax(uint32_t port, uint32_t* out);
  // timeout: the application's discovery time-out; flags: the port scan's flags.
  /* 21 */ virtual int Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask,
                                 uint32_t flags) = 0;
  /* 22 */ virtual void ClearAckBuffer(uint32_t port);
  /* 23 */ virtual int ResetPortMapping();
  // A property id the controller does not serve answers -1101 (as all do here).
  /* 24 */ virtual int SetBoardProperty(uint32_t id, uint32_t arg, uint32_t value);
  /* 25 */ virtual int GetBoardProperty(uint32_t id, void* value, uint32_t type, uint32_t* arg);
  /* 26 */ virtual uint32_t GetPortCount();
  /* 27 */ virtual bool IsReservedRegister(uint64_t address);
  /* 28 */ virtual bool IsLinkSynchronized(uint32_t port);
  // Reads the device information of the camera on port into the discovery information and
  // returns a copy of that camera master's texts, or none.
  /* 29 */ virtual std::optional<CameraInfoTexts> ReadCameraInfo(uint32_t port);
  /* 30 */ virtual int SetLinkSpeed(uint32_t port, uint32_t speed);
  /* 31 */ virtual int SetControlCoreResetState(uint32_t portMask, uint32_t state);
  // The answers that the camera on port has given so far, of any kind: a final answer, a
  // refusal, busy, wait or pending, a malformed acknowledgement, the answer to a damaged command
  // (a count that only grows while the port's connection stands). An access that failed while it
  // changed was answered; only one during which it did not met silence. 0 where the controller
  // does not count them (as here): every failed access then counts as unanswered.
  /* 32 */ virtual uint64_t CameraAnswers(uint32_t port);

  // --- shared, non-virtual --------------------------------------------------------------------

  // mode 0: off; 1: on; 2: off, 1000 ms, on; other modes: nothing. Bits of portMask at or above
  // the port count are ignored. 0; -1208 a portMask that names none of the board's ports
  // (nothing switched); the code of a switch the hardware refused (a refused off is not followed
  // by the on).
  int PowerControl(uint32_t portMask, uint32_t mode);

  static void SetPortMappingEntry(PortMapping* mapping, uint32_t physical, uint32_t applet);
  uint32_t MapPhysicalMaskToApplet(uint32_t portMask);
  uint32_t MapAppletMaskToPhysical(uint32_t portMask);
  uint32_t MapPhysicalPortToApplet(uint32_t port);
  uint32_t MapAppletPortToPhysical(uint32_t port);

  // Per-port bit rates; ports of 4 or more read 0 and write nothing.
  uint32_t GetDownlinkSpeed(uint32_t port) const;
  void SetDownlinkSpeed(uint32_t port, uint32_t value);
  uint32_t GetUplinkSpeed(uint32_t port) const;
  void SetUplinkSpeed(uint32_t port, uint32_t value);

  uint32_t GetBoardType() const { return boardType_; }
  uint32_t GetBoardIndex() const { return boardIndex_; }
  uint32_t GetFirmwareVersion() const { return firmwareVersion_; }
  VHalDevice* GetHalDevice() const { return halDevice_; }
  KelDesign* GetDesignHandle() const { return designHandle_; }
  VGCInterface* GetOwner() const { return owner_; }

  // Connection trace: "[sss.mmms] text" lines on the trace stream while tracing is on.
  void SetTraceEnabled(bool enabled);
  bool IsTraceEnabled() const;
  void TraceLine(const std::string& text);
  // Where trace lines go; the process's standard output unless changed.
  void SetTraceStream(std::ostream* stream);

  // ",handle=(type)value,board-index=n,board-serial=hex,board-type=hex"; empty for null.
  static std::string BoardLogPrefix(VHalDevice* halDevice);

  // Pairs the camera's links with a free camera operator of the applet (the owning board's
  // AllocateCameraOperators). flags is kept for the controllers' discovery and not used.
  int AllocateCameraOperators(DiscoveryInfo* info, uint32_t masterId, uint32_t flags = 0);
  // The controllers of all Camera Link HS boards that know masterId (the owning board's).
  int CollectPeerControllers(uint32_t masterId, std::vector<HeldController>& out);

 private:
  static constexpr uint32_t kPorts = 4;

  // Set when the controller is made, before it is shared.
  Logger* const logger_;
  VHalDevice* const halDevice_;
  KelDesign* const designHandle_;
  VGCInterface* const owner_;
  const uint32_t boardType_;
  const uint32_t boardIndex_;
  const uint32_t firmwareVersion_;
  std::atomic<uint32_t> downlinkSpeed_[kPorts] = {0, 0, 0, 0};
  std::atomic<uint32_t> uplinkSpeed_[kPorts] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  mutable RecursiveLock traceLock_;
  bool traceEnabled_ GUARDED_BY(traceLock_) = false;
  vexa::templates::platform::Stopwatch traceClock_ GUARDED_BY(traceLock_){true};
  std::ostream* traceStream_ GUARDED_BY(traceLock_);
};

}  // namespace vexa::genicam
