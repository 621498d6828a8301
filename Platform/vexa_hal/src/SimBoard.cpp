#include "SimBoard.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "ModuleRegistry.h"

namespace vexa::sim {
namespace {

constexpr size_t kLogCapacity = 65536;

// Orders accesses across boards and threads.
std::atomic<uint64_t> accessSequence{0};
// Tells the board objects of this program apart in the shared records they write.
std::atomic<uint32_t> nextWriter{1};

bool Matches(const VexaSimFault& fault, uint32_t kind, uint32_t address) {
  if (fault.kind != VEXA_SIM_FAULT_ADDRESS || fault.address != address) return false;
  const uint32_t access = fault.access == 0 ? (VEXA_SIM_READ | VEXA_SIM_WRITE) : fault.access;
  return (access & kind) != 0;
}

}  // namespace

// The register file as hooks see it: the caller holds the board's lock.
class SimBoard::Registers final : public RegisterFile {
 public:
  explicit Registers(SimBoard& board) : board_(board) {}
  uint64_t Get(uint32_t address) const override {
    const auto found = board_.values_.find(address);
    return found == board_.values_.end() ? 0 : found->second;
  }
  void Set(uint32_t address, uint64_t value) override {
    board_.values_[address] = value & ~board_.StuckMask(address);
  }

 private:
  SimBoard& board_;
};

SimBoard::SimBoard(BoardDescription description, DesignProfile design,
                   std::shared_ptr<const SharedBoardRecord> record, bool fromStart)
    : description_(std::move(description)),
      design_(std::move(design)),
      record_(std::move(record)),
      writer_(nextWriter.fetch_add(1, std::memory_order_relaxed)),
      registers_(std::make_unique<Registers>(*this)) {
  if (record_ && !fromStart) recordOffset_ = record_->End();
  for (const DesignRegister& entry : design_.Registers()) {
    if (entry.initValue != 0) values_[entry.address] = entry.initValue;
  }
}

SimBoard::~SimBoard() {
  modules_.clear();
}

void SimBoard::AttachModules() {
  for (const auto& [name, factory] : RegisteredModules()) {
    if (!description_.AllowsModule(name)) continue;
    if (auto module = factory(*this)) modules_.push_back(std::move(module));
  }
}

bool SimBoard::Claim(uint32_t address, FirmwareModule* module) {
  std::lock_guard<std::mutex> lock(mutex_);
  return claims_.emplace(address, module).second;
}

void SimBoard::WithRegisters(const std::function<void(RegisterFile&)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn(*registers_);
}

void SimBoard::RecordReset(uint32_t port, uint32_t kind) {
  if (record_) record_->Append(port, kind, writer_);
}

void SimBoard::CatchUpResets() {
  if (!record_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUpLocked();
}

void SimBoard::CatchUpLocked() {
  if (!record_) return;
  const std::vector<SharedBoardRecord::Entry> entries = record_->ReadFrom(recordOffset_);
  if (entries.empty()) return;
  const pid_t self = getpid();
  const auto now = std::chrono::steady_clock::now();
  const uint64_t nowNs = MonotonicNs();
  bool othersTaken = false;
  for (const SharedBoardRecord::Entry& entry : entries) {
    const VexaSimBoardReset& reset = entry.reset;
    // This board's own write took effect when it was made; but where another program's record
    // lies before it in the file and is taken only now, the own one is taken again after it, so
    // that every program ends in the state of the file's order.
    const bool own = reset.pid == self && entry.writer == writer_;
    if (own && !othersTaken) continue;
    othersTaken = othersTaken || !own;
    const auto age = std::chrono::nanoseconds(reset.timeNs < nowNs ? nowNs - reset.timeNs : 0);
    for (const auto& module : modules_) {
      module->ApplyReset(*registers_, reset.port, reset.kind, now - age);
    }
  }
}

int32_t SimBoard::ReadRegister(uint32_t address, uint64_t* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUpLocked();
  if (const auto status = TakeFault(VEXA_SIM_READ, address, nullptr)) {
    Log(VEXA_SIM_READ, address, 0, *status);
    return *status;
  }
  uint64_t content = registers_->Get(address);
  if (const auto claim = claims_.find(address); claim != claims_.end()) {
    if (const int32_t status = claim->second->ReadRegister(*registers_, address, content)) {
      Log(VEXA_SIM_READ, address, 0, status);
      return status;
    }
  }
  content &= ~StuckMask(address);
  Log(VEXA_SIM_READ, address, content, 0);
  *value = content;
  return 0;
}

int32_t SimBoard::WriteRegister(uint32_t address, uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUpLocked();
  int32_t status = 0;
  if (const auto fault = TakeFault(VEXA_SIM_WRITE, address, nullptr)) {
    status = *fault;
  } else if (const auto claim = claims_.find(address); claim != claims_.end()) {
    status = claim->second->WriteRegister(*registers_, address, value);
  } else {
    registers_->Set(address, value);
  }
  Log(VEXA_SIM_WRITE, address, value, status);
  return status;
}

int32_t SimBoard::CallFault(const char* call) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TakeFault(0, 0, call).value_or(0);
}

std::optional<int32_t> SimBoard::TakeFault(uint32_t kind, uint32_t address, const char* call) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool matches = call != nullptr
                             ? it->settings.kind == VEXA_SIM_FAULT_CALL && it->call == call
                             : Matches(it->settings, kind, address);
    if (!matches) continue;
    if (it->settings.skip > 0) {
      --it->settings.skip;
      return std::nullopt;
    }
    const int32_t status = it->settings.status;
    if (it->settings.times > 0 && --it->settings.times == 0) faults_.erase(it);
    return status;
  }
  return std::nullopt;
}

