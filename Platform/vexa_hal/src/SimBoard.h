// One simulated board: its register file, its firmware modules and their cameras, one for every
// program on the board's lock files (SharedBoardFile.h); and this program's own instruments on
// it: the register access log and the faults its accesses meet.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "SharedBoardFile.h"
#include "profile/DesignProfile.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim/StateSpace.h"
#include "vexa_sim_control.h"

namespace vexa::sim {

class SimBoard final : public BoardContext {
 public:
  // The board at power-up, with its firmware modules, this program's own until Share.
  SimBoard(BoardDescription description, DesignProfile design);
  ~SimBoard() override;
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  // Shares the board with every program on its lock files: `anew`, it starts at power-up for all
  // of them (a board configured anew); else this program takes it as they left it. False, with
  // `error` set, where its shared file cannot be used: the board stays this program's own.
  bool Share(bool anew, std::string& error);
  // The board's shared file, "" for a board of this program's own.
  std::string SharedPath();

  // Runs `access` with the board's lock held and its state as the programs on it left it, then
  // shares what it changed: what `access` answers, or VEXA_SIM_E_BOARD_HELD when another program
  // held the board beyond the bound (after an error record). What `access` or the sharing throws
  // (memory that ran out) goes to the caller, the board's lock let go.
  template <typename Access>
  int32_t Transact(Access access) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!TakeLocked()) return VEXA_SIM_E_BOARD_HELD;
    int32_t result = 0;
    try {
      result = access();
    } catch (...) {
      ReleaseLocked();
      throw;
    }
    ReleaseLocked();
    return result;
  }

  // HAL register access, each one access of the board.
  int32_t ReadRegister(uint32_t address, uint64_t* value);
  int32_t WriteRegister(uint32_t address, uint64_t value);
  // The status an injected call fault answers for `call`, or 0 when none applies.
  int32_t CallFault(const char* call);
  // The board runs `design` from now on, for every program on it (VHalConfigureFpga): its register
  // file starts from the design's initial values and its modules take the design's configuration.
  // 0, or -2 for a design whose text is too large to share.
  int32_t RunDesign(const DesignProfile& design);
  // The name of the design the board runs.
  std::string DesignName();

  // The attached modules, in the order they were attached; within Transact only.
  const std::vector<std::unique_ptr<FirmwareModule>>& Modules() const { return modules_; }

  // Test control, each one access of the board but the access log's and the faults' (this
  // program's own).
  int32_t InjectFault(const VexaSimFault& fault);
  void ClearFaults();
  uint32_t CopyAccessLog(VexaSimAccess* entries, uint32_t capacity);
  void ClearAccessLog();
  int32_t Peek(uint32_t address, uint64_t* value);
  int32_t Poke(uint32_t address, uint64_t value);
  // The board's record of what happened, oldest first (the latest kResetRecords of them).
  int32_t CopyResets(std::vector<VexaSimBoardReset>& records);
  static constexpr uint32_t kResetRecords = 1024;

  // For the fork handlers of the board registry: the board's lock of this program.
  void LockForFork() { mutex_.lock(); }
  void UnlockAfterFork() { mutex_.unlock(); }

  // BoardContext
  const BoardDescription& Description() const override { return description_; }
  const DesignProfile& Design() const override { return *design_; }
  uint32_t RegisterAddress(const std::string& name) const override {
    return design_->AddressOf(name);
  }
  bool Claim(uint32_t address, FirmwareModule* module) override;
  StateSpace& State() override { return space_; }
  void RecordReset(uint32_t port, uint32_t kind) override;

 private:
  class Registers;
  struct Fault {
    int32_t id;
    VexaSimFault settings;
    std::string call;
  };
  // The board's own state beside its modules'.
  struct BoardState {
    uint32_t designGeneration;  // designs configured into the board so far
    uint32_t designLength;      // of the design's text
    uint64_t records;           // records made so far
  };
  // A record of what happened as the state keeps it.
  struct ResetRecord {
    int32_t pid;
    uint32_t port;
    uint32_t kind;
    uint32_t unused;
    uint64_t timeNs;
  };
  static constexpr uint32_t kRegisterCapacity = 2048;
  static constexpr uint32_t kDesignTextCapacity = 32768;

  // Reserves the board's state and attaches the modules for design_, in the same order in every
  // program.
  void Lay();
  // Makes the modules anew for the design the state names, keeping the state.
  void FollowDesign();
  bool TakeLocked();
  void ReleaseLocked();
  // With the lock held: the status of the fault that fails this access or call now (counting
  // its skips and times), or nullopt.
  std::optional<int32_t> TakeFault(uint32_t kind, uint32_t address, const char* call);
  uint64_t StuckMask(uint32_t address) const;
  void Log(uint32_t kind, uint32_t address, uint64_t value, int32_t status);
  // The board becomes this program's own, after an error record that says why.
  void Unshare(const std::string& why);

  const BoardDescription description_;
  std::mutex mutex_;  // guards everything below
  std::unique_ptr<DesignProfile> design_;
  uint32_t designGeneration_ = 0;  // the design the modules were made for
  StateSpace space_;
  StateSpace::Value<BoardState> state_;
  StateTable<uint64_t> registers_;
  StateQueue<ResetRecord> records_;
  StateSpace::Run<uint8_t> designText_;
  std::unique_ptr<SharedBoardFile> shared_;
  std::unordered_map<uint32_t, FirmwareModule*> claims_;
  std::vector<Fault> faults_;
  int32_t nextFaultId_ = 0;
  std::vector<VexaSimAccess> log_;  // ring of the latest accesses
  size_t logNext_ = 0;
  std::unique_ptr<Registers> registerFile_;
  // Last member: modules die first.
  std::vector<std::unique_ptr<FirmwareModule>> modules_;
};

}  // namespace vexa::sim
