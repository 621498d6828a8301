/*
 * Implements one simulated board whose state lives in a StateSpace that SharedBoardFile can share
 * between programs. The state holds the board's own fields, a register table, a queue of reset
 * records and the design text. Lay reserves these in a fixed order and attaches the modules. Every
 * board access goes through Transact: TakeLocked brings in what other programs left, FollowDesign
 * rebuilds the modules when the design generation moved, and ReleaseLocked shares the changes
 * back. Faults and the access log are kept in plain members, so they stay this program's own.
 */
#include "SimBoard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "BuildId.h"
#include "ConfigurationReport.h"
#include "Fnv.h"
#include "ModuleRegistry.h"

namespace vexa::sim {
namespace {

// Entries in the access log ring; once it is full, each new entry overwrites the oldest at
// logNext_.
constexpr size_t kLogCapacity = 65536;

// Orders accesses across boards and threads.
std::atomic<uint64_t> accessSequence{0};

// A fault whose access is 0 fails both reads and writes; one with access VEXA_SIM_WRITE fails only
// writes to its address.
bool Matches(const VexaSimFault& fault, uint32_t kind, uint32_t address) {
  if (fault.kind != VEXA_SIM_FAULT_ADDRESS || fault.address != address) return false;
  const uint32_t access = fault.access == 0 ? (VEXA_SIM_READ | VEXA_SIM_WRITE) : fault.access;
  return (access & kind) != 0;
}

// A digest continued over each part.
class Digest {
 public:
  // The terminating NUL is hashed too, so "ab" then "c" digests differently from "a" then "bc".
  Digest& Add(const std::string& text) {
    hash_ = Fnv64(text.c_str(), text.size() + 1, hash_);
    return *this;
  }
  // The value's raw bytes are hashed in the host's byte order.
  Digest& Add(uint64_t value) {
    hash_ = Fnv64(&value, sizeof value, hash_);
    return *this;
  }
  uint64_t Value() const { return hash_; }

 private:
  // The digest starts from the hash of no bytes, the same in every program.
  uint64_t hash_ = Fnv64(nullptr, 0);
};

}  // namespace

// The register file as hooks see it: the board's shared registers, with the bits that this
// program's faults keep from setting cleared. The caller holds the board's lock.
class SimBoard::Registers final : public RegisterFile {
 public:
  explicit Registers(SimBoard& board) : board_(board) {}
  uint64_t Get(uint32_t address) const override { return board_.registers_.Find(address); }
  void Set(uint32_t address, uint64_t value) override {
    // Stuck bits are cleared before storing: with mask 0x4, writing 0x7 stores 0x3.
    board_.registers_.Put(address, value & ~board_.StuckMask(address));
  }

 private:
  SimBoard& board_;
};

// Lay runs at once, so the board is usable before Share, on state of this program's own.
SimBoard::SimBoard(BoardDescription description, DesignProfile design)
    : description_(std::move(description)),
      design_(std::make_unique<DesignProfile>(std::move(design))),
      registerFile_(std::make_unique<Registers>(*this)) {
  Lay();
}

// Modules are dropped first, while the state, design and register file they may refer to still
// exist.
SimBoard::~SimBoard() {
  modules_.clear();
}

// Relayout calls this again, so modules and claims are cleared first. The reservations below must
// come in the same order in every program sharing the board.
void SimBoard::Lay() {
  modules_.clear();
  claims_.clear();
  state_ = space_.Reserve(BoardState{0, 0, 0});
  registers_ = StateTable<uint64_t>(space_, kRegisterCapacity);
  records_ = StateQueue<ResetRecord>(space_, kResetRecords);
  designText_ = space_.ReserveRun<uint8_t>(kDesignTextCapacity);
  // As at power-up (the state a board configured anew starts from): the design's text, so that
  // every program runs the design, and its registers' initial values.
  const std::string& text = design_->Text();
  // A constructor design longer than the capacity is cut: 40000 bytes of text store 32768.
  const auto length = static_cast<uint32_t>(std::min<size_t>(text.size(), kDesignTextCapacity));
  space_.Write(designText_, 0, text.data(), length);
  space_[state_].designLength = length;
  for (const DesignRegister& entry : design_->Registers()) {
    // Only nonzero initial values are put into the register table.
    if (entry.initValue != 0) registers_.Put(entry.address, entry.initValue);
  }
  for (const auto& [name, factory] : RegisteredModules()) {
    if (!description_.AllowsModule(name)) continue;
    if (auto module = factory(*this)) modules_.push_back(std::move(module));
  }
}

bool SimBoard::Share(bool anew, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The digest names the board's file: programs whose boards of this index differ (another
  // board file, another build of the simulation) share none.
  static const std::string build = OwnBuildId();
  Digest digest;
  digest.Add(build).Add(description_.type).Add(description_.serial);
  digest.Add(description_.firmwareMajor).Add(description_.firmwareMinor).Add(design_->Text());
  for (const auto& [key, value] : description_.keys) {
    // Only keys containing a dot, and the "modules" key, enter the digest; other keys do not keep
    // programs apart.
    if (key.find('.') != std::string::npos || key == "modules") digest.Add(key).Add(value);
  }
  // The layout's sizes enter as well, so programs whose modules reserve differently get different
  // files.
  digest.Add(space_.ValuesSize()).Add(space_.Size());
  shared_ = SharedBoardFile::Open(description_.index, digest.Value(), space_, anew, error);
  if (!shared_) return false;
  // The shared state may carry a design another program configured; the modules follow it here.
  FollowDesign();
  return true;
}

std::string SimBoard::SharedPath() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shared_ ? shared_->Path() : "";
}