uint64_t SimBoard::StuckMask(uint32_t address) const {
  uint64_t mask = 0;
  for (const Fault& fault : faults_) {
    if (fault.settings.kind == VEXA_SIM_FAULT_STUCK_BITS && fault.settings.address == address) {
      mask |= fault.settings.mask;
    }
  }
  return mask;
}

void SimBoard::Log(uint32_t kind, uint32_t address, uint64_t value, int32_t status) {
  VexaSimAccess entry{};
  entry.sequence = accessSequence.fetch_add(1, std::memory_order_relaxed);
  entry.kind = kind;
  entry.address = address;
  entry.value = value;
  entry.status = status;
  if (log_.size() < kLogCapacity) {
    log_.push_back(entry);
  } else {
    log_[logNext_] = entry;
  }
  logNext_ = (logNext_ + 1) % kLogCapacity;
}

int32_t SimBoard::InjectFault(const VexaSimFault& fault) {
  const bool valid = fault.kind == VEXA_SIM_FAULT_ADDRESS ||
                     fault.kind == VEXA_SIM_FAULT_STUCK_BITS ||
                     (fault.kind == VEXA_SIM_FAULT_CALL && fault.call != nullptr);
  if (!valid) return VEXA_SIM_E_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  Fault entry{nextFaultId_++, fault, fault.call != nullptr ? fault.call : ""};
  entry.settings.call = nullptr;  // the caller's text is not kept
  if (fault.kind == VEXA_SIM_FAULT_STUCK_BITS) {
    if (auto found = values_.find(fault.address); found != values_.end()) {
      found->second &= ~fault.mask;
    }
  }
  faults_.push_back(std::move(entry));
  return faults_.back().id;
}

void SimBoard::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

uint32_t SimBoard::CopyAccessLog(VexaSimAccess* entries, uint32_t capacity) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t count = std::min<size_t>(capacity, log_.size());
  // The oldest entry sits at logNext_ once the ring is full, else at 0.
  const size_t oldest = log_.size() < kLogCapacity ? 0 : logNext_;
  const size_t skip = log_.size() - count;  // keep the most recent `count`
  for (size_t i = 0; i < count; ++i) {
    entries[i] = log_[(oldest + skip + i) % log_.size()];
  }
  return static_cast<uint32_t>(count);
}

void SimBoard::ClearAccessLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  logNext_ = 0;
}

uint64_t SimBoard::Peek(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registers_->Get(address);
}

void SimBoard::Poke(uint32_t address, uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[address] = value;
}

}  // namespace vexa::sim
