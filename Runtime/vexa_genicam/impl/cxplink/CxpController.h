// The link controller of a CoaXPress board: finds the cameras on the board's ports, brings their
// links up at the right bit rate, maps them onto the hardware design's camera operators and
// carries every camera access through the board's firmware access layer (CxpControllerImpl).
//
// Public operations that change the board's link state as a whole (Discovery, PowerOn,
// PowerOff, ClearAckBuffer, ResetControlCore, SetPortMapping) hold the controller's recursive
// lock. The link of each physical port has a lock of its own, held while the port's link is
// brought up (LockLinksAtSpeed, and Discovery for every port) and by its link check
// (IsLinkSynchronized): bringing up one camera's links holds up no other camera's link check,
// which every register access of a camera makes first. Camera accesses rely on the packet
// engine's lock of their port and the board's cross-process register lock inside the firmware
// access layer, which a register sequence holds for its register accesses only, never while it
// waits for a camera's answer or a transceiver's pause.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <vexa/tools/logging/LogRecord.h>

#include "Locks.h"
#include "model/FirmwareControllerBase.h"

namespace vexa::genicam {

class CxpControllerImpl;

// The CoaXPress timing and behaviour settings, read once when a controller is built.
struct CxpControllerSettings {
  uint32_t commandAckTimeoutMs = 300;
  uint32_t waitAfterLinkResetOnEachPortMs = 0;
  uint32_t waitAfterLinkResetDoneMs = 300;
  uint32_t waitAfterLinkLockFoundMs = 0;
  uint32_t waitAfterCameraConfigDoneMs = 750;
  uint32_t waitAfterUplinkSpeedChangedMs = 200;
  uint32_t waitAfterPowerupMs = 2000;
  uint32_t waitAfterPowerdownMs = 0;
  uint32_t errorsPerMillisecondBeforeDesync = 100;
  bool useConnectionConfigDefault = false;
  bool receiveAckPacketOnLinkConfig = false;
  bool skipRegisterCheckOnLinkConfig = false;
};

class CxpController : public FirmwareControllerBase {
 public:
  // Discovery flag: also try the camera's default bit rate (ConnectionConfigDefault).
  static constexpr uint32_t kFlagUseConnectionConfigDefault = 0x10;

  // Reads and logs the settings, creates the firmware access layer and, with powerOn, switches
  // power over CoaXPress on for all ports. `unused` is accepted for the factory's signature.
  // Exceptions of the settings table or of the firmware access layer leave the constructor.
  CxpController(VHalDevice* halDevice, KelDesign* designHandle, VGCInterface* owner,
                uint32_t unused, bool powerOn);
  ~CxpController() override;
  CxpController(const CxpController&) = delete;
  CxpController& operator=(const CxpController&) = delete;

  // True for the boards whose transceivers run 10000 and 12500 Mbit/s.
  bool IsHighSpeedBoard() const;
  const CxpControllerSettings& Settings() const { return settings_; }

