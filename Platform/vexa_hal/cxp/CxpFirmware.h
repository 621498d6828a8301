// The CoaXPress firmware of a simulated board: the registers of the CoaXPress designs
// (command and acknowledgement channel per applet port, port routing, control-core resets,
// transceivers, power over CoaXPress, LEDs) and the cameras plugged into its ports.
//
// A camera answers only over a link that is powered, whose receive transceiver is out of
// reset and set to the rate at which the camera sends, and whose control core is running.
// A link that is not locked keeps its error counters counting.
//
// The writes that reset a part of the board (a control core, a receive transceiver, a port's
// power, a receive or send bit rate) and that let it run again are recorded for the other
// programs that share the board (BoardContext::RecordReset), and their records reset or release
// the same part here (ApplyReset).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SimCamera.h"
#include "vexa_sim/FirmwareModule.h"

namespace vexa_sim::cxp {

struct CameraPlug {
  uint32_t firstPort = 0;  // physical port of the camera's link 0; links use the ports after it
  CameraSetup setup;
};

struct CxpBoardSetup {
  int family = 0;            // CoaXPress board family (1, 2 or 3)
  uint32_t powerMask = 0xF;  // ports powered when the board starts
  std::vector<CameraPlug> cameras;
};

class CxpFirmware : public vexa::sim::FirmwareModule {
 public:
  using Clock = std::chrono::steady_clock;
  // Records a reset or release of a port (a VEXA_SIM_RESET_* kind) for the other programs.
  using ResetRecorder = std::function<void(uint32_t port, uint32_t kind)>;
  // `addressOf` resolves a design register name to its address (0 when the design lacks it);
  // `record` is told every reset and release that a write makes (none: nobody is told).
  CxpFirmware(CxpBoardSetup setup, const std::function<uint32_t(const std::string&)>& addressOf,
              ResetRecorder record = nullptr);

  // Addresses the module serves (to be claimed on the board).
  std::vector<uint32_t> ServedAddresses() const;
  // Number of physical ports the design provides.
  uint32_t PortCount() const { return portCount_; }

  int32_t WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t value) override;
  int32_t ReadRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t& value) override;
  void ApplyReset(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t kind,
                  std::chrono::steady_clock::time_point at) override;

  // The camera whose link sits on physical port `port`, or null.
  SimCamera* CameraOnPort(uint32_t port);
  // Rate at which the camera link on physical port `port` transmits (0: dark or no camera).
  uint32_t CameraLinkRateMbps(uint32_t port) const;

 private:
  enum class Role {
    kPowerEnableWrite,
    kPowerEnableRead,
    kPowerStatus,
    kPowerSense,
    kPowerVin,
    kPowerShunt,
    kPowerBus,
    kGtxRxReset,
    kRxPllDetect,
    kRxResetDone,
    kNotInTable,
    kDisparity,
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
    kLedWrite,
    kLedRead,
    kDownLinkBitRate,
    kUpLinkBitRate,
  };
  struct Served {
    Role role;
    uint32_t port;  // per-port registers: the index of the name; else 0
  };
  struct AckWord {
    Clock::time_point visibleAt;
    uint32_t word;
  };
  // A transceiver operation started by a register write (a DRP write, a bit-rate change). Its
  // done bit, read once more, still shows the state from before the write; the next read shows
  // the operation busy; it is finished from the read after that. Reads of the done register are
  // the clock, so a host that trusts the first read after a write acts while it is busy.
  struct PendingOperation {
    uint32_t readsLeft = 0;  // 2 right after the write, 0 when finished

    void Start() { readsLeft = 2; }
    bool Busy() const { return readsLeft != 0; }
    // The done bit that the next read shows; finishes the operation on its last busy read.
    bool ReadDoneBit() {
      if (readsLeft == 0) return true;
      return --readsLeft == 1;
    }
  };
  // Physical port state.
  struct Phy {
    bool rxReset = false;
    uint32_t hostMbps = 0;      // receive rate the transceiver is set to
    PendingOperation drpWrite;  // DRP writes while it is busy are lost
    PendingOperation rateChange;
    uint32_t pendingMbps = 0;  // the rate a busy bit-rate change sets when it finishes
    bool uplinkHigh = false;
    std::map<uint32_t, uint32_t> drp;  // DRP address -> data
    uint64_t notInTable = 0;
    uint64_t disparity = 0;
    Clock::time_point lastCount = Clock::now();
    SimCamera* camera = nullptr;
    uint32_t link = 0;  // the camera's link index on this port
  };
  // Applet port (control core) state.
  struct Core {
    uint32_t resetState = 7;
    bool collecting = false;
    std::vector<uint32_t> packet;
    std::deque<AckWord> acks;
  };

  void Resolve(const std::function<uint32_t(const std::string&)>& addressOf);
  bool Has(Role role, uint32_t port = 0) const;
  uint32_t PhysicalPortOf(uint32_t appletPort) const;
  bool Locked(uint32_t port) const;
  void UpdateCounters(uint32_t port);
  void ClearCounters(uint32_t port);
  void ApplyPower(uint32_t mask);
  void ApplyDrp(uint32_t port);
  void SendPacket(uint32_t appletPort);
  uint64_t PowerStatus(uint32_t port) const;
  void Record(uint32_t port, uint32_t kind) const;
  // A control core's new state, and the record of its going into reset or out of it.
  void SetCoreState(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state);
  // The receive transceivers held in reset (bit p: port p), and the records of the changes.
  void SetReceiverResets(uint32_t mask);
  // The ports whose power is on (bit p: port p), and the records of the changes.
  void SetPower(uint32_t mask);
  // A control core in reset (state 7: nothing leaves, the answers under way are lost) or
  // running, as another program's record leaves it.
  void PutCore(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state);
  uint64_t TransceiverStatus(uint32_t port);

  CxpBoardSetup setup_;
  ResetRecorder record_;
  std::vector<std::unique_ptr<SimCamera>> cameras_;
  std::map<uint32_t, Served> served_;
  std::map<std::pair<Role, uint32_t>, uint32_t> addresses_;
  uint32_t portCount_ = 0;
  bool drpKind1_ = false;  // DRP table of the family 1 transceivers
  uint32_t powerMask_ = 0;
  uint64_t discoverySelect_ = 0x7654321076543210ull;
  uint64_t packetSent_ = 0;
  uint32_t drpAddress_[4] = {};
  Phy phy_[4];
  Core core_[4];
};

}  // namespace vexa_sim::cxp
