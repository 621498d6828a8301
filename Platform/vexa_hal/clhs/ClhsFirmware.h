// The simulated firmware of a Camera Link HS board: both channels' X-Core command channels,
// link receivers, packet counters, transceiver resets and LEDs, the port routing and grabber
// status registers and, on the MDIO board, the MDIO buses with their PHYs. A camera sits
// behind each channel whose cable is plugged in (or one camera on both channels). The firmware's
// state, its cables and its cameras' live in the board's state (vexa_sim/StateSpace.h), one for
// every program on the board; the caller holds the board's lock.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ClhsPhy.h"
#include "ClhsSimCamera.h"
#include "ClhsXCore.h"
#include "vexa_sim/FirmwareModule.h"

namespace vexa_sim::clhs {

struct ClhsBoardSetup {
  uint32_t boardIndex = 0;
  bool mdioBoard = false;       // PHYs behind MDIO (TB-1200-CLHS-x2-PHY)
  uint32_t cableMask = 0x3;     // channels with a camera plugged in
  bool dualLinkCamera = false;  // channels 0 and 1 are the master and extension link of one camera
  uint32_t extensionMask =
      0;  // channels carrying link 1 of a camera whose master link is elsewhere
  uint64_t appletMasterIds = 0x21;
  uint64_t appletExtensionIds = 0x0;
};

// Faults of one channel (see vexa_sim_clhs_control.h).
struct ChannelFaults {
  AnswerFaults answer;
  XCoreFaults xcore;
  uint32_t mdioErrors = 0;
  uint32_t lateAnswers = 0;  // commands whose answers come lateMs after them
  uint32_t lateMs = 0;
  uint32_t unused = 0;
};

class ClhsFirmware : public vexa::sim::FirmwareModule {
 public:
  // Records a reset or release of a channel or of the board (a VEXA_SIM_RESET_* kind) for the
  // other programs that share the board.
  using ResetRecorder = std::function<void(uint32_t port, uint32_t kind)>;
  // The firmware and its cameras at power-up reserve their state in `space`; `record` is told
  // every reset and set-up that a write makes (none: nobody is told).
  ClhsFirmware(const ClhsBoardSetup& setup,
               const std::function<uint32_t(const std::string&)>& addressOf,
               vexa::sim::StateSpace& space, ResetRecorder record = nullptr);

  // Design addresses the firmware serves (to be claimed).
  std::vector<uint32_t> ServedAddresses() const;

  int32_t WriteRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t value) override;
  int32_t ReadRegister(vexa::sim::RegisterFile& regs, uint32_t address, uint64_t& value) override;
  void DesignConfigured(vexa::sim::RegisterFile& regs) override;

  // Test control. Channels are 0 and 1.
  bool InjectFault(uint32_t channel, uint32_t fault, uint32_t count, uint32_t param);
  void SetCable(uint32_t channel, bool plugged);
  bool LinkUp(uint32_t channel);
  uint32_t LedMode(uint32_t channel);
  // Runs `fn` on the camera of a channel and its link index; false when there is none.
  bool WithCamera(uint32_t channel, const std::function<void(ClhsSimCamera&, uint32_t)>& fn);
  // Runs `fn` on the PHY of a channel and the overlap count of its MDIO bus; false on a board
  // without PHYs.
  bool WithPhy(uint32_t channel, const std::function<void(const ClhsPhy&, uint32_t)>& fn);
  // Holds the PHY of a channel not ready, without link, for the next `ms` milliseconds (0 ends
  // a hold); false on a board without PHYs.
  bool HoldPhyNotReady(uint32_t channel, uint32_t ms);

 private:
  enum class Role;
  struct Target {
    Role role;
    uint32_t channel;  // 0 or 1; kBothChannels for a register shared by both
  };
  static constexpr uint32_t kBothChannels = 2;

  // A channel as this program knows it: its camera, and where its state lies.
  struct Channel {
    std::shared_ptr<ClhsSimCamera> camera;
    uint32_t link = 0;  // link index of this channel on its camera
    ClhsXCore xcore;
    ClhsPhy phy;
    ClhsPhy companion;
  };
  // A channel's state.
  struct ChannelState {
    uint32_t cable;
    uint32_t pcsCounter;
    uint32_t notInTable;
    uint32_t led;
    uint64_t controlCoreReset;
    uint64_t txRevision;
    uint64_t gtxSetup;
    uint64_t pcsSetup;
    uint64_t received;
    uint64_t sent;
    ChannelFaults faults;
  };
  // One access is: command, then status reads until busy clears. A command written while the
  // thread that wrote the previous one has not yet read its result is an overlap: one of the
  // two accesses reads the other's result.
  struct MdioBus {
    uint64_t status;  // data of the last read, error bit 18
    uint32_t busyReads;
    int32_t pendingWriter;  // thread whose command's result is still unread; 0 when none
    uint32_t overlaps;
    uint32_t unused;
  };
  struct State {
    ChannelState channel[2];
    MdioBus bus[2];
    uint64_t networkReset;
    uint64_t transceiverReset;
    uint64_t portMapping;
    uint64_t grabberStatus;
  };

  void MapRegisters(const std::function<uint32_t(const std::string&)>& addressOf);
  bool LinkUpLocked(uint32_t channel, Clock::time_point now) const;
  bool TransceiverHeld(uint32_t channel) const;
  bool XCoreRunning(uint32_t channel, Clock::time_point now) const;
  uint64_t GtxStatus(uint32_t channel, Clock::time_point now) const;
  uint64_t SharedGtxStatus(Clock::time_point now) const;
  void MdioCommand(uint32_t bus, uint64_t command, Clock::time_point now);
  uint64_t MdioStatus(uint32_t bus);
  void Record(uint32_t port, uint32_t kind) const;
  // Records a change between 0 and another value of a reset register (`held` before and after)
  // as the reset or the release of `port`.
  void RecordChange(uint32_t port, bool before, bool after, uint32_t reset,
                    uint32_t released) const;
  // The bits of GtxSetup_ that reset the channel's transceiver (hold, receiver, transmitter).
  uint64_t GtxResetBits() const { return sharedGtx_ ? 0x7 : 0x1C; }
  State& S() { return (*space_)[state_]; }
  const State& S() const { return (*space_)[state_]; }

  ClhsBoardSetup setup_;
  ResetRecorder record_;
  vexa::sim::StateSpace* space_;
  std::map<uint32_t, Target> targets_;
  std::array<Channel, 2> channels_;
  bool sharedGtx_ = false;
  // The design has one MDIO register pair: bus 0 alone carries the devices of both channels.
  bool singleMdioBus_ = false;
  vexa::sim::StateSpace::Value<State> state_;
};

}  // namespace vexa_sim::clhs