  // --- link-controller interface ------------------------------------------------------------
  Logger* GetLogger() override;
  int PowerOn(uint32_t portMask) override;
  int PowerOff(uint32_t portMask) override;
  int WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                  uint8_t swap, uint32_t timeout) override;
  int WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                     uint8_t swap, uint32_t timeout) override;
  int WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap, uint32_t ackMode,
                    uint32_t timeout) override;
  int ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                 uint32_t timeout) override;
  int ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap,
                    uint32_t timeout) override;
  DiscoveryInfo* GetDiscoveryInfo(bool refresh) override;
  int LockLinks(uint32_t portMask, uint32_t speed) override;
  int SetLinkConfig(uint32_t masterId, uint32_t speed, uint32_t linkCount,
                    DiscoveryInfo* info) override;
  int ResetControlCore(uint32_t portMask) override;
  int GetAppletExtensionId(uint32_t index) override;
  int GetAppletMasterId(uint32_t index) override;
  int SetPortMapping(PortMapping mapping) override;
  PortMapping GetPortMapping() override;
  // Nothing: the opening writes the identity mapping in its set-up where every port is its alone
  // (CxpControllerImpl), and takes the mapping that another handle or program uses as it is. A
  // scan writes the identity mapping itself.
  int ResetPortMapping() override { return 0; }
  int GetStreamPacketSize(uint32_t port, uint32_t* out) override;
  int SetStreamPacketSize(uint32_t port, uint32_t value) override;
  int GetControlPacketSizeMax(uint32_t port, uint32_t* out) override;
  int Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask, uint32_t flags) override;
  void ClearAckBuffer(uint32_t port) override;
  int GetBoardProperty(uint32_t id, void* value, uint32_t type, uint32_t* arg) override;
  uint32_t GetPortCount() override;
  bool IsReservedRegister(uint64_t address) override;
  bool IsLinkSynchronized(uint32_t port) override;
  std::optional<CameraInfoTexts> ReadCameraInfo(uint32_t port) override;
  int SetLinkSpeed(uint32_t port, uint32_t speed) override;
  int SetControlCoreResetState(uint32_t portMask, uint32_t state) override;
  uint64_t CameraAnswers(uint32_t port) override;

  // --- discovery steps (called by Discovery; public for the link code and its tests) ------
  // 0 for a bit rate this board runs (or 0: detect), else -1200.
  int IsValidSpeed(uint32_t speed);
  // Control cores of the masked ports held in reset, with the identity port mapping where the
  // mask is every port of the board; high-speed boards back to 3125 Mbit/s.
  int PerformCoreReset(uint32_t portMask);
  // Resets the connection of the camera on each masked port.
  int PerformLinkReset(uint32_t portMask);
  // Finds the bit rate of every masked port (speed 0: no preferred rate); 0 or -1210.
  int PerformSpeedDetect(uint32_t speed, uint32_t portMask) REQUIRES(lock_);
  // The ports of portMask that another handle or program uses with its link up, that is locked
  // and its camera answering (through the identity routing), are taken as they are: each counts
  // as detected at the bit rate its camera's connection configuration runs, its link-health
  // baseline is renewed, and nothing of it is reset or set. Those ports.
  uint32_t TakeLinksInUse(uint32_t portMask) REQUIRES(lock_);
  // Sets the transceivers of the physical ports to `speed`, waits for lock and checks the
  // camera on each locked link. With lockedMask the caller learns which ports locked, without
  // it all must lock. waitMs is the least pause between the uplink and downlink change. Holds
  // the link locks of the masked ports, under which their link-health baselines are renewed.
  int LockLinksAtSpeed(uint32_t portMask, uint32_t speed, uint32_t* lockedMask, uint32_t waitMs);
  int ScanTopology(DiscoveryInfo* info) REQUIRES(lock_);
  // Handles every camera; returns the last camera's status (-1014 without any camera).
  int SaveCameraInfo(DiscoveryInfo* info, uint32_t flags) REQUIRES(lock_);
  // The speed the last detection found on port; 0 for a port without a link.
  uint32_t DetectedSpeed(int32_t port) const REQUIRES(lock_);
  int AddExtensionLinks(DiscoveryInfo* info, uint32_t masterId, uint32_t speed);
  // Tries every camera; returns the last camera's status (0 without any camera).
  int SetFinalLink(DiscoveryInfo* info, uint32_t userSpeed, uint32_t flags);
  int NegotiateFinalLink(DiscoveryInfo* info, uint32_t masterId, uint32_t userSpeed, uint8_t flags);
  int ReconfigurePartialLock(uint32_t lockedMask, uint32_t speed);

  // How long the link code's own camera accesses (discovery, link locking and configuration,
  // the camera's texts) follow the camera's wait and pending acknowledgements, in all: a camera
  // that keeps asking for time holds up neither a scan nor the controller's lock for long.
  static constexpr uint32_t kLinkWaitBudgetMs = 1000;
  // Tries of a locked link's first reads.
  static constexpr int kLinkReadTries = 3;

  // The ports of bits 0..3 of mask in ascending order, joined by separator.
  static std::string PortMaskToText(uint32_t mask, const std::string& separator);

  // Outcome of the last speed detection.
  uint32_t GetLockedPortMask() const EXCLUDES(lock_);
  // The ports whose links the last discovery took as they were (TakeLinksInUse): their cameras
  // keep the link configuration that their other users gave them.
  uint32_t GetLinksTakenAsTheyWere() const;
  std::map<uint32_t, uint32_t> GetDetectedPortSpeeds() const EXCLUDES(lock_);
  CxpControllerImpl* Impl() const { return impl_.get(); }

 private:
  // Link-health baseline of a physical port: renewed when its link locks, compared by the link
  // check.
  struct LinkBaseline {
    uint64_t errorCount = 0;
    int64_t timeNs = 0;
    bool locked = false;
  };
  // The link of a physical port: its lock and its baseline.
  struct PortLink {
    mutable RecursiveLock lock;
    LinkBaseline baseline GUARDED_BY(lock);
  };
  // Holds the link locks of the physical ports of a mask (ports 0 to 3) for a scope, taken in
  // ascending port order, the one order in which every holder takes them; the controller's lock,
  // where held too, is taken first.
  class LinkHold {
   public:
    LinkHold(const CxpController& controller, uint32_t portMask);
    ~LinkHold();
    LinkHold(const LinkHold&) = delete;
    LinkHold& operator=(const LinkHold&) = delete;

   private:
    const CxpController& controller_;
    const uint32_t portMask_;
  };

  // Renews the link-health baselines of the physical ports of portMask, as locked where their bit
  // is set in lockedMask.
  void RenewLinkBaselines(uint32_t portMask, uint32_t lockedMask);
  // Speed detection of the masked ports beside what is detected already (nothing is cleared).
  void DetectSpeeds(uint32_t speed, uint32_t portMask) REQUIRES(lock_);
  // 0 when some port's speed was detected, else -1210 with the records of a detection that found
  // no link.
  int DetectedAnySpeed() REQUIRES(lock_);

  // The firmware access layer for a register sequence of the board as a whole (power, the port
  // mapping with its control-core states, control-core resets, the acknowledgement drain): only
  // with the controller's lock held, which the compiler checks. Camera accesses, which the
  // packet engine's lock of their port serialises, use impl_ directly.
  CxpControllerImpl& Firmware() REQUIRES(lock_) { return *impl_; }
  void ReadSettings();
  void EchoSettings();
  // Plain "thread-id=...|text" record; text() is built only when the level is enabled.
  template <typename TextFn>
  void Record(uint32_t level, TextFn&& text);
  // Located record (source file and line in the key part).
  template <typename TextFn>
  void Located(uint32_t level, int line, TextFn&& text);
  // Camera register access of the link code: 4 bytes, byte-swapped, 200 ms, the camera's wait
  // and pending acknowledgements followed within kLinkWaitBudgetMs.
  int ReadCameraRegister(uint32_t port, uint32_t address, uint32_t* value);
  int WriteCameraRegister(uint32_t port, uint32_t address, uint32_t value, uint32_t ackMode);
  // ReadCameraRegister, tried again while it fails (kLinkReadTries in all): the first reads of a
  // locked link, where one answer lost, refused or damaged must not lose the camera.
  int ReadLinkRegister(uint32_t port, uint32_t address, uint32_t* value);
  // Larger of the caller's time-out and CXP::CommandAckTimeout.
  uint32_t AccessTimeout(uint32_t timeout) const;
  void PowerRecord(const std::string& maskText, const std::string& message);

  // Set when the controller is made, before it is shared.
  Logger* const logger_;
  CxpControllerSettings settings_;
  std::unique_ptr<CxpControllerImpl> impl_;
  // Discovery, power, the port mapping, control-core resets and the acknowledgement drain, one
  // at a time.
  mutable RecursiveLock lock_;
  uint32_t lockedPortMask_ GUARDED_BY(lock_) = 0;
  uint32_t linksTakenAsTheyWere_ GUARDED_BY(lock_) = 0;
  std::map<uint32_t, uint32_t> detectedSpeeds_ GUARDED_BY(lock_);
  // The links of physical ports 0..3.
  std::array<PortLink, 4> links_;
};

}  // namespace vexa::genicam