bool SimBoard::TakeLocked() {
  // A board of this program's own always proceeds. A held board makes Transact answer
  // VEXA_SIM_E_BOARD_HELD, and a broken file leaves the board this program's own.
  if (!shared_) return true;
  std::string error;
  switch (shared_->Take(space_, error)) {
    case SharedBoardFile::Taken::kTaken:
      FollowDesign();
      return true;
    case SharedBoardFile::Taken::kHeld:
      LogError("board " + std::to_string(description_.index) + ": " + error);
      return false;
    case SharedBoardFile::Taken::kBroken:
      Unshare(error);
      return true;
  }
  return true;
}

void SimBoard::ReleaseLocked() {
  if (!shared_) return;
  std::string error;
  // A failed release also ends the sharing, but what the access did stays in this program's state.
  if (!shared_->Release(space_, error)) Unshare(error);
}

void SimBoard::Unshare(const std::string& why) {
  LogError("board " + std::to_string(description_.index) +
           " is this program's own from now on: other programs on its lock files no longer see "
           "what this program does to it, nor it theirs: " +
           why);
  shared_.reset();
}

void SimBoard::FollowDesign() {
  const BoardState now = space_[state_];
  // The generation is taken before parsing, so a design that cannot run here is logged once and
  // not retried on each access. The old modules then remain.
  if (now.designGeneration == designGeneration_) return;
  designGeneration_ = now.designGeneration;
  // Another program configured a design into the board: its modules are made anew for it.
  std::string text(std::min<uint32_t>(now.designLength, kDesignTextCapacity), '\0');
  space_.Read(designText_, 0, text.data(), text.size());
  std::string error;
  auto design = DesignProfile::Parse(text, "image", ".", error);
  if (!design || !design->RunsOn(description_.type)) {
    LogError("board " + std::to_string(description_.index) +
             ": the design another program configured into it cannot be run here: " +
             (design ? "it does not run on the board's type" : error));
    return;
  }
  design_ = std::make_unique<DesignProfile>(std::move(*design));
  space_.Relayout([this] { Lay(); });
}

int32_t SimBoard::RunDesign(const DesignProfile& design) {
  // Refused before the lock is taken: the text must fit the shared run whole.
  if (design.Text().size() > kDesignTextCapacity) return -2;
  return Transact([&] {
    design_ = std::make_unique<DesignProfile>(design);
    // The layout is rebuilt first, so the text and registers below go into the new layout.
    space_.Relayout([this] { Lay(); });
    BoardState& state = space_[state_];
    const auto length = static_cast<uint32_t>(design_->Text().size());
    space_.Write(designText_, 0, design_->Text().data(), length);
    state.designLength = length;
    // The shared generation moves for the others, and the own copy matches it, so this program's
    // next FollowDesign does nothing.
    designGeneration_ = ++state.designGeneration;
    registers_.Clear();
    for (const DesignRegister& entry : design_->Registers()) {
      if (entry.initValue != 0) registers_.Put(entry.address, entry.initValue);
    }
    for (const auto& module : modules_) module->DesignConfigured(*registerFile_);
    RecordReset(VEXA_SIM_WHOLE_BOARD, VEXA_SIM_RESET_DESIGN);
    // This program's faults and access log were of the design before.
    faults_.clear();
    log_.clear();
    logNext_ = 0;
    return 0;
  });
}

std::string SimBoard::DesignName() {
  std::string name;
  Transact([&] {
    name = design_->Name();
    return 0;
  });
  return name;
}

bool SimBoard::Claim(uint32_t address, FirmwareModule* module) {
  return claims_.emplace(address, module).second;
}

void SimBoard::RecordReset(uint32_t port, uint32_t kind) {
  // When the queue is full the oldest record is dropped; the records count in BoardState still
  // grows on every call.
  if (records_.Full()) records_.Pop();
  records_.Push(ResetRecord{static_cast<int32_t>(getpid()), port, kind, 0, static_cast<uint64_t>(StateTimeNow())});
  ++space_[state_].records;
}

