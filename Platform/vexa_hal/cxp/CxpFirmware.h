// The CoaXPress firmware of a simulated board: the registers of the CoaXPress designs
// (command and acknowledgement channel per applet port, port routing, control-core resets,
// transceivers, power over CoaXPress, LEDs) and the cameras plugged into its ports.
//
// A camera answers only over a link that is powered, whose receive transceiver is out of
// reset and set to the rate at which the camera sends, and whose control core is running.
// A link that is not locked keeps its error counters counting.
//
// The writes that reset a part of the board (a control core, a receive transceiver, a port's
// power, a receive or send bit rate) and that let it run again go to the board's record of what
// happened (BoardContext::RecordReset). The firmware's state and its cameras' live in the
// board's state (vexa_sim/StateSpace.h), one for every program on the board.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SimCamera.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim/StateSpace.h"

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
  // Records a reset or release of a port (a VEXA_SIM_RESET_* kind) for the other programs.
  using ResetRecorder = std::function<void(uint32_t port, uint32_t kind)>;
  // `addressOf` resolves a design register name to its address (0 when the design lacks it);
  // the firmware and its cameras at power-up reserve their state in `space`; `record` is told
  // every reset and release that a write makes (none: nobody is told).
  CxpFirmware(CxpBoardSetup setup, const std::function<uint32_t(const std::string&)>& addressOf,
              vexa::sim::StateSpace& space, ResetRecorder record = nullptr);

  // Addresses the module serves (to be claimed on the board).
  std::vector<uint32_t> ServedAddresses() const;
  // Number of physical ports the design provides.
  uint32_t PortCount() const { return portCount_; }

  int32_t WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t value) override;
  int32_t ReadRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t& value) override;
  void DesignConfigured(vexa::sim::RegisterFile& regs) override;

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
  // A word of the acknowledgement channel. A packet that the camera sends again and again (wait
  // or pending acknowledgements) stands once in the channel: its end word tells how many times
  // more it comes, each `againNs` after the one before.
  struct AckWord {
    int64_t visibleAtNs;  // on the steady clock
    uint32_t word;
    uint32_t again;
    int64_t againNs;
  };
  // A transceiver operation started by a register write (a DRP write, a bit-rate change). Its
  // done bit, read once more, still shows the state from before the write; the next read shows
  // the operation busy; it is finished from the read after that. Reads of the done register are
  // the clock, so a host that trusts the first read after a write acts while it is busy.
  // `readsLeft` is 2 right after the write, 0 when finished.
  static void StartOperation(uint32_t& readsLeft) { readsLeft = 2; }
  static bool Busy(uint32_t readsLeft) { return readsLeft != 0; }
  // The done bit that the next read shows; finishes the operation on its last busy read.
  static bool ReadDoneBit(uint32_t& readsLeft) {
    if (readsLeft == 0) return true;
    readsLeft = std::min<uint32_t>(readsLeft, 2) - 1;
    return readsLeft == 1;
  }
  static constexpr uint32_t kDrpRegisters = 4;  // the DRP addresses a rate is set by
  // Physical port state.
  struct Phy {
    uint32_t rxReset;
    uint32_t hostMbps;      // receive rate the transceiver is set to
    uint32_t drpReadsLeft;  // DRP writes while it is busy are lost
    uint32_t rateReadsLeft;
    uint32_t pendingMbps;  // the rate a busy bit-rate change sets when it finishes
    uint32_t uplinkHigh;
    uint32_t drp[kDrpRegisters];  // the data written to the rate's DRP addresses
    uint32_t drpWritten;          // bit i: drp[i] written
    uint32_t unused;
    uint64_t notInTable;
    uint64_t disparity;
    int64_t lastCountNs;
  };
  // Applet port (control core) state; its packet words and acknowledgement words are runs.
  struct Core {
    uint32_t resetState;
    uint32_t collecting;
    uint32_t packetWords;
    uint32_t packetOverflow;  // more words than a packet can have: the packet is lost
    uint32_t ackRead;         // words of the front packet read in its current sending
    uint32_t ackSent;         // times the front packet was read whole
  };
  struct State {
    Phy phy[4];
    Core core[4];
    uint32_t powerMask;
    uint32_t drpAddress[4];
    uint32_t unused;
    uint64_t discoverySelect;
    uint64_t packetSent;
  };
  static constexpr uint32_t kPacketWords = 4096;
  static constexpr uint32_t kAckWords = 4096;

  void Resolve(const std::function<uint32_t(const std::string&)>& addressOf);
  bool Has(Role role, uint32_t port = 0) const;
  State& S() { return (*space_)[state_]; }
  const State& S() const { return (*space_)[state_]; }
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
  // running.
  void PutCore(vexa::sim::RegisterFile& regs, uint32_t port, uint32_t state);
  uint64_t TransceiverStatus(uint32_t port);
  // The next word of the acknowledgement channel of applet port `port` that is there to read
  // now, taken from it; kAckEmpty when none is.
  uint64_t TakeAckWord(uint32_t port);

  CxpBoardSetup setup_;
  ResetRecorder record_;
  vexa::sim::StateSpace* space_;
  std::vector<std::unique_ptr<SimCamera>> cameras_;
  std::map<uint32_t, Served> served_;
  std::map<std::pair<Role, uint32_t>, uint32_t> addresses_;
  uint32_t portCount_ = 0;
  bool drpKind1_ = false;  // DRP table of the family 1 transceivers
  SimCamera* cameraOnPort_[4] = {};
  uint32_t linkOnPort_[4] = {};  // the camera's link index on each port
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateSpace::Run<uint32_t> packets_;   // kPacketWords per core
  vexa::sim::StateQueue<AckWord> acks_[4];
};

}  // namespace vexa_sim::cxp