// --- record helpers shared by the controller's source files ----------------------------------

namespace vexa::genicam {

namespace cxplink {
// Source file named in the controller's located records.
constexpr const char* kSourceFile = "Runtime/vexa_genicam/impl/CxpController";
// A bit rate in Mbit/s as Gbit/s, printed as the stream's default double (3.125, 10, 12.5).
std::string Gbps(uint32_t mbps);
// Sleeps `ms` milliseconds; no sleep for 0.
void SleepMs(uint32_t ms);
// Lower-case hexadecimal without prefix.
std::string Hex(uint64_t value);
// The monotonic clock in nanoseconds (link-health baselines).
int64_t MonotonicNanoseconds();
// The bit rate in Mbit/s of a camera's connection configuration (0 for a speed code outside the
// table).
uint32_t MbpsOfConfig(uint32_t config);
}  // namespace cxplink

template <typename TextFn>
void CxpController::Record(uint32_t level, TextFn&& text) {
  Logger* logger = GetLogger();
  if (logger == nullptr || !logger->IsEnabled(level)) return;
  logger->Log(level, tools::logging::ThreadRecord(text()).c_str(), 0, 0);
}

template <typename TextFn>
void CxpController::Located(uint32_t level, int line, TextFn&& text) {
  Logger* logger = GetLogger();
  if (logger == nullptr || !logger->IsEnabled(level)) return;
  logger->Log(level, tools::logging::LocatedRecord(cxplink::kSourceFile, line, text()).c_str(), 0,
              0);
}

}  // namespace vexa::genicam