int32_t SimBoard::CopyResets(std::vector<VexaSimBoardReset>& records) {
  return Transact([&] {
    records.clear();
    for (uint32_t i = 0; i < records_.Size(); ++i) {
      const ResetRecord record = records_.At(i);
      records.push_back(VexaSimBoardReset{record.pid, record.port, record.kind, record.timeNs});
    }
    return 0;
  });
}

int32_t SimBoard::ReadRegister(uint32_t address, uint64_t* value) {
  return Transact([&] {
    // An injected fault wins over both the stored value and any claiming module.
    if (const auto status = TakeFault(VEXA_SIM_READ, address, nullptr)) {
      Log(VEXA_SIM_READ, address, 0, *status);
      return *status;
    }
    uint64_t content = registerFile_->Get(address);
    if (const auto claim = claims_.find(address); claim != claims_.end()) {
      // The claiming module may change content or fail the read; stuck bits are cleared again
      // after it.
      if (const int32_t status = claim->second->ReadRegister(*registerFile_, address, content)) {
        Log(VEXA_SIM_READ, address, 0, status);
        return status;
      }
    }
    content &= ~StuckMask(address);
    Log(VEXA_SIM_READ, address, content, 0);
    *value = content;
    return 0;
  });
}

int32_t SimBoard::WriteRegister(uint32_t address, uint64_t value) {
  return Transact([&] {
    int32_t status = 0;
    // A faulted write leaves the register unchanged but is still logged with the value attempted.
    if (const auto fault = TakeFault(VEXA_SIM_WRITE, address, nullptr)) {
      status = *fault;
    } else if (const auto claim = claims_.find(address); claim != claims_.end()) {
      status = claim->second->WriteRegister(*registerFile_, address, value);
    } else {
      registerFile_->Set(address, value);
    }
    Log(VEXA_SIM_WRITE, address, value, status);
    return status;
  });
}

int32_t SimBoard::CallFault(const char* call) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TakeFault(0, 0, call).value_or(0);
}

std::optional<int32_t> SimBoard::TakeFault(uint32_t kind, uint32_t address, const char* call) {
  // The first matching fault in injection order decides. With skip 1 and times 2, one access
  // passes, the next two fail, then the fault is erased. A times of 0 never runs out.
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
  // Every stuck-bits fault on the address adds its bits.
  for (const Fault& fault : faults_) {
    if (fault.settings.kind == VEXA_SIM_FAULT_STUCK_BITS && fault.settings.address == address) {
      mask |= fault.settings.mask;
    }
  }
  return mask;
}

void SimBoard::Log(uint32_t kind, uint32_t address, uint64_t value, int32_t status) {
  VexaSimAccess entry{};
  // The sequence is shared by all boards and threads, so logs of different boards can be merged in
  // order.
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
  // logNext_ advances from the start, so after 65536 entries it wraps to 0, the oldest.
  logNext_ = (logNext_ + 1) % kLogCapacity;
}

int32_t SimBoard::InjectFault(const VexaSimFault& fault) {
  // Checked before the lock; a call fault needs a call name to match.
  const bool valid = fault.kind == VEXA_SIM_FAULT_ADDRESS ||
                     fault.kind == VEXA_SIM_FAULT_STUCK_BITS ||
                     (fault.kind == VEXA_SIM_FAULT_CALL && fault.call != nullptr);
  if (!valid) return VEXA_SIM_E_ARGUMENT;
  return Transact([&] {
    Fault entry{nextFaultId_++, fault, fault.call != nullptr ? fault.call : ""};
    entry.settings.call = nullptr;  // the caller's text is not kept
    faults_.push_back(std::move(entry));
    if (fault.kind == VEXA_SIM_FAULT_STUCK_BITS) {
      // Writing the current value back through Set clears the stuck bits at once.
      registerFile_->Set(fault.address, registerFile_->Get(fault.address));
    }
    return faults_.back().id;
  });
}

void SimBoard::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

uint32_t SimBoard::CopyAccessLog(VexaSimAccess* entries, uint32_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t count = std::min<size_t>(capacity, log_.size());
  // The oldest entry sits at logNext_ once the ring is full, else at 0.
  const size_t oldest = log_.size() < kLogCapacity ? 0 : logNext_;
  // With a full ring, logNext_ 10 and capacity 3, skip is 65533, giving indices 7, 8 and 9, the
  // three newest, oldest first.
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

int32_t SimBoard::Peek(uint32_t address, uint64_t* value) {
  // Peek and Poke bypass faults, modules, stuck bits and the log.
  return Transact([&] {
    *value = registers_.Find(address);
    return 0;
  });
}

int32_t SimBoard::Poke(uint32_t address, uint64_t value) {
  // Fails with VEXA_SIM_E_CAPACITY when the table cannot take the address.
  return Transact([&] { return registers_.Put(address, value) ? 0 : VEXA_SIM_E_CAPACITY; });
}

}  // namespace vexa::sim
