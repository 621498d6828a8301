// One simulated board: its register file with access log and fault injection, and the
// firmware modules attached to it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "SharedBoardRecord.h"
#include "profile/DesignProfile.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim_control.h"

namespace vexa::sim {

class SimBoard final : public BoardContext {
 public:
  // `record`: the record of the board index that the programs sharing a folder keep
  // (VEXA_SIM_SHARED_BOARDS), or null for a board of this program's own. A board takes the
  // records already there as made on it (`fromStart`), or only those made from now on (a design
  // just configured into the board, which the records before it made no difference to).
  SimBoard(BoardDescription description, DesignProfile design,
           std::shared_ptr<const SharedBoardRecord> record = nullptr, bool fromStart = true);
  ~SimBoard() override;

  // Creates the board's firmware modules (once, right after construction).
  void AttachModules();

  // HAL register access: log, faults, then the claiming module or the register file.
  int32_t ReadRegister(uint32_t address, uint64_t* value);
  int32_t WriteRegister(uint32_t address, uint64_t value);

  // The status an injected call fault answers for `call`, or 0 when none applies.
  int32_t CallFault(const char* call);

  // The shared record of the board index, or null.
  const std::shared_ptr<const SharedBoardRecord>& SharedRecord() const { return record_; }
  // Takes what other programs recorded on the board index since the last look (the register
  // accesses take it first by themselves), for a test control that reads a module's state.
  void CatchUpResets();

  // The attached modules, in the order they were attached.
  const std::vector<std::unique_ptr<FirmwareModule>>& Modules() const { return modules_; }

  // Test control.
  int32_t InjectFault(const VexaSimFault& fault);
  void ClearFaults();
  uint32_t CopyAccessLog(VexaSimAccess* entries, uint32_t capacity) const;
  void ClearAccessLog();
  uint64_t Peek(uint32_t address) const;
  void Poke(uint32_t address, uint64_t value);

  // BoardContext
  const BoardDescription& Description() const override { return description_; }
  const DesignProfile& Design() const override { return design_; }
  uint32_t RegisterAddress(const std::string& name) const override {
    return design_.AddressOf(name);
  }
  bool Claim(uint32_t address, FirmwareModule* module) override;
  void WithRegisters(const std::function<void(RegisterFile&)>& fn) override;
  void RecordReset(uint32_t port, uint32_t kind) override;

 private:
  class Registers;
  struct Fault {
    int32_t id;
    VexaSimFault settings;
    std::string call;
  };

  // With the lock held: the status of the fault that fails this access or call now (counting
  // its skips and times), or nullopt.
  std::optional<int32_t> TakeFault(uint32_t kind, uint32_t address, const char* call);
  uint64_t StuckMask(uint32_t address) const;
  void Log(uint32_t kind, uint32_t address, uint64_t value, int32_t status);
  // With the lock held: hands the modules the records that are new since the last look.
  void CatchUpLocked();

  const BoardDescription description_;
  const DesignProfile design_;
  const std::shared_ptr<const SharedBoardRecord> record_;
  const uint32_t writer_;  // this board object's token in the records it writes

  mutable std::mutex mutex_;  // guards everything below but the modules
  std::unordered_map<uint32_t, uint64_t> values_;
  std::unordered_map<uint32_t, FirmwareModule*> claims_;
  std::vector<Fault> faults_;
  int32_t nextFaultId_ = 0;
  std::vector<VexaSimAccess> log_;  // ring of the latest accesses
  size_t logNext_ = 0;
  std::unique_ptr<Registers> registers_;
  uint64_t recordOffset_ = 0;  // where the next look at the shared record starts

  // Last member: modules die first, while the register file they may use still stands.
  std::vector<std::unique_ptr<FirmwareModule>> modules_;
};

}  // namespace vexa::sim
